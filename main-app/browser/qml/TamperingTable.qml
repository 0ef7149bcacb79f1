import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit

// The tampering screen's table: the "Name" and "File size" headers on a bar rounded at its top
// corners, over the affected files in a bordered list.
Item {
    id: table

    required property QtObject model      // TamperingScreenModel
    signal tapped()

    Item {
        id: headerBar
        width: parent.width
        height: 28
        ShapeItem {
            anchors.fill: parent
            shape: ShapeItem.RoundedCorners
            radius: 5
            corners: 3   // top left and top right
            fillColor: Theme.separatorColor
        }
        Item {
            x: 8
            width: 100
            height: parent.height
            ColumnHeaderButton {
                objectName: "tamperingNameHeader"
                anchors.centerIn: parent
                titleFont: Theme.karlaMedium12
                title: qsTr("Name")
                ascending: table.model.header.nameIsSelected
                active: table.model.header.activeField === 0
                onClicked: { table.tapped(); table.model.header.tapColumn(0) }
            }
        }
        Item {
            anchors.right: parent.right
            width: 100
            height: parent.height
            ColumnHeaderButton {
                objectName: "tamperingSizeHeader"
                anchors.centerIn: parent
                titleFont: Theme.karlaMedium12
                title: qsTr("File size")
                ascending: table.model.header.sizeIsSelected
                active: table.model.header.activeField === 2
                onClicked: { table.tapped(); table.model.header.tapColumn(2) }
            }
        }
    }
    ListView {
        id: rows
        objectName: "tamperingRows"
        anchors.top: headerBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: table.model
        delegate: TamperingItemView {}
        T.ScrollBar.vertical: ListScrollBar {}
    }
    Rectangle {
        anchors.fill: rows
        color: Theme.clear
        border.width: 1
        border.color: Theme.separatorColor
    }
}
