import QtQuick
import Korvi.UiKit
import Cindral.Browser as Browser
import Cindral.MainScreen

// The content area: a row of the upload and create-folder buttons (or the header of a search
// result) with the selection bar at its end, then the safe's contents (the empty-safe screen or
// the file list), and the status message over the bottom edge.
Rectangle {
    id: area

    required property MainScreenUnlockedView window
    readonly property MainScreenUnlockedContentView model: window.contentArea
    readonly property QtObject viewModel: window.viewModel

    objectName: "contentArea"
    color: Theme.controlColor

    Item {
        id: toolbarRow
        objectName: "contentToolbar"
        z: 1
        anchors.left: parent.left
        anchors.right: parent.right
        height: 36 + 32 + 12 + 12

        Row {
            id: buttons
            visible: !area.model.isSearching
            y: 36 + 20
            x: 32
            spacing: 15
            KitButton {
                id: uploadButton
                objectName: "uploadButton"
                style: PrimaryStyle {}
                icon.source: Qt.resolvedUrl("images/upload.svg")
                text: Kit.localized("mainScreen.upload.button.title")
                trailingIcon: Qt.resolvedUrl("images/" + area.model.uploadArrowImage + ".svg")
                onClicked: area.model.uploadTapped()
                Tooltip {
                    objectName: "uploadTooltip"
                    shown: area.model.uploadTooltipVisible && !area.model.isSearching
                    side: TooltipSide.Bottom
                    config: area.model.uploadTooltipConfig
                    content: Component {
                        MainPageTooltipView {
                            maxWidth: 222
                            maxHeight: 300
                            title: "mainPage.tooltip.upload.title"
                            detail: "mainPage.tooltip.upload.detail"
                            onClose: area.model.closeUploadHint()
                        }
                    }
                }
            }
            KitButton {
                objectName: "createFolderButton"
                style: SecondaryStyle {}
                text: Kit.localized("mainScreen.createFolder.button.title")
                onClicked: area.model.createFolderTapped()
            }
        }
        Row {
            objectName: "searchHeader"
            visible: area.model.isSearching
            x: 32
            y: 20
            spacing: Theme.defaultSpacing
            Text { text: Kit.localized("mainScreen.search.result"); font: Theme.karlaBold14; color: Theme.dark }
            Text { objectName: "searchHeaderText"; text: area.model.quotedSearchText; font: Theme.karlaBold14; color: Theme.maroon }
        }
        // The selection bar with the lock hint beside it. The hint is the bar's sibling, not its
        // child: the bar's transparency on an empty safe and its disabled state while nothing is
        // selected do not reach the hint, which shows and closes whatever the bar's state.
        Item {
            id: selectionArea
            objectName: "selectionArea"
            anchors.right: parent.right
            anchors.rightMargin: 5
            y: 10 + (toolbarRow.height - 10 - height) / 2
            width: 190
            height: selectionBar.implicitHeight

            Browser.SelectedItemActionsView {
                id: selectionBar
                objectName: "selectionBar"
                anchors.fill: parent
                enabled: area.model.isSelectionBarEnabled
                opacity: area.viewModel.hasItems ? 1 : 0
                timeManager: area.window.timeManager
                onAction: (moreAction) => area.model.moreActionChosen(moreAction)
            }
            Tooltip {
                objectName: "lockTooltip"
                shown: area.model.lockTooltipVisible
                side: TooltipSide.Bottom
                config: area.model.lockTooltipConfig
                content: Component {
                    MainPageTooltipView {
                        title: "mainPage.tooltip.lock.title"
                        detail: "mainPage.tooltip.lock.detail"
                        onClose: area.model.closeLockHint()
                    }
                }
            }
        }
    }
    Loader {
        id: contents
        anchors.top: toolbarRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: area.viewModel.hasItems ? 32 : 0
        anchors.rightMargin: area.viewModel.hasItems ? 32 : 0
        anchors.bottomMargin: area.viewModel.hasItems ? 32 : 0
        sourceComponent: area.viewModel.hasItems ? fileList : emptySafe
    }
    Component {
        id: fileList
        Browser.FileListView {
            objectName: "fileListView"
            model: area.viewModel
            timeManager: area.window.timeManager
            isPopupShown: area.window.isPopupShown
            isHoverEnabled: area.window.isHoverEnabled
            rowDelegate: ItemRow {
                readonly property Item fileList: ListView.view ? ListView.view.fileList : null
                width: ListView.view ? ListView.view.width : 0
                window: area.window
                isMorePopupShown: fileList ? fileList.isMorePopupShown : false
                onMore: if (fileList) fileList.openMorePopup(itemId, moreAnchor)
            }
            onDeleteRequested: (itemId) => area.model.rowDelete(itemId)
            onRenameRequested: (itemId) => area.model.rowRename(itemId)
            onDownloadRequested: (itemId) => area.model.rowDownload(itemId)
            onDropped: (url) => area.model.dropOnList(url)
            onDroppedIntoFolder: (url) => area.model.dropIntoHoveredFolder(url)
            onTogglePopupShown: area.window.togglePopupShown()
            onHoverDisabled: area.window.setHoverEnabled(false)
        }
    }
    Component {
        id: emptySafe
        Browser.EmptyView { onDropped: (url) => area.model.dropOnEmptySafe(url) }
    }

    StatusPopup {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 13
        window: area.window
    }
}
