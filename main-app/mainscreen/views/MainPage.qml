import QtQuick
import Korvi.UiKit
import Cindral.Browser as Browser
import Cindral.MainScreen

// The main page: the unlocked window while the safe is open, the lock view while it is locked
// or unlocking, and the logout confirmation over both.
Item {
    id: root

    required property MainPageRefactoredView model

    objectName: "MainPage"
    Component.onCompleted: model.appear(Window.window)
    Window.onWindowChanged: model.setWindow(Window.window)
    Component.onDestruction: model.disappear()

    // The unlocked window exists exactly while its session does (a list of none or one).
    Repeater {
        model: root.model.unlockedScreens
        MainScreenUnlocked {
            required property var modelData
            width: root.width
            height: root.height
            model: modelData
        }
    }
    Loader {
        anchors.fill: parent
        active: !root.model.showsUnlockedScreen
        sourceComponent: Browser.LockView {
            objectName: "LockView"
            model: root.model.lockScreen
            onUnlockClicked: root.model.unlockTapped()
            onLogoutClicked: root.model.logoutTapped()
        }
    }
    LogoutAlert {
        anchors.fill: parent
        model: root.model
    }
}
