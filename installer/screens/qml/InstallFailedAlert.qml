import QtQuick
import Qt5Compat.GraphicalEffects
import KorviInstaller

// The sheet that says the carried apps are not in place after an installation: "Try again" runs
// the installation once more; its close button dismisses it.
Item {
    id: alert

    signal tryAgain()
    signal dismiss()

    implicitWidth: 451
    implicitHeight: 260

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
                objectName: "installFailedTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 16
                text: "Cindral and Korvi Agent were not installed"
                textFormat: Text.PlainText
                font: Styles.karlaBold20
                color: Styles.textTitle
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "installFailedText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 387
                text: "Something went wrong while installing the apps. Try again, and approve the request for administrator rights when it appears."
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
