import QtQuick
import QtQuick.Templates as T
import KorviInstaller

// The alert the player shows when its page does not load; "OK" closes the player.
Sheet {
    id: alert

    signal accepted()

    width: 300
    height: 160

    contentItem: Rectangle {
        color: Styles.background
        radius: 10
        border.width: 1
        border.color: Styles.line

        Column {
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12

            Text {
                objectName: "alertTitle"
                width: parent.width
                text: "No Internet Connection"
                textFormat: Text.PlainText
                font: Styles.karlaBold14
                color: Styles.textTitle
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "alertMessage"
                width: parent.width
                text: "Please check your internet connection and try again."
                textFormat: Text.PlainText
                font: Styles.karlaMedium12
                color: Styles.lightGrey
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            InstallerButton {
                objectName: "alertOkButton"
                anchors.horizontalCenter: parent.horizontalCenter
                buttonStyle: InstallerButtonStyle.Tertiary
                styleWidth: 100
                styleHeight: 32
                text: "OK"
                onClicked: {
                    alert.close()
                    alert.accepted()
                }
            }
        }
    }
}
