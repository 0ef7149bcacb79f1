import QtQuick
import KorviInstaller

// One browser with the extension on the final screen: its logo, "Korvi <browser>" and "Open", which
// (like a click on the row) opens the extension's setup page.
Item {
    id: card

    required property string browser
    required property string status

    MouseArea {
        anchors.fill: parent
        onClicked: Actions.openSetupPage(card.browser)
    }

    Image {
        id: logo
        objectName: "browserLogo"
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        source: Assets.image(Browsers.logoAsset(card.browser))
        sourceSize: Qt.size(40, 40)
        fillMode: Image.PreserveAspectFit
    }
    Text {
        objectName: "browserTitle"
        anchors.left: logo.right
        anchors.leftMargin: 12
        anchors.right: open.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: Browsers.shortTitle(card.browser)
        textFormat: Text.PlainText
        font: Styles.karlaMedium18
        color: Styles.veryLightGrey
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    InstallerButton {
        id: open
        objectName: "openButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        buttonStyle: InstallerButtonStyle.Tertiary
        styleHeight: 36
        text: "Open"
        onClicked: Actions.openSetupPage(card.browser)
    }
}
