import QtQuick
import Korvi.UiKit

// The highlighted section entry of the settings screen: the shield and "securitySettingsScreen.title".
Item {
    implicitWidth: entry.implicitWidth
    implicitHeight: entry.implicitHeight

    Row {
        id: entry
        anchors.centerIn: parent
        leftPadding: 32
        rightPadding: 34
        spacing: Theme.defaultSpacing
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "images/settings.svg"
            sourceSize: Qt.size(20, 20)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Kit.localized("securitySettingsScreen.title")
            font: Theme.karlaRegular14
            color: Theme.labelColor
        }
    }
}
