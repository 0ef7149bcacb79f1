import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's change-extension warning until it lands.
AlertCard {
    id: card

    required property MainScreenUnlockedView window

    objectName: "extensionWarning"
    confirmText: window.text("general.yes")
    answerable: window.renameForm.canAnswerExtensionWarning
    onCancel: window.extensionChangeAnswered(false)
    onConfirm: window.extensionChangeAnswered(true)

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.window.text("changeFileExtensionScreen.alert.title")
        font: Theme.karlaMedium14
        color: Theme.dark
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 260
        text: card.window.text("changeFileExtensionScreen.alert.detail")
        font: Theme.karlaRegular12
        color: Theme.textDark
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
}
