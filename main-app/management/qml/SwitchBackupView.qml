import QtQuick
import Korvi.UiKit

// The card that confirms a backup switch request, over a 40 % black layer: 345 wide for turning
// on (with the Google sign-in button), 248 for turning off. Close and cancel answer false,
// confirm answers true and disables the card for good.
Item {
    id: view

    required property QtObject model
    property bool isConfirming: false
    signal answered(bool confirmed)

    Rectangle {
        anchors.fill: parent
        color: Theme.black
        opacity: 0.4
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        id: card
        objectName: "switchBackupCard"
        anchors.centerIn: parent
        width: view.model.cardWidth
        height: content.implicitHeight
        color: Theme.controlColor
        radius: 10
        clip: true
        enabled: !view.isConfirming

        Column {
            id: content
            width: parent.width

            CloseButtonRow {
                width: parent.width
                topPadding: 12
                trailingPadding: 14
                onClose: {
                    Kit.reportActivity(view.model.timeManager)
                    view.answered(false)
                }
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "switchBackupTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.model.cardTitle
                textFormat: Text.PlainText
                font: Theme.karlaBold16
                color: Theme.textDark
            }
            Item { width: 1; height: 12 }
            Text {
                objectName: "switchBackupDetail"
                visible: view.model.isCardShown
                x: 32
                width: parent.width - 64
                text: view.model.cardDetail
                textFormat: Text.PlainText
                font: Theme.karlaRegular14
                color: Theme.textDark
                lineHeight: 1.1  // 1.5 points between lines
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 20 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                KitButton {
                    objectName: "switchBackupCancel"
                    style: SecondaryStyle {}
                    text: Kit.localized("general.cancel")
                    onClicked: {
                        Kit.reportActivity(view.model.timeManager)
                        view.answered(false)
                    }
                }
                Item { width: 20; height: 1 }
                KitButton {
                    objectName: "switchBackupConfirm"
                    style: PrimaryStyle {}
                    icon.source: view.model.isTurningOn ? Qt.resolvedUrl("images/google-signin.svg") : ""
                    text: view.model.confirmText
                    onClicked: {
                        view.isConfirming = true
                        Kit.reportActivity(view.model.timeManager)
                        view.answered(true)
                    }
                }
            }
            Item { width: 1; height: 24 }
        }
    }
}
