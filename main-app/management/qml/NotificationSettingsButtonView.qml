import QtQuick
import Korvi.UiKit

// The settings entry of the left panel, 196 × 40: the gear and "notificationScreen.title", over a
// 164-wide line, together in the middle of the entry. The panel adds the tap and the background.
Item {
    width: 196
    height: 40

    // The column is as wide as its widest line and sits in the middle of the entry; its lines
    // start at its leading edge.
    Column {
        anchors.centerIn: parent
        spacing: Theme.defaultSpacing

        Row {
            height: 24
            spacing: Theme.defaultSpacing
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "images/gear.svg"
                sourceSize: Qt.size(20, 20)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Kit.localized("notificationScreen.title")
                font: Theme.karlaBold14
                color: Theme.labelColor
            }
        }
        Rectangle {
            objectName: "settingsRule"
            width: 164
            height: 1
            color: Theme.veryLightGrey
        }
    }
}
