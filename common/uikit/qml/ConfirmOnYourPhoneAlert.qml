import QtQuick
import Korvi.UiKit

// The card that asks the user to confirm on the phone: a close button, the picture, the title and
// the explanation, in exactly 374 × 300. It has no background of its own; the screen gives it one.
Item {
    id: card

    signal cancel()

    width: 374
    height: 300

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: Theme.defaultSpacing

        // The close row, lifted 40 above its place.
        Item {
            width: parent.width
            height: Math.max(0, closeRow.implicitHeight - 40)
            CloseButtonRow {
                id: closeRow
                y: -40
                width: parent.width
                trailingPadding: 14
                onClose: card.cancel()
            }
        }
        // The picture overlaps the row above by 60.
        Item {
            width: parent.width
            height: 165 - 60
            Image {
                objectName: "confirmPicture"
                y: -60
                anchors.horizontalCenter: parent.horizontalCenter
                width: 119
                height: 165
                source: Kit.image("confirmOnYourPhone")
                sourceSize: Qt.size(119, 165)
                fillMode: Image.PreserveAspectCrop
            }
        }
        Text {
            objectName: "confirmTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Kit.localized("confirmOnYourPhoneAlert.alert.title")
            font: Theme.karlaBold16
            color: Theme.dark
        }
        Text {
            objectName: "confirmSubtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 291
            topPadding: 8
            text: Kit.localized("confirmOnYourPhoneAlert.alert.subtitle")
            font: Theme.karlaRegular14
            color: Theme.textDark
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
