import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// A modal card over the window dimmed by a black scrim at 40 %: a white card 324 wide with its
// corners rounded by 10, a close cross in its top trailing corner, the caller's rows, and a row
// of the cancel and confirm buttons (120 wide each). The scrim takes every click.
Item {
    id: alert

    property real cardHeight: 195
    property string confirmText
    property bool answerable: true
    property bool showsButtons: true
    default property alias rows: body.data
    signal cancel()
    signal confirm()

    Rectangle {
        anchors.fill: parent
        color: Theme.black
        opacity: 0.4
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
    }
    Rectangle {
        objectName: "alertCard"
        anchors.centerIn: parent
        width: 324
        height: alert.cardHeight
        radius: 10
        color: Theme.white
        clip: true

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.defaultSpacing
            CloseButtonRow {
                Layout.fillWidth: true
                topPadding: 12
                trailingPadding: 14
                enabled: alert.answerable
                onClose: alert.cancel()
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                // As wide as the card, whatever its rows' own widths: the rows centre on the card.
                Layout.maximumWidth: Number.POSITIVE_INFINITY
                Layout.fillHeight: true
                spacing: Theme.defaultSpacing
            }
            RowLayout {
                visible: alert.showsButtons
                Layout.fillWidth: true
                spacing: 0
                Item { Layout.fillWidth: true }
                KitButton {
                    objectName: "alertCancelButton"
                    Layout.rightMargin: 10
                    enabled: alert.answerable
                    style: SecondaryStyle { width: 120 }
                    text: Kit.localized("general.cancel")
                    onClicked: alert.cancel()
                }
                KitButton {
                    objectName: "alertConfirmButton"
                    Layout.leftMargin: 10
                    enabled: alert.answerable
                    style: PrimaryStyle { width: 120 }
                    text: alert.confirmText
                    onClicked: alert.confirm()
                }
                Item { Layout.fillWidth: true }
            }
            Item { Layout.fillWidth: true; Layout.preferredHeight: Theme.defaultSpacing }
        }
    }
}
