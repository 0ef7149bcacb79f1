import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The scan-QR screen: the logo panel on the left half, the pairing code with its texts on the
// right half, on white. It starts pairing when it comes and stops polling when it goes.
Rectangle {
    id: screen

    required property QtObject model   // ScanQRView (main-app/pairing)

    objectName: "ScanQRView"
    color: Theme.white
    Component.onCompleted: model.appear()
    Component.onDestruction: if (model) model.disappear()

    RowLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        LogoView {
            objectName: "scanQRLogo"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            startColor: Theme.logoGradientStart
            endColor: Theme.logoGradientEnd
        }
        ScanQREnvView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            model: screen.model
        }
    }
}
