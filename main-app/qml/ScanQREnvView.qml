import QtQuick
import Korvi.UiKit

// The scan-QR screen's right half: the title, the subtitle (387 wide), a divider (350 × 1) and,
// once there is one, the pairing code in 170 × 170. Three clicks in a row on the code show the
// backend picker under it.
Rectangle {
    id: half

    required property QtObject model

    color: Theme.white

    Column {
        anchors.centerIn: parent
        spacing: Theme.defaultSpacing

        Text {
            objectName: "scanQRTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            bottomPadding: 20
            text: Kit.localized("scanQRScreen.title")
            font: Theme.karlaBold16
            color: Theme.dark
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "scanQRSubtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 387
            text: Kit.localized("scanQRScreen.subtitle")
            font: Theme.karlaRegular14
            color: Theme.textDark
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Rectangle {
            objectName: "scanQRDivider"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 1
            color: Theme.lightGray
        }
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: half.model.hasQRCode
            width: 170
            height: visible ? 10 + 170 : 0
            Image {
                objectName: "qrCode"
                y: 10
                width: 170
                height: 170
                fillMode: Image.PreserveAspectFit
                smooth: false
                mipmap: false
                source: half.model.qrImageUrl
                TapHandler {
                    objectName: "qrCodeTaps"
                    onTapped: half.model.imageTapped(tapCount)
                }
            }
        }
        EnvironmentPicker {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: half.model.showPicker
            model: half.model
        }
    }
}
