import QtQuick
import Korvi.UiKit

// The root view: the entry screen the entry flow chose (AppEntryPointView.screen). Each screen is
// one line below; a screen that is not built yet shows a placeholder with its name.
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
            default: return null
            }
        }
    }

    Component { id: progressView; CindralProgressView { objectName: "CindralProgressView" } }
    Component { id: scanQRView; ScreenPlaceholder { name: "ScanQRView" } }
    Component { id: confirmOnYourPhoneView; ScreenPlaceholder { name: "ConfirmOnYourPhoneView" } }
    Component { id: mainPageView; ScreenPlaceholder { name: "MainPageRefactoredView" } }
    Component { id: manageYourSafeView; ScreenPlaceholder { name: "ManageYourSafeView" } }
}
