import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The warning before a rename that changes a file's extension. Yes renames the file to the name
// typed in the rename popup (trimmed); no and the close cross keep its name. Its buttons answer
// only while no result message is up.
//
// The owner shows it while its fileExtensionChanged flag is set; closed() asks it to clear it.
PopupCard {
    id: popup
    objectName: "changeFileExtensionAlertView"

    required property QtObject form        // RenameForm: the same one the rename popup used
    property QtObject timeManager: null
    signal closed()

    function decline() { Kit.reportActivity(timeManager); form.declineExtensionChange(); closed() }
    function confirm() { Kit.reportActivity(timeManager); form.confirmExtensionChange(); closed() }

    cardWidth: 324
    cardHeight: 195

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        CloseButtonRow {
            objectName: "closeRow"
            Layout.fillWidth: true
            topPadding: 12
            trailingPadding: 28
            enabled: popup.form.canAnswerExtensionWarning
            onClose: popup.decline()
        }
        Text {
            objectName: "extensionTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("changeFileExtensionScreen.alert.title")
            textFormat: Text.PlainText
            font: Theme.karlaMedium14
            color: Theme.labelColor
        }
        Item { Layout.fillHeight: true }
        SpacedText {
            objectName: "extensionDetail"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 245
            text: qsTr("changeFileExtensionScreen.alert.detail")
            font: Theme.karlaRegular12
            color: Theme.labelColor
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "noButton"
                Layout.rightMargin: 10
                style: PrimaryStyle { width: 120 }
                text: qsTr("general.no")
                enabled: popup.form.canAnswerExtensionWarning
                onClicked: popup.decline()
            }
            KitButton {
                objectName: "yesButton"
                Layout.leftMargin: 10
                style: PrimaryStyle { width: 120 }
                text: qsTr("general.yes")
                enabled: popup.form.canAnswerExtensionWarning
                onClicked: popup.confirm()
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillHeight: true }
    }
}
