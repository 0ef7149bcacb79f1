import QtQuick
import Korvi.UiKit

// The file list's header bar: "Name" at the leading edge, "Create date" in the middle and "File
// size" at the trailing edge of a bar rounded at its top corners. A tap sorts by the column (a
// second tap on the active column reverses it); only the active column shows its arrow.
Item {
    id: bar

    required property var header   // SortHeader
    signal tapped()

    readonly property real columnWidth: (width - 2 * Theme.defaultSpacing) / 3
    implicitHeight: 36

    ShapeItem {
        anchors.fill: parent
        shape: ShapeItem.RoundedCorners
        radius: 10
        corners: 3   // top left and top right
        fillColor: Theme.veryLightGrey
    }
    ColumnHeaderButton {
        objectName: "nameHeader"
        anchors.verticalCenter: parent.verticalCenter
        x: -20
        title: qsTr("Name")
        ascending: bar.header.nameIsSelected
        active: bar.header.activeField === 0
        onClicked: { bar.header.tapColumn(0); bar.tapped() }
    }
    ColumnHeaderButton {
        objectName: "dateHeader"
        anchors.verticalCenter: parent.verticalCenter
        x: bar.columnWidth + Theme.defaultSpacing + 60 + (bar.columnWidth - 60 - width) / 2
        title: qsTr("Create date")
        ascending: bar.header.dateIsSelected
        active: bar.header.activeField === 1
        onClicked: { bar.header.tapColumn(1); bar.tapped() }
    }
    ColumnHeaderButton {
        objectName: "sizeHeader"
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        title: qsTr("File size")
        ascending: bar.header.sizeIsSelected
        active: bar.header.activeField === 2
        onClicked: { bar.header.tapColumn(2); bar.tapped() }
    }
}
