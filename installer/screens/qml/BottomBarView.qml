import QtQuick
import KorviInstaller

// The bottom bar: Back on every step but the first; Continue on the phone-app and extension steps
// (drawn disabled on the extension step while no browser has the extension, but still clickable);
// Done on the final screen. The pairing step moves on by itself, so it offers Back only. While the
// carried apps are not installed after a failed installation, the middle names them, with Try again.
Item {
    id: bar

    required property BrowserExtensionInstallerViewModel extensionViewModel
    required property string currentStep
    property bool installFailed: false
    property string failureTitle: "Cindral and Korvi Agent were not installed"
    signal back()
    signal next()
    signal done()
    signal tryAgain()

    readonly property bool onExtensionStep: currentStep === "installBrowserExtension"
    readonly property bool continueLooksDisabled: onExtensionStep
                                                  && !Browsers.anyExtensionInstalled(extensionViewModel.browserStatuses)

    implicitHeight: 22 + 52 + 22

    InstallerButton {
        objectName: "backButton"
        x: 70
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.currentStep !== "mobileQR"
        buttonStyle: InstallerButtonStyle.Secondary
        styleWidth: 131
        styleHeight: 52
        text: "Back"
        onClicked: bar.back()
    }

    InstallerButton {
        objectName: "continueButton"
        anchors.right: parent.right
        anchors.rightMargin: 50
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.currentStep === "mobileQR" || bar.onExtensionStep
        buttonStyle: InstallerButtonStyle.Primary
        styleHeight: 52
        isRightIconShown: true
        customDisabled: bar.continueLooksDisabled
        buttonColor: bar.currentStep === "mobileQR" ? Styles.lRed : Styles.icon
        text: "Continue"
        onClicked: bar.next()
    }

    InstallerButton {
        objectName: "doneButton"
        anchors.right: parent.right
        anchors.rightMargin: 50
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.currentStep === "congratulations"
        buttonStyle: InstallerButtonStyle.Quaternary
        styleWidth: 102
        styleHeight: 52
        text: "Done"
        onClicked: bar.done()
    }

    Row {
        objectName: "installFailedNotice"
        anchors.centerIn: parent
        visible: bar.installFailed
        spacing: 24

        Text {
            objectName: "installFailedNoticeText"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.failureTitle
            textFormat: Text.PlainText
            font: Styles.karlaMedium16
            color: Styles.white
        }
        InstallerButton {
            objectName: "installFailedNoticeTryAgainButton"
            anchors.verticalCenter: parent.verticalCenter
            buttonStyle: InstallerButtonStyle.TryAgain
            styleWidth: 173
            styleHeight: 44
            leftIcon: "tryAgain"
            text: "Try again"
            onClicked: bar.tryAgain()
        }
    }
}
