import QtQuick
import QtQuick.Controls

// Cindral's one window: the application menu and the root view, which is at least 1062 by 635 and
// may grow without limit. The application shows the window (CindralApp).
ApplicationWindow {
    id: window
    objectName: "mainWindow"

    required property QtObject entry            // AppEntryPointView: the screen to show
    required property QtObject checkForUpdates  // the "Check for Updates…" command
    required property QtObject app              // CindralApp: the About item

    readonly property int contentMinimumWidth: 1062
    readonly property int contentMinimumHeight: 635

    title: "Cindral"
    width: contentMinimumWidth
    height: contentMinimumHeight + menuBar.height
    minimumWidth: contentMinimumWidth
    minimumHeight: contentMinimumHeight + menuBar.height
    color: "#FFFFFF"

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "applicationMenu"
            title: "Cindral"
            MenuItem {
                objectName: "aboutItem"
                text: qsTr("app.menu.about")
                onTriggered: window.app.showAbout()
            }
            MenuItem {
                objectName: "checkForUpdatesItem"
                text: window.checkForUpdates.title
                enabled: window.checkForUpdates.enabled
                onTriggered: window.checkForUpdates.trigger()
            }
        }
    }

    AppEntryPoint {
        objectName: "rootView"
        anchors.fill: parent
        entry: window.entry
    }
}
