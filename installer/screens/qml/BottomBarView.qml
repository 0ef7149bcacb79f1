import QtQuick
import KorviInstaller

// The bottom bar: Back on every step but the first; Continue on the phone-app and extension steps
// (drawn disabled on the extension step while no browser has the extension, but still clickable);
// Done on the final screen. The pairing step moves on by itself, so it offers Back only.
Item {
    id: bar

    required property BrowserExtensionInstallerViewModel extensionViewModel
    required property string currentStep
    signal back()
    signal next()
    signal done()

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
}
