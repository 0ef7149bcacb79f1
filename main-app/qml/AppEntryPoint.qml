import QtQuick
import Korvi.UiKit
import Cindral.Management
import Cindral.MainScreen

// The root view: the entry screen the entry flow chose (AppEntryPointView.screen). Each screen is
// one line below, with its C++ side made by the root view; a screen that is not built yet shows a
// placeholder with its name.
Item {
    id: root

    required property QtObject entry

    Loader {
        id: screen
        objectName: "entryScreen"
        anchors.fill: parent
        sourceComponent: {
            switch (root.entry.screen) {
            case "CindralProgressView": return progressView
            case "ScanQRView": return scanQRView
            case "ConfirmOnYourPhoneView": return confirmOnYourPhoneView
            case "MainPageRefactoredView": return mainPageView
            case "ManageYourSafeView": return manageYourSafeView
            case "ConnectionErrorView": return connectionErrorView
            default: return null
            }
        }
    }

    Component { id: progressView; CindralProgressView { objectName: "CindralProgressView" } }
    Component { id: scanQRView; ScanQRView { id: scanQR; model: root.entry.makeScanQRView(scanQR) } }
    Component { id: confirmOnYourPhoneView; ConfirmOnYourPhoneView {} }
    Component { id: mainPageView; MainPage { id: mainPage; model: root.entry.makeMainPageView(mainPage) } }
    Component { id: connectionErrorView; ConnectionErrorView { entry: root.entry } }
    Component {
        id: manageYourSafeView
        ManageYourSafeView { objectName: "ManageYourSafeView"; model: root.entry.manageYourSafeModel }
    }
}
