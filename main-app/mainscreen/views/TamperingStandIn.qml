import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's tampering screen until it lands.
AlertCard {
    id: card

    required property MainScreenUnlockedView window

    objectName: "tamperingScreen"
    showsButtons: false
    onCancel: window.tamperingClosed()

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.window.text("tamperingScreen.alert.title")
        font: Theme.karlaMedium14
        color: Theme.dark
    }
    KitButton {
        Layout.alignment: Qt.AlignHCenter
        style: PrimaryStyle { width: 100 }
        text: card.window.text("tamperingScreen.alert.button.title")
        onClicked: card.window.tamperingClosed()
    }
}
