import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// The profile menu in the top trailing corner (200 × 104): share feedback and log out.
Item {
    id: overlay

    required property MainScreenUnlockedView window

    objectName: "profileMenu"

    Rectangle {
        anchors.right: parent.right
        anchors.rightMargin: 33
        y: 8
        width: 200
        height: 104
        radius: 5
        color: Theme.controlColor
        border.width: 1
        border.color: Theme.quaternaryLabelColor
        Column {
            anchors.centerIn: parent
            MenuItemButton {
                objectName: "shareFeedbackButton"
                style: LogoutStyle { width: 200 }
                icon.source: Qt.resolvedUrl("images/share_feedback.svg")
                text: Kit.localized("mainScreen.profileAlert.shareFeedback")
                onClicked: overlay.window.shareFeedback()
            }
            MenuItemButton {
                objectName: "logoutButton"
                style: LogoutStyle { width: 200 }
                icon.source: Qt.resolvedUrl("images/logout.svg")
                text: Kit.localized("mainScreen.profileAlert.logout")
                onClicked: overlay.window.logout()
            }
        }
    }
}
