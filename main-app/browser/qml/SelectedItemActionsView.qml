import QtQuick
import Korvi.UiKit

// The action bar of the selection: download, move and delete, with the dark label of the button
// under the pointer above them. A click counts as activity and reports the button's MoreAction
// through action(); the owner does the work. The owner disables the bar with `enabled`.
Item {
    id: bar
    objectName: "selectedItemActions"

    property QtObject timeManager: null
    signal action(int moreAction)

    property bool isDownloadHovered: false
    property bool isMoveHovered: false
    property bool isDeleteHovered: false

    implicitWidth: 200
    implicitHeight: 68

    Item {
        id: labelRow
        anchors.horizontalCenter: parent.horizontalCenter
        width: 200
        height: 32

        ActionLabel {
            objectName: "downloadLabel"
            visible: bar.isDownloadHovered
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Download")
        }
        ActionLabel {
            objectName: "moveLabel"
            visible: bar.isMoveHovered
            anchors.centerIn: parent
            text: qsTr("Move")
        }
        ActionLabel {
            objectName: "deleteLabel"
            visible: bar.isDeleteHovered
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Delete")
        }
    }

    Row {
        anchors.top: labelRow.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 16

        HoverButton {
            objectName: "downloadButton"
            moreAction: MoreAction.Download
            enabled: bar.enabled
            isHovered: bar.isDownloadHovered
            timeManager: bar.timeManager
            onHoverChanged: (inside) => bar.isDownloadHovered = inside
            onTriggered: (action) => bar.action(action)
        }
        HoverButton {
            objectName: "moveButton"
            moreAction: MoreAction.Move
            enabled: bar.enabled
            isHovered: bar.isMoveHovered
            timeManager: bar.timeManager
            onHoverChanged: (inside) => bar.isMoveHovered = inside
            onTriggered: (action) => bar.action(action)
        }
        HoverButton {
            objectName: "deleteButton"
            moreAction: MoreAction.Delete
            enabled: bar.enabled
            isHovered: bar.isDeleteHovered
            timeManager: bar.timeManager
            onHoverChanged: (inside) => bar.isDeleteHovered = inside
            onTriggered: (action) => bar.action(action)
        }
    }
}
