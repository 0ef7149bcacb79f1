import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The connection error, shown when a paired Mac could not reach the backend to check its devices:
// the logo panel, then the title, the explanation (387 wide) and "Try again". The pairing is kept;
// the entry flow also tries again by itself while this shows.
Rectangle {
    id: screen

    required property QtObject entry   // AppEntryPointView

    objectName: "ConnectionErrorView"
    color: Theme.white

    RowLayout {
        anchors.fill: parent
        spacing: 0

        LogoView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            startColor: Theme.logoGradientStart
            endColor: Theme.logoGradientEnd
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Column {
                anchors.centerIn: parent
                spacing: Theme.defaultSpacing

                Text {
                    objectName: "connectionErrorTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    bottomPadding: 12
                    text: Kit.localized("connectionErrorScreen.title")
                    font: Theme.karlaBold16
                    color: Theme.dark
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    objectName: "connectionErrorSubtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 387
                    bottomPadding: 20
                    text: Kit.localized("connectionErrorScreen.subtitle")
                    font: Theme.karlaRegular14
                    color: Theme.textDark
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                KitButton {
                    objectName: "connectionErrorRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    style: PrimaryStyle {}
                    text: Kit.localized("connectionErrorScreen.retry")
                    onClicked: screen.entry.retryDeviceCheck()
                }
            }
        }
    }
}
