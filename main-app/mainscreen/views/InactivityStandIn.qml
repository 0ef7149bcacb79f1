import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's inactivity warning until it lands: the countdown, lock now
// and continue.
AlertCard {
    id: card

    required property QtObject warning
    required property MainScreenUnlockedView window

    objectName: "inactivityWarning"
    confirmText: window.text("inactivityScreen.continueButton.title")
    Component.onCompleted: warning.appeared()
    onCancel: warning.lockNow()
    onConfirm: warning.continueWorking()

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.warning.countdownText
        font: Theme.karlaBold16
        color: Theme.maroon
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 260
        text: card.warning.detailText
        font: Theme.karlaRegular12
        color: Theme.textDark
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
}
