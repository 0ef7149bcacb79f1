import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// The replace alert (324 × 220): a file of the same name is already in the folder; replacing it
// asks the phone first.
AlertCard {
    id: card

    required property MainScreenUnlockedView window

    objectName: "replaceAlert"
    cardHeight: 220
    confirmText: Kit.localized("mainScreen.replaceAlert.button")
    onCancel: window.replaceCancel()
    onConfirm: window.replaceConfirm()

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: Kit.localized("mainScreen.replaceAlert.title")
        font: Theme.karlaMedium14
        color: Theme.dark
    }
    Item { Layout.fillHeight: true }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 230
        bottomPadding: 10
        text: Kit.localized("mainScreen.replaceAlert.detail")
        font: Theme.karlaRegular12
        color: Theme.textDark
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        lineHeight: 1.5
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: Kit.localized("mainScreen.replaceAlert.noAvailable")
        font: Theme.karlaRegular12
        color: Theme.textDark
    }
    Item { Layout.fillHeight: true }
}
