import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The full-window progress screen: the logo panel on the left and the loading view on the right,
// side by side with no gap, on white.
Rectangle {
    color: Theme.white

    RowLayout {
        anchors.fill: parent
        spacing: 0

        LogoView {
            objectName: "progressLogo"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            startColor: Theme.logoGradientStart
            endColor: Theme.logoGradientEnd
        }
        LoadingView {
            objectName: "progressLoading"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            text: Kit.localized("welcomeProgressScreen.title")
        }
    }
}
