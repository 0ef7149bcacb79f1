import QtQuick
import KorviInstaller

// One browser on the extension step: its logo, "Korvi <browser> extension" and the status button:
// "Installed" (disabled, with a checkmark), "Add to <browser>" (opens the store page) or "Open"
// (opens the setup page). A click on the card itself opens the setup page while the extension is
// not installed.
Item {
    id: card

    required property string browser
    required property string status
    // The status button's width; none (< 0) for the style's own.
    property real buttonWidth: -1

    MouseArea {
        anchors.fill: parent
        onClicked: if (card.status === "notInstalled") Actions.openSetupPage(card.browser)
    }

    Row {
        anchors.fill: parent
        spacing: 16

        Image {
            objectName: "browserLogo"
            width: 80
            height: 80
            source: Assets.image(Browsers.logoAsset(card.browser))
            sourceSize: Qt.size(80, 80)
            fillMode: Image.PreserveAspectFit
        }

        Column {
            width: card.width - 80 - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16

            Text {
                objectName: "browserTitle"
                width: parent.width
                text: Browsers.cardTitle(card.browser)
                textFormat: Text.PlainText
                font: Styles.karlaMedium18
                color: Styles.veryLightGrey
                maximumLineCount: 1
                elide: Text.ElideRight
            }

            InstallerButton {
                objectName: "statusButton-" + card.browser
                visible: card.status === "installed" || card.status === "notInstalled" || card.status === "open"
                buttonStyle: InstallerButtonStyle.Tertiary
                styleWidth: card.buttonWidth
                styleHeight: 36
                enabled: card.status !== "installed"
                text: Browsers.statusLabel(card.browser, card.status)
                trailingIcon: card.status === "installed" ? "checkmark" : ""
                onClicked: {
                    if (card.status === "notInstalled") Actions.openStorePage(card.browser)
                    else if (card.status === "open") Actions.openSetupPage(card.browser)
                }
            }
        }
    }
}
