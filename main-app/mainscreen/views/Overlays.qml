import QtQuick
import Korvi.UiKit
import Cindral.Browser as Browser
import Cindral.MainScreen
import Cindral.Management

// Every overlay of the unlocked window, each present only while its flag says so, later ones on
// top: the create-folder, delete and rename cards; the inactivity warning; the change-extension
// warning; the backup switch's confirmation; the replace and storage-limit alerts; the upload and
// profile menus; the tampering screen.
Item {
    id: overlays

    required property MainScreenUnlockedView window

    Loader {
        anchors.fill: parent
        active: overlays.window.showCreateFolderView
        sourceComponent: Browser.CreateFolderView {
            form: overlays.window.createFolderForm
            timeManager: overlays.window.timeManager
            onClosed: overlays.window.createFolderClose()
        }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.deletion.isShown
        sourceComponent: Browser.DeleteConfirmationView {
            objectName: "deleteConfirmation"
            confirmation: overlays.window.deletion
            timeManager: overlays.window.timeManager
            onClosed: overlays.window.deleteClosed()
        }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.renameState
        sourceComponent: Browser.RenameAlertView {
            form: overlays.window.renameForm
            timeManager: overlays.window.timeManager
            onExtensionChangeRequested: overlays.window.renameAskedForExtension()
            onClosed: overlays.window.renameClose()
        }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.isInactivityShown && overlays.window.inactivityWarning !== null
        sourceComponent: Browser.InactivityView { warning: overlays.window.inactivityWarning }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.fileExtensionChanged
        sourceComponent: Browser.ChangeFileExtensionAlertView {
            form: overlays.window.renameForm
            timeManager: overlays.window.timeManager
            onClosed: overlays.window.extensionWarningClosed()
        }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.isSwitchBackupShown
        sourceComponent: SwitchBackupView {
            objectName: "switchBackup"
            model: overlays.window.leftPanel.backupToggle
            onAnswered: (confirmed) => overlays.window.switchBackupAnswered(confirmed)
        }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.isInReplaceingState
        sourceComponent: ReplaceAlert { window: overlays.window }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.isInStorageLimitExceeded
        sourceComponent: StorageLimitAlert { window: overlays.window }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.showUploadPopup
        sourceComponent: UploadMenu { window: overlays.window }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.showProfilePopup
        sourceComponent: ProfileMenu { window: overlays.window }
    }
    Loader {
        anchors.fill: parent
        active: overlays.window.isTampered && overlays.window.tampering !== null
        sourceComponent: Browser.TamperingDetectedView {
            model: overlays.window.tampering
            timeManager: overlays.window.timeManager
            onTogglePopupShown: overlays.window.togglePopupShown()
            onDismissed: overlays.window.tamperingClosed()
        }
    }
}
