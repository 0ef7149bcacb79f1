import QtQuick
import KorviInstaller

// The current step's screen over the whole content area. The first two steps share one layered
// layout whose two columns exchange their widths (76 % and 24 %) with a spring; each screen fades
// in and out, and is made when its step is entered and dropped (with its view models) once it has
// faded out.
Item {
    id: content

    required property KorviInstallerViewModel viewModel
    required property BrowserExtensionInstallerViewModel extensionViewModel

    readonly property string step: viewModel.currentStep
    readonly property bool onFirstTwoSteps: step === "mobileQR" || step === "primeQR"
    // The left column's share: 76 % on the phone-app step, 24 % on the pairing step.
    readonly property real leftShare: step === "primeQR" ? 0.24 : 0.76

    component FadingScreen: Loader {
        property bool shown: false
        active: shown || opacity > 0
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
        }
    }

    Item {
        id: firstTwo
        objectName: "firstTwoSteps"
        anchors.fill: parent
        opacity: content.onFirstTwoSteps ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
        }

        // The share springs when the step changes (a spring of response 0.5 s and damping
        // fraction 0.7); the width follows the window at once, so the first frame, drawn before
        // the window has its final size or after, already shows the settled columns.
        property real leftShare: content.leftShare
        Behavior on leftShare {
            SpringAnimation { spring: 2.5; damping: 0.28; epsilon: 0.00001 }
        }
        readonly property real leftWidth: width * leftShare

        Image {
            anchors.fill: parent
            source: Assets.image("dark_blue_back")
            sourceSize: Qt.size(width, height)
            fillMode: Image.Stretch
        }
        Rectangle {
            objectName: "maroonPanel"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: firstTwo.width - firstTwo.leftWidth
            color: Styles.maroon
        }
        Image {
            anchors.fill: parent
            source: Assets.image("korviNumberBackground")
            sourceSize: Qt.size(width, height)
            fillMode: Image.Stretch
        }

        Item {
            id: leftColumn
            objectName: "leftColumn"
            x: 0
            width: firstTwo.leftWidth
            height: parent.height
            clip: true

            FadingScreen {
                objectName: "firstStepScreen"
                anchors.fill: parent
                shown: content.step === "mobileQR"
                sourceComponent: Component {
                    InstallerFirstStepView {}
                }
            }
            FadingScreen {
                objectName: "stepOneHeading"
                anchors.fill: parent
                shown: content.step === "primeQR"
                sourceComponent: Component {
                    StepOneView {}
                }
            }
        }

        Item {
            id: rightColumn
            objectName: "rightColumn"
            x: firstTwo.leftWidth
            width: firstTwo.width - firstTwo.leftWidth
            height: parent.height
            clip: true

            FadingScreen {
                objectName: "stepTwoHeading"
                anchors.fill: parent
                shown: content.step === "mobileQR"
                sourceComponent: Component {
                    StepTwoView {}
                }
            }
            FadingScreen {
                objectName: "secondStepScreen"
                anchors.fill: parent
                shown: content.step === "primeQR"
                sourceComponent: Component {
                    InstallerSecondStepView {
                        onPrimeQRScanned: content.viewModel.nextStep()
                        onBack: content.viewModel.previousStep()
                    }
                }
            }
        }
    }

    FadingScreen {
        objectName: "extensionStepScreen"
        anchors.fill: parent
        shown: content.step === "installBrowserExtension"
        sourceComponent: Component {
            Item {
                InstallerStepsView {
                    objectName: "installerSteps"
                    x: 0
                    width: parent.width / 2
                    height: parent.height
                    viewModel: content.viewModel
                }
                BrowserExtensionInstallerView {
                    objectName: "browserExtensionScreen"
                    x: parent.width / 2
                    width: parent.width / 2
                    height: parent.height
                    viewModel: content.extensionViewModel
                    onBack: content.viewModel.previousStep()
                }
            }
        }
    }

    FadingScreen {
        objectName: "congratulationsScreen"
        anchors.fill: parent
        shown: content.step === "congratulations"
        sourceComponent: Component {
            CongratulationsView {
                extensionViewModel: content.extensionViewModel
                installViewModel: content.viewModel
            }
        }
    }
}
