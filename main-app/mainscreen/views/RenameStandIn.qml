import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's rename popup until it lands.
AlertCard {
    id: card

    required property MainScreenUnlockedView window
    readonly property QtObject form: window.renameForm

    objectName: "renamePopup"
    confirmText: window.text("general.save")
    onCancel: window.renameClose()
    onConfirm: window.renameSave()

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.window.text("replaceAlert.alert.rename") + " " + card.form.targetName
        font: Theme.karlaMedium14
        color: Theme.dark
    }
    Controls.TextField {
        objectName: "renameName"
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
