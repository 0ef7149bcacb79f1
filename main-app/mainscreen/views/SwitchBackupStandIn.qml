import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the backup switch's confirmation until it lands.
AlertCard {
    id: card

    required property MainScreenUnlockedView window

    objectName: "switchBackup"
    confirmText: window.text("general.yes")
    onCancel: window.switchBackupAnswered(false)
    onConfirm: window.switchBackupAnswered(true)

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.window.switchBackupTitle
        font: Theme.karlaMedium14
        color: Theme.dark
    }
}
