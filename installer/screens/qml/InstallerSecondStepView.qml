import QtQuick
import KorviInstaller

// Step 2: pairing. The screen makes its own pairing view model, starts a session when it is shown
// and stops polling when it goes away; it shows the loading indicator, the error with its retry,
// or the QR code, and reports when the pairing has completed.
Item {
    id: screen

    signal primeQRScanned()
    signal back()

    PrimeQRInstallerViewModel {
        id: viewModel
    }
    property alias viewModel: viewModel

    Component.onCompleted: viewModel.initialize()
    Component.onDestruction: viewModel.cancelPolling()

    // Only a change to true reports completion.
    readonly property bool complete: viewModel.isPairingComplete
    onCompleteChanged: if (complete) screen.primeQRScanned()

    StepHeader {
        id: header
        objectName: "stepTwoHeader"
        y: 50
        anchors.horizontalCenter: parent.horizontalCenter
        step: "Step 2:"
        title: "To move to the final step, scan\nthe QR code below"
    }

    Item {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5

        LoadingView {
            objectName: "pairingLoading"
            anchors.centerIn: parent
            visible: viewModel.isLoading
        }

        Column {
            objectName: "pairingError"
            anchors.centerIn: parent
            spacing: 24
            visible: !viewModel.isLoading && viewModel.failed

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Assets.templateImage("lock", Styles.white)
                sourceSize: Qt.size(48, 48)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "An error occurred"
                textFormat: Text.PlainText
                font: Styles.karlaMedium18
                color: Styles.textTitle
                horizontalAlignment: Text.AlignHCenter
                lineHeightMode: Text.FixedHeight
                lineHeight: fontMetrics.height + 5
                FontMetrics {
                    id: fontMetrics
                    font: Styles.karlaMedium18
                }
            }
            InstallerButton {
                objectName: "tryAgainButton"
                anchors.horizontalCenter: parent.horizontalCenter
                buttonStyle: InstallerButtonStyle.TryAgain
                styleWidth: 173
                styleHeight: 44
                leftIcon: "tryAgain"
                text: "Try again"
                onClicked: viewModel.initialize()
            }
        }

        Column {
            objectName: "pairingCode"
            anchors.centerIn: parent
            spacing: 24
            visible: !viewModel.isLoading && !viewModel.failed

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 194
                height: 194
                radius: 24
                color: Styles.white

                QRCodeImage {
                    objectName: "pairingQRCode"
                    anchors.centerIn: parent
                    width: 160
                    height: 160
                    visible: text !== ""
                    text: viewModel.qrText
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 464
                text: "Make sure you're signed in to the Korvi app on your\nphone. Once scanned, this screen will update\nautomatically."
                textFormat: Text.PlainText
                font: Styles.karlaMedium18
                color: Styles.lightGrey
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
