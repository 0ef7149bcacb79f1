import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's selection bar until it lands: download, move and delete
// for the selected items.
Item {
    id: bar

    required property MainScreenUnlockedView window
    readonly property var actions: ["Delete", "Rename", "Move", "Download"]

    height: 32

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        spacing: 20
        layoutDirection: Qt.RightToLeft

        Repeater {
            model: [MoreAction.Delete, MoreAction.Move, MoreAction.Download]
            HoverButton {
                required property int modelData
                objectName: "selection" + bar.actions[modelData]
                anchors.verticalCenter: parent.verticalCenter
                moreAction: modelData
                isHovered: hovered
                timeManager: bar.window.timeManager
                onTriggered: (action) => bar.window.contentArea.selectionAction(bar.actions[action])
            }
        }
    }
}
