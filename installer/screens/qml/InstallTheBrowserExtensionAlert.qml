import QtQuick
import Qt5Compat.GraphicalEffects
import KorviInstaller

// The sheet that asks for one browser extension before the final step. Its close button and
// "Dismiss" both dismiss it.
Item {
    id: alert

    signal dismiss()

    implicitWidth: 451
    implicitHeight: 236

    Rectangle {
        id: card
        anchors.fill: parent
        color: Styles.background
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: Qt.rgba(0, 0, 0, 0.33)
            radius: 10
            samples: 21
            horizontalOffset: 0
            verticalOffset: 0
        }

        Column {
            anchors.centerIn: parent
            spacing: 16

            Text {
                objectName: "alertTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 16
                text: "Install the Korvi browser extension"
                textFormat: Text.PlainText
                font: Styles.karlaBold20
                color: Styles.textTitle
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "alertText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 387
                text: "Install the Korvi extension in at least one browser to continue. The extension is required to autofill passwords on websites."
                textFormat: Text.PlainText
                font: Styles.karlaRegular14
                color: Styles.secondaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: fontMetrics.height + 10
                FontMetrics {
                    id: fontMetrics
                    font: Styles.karlaRegular14
                }
            }
            InstallerButton {
                objectName: "dismissButton"
                anchors.horizontalCenter: parent.horizontalCenter
                buttonStyle: InstallerButtonStyle.Tertiary
                styleWidth: 122
                styleHeight: 36
                text: "Dismiss"
                onClicked: alert.dismiss()
            }
        }

        MouseArea {
            objectName: "alertCloseButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 10
            width: 40
            height: 40
            onClicked: alert.dismiss()
            Image {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 10
                width: 20
                height: 20
                opacity: 0.8
                source: Assets.templateImage("exit", Styles.white)
                sourceSize: Qt.size(20, 20)
                fillMode: Image.PreserveAspectFit
            }
        }
    }
}
