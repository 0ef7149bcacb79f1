import QtQuick
import Korvi.UiKit

// Stands in for the safe management's settings entry until it lands: the gear, its title and a
// thin rule.
Item {
    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.defaultSpacing
        Image { anchors.verticalCenter: parent.verticalCenter; source: "images/gear.svg" }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Kit.localized("notificationScreen.title")
            font: Theme.karlaRegular14
            color: Theme.dark
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.veryLightGrey
    }
}
