import QtQuick
import Korvi.UiKit

// The more popup of a row: download, move, rename and delete, one under the other.
// chosen() names the entry: "download", "move", "rename" or "delete".
Item {
    id: popup

    signal chosen(string entry)

    width: 150
    height: 128

    Column {
        anchors.centerIn: parent
        Repeater {
            model: [
                { entry: "download", key: "folderScreen.download.title" },
                { entry: "move", key: "folderScreen.move.title" },
                { entry: "rename", key: "folderScreen.rename.title" },
                { entry: "delete", key: "folderScreen.delete.title" }
            ]
            KitButton {
                id: entryButton
                required property var modelData
                objectName: "more_" + modelData.entry
                style: UploadStyle { width: 150 }
                contentItem: Item {
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr(entryButton.modelData.key)
                        textFormat: Text.PlainText
                        font: Theme.karlaRegular14
                        color: entryButton.look.text
                    }
                }
                onClicked: popup.chosen(modelData.entry)
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.clear
        radius: 5
        border.width: 1
        border.color: Theme.veryLightGrey
    }
}
