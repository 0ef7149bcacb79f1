import QtQuick
import Korvi.UiKit

// A menu item: a kit button whose label (an image and a text) starts at the leading edge.
KitButton {
    id: item

    contentItem: Item {
        Row {
            anchors.left: parent.left
            anchors.leftMargin: Theme.defaultSpacing * 2
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.defaultSpacing
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: item.icon.source
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                font: item.look.font
                color: item.look.text
            }
        }
    }
}
