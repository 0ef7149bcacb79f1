import QtQuick
import Korvi.UiKit

// Stands in for the safe management's notification settings until they land.
Rectangle {
    objectName: "notificationSettings"
    color: Theme.controlColor
    Text {
        anchors.centerIn: parent
        text: Kit.localized("notificationScreen.title")
        font: Theme.karlaBold16
        color: Theme.dark
    }
}
