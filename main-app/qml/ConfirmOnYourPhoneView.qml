import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The confirm-on-your-phone screen, shown while the entry flow waits for the phone: the logo
// panel, then the picture (179 × 247), the title and the explanation (430 wide), 50 above the
// bottom of the centred column. It has no controls.
Rectangle {
    objectName: "ConfirmOnYourPhoneView"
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
                anchors.verticalCenterOffset: -25
                spacing: 8
                Image {
                    objectName: "confirmPicture"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 179
                    height: 247
                    fillMode: Image.PreserveAspectFit
                    sourceSize: Qt.size(179, 247)
                    source: Kit.image("confirmOnYourPhone")
                }
                Text {
                    objectName: "confirmTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Kit.localized("confirmOnYourPhoneScreen.title")
                    font: Theme.karlaBold16Alt
                    color: Theme.dark
                }
                Text {
                    objectName: "confirmSubtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 430
                    text: Kit.localized("confirmOnYourPhoneScreen.subtitle")
                    font: Theme.karlaRegular14
                    color: Theme.textDark
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
