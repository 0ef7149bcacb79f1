import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's create-folder popup until it lands.
AlertCard {
    id: card

    required property MainScreenUnlockedView window
    readonly property QtObject form: window.createFolderForm

    objectName: "createFolderPopup"
    confirmText: window.text("createFolder.alert.button.title")
    onCancel: window.createFolderClose()
    onConfirm: window.createFolderCreate()

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.window.text("createFolder.alert.title")
        font: Theme.karlaMedium14
        color: Theme.dark
    }
    Controls.TextField {
        objectName: "createFolderName"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 240
        font: Theme.karlaRegular14
        text: card.form.name
        onTextEdited: card.form.name = text
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.form.errorText
        font: Theme.karlaRegular12
        color: Theme.red
    }
}
