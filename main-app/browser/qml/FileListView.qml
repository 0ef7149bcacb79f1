import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit
import Cindral.Browser

// The file list: the sortable header ("Name", "Create date", "File size") over the rows of the
// folders and files the main page shows (files first), or the empty-folder or no-results notice.
// Files and folders dropped from other applications go to the current folder, or into the folder
// whose row they are dropped on. A row's more button opens the more popup of row actions.
//
// The owner (the content area) performs what the list reports through its signals, each with the
// row's item id, and keeps the window's flags: it inverts its isPopupShown on togglePopupShown()
// and sets its isHoverEnabled to false on hoverDisabled(). droppedIntoFolder comes after the
// folder was made the view model's hovered folder.
Item {
    id: list
    objectName: "fileList"

    required property QtObject model        // MainPageViewModel
    property QtObject timeManager: null     // marked active on header taps and popup entries
    property bool isPopupShown: false
    property bool isHoverEnabled: true
    // The row of one item (the main screen's ItemRow); given the ItemListModel roles (index,
    // itemId, name, isFolder, size, sizeText, created, createdText, isSelected) and, as
    // ListView.view.fileList, this list.
    required property Component rowDelegate

    signal deleteRequested(string itemId)
    signal renameRequested(string itemId)
    signal downloadRequested(string itemId)
    signal dropped(url url, bool isDirectory)
    signal droppedIntoFolder(url url, bool isDirectory)
    signal togglePopupShown()
    signal hoverDisabled()

    // The column headers; they start from the view model's order and sort it.
    readonly property var header: model.newFileListHeader()
    readonly property int bodyState: model.itemList.bodyState   // 0 list, 1 empty folder, 2 no results

    // The more popup: the row it acts on, where it stands and whether it opens upwards.
    property bool isMorePopupShown: false
    property point morePopupPosition: Qt.point(0, 0)
    property bool tooCloseToBorder: false
    property string popupItemId: ""
    property rect keepOpenArea: Qt.rect(0, 0, 0, 0)

    function markActivity() { Kit.reportActivity(list.timeManager) }

    // Opens the more popup for a row whose more button is `anchor`, below the button, or above
    // it when the pointer was last near the window's bottom edge.
    function openMorePopup(itemId, anchor) {
        const button = anchor.mapToItem(list, 0, 0, anchor.width, anchor.height)
        popupItemId = itemId
        togglePopupShown()
        const centerX = button.x + button.width - morePopup.width / 2
        const below = button.y + button.height + morePopup.height / 2
        morePopupPosition = Qt.point(centerX, tooCloseToBorder ? below - 155 : below)
        // The popup with the button that opened it, and a little room around both.
        const top = Math.min(button.y, morePopupPosition.y - morePopup.height / 2) - 6
        const bottom = Math.max(button.y + button.height, morePopupPosition.y + morePopup.height / 2) + 6
        keepOpenArea = Qt.rect(centerX - morePopup.width / 2 - 6, top, morePopup.width + 12, bottom - top)
        isMorePopupShown = true
    }
    function closeMorePopup() {
        if (!isMorePopupShown) return
        isMorePopupShown = false
        morePopupPosition = Qt.point(0, 0)
        togglePopupShown()
    }
    function closeAfterAction() {
        closeMorePopup()
        hoverDisabled()
    }

    Component.onCompleted: header.appear()

    // Drops anywhere on the list that no folder row takes.
    DropArea {
        objectName: "listDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            for (const item of BrowserDrops.existingItems(drop.urls)) list.dropped(item.url, item.isDirectory)
            drop.accept(Qt.CopyAction)
        }
    }

    PointerWatch {
        anchors.fill: parent
        onMoved: (point, distanceFromBottom) => {
            if (!list.isMorePopupShown) {
                list.tooCloseToBorder = distanceFromBottom < 145
                return
            }
            const area = list.keepOpenArea
            if (point.x < area.x || point.x > area.x + area.width || point.y < area.y || point.y > area.y + area.height)
                list.closeMorePopup()
        }
    }

    FileListHeader {
        id: headerRow
        anchors.left: parent.left
        anchors.right: parent.right
        header: list.header
        onTapped: list.markActivity()
    }

    ListView {
        id: rows
        objectName: "fileRows"
        readonly property Item fileList: list
        // The rows overlap the header's lowest 8 points.
        anchors.top: headerRow.bottom
        anchors.topMargin: -Theme.defaultSpacing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: list.bodyState === 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: list.model.itemList
        delegate: list.rowDelegate
        T.ScrollBar.vertical: ListScrollBar {}
    }

    EmptyFolderNotice {
        objectName: "emptyFolderNotice"
        anchors.top: headerRow.bottom
        anchors.topMargin: Theme.defaultSpacing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: list.bodyState === 1
    }

    NoResultsNotice {
        objectName: "noResultsNotice"
        anchors.top: headerRow.bottom
        anchors.topMargin: Theme.defaultSpacing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: list.bodyState === 2
    }

    MorePopup {
        id: morePopup
        objectName: "morePopup"
        visible: list.isMorePopupShown && rows.visible
        x: list.morePopupPosition.x - width / 2
        y: list.morePopupPosition.y - height / 2
        onChosen: (entry) => {
            list.markActivity()
            const itemId = list.popupItemId
            if (entry === "download") list.downloadRequested(itemId)
            else if (entry === "rename") list.renameRequested(itemId)
            else if (entry === "delete") list.deleteRequested(itemId)
            list.closeAfterAction()
        }
    }
}
