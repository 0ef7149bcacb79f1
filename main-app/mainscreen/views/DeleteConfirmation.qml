import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// The delete confirmation (324 × 195): the title, the sentence that names what goes, and the
// delete button; its buttons answer only while no result message is up.
AlertCard {
    id: card

    required property MainScreenUnlockedView window

    objectName: "deleteConfirmation"
    cardHeight: 195
    confirmText: Kit.localized("mainScreen.deleteAlert.button.title")
    answerable: window.deletion.canAnswer
    onCancel: window.deleteCancel()
    onConfirm: window.deleteConfirm()

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.window.deletion.title
        font: Theme.karlaMedium14
        color: Theme.dark
    }
    Item { Layout.fillHeight: true }
    Text {
        objectName: "deleteSentence"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 241
        text: card.window.deletion.confirmationHtml
        textFormat: Text.StyledText
        font: Theme.karlaRegular12
        color: Theme.textDark
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        lineHeight: 1.5
    }
    Item { Layout.fillHeight: true }
}
