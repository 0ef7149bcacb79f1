import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.Browser as Browser
import Cindral.MainScreen

// The replace alert (324 × 220): a file of the same name is already in the folder; replacing it
// asks the phone first. The explanation is 230 wide with 1.5 points between its lines.
AlertCard {
    id: card

    required property MainScreenUnlockedView window

    objectName: "replaceAlert"
    cardHeight: 220
    confirmText: Kit.localized("mainScreen.replaceAlert.button")
    onCancel: window.replaceCancel()
    onConfirm: window.replaceConfirm()

    Text {
        objectName: "replaceTitle"
        Layout.alignment: Qt.AlignHCenter
        text: Kit.localized("mainScreen.replaceAlert.title")
        font: Theme.karlaMedium14
        color: Theme.dark
    }
    Item { Layout.fillHeight: true }
    Browser.SpacedText {
        objectName: "replaceDetail"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 230
        bottomPadding: 10
        text: Kit.localized("mainScreen.replaceAlert.detail")
        font: Theme.karlaRegular12
        color: Theme.textDark
    }
    Text {
        objectName: "replaceNoAvailable"
        Layout.alignment: Qt.AlignHCenter
        text: Kit.localized("mainScreen.replaceAlert.noAvailable")
        font: Theme.karlaRegular12
        color: Theme.textDark
    }
    Item { Layout.fillHeight: true }
}
