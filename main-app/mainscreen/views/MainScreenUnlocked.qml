import QtQuick
import Korvi.UiKit
import Cindral.Browser as Browser
import Cindral.MainScreen
import Cindral.Management

// The unlocked main window: the toolbar, the left panel beside the content area (or the
// notification settings), and the overlays above them. While the upload or profile menu is open,
// any click in the window closes it; the control under the click still acts.
Item {
    id: window

    required property MainScreenUnlockedView model

    objectName: "MainScreenUnlocked"

    Toolbar {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        model: window.model
    }
    Item {
        id: mainRow
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        LeftPanel {
            id: leftPanel
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: window.model.leftPanel.leftColumnWidth
            z: 4
            window: window.model
        }
        ContentArea {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: leftPanel.right
            anchors.right: parent.right
            visible: !window.model.isSettingsTapped
            window: window.model
        }
        Loader {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: leftPanel.right
            anchors.right: parent.right
            active: window.model.isSettingsTapped && window.model.leftPanel.notificationSettings !== null
            sourceComponent: NotificationSettingsView {
                objectName: "notificationSettings"
                model: window.model.leftPanel.notificationSettings
                onClose: window.model.toggleSettings()
            }
        }
        // The divider along the toolbar's lower edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            z: 5
            color: Theme.veryLightGrey
        }
    }
    Overlays {
        anchors.fill: mainRow
        window: window.model
    }
    // The notice about a safe that was moved aside or could not be read, over the whole window.
    Browser.SafeNoticeView {
        anchors.fill: parent
        viewModel: window.model.viewModel
    }
}
