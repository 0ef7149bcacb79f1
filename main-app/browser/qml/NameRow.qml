import QtQuick
import Korvi.UiKit

// The outlined row of the create and rename popups: the kind icon, then the name field (this
// item's children), at most 340 × 55.
Item {
    id: row

    property url iconSource
    property real iconWidth: 29
    property real iconHeight: 29
    default property alias field: fieldSlot.data

    implicitHeight: 55

    Image {
        objectName: "nameRowIcon"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: row.iconWidth
        height: row.iconHeight
        sourceSize: Qt.size(row.iconWidth, row.iconHeight)
        fillMode: Image.PreserveAspectFit
        source: row.iconSource
    }
    Item {
        id: fieldSlot
        x: 12 + row.iconWidth + Theme.defaultSpacing
        width: row.width - x
        height: row.height
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.clear
        border.width: 1
        border.color: Theme.separatorColor
    }
}
