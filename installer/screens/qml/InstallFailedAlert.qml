import QtQuick
import Qt5Compat.GraphicalEffects
import KorviInstaller

// The sheet that says which carried apps are not in place after an installation, and why:
// "Try again" runs the installation once more; its close button dismisses it. It grows with a long
// reason.
Item {
    id: alert

    property string title: "Cindral and Korvi Agent were not installed"
    property string message
    signal tryAgain()
    signal dismiss()

    implicitWidth: 451
    implicitHeight: Math.max(260, content.implicitHeight + 64)

    Rectangle {
        id: card
        objectName: "installFailedCard"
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
            id: content
            anchors.centerIn: parent
            spacing: 16

            Text {
                objectName: "installFailedTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 16
                width: 411
                text: alert.title
                textFormat: Text.PlainText
                font: Styles.karlaBold20
                wrapMode: Text.WordWrap
                color: Styles.textTitle
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "installFailedText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 387
                text: alert.message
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
                objectName: "installTryAgainButton"
                anchors.horizontalCenter: parent.horizontalCenter
                buttonStyle: InstallerButtonStyle.TryAgain
                styleWidth: 173
                styleHeight: 44
                leftIcon: "tryAgain"
                text: "Try again"
                onClicked: alert.tryAgain()
            }
        }

        MouseArea {
            objectName: "installFailedCloseButton"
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
