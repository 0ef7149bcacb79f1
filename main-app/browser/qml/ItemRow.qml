import QtQuick
import Korvi.UiKit
import Cindral.Browser

// One row of the file list: the checkbox (while selected or hovered), the kind icon, the name with
// the search matches tinted, the creation date and the size, and while hovered the more button.
// A click selects the item or takes it out of the selection; a double click opens the file or
// enters the folder. Clicks and the more button count as activity. A folder's row takes files
// dropped on it: the folder becomes the hovered one, then each existing file or folder dropped is
// reported through the list's droppedIntoFolder().
Item {
    id: row

    required property int index
    required property string itemId
    required property string name
    required property bool isFolder
    required property var size
    required property string sizeText
    required property string createdText
    required property bool isSelected

    readonly property Item fileList: ListView.view ? ListView.view.fileList : null
    readonly property QtObject viewModel: fileList ? fileList.model : null
    // Whether the size shows is decided once, when the row is made.
    property bool showFileSize: false
    property bool hover: false
    property bool pendingHover: false

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: 600
    implicitHeight: 8 + 72 + Theme.defaultSpacing + 1

    Component.onCompleted: showFileSize = Number(size) !== 0

    function setHover(inside) {
        if (!fileList) return
        if (fileList.isPopupShown || fileList.isMorePopupShown) {
            pendingHover = true
            return
        }
        hover = inside
    }
    Connections {
        target: row.fileList
        function onIsHoverEnabledChanged() { row.hover = false }
        function onIsMorePopupShownChanged() {
            if (row.fileList.isMorePopupShown || !row.pendingHover) return
            row.pendingHover = false
            row.hover = pointer.hovered
        }
    }

    Rectangle {
        anchors.fill: parent
        color: row.hover ? Theme.offWhite : Theme.white
        border.width: 1
        border.color: Theme.separatorColor
    }

    // Over the row, its buttons included.
    HoverHandler {
        id: pointer
        onHoveredChanged: row.setHover(hovered)
    }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            Kit.reportActivity(row.fileList ? row.fileList.timeManager : null)
            row.viewModel.setRowSelected(row.itemId, !row.isSelected)
        }
        onDoubleClicked: {
            Kit.reportActivity(row.fileList ? row.fileList.timeManager : null)
            if (row.isFolder) row.viewModel.openFolderById(row.itemId, true)
            else row.viewModel.openFileById(row.itemId)
        }
    }

    DropArea {
        objectName: "folderDropArea"
        anchors.fill: parent
        enabled: row.isFolder
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            row.viewModel.hoverRow(row.itemId)
            for (const item of BrowserDrops.existingItems(drop.urls)) row.fileList.droppedIntoFolder(item.url, item.isDirectory)
            drop.accept(Qt.CopyAction)
        }
    }

    // The content zone, 72 high, 8 below the row's top.
    Item {
        id: zone
        y: 8
        width: parent.width
        height: 72
        readonly property real columnWidth: (width - 2 * Theme.defaultSpacing) / 3

        Image {
            objectName: "rowCheckbox"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: row.isSelected || row.hover
            source: row.isSelected ? "images/checkbox_filled.svg" : "images/checkbox_empty.svg"
        }
        Image {
            objectName: "rowIcon"
            x: 40
            anchors.verticalCenter: parent.verticalCenter
            source: row.isFolder ? "images/folder_row.svg" : "images/file.svg"
        }
        HighlightableText {
            id: nameText
            objectName: "rowName"
            x: 96
            width: Math.max(0, zone.columnWidth - 96)
            height: implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            text: row.name
            highlightIndexes: row.viewModel ? nameText.searchMatches(row.name, row.viewModel.searchText) : []
            fontSize: 14
            font: Theme.karlaRegular14
        }
        Text {
            objectName: "rowDate"
            x: zone.columnWidth + Theme.defaultSpacing + (zone.columnWidth + 50 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            text: row.createdText
            textFormat: Text.PlainText
            font: Theme.karlaRegular14
            color: Theme.dark
        }
        Text {
            objectName: "rowSize"
            anchors.right: parent.right
            anchors.rightMargin: 100
            anchors.verticalCenter: parent.verticalCenter
            text: "(" + row.sizeText + ")"
            textFormat: Text.PlainText
            font: Theme.karlaRegular14
            color: Theme.dark
            opacity: row.showFileSize ? 1 : 0
        }
        KitButton {
            id: moreButton
            objectName: "moreButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: row.hover
            style: ExitStyle { width: 28 }
            icon.source: Qt.resolvedUrl("images/moreButton.svg")
            onClicked: {
                Kit.reportActivity(row.fileList.timeManager)
                row.fileList.openMorePopup(row.itemId, moreButton)
            }
        }
    }
}
