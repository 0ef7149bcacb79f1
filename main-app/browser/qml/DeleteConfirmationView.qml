import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The delete confirmation: its title and the sentence that names what goes (one item by its name,
// shortened past 24 characters, or the number of items), with cancel and delete. Its buttons
// answer only while no result message is up. Delete removes exactly what the sentence named; the
// outcome comes as the main page's message.
//
// The owner shows it while the confirmation isShown (DeletionConfirmation.openForRow from a row's
// delete, openForSelection from the action bar); closed() asks it to invert its isPopupShown and
// set its isHoverEnabled.
PopupCard {
    id: popup
    objectName: "deleteConfirmationView"

    required property QtObject confirmation   // DeletionConfirmation
    property QtObject timeManager: null
    signal closed()

    function cancel() { Kit.reportActivity(timeManager); confirmation.cancel(); closed() }
    function confirm() { Kit.reportActivity(timeManager); confirmation.confirm(); closed() }

    cardWidth: 324
    cardHeight: 195
    cardColor: Theme.white

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        CloseButtonRow {
            objectName: "closeRow"
            Layout.fillWidth: true
            topPadding: 12
            trailingPadding: 14
            enabled: popup.confirmation.canAnswer
            onClose: popup.cancel()
        }
        Text {
            objectName: "deleteTitle"
            Layout.alignment: Qt.AlignHCenter
            text: popup.confirmation.title
            textFormat: Text.PlainText
            font: Theme.karlaMedium14
            color: Theme.labelColor
        }
        Item { Layout.fillHeight: true }
        Text {
            objectName: "deleteSentence"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 241
            text: popup.confirmation.confirmationHtml
            textFormat: Text.StyledText
            font: Theme.karlaRegular12
            color: Theme.labelColor
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            lineHeightMode: Text.FixedHeight
            lineHeight: metrics.height + 1.5
            FontMetrics { id: metrics; font: Theme.karlaRegular12 }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "cancelButton"
                Layout.rightMargin: 10
                style: SecondaryStyle { width: 120 }
                text: qsTr("general.cancel")
                enabled: popup.confirmation.canAnswer
                onClicked: popup.cancel()
            }
            KitButton {
                objectName: "deleteButton"
                Layout.leftMargin: 10
                style: PrimaryStyle { width: 120 }
                text: qsTr("mainScreen.deleteAlert.button.title")
                enabled: popup.confirmation.canAnswer
                onClicked: popup.confirm()
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillHeight: true }
    }
}
