import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's file list until it lands: a plain header and the rows,
// which take items dropped on the list into the open folder.
Item {
    id: fileList

    required property MainScreenUnlockedView window

    objectName: "fileList"

    Row {
        id: header
        width: parent.width
        height: 30
        Repeater {
            model: ["Name", "Create date", "File size"]
            Text {
                required property string modelData
                width: header.width / 3
                leftPadding: 96
                text: Kit.localized(modelData)
                font: Theme.karlaBold12
                color: Theme.textMedium
            }
        }
    }
    DropArea {
        objectName: "listDropArea"
        anchors.fill: list
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            fileList.window.contentArea.dropUrlsOnList(drop.urls)
            drop.acceptProposedAction()
        }
    }
    ListView {
        id: list
        objectName: "fileListView"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: fileList.window.viewModel.itemList
        delegate: ItemRow {
            width: list.width
            window: fileList.window
        }
    }
}
