import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the safe management's storage and backup section until it lands: the backup
// switch.
Item {
    id: section

    required property MainScreenUnlockedLeftPanelView panel

    height: 90

    Text {
        x: 20
        y: 14
        text: Kit.localized("storageView.title")
        font: Theme.karlaBold14
        color: Theme.dark
    }
    Rectangle {
        objectName: "backupSwitch"
        x: 20
        y: 48
        width: 36
        height: 20
        radius: 10
        color: section.panel.isBackupEnabled ? Theme.maroon : Theme.lightGray
        Rectangle {
            x: section.panel.isBackupEnabled ? parent.width - width - 2 : 2
            y: 2
            width: 16
            height: 16
            radius: 8
            color: Theme.white
        }
        TapHandler { onTapped: section.panel.backupSwitchToggled(!section.panel.isBackupEnabled) }
    }
    Text {
        x: 64
        y: 49
        text: Kit.localized("storageView.backup")
        font: Theme.karlaRegular14
        color: Theme.dark
    }
}
