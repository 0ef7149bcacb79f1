import QtQuick
import Korvi.UiKit

// The card that asks for the Google account holding a device's backup: title, explanation and the
// address, all shown as given, with cancel and sign-in buttons; 261 high, as wide as its rows.
Rectangle {
    id: card

    property string text
    property string detail
    property string email
    signal cancel()
    signal confirm()

    implicitWidth: Math.max(400, title.implicitWidth + 64)
    width: implicitWidth
    height: 261
    color: Theme.windowBackground
    radius: 10
    clip: true

    Column {
        anchors.fill: parent

        CloseButtonRow {
            width: parent.width
            topPadding: 12
            trailingPadding: 14
            onClose: card.cancel()
        }
        Text {
            id: title
            objectName: "googleTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            leftPadding: 32
            rightPadding: 32
            text: card.text
            textFormat: Text.PlainText
            font: Theme.karlaBold16
            color: Theme.textDark
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "googleDetail"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 336
            text: card.detail
            textFormat: Text.PlainText
            font: Theme.karlaRegular14
            color: Theme.textDark
            lineHeight: 1.1
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "googleEmail"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            text: card.email
            textFormat: Text.PlainText
            font: Theme.karlaBold16
            color: Theme.textDark
            lineHeight: 1.1
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: Text.AlignHCenter
        }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        spacing: 20
        KitButton {
            objectName: "googleCancel"
            style: SecondaryStyle {}
            text: Kit.localized("general.cancel")
            onClicked: card.cancel()
        }
        KitButton {
            objectName: "googleConfirm"
            style: PrimaryStyle {}
            icon.source: Qt.resolvedUrl("images/google-signin.svg")
            text: Kit.localized("googleSignin.alert.button.confirm")
            onClicked: card.confirm()
        }
    }
}
