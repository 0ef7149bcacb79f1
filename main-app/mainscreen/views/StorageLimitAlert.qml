import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.Browser as Browser
import Cindral.MainScreen

// The storage-limit alert (324 × 195 on the control colour): the title, the explanation (200
// wide, 1.5 points between its lines) and an OK button. The cross and OK both close it.
Item {
    id: alert

    required property MainScreenUnlockedView window

    objectName: "storageLimitAlert"

    Rectangle {
        anchors.fill: parent
        color: Theme.black
        opacity: 0.4
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
    }
    Rectangle {
        objectName: "storageLimitCard"
        anchors.centerIn: parent
        width: 324
        height: 195
        radius: 10
        color: Theme.controlColor
        clip: true
        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.defaultSpacing
            CloseButtonRow {
                Layout.fillWidth: true
                topPadding: 12
                trailingPadding: 14
                onClose: alert.window.storageLimitClose()
            }
            Text {
                objectName: "storageLimitTitle"
                Layout.alignment: Qt.AlignHCenter
                text: Kit.localized("storageLimit.alert.title")
                font: Theme.karlaMedium14
                color: Theme.dark
            }
            Item { Layout.fillHeight: true }
            Browser.SpacedText {
                objectName: "storageLimitDetail"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 200
                bottomPadding: 10
                text: Kit.localized("storageLimit.alert.detail")
                font: Theme.karlaRegular12
                color: Theme.textDark
            }
            Item { Layout.fillHeight: true }
            KitButton {
                objectName: "storageLimitOk"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 24
                style: PrimaryStyle { width: 100 }
                text: Kit.localized("general.ok")
                onClicked: alert.window.storageLimitOk()
            }
        }
    }
}
