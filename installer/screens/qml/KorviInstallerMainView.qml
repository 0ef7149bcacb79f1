import QtQuick
import KorviInstaller

// The root view: the background over the whole window, the title band, the current step's screen
// under the bottom bar, the sheet that asks for a browser extension, and the one that says the
// apps were not installed and why (closed, the bottom bar goes on naming them, with Try again).
Item {
    id: root

    required property KorviInstallerMainViewModel model
    readonly property KorviInstallerViewModel viewModel: model.viewModel

    Component.onCompleted: root.model.appeared()

    Image {
        anchors.fill: parent
        source: Assets.image("installerBackground")
        sourceSize: Qt.size(width, height)
        fillMode: Image.Stretch
    }

    TitleBand {
        id: band
        objectName: "titleBand"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
    }

    Item {
        objectName: "content"
        anchors.top: band.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        InstallerContentView {
            objectName: "installerContent"
            anchors.fill: parent
            viewModel: root.viewModel
            extensionViewModel: root.model.extensionViewModel
        }

        BottomBarView {
            objectName: "bottomBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            extensionViewModel: root.model.extensionViewModel
            currentStep: root.viewModel.currentStep
            // The final screen says it itself, in place of its success.
            installFailed: root.viewModel.installFailed && root.viewModel.currentStep !== "congratulations"
            failureTitle: root.viewModel.failureTitle
            onBack: root.model.onBack()
            onNext: root.model.onNext()
            onDone: root.model.onDone()
            onTryAgain: root.viewModel.retryInstall()
        }
    }

    Sheet {
        objectName: "extensionAlertSheet"
        visible: root.model.isAlertPresented
        onClosed: root.model.isAlertPresented = false

        InstallTheBrowserExtensionAlert {
            onDismiss: root.model.isAlertPresented = false
        }
    }

    Sheet {
        objectName: "installFailedSheet"
        visible: root.viewModel.installFailedAlertShown && !root.model.isAlertPresented
        onClosed: root.viewModel.dismissInstallFailure()

        InstallFailedAlert {
            title: root.viewModel.failureTitle
            message: root.viewModel.failureText
            onTryAgain: root.viewModel.retryInstall()
            onDismiss: root.viewModel.dismissInstallFailure()
        }
    }
}
