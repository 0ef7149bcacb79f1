import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The rename popup: the item's current name, where it is, the name field with the name selected
// up to its extension (a folder's whole name), the error line and the cancel and save buttons.
// Save renames the item, or, when a file's extension would change, hands over to the
// change-extension warning with the typed name kept.
//
// The owner shows it while its renameState flag is set. closed() asks it to clear that flag,
// invert its isPopupShown and set its isHoverEnabled; extensionChangeRequested() comes just before
// closed() when the warning is to open.
PopupCard {
    id: popup
    objectName: "renameAlertView"

    required property QtObject form        // RenameForm
    property QtObject timeManager: null
    signal closed()
    signal extensionChangeRequested()

    function cancel() { Kit.reportActivity(timeManager); closed() }
    function save() {
        if (form.isSaveDisabled) return
        Kit.reportActivity(timeManager)
        const outcome = form.save()   // RenameForm.SaveOutcome: 0 disabled, 1 extension warning, 2 renaming
        if (outcome === 1) extensionChangeRequested()
        if (outcome !== 0) closed()
    }

    cardWidth: 400
    cardHeight: 300
    Component.onCompleted: {
        form.open()
        Qt.callLater(() => nameField.input.forceActiveFocus())
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "renameTitle"
                Layout.topMargin: 15
                Layout.leftMargin: 30
                Layout.fillWidth: true
                textFormat: Text.StyledText
                text: escaped(qsTr("replaceAlert.alert.rename")) + escaped(qsTr(" ")) + "<b>" + escaped(popup.form.targetName) + "</b>"
                maximumLineCount: 1
                elide: Text.ElideRight
                font: Theme.karlaRegular16
                color: Theme.labelColor
                function escaped(text) { return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
            }
            KitButton {
                objectName: "closeButton"
                Layout.topMargin: 12
                Layout.rightMargin: 28
                style: ExitStyle { width: 24 }
                icon.source: Kit.image("xmark")
                onClicked: popup.cancel()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 5
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            implicitHeight: 1
            color: Theme.separatorColor
        }
        Text {
            objectName: "renameLocation"
            Layout.topMargin: 20
            Layout.leftMargin: 36
            text: popup.form.locationText
            textFormat: Text.PlainText
            font: Theme.karlaMedium14
            color: Theme.labelColor
        }
        NameRow {
            Layout.topMargin: 15
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            Layout.fillWidth: true
            Layout.maximumWidth: 340
            iconSource: "images/" + popup.form.iconName + ".svg"
            NameField {
                id: nameField
                objectName: "nameField"
                width: parent.width - Theme.defaultSpacing
                anchors.verticalCenter: parent.verticalCenter
                form: popup.form
                selectionStart: popup.form.selectionStart
                selectionLength: popup.form.selectionStart < 0 ? 0 : popup.form.selectionEnd - popup.form.selectionStart
            }
        }
        FailedTextView {
            objectName: "renameError"
            Layout.fillWidth: true
            visible: popup.form.errorText !== ""
            message: popup.form.errorText
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "cancelButton"
                Layout.rightMargin: 10
                style: SecondaryStyle { width: 150 }
                text: qsTr("general.cancel")
                onClicked: popup.cancel()
            }
            KitButton {
                objectName: "saveButton"
                Layout.leftMargin: 10
                style: PrimaryStyle { width: 150 }
                text: qsTr("general.save")
                enabled: !popup.form.isSaveDisabled
                onClicked: popup.save()
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillHeight: true }
    }
}
