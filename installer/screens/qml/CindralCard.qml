import QtQuick
import KorviInstaller

// The card that opens Cindral from the install root: its logo, its name and "Open"; a click on
// the card does the same as the button.
Item {
    id: card

    MouseArea {
        anchors.fill: parent
        onClicked: Actions.launchCindral()
    }

    Image {
        id: logo
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        source: Assets.image("cindralLogo")
        sourceSize: Qt.size(40, 40)
        fillMode: Image.PreserveAspectFit
    }
    Text {
        anchors.left: logo.right
        anchors.leftMargin: 12
        anchors.right: open.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "Cindral"
        textFormat: Text.PlainText
        font: Styles.karlaMedium18
        color: Styles.veryLightGrey
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    InstallerButton {
        id: open
        objectName: "openCindralButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        buttonStyle: InstallerButtonStyle.Tertiary
        styleHeight: 36
        text: "Open"
        onClicked: Actions.launchCindral()
    }
}
