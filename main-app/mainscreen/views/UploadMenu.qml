import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// The upload menu under the upload button (120 × 62, centred at 293, 126): files or a folder.
Item {
    id: overlay

    required property MainScreenUnlockedView window

    objectName: "uploadMenu"

    Rectangle {
        x: 293 - width / 2
        y: 126 - height / 2
        width: 120
        height: 62
        radius: 5
        color: Theme.clear
        border.width: 1
        border.color: Theme.quaternaryLabelColor
        Column {
            anchors.centerIn: parent
            MenuItemButton {
                objectName: "uploadFilesButton"
                style: UploadStyle { width: 120 }
                icon.source: Qt.resolvedUrl("images/doc.svg")
                text: Kit.localized(" Files")
                onClicked: overlay.window.uploadFiles()
            }
            Item {
                width: 120
                height: 32 - 8
                MenuItemButton {
                    objectName: "uploadFolderButton"
                    y: -8
                    style: UploadStyle { width: 120 }
                    icon.source: Qt.resolvedUrl("images/folder_symbol.svg")
                    text: Kit.localized(" Folder")
                    onClicked: overlay.window.uploadFolder()
                }
            }
        }
    }
}
