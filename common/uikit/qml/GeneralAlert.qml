import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// A card with a title, a detail text and the cancel and confirm buttons, all texts given by the
// caller and shown as given (the cancel label excepted). It has no size of its own; the caller
// frames it (the logout confirmation: 325 × 195).
Rectangle {
    id: card

    property string text
    property string detail
    property string confirmText
    signal cancel()
    signal confirm()

    color: Theme.windowBackground
    radius: 10
    clip: true

    // The flexible spaces share what the rows leave of the caller's frame.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CloseButtonRow {
            Layout.fillWidth: true
            topPadding: 12
            trailingPadding: 14
            onClose: card.cancel()
        }
        Text {
            objectName: "alertTitle"
            Layout.alignment: Qt.AlignHCenter
            text: card.text
            textFormat: Text.PlainText
            font: Theme.karlaBold16
            color: Theme.textDark
        }
        Item { Layout.fillHeight: true }
        Text {
            id: detailText
            objectName: "alertDetail"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 220
            bottomPadding: 16
            text: card.detail
            textFormat: Text.PlainText
            font: Theme.karlaRegular14
            color: Theme.textDark
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            lineHeightMode: Text.FixedHeight
            lineHeight: fontMetrics.height + 1.5
            FontMetrics { id: fontMetrics; font: Theme.karlaRegular14 }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.defaultSpacing
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "alertCancel"
                Layout.rightMargin: 10
                style: SecondaryStyle { width: 100 }
                text: Kit.localized("general.cancel")
                onClicked: card.cancel()
            }
            KitButton {
                objectName: "alertConfirm"
                Layout.leftMargin: 10
                style: PrimaryStyle { width: 100 }
                text: card.confirmText
                onClicked: card.confirm()
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillHeight: true }
    }
}
