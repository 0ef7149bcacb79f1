import QtQuick
import Korvi.UiKit
import Cindral.Browser as Browser
import Cindral.MainScreen
import Cindral.Management

// The left column on "offWhite": the folder navigator, then at the bottom the settings entry and
// the storage section, which carries the first-use backup hint on its right.
Rectangle {
    id: panel

    required property MainScreenUnlockedView window
    readonly property MainScreenUnlockedLeftPanelView model: window.leftPanel

    objectName: "leftPanel"
    color: Theme.offWhite

    Browser.FolderListView {
        id: navigator
        anchors.top: parent.top
        anchors.left: parent.left
        width: panel.model.leftColumnWidth
        anchors.bottom: settings.top
        anchors.bottomMargin: 10
        model: panel.window.viewModel
        timeManager: panel.window.timeManager
    }
    Rectangle {
        id: settings
        objectName: "settingsEntry"
        anchors.bottom: storage.top
        anchors.bottomMargin: 10 + 10
        anchors.horizontalCenter: parent.horizontalCenter
        width: 196
        height: 40
        color: panel.window.isSettingsTapped ? Theme.veryLightGrey : Theme.offWhite
        opacity: panel.window.isSettingsHidden ? 0 : 1
        NotificationSettingsButtonView {}
        TapHandler { onTapped: panel.model.settingsTapped() }
    }
    Item {
        id: storage
        objectName: "storageSection"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: section.width
        height: section.height
        StorageView {
            id: section
            storage: panel.model.storage
            toggle: panel.model.backupToggle
        }
        Tooltip {
            objectName: "backupTooltip"
            shown: panel.model.backupTooltipVisible
            side: TooltipSide.Right
            config: panel.model.backupTooltipConfig
            content: Component {
                MainPageTooltipView {
                    maxWidth: 240
                    maxHeight: 200
                    title: "mainPage.tooltip.backup.title"
                    detail: "mainPage.tooltip.backup.detail"
                    onClose: panel.model.closeBackupTooltip()
                }
            }
        }
    }
}
