import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The create-folder popup: where the folder goes, the name field (forbidden characters vanish as
// they are typed), the error line and the cancel and create buttons. Create makes the folder in
// the folder the list shows; the outcome comes as the main page's message.
//
// The owner shows it while its showCreateFolderView flag is set; closed() asks it to clear that
// flag and invert its isPopupShown (close, cancel and create all close the popup).
PopupCard {
    id: popup
    objectName: "createFolderView"

    required property QtObject form        // CreateFolderForm
    property QtObject timeManager: null
    signal closed()

    function dismiss() { form.reset(); closed() }
    function cancel() { Kit.reportActivity(timeManager); dismiss() }
    function create() {
        if (form.isCreateDisabled) return
        Kit.reportActivity(timeManager)
        form.create()
        closed()
    }

    cardWidth: 400
    cardHeight: 300
    Component.onCompleted: Qt.callLater(() => nameField.input.forceActiveFocus())

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "createFolderTitle"
                Layout.topMargin: 15
                Layout.leftMargin: 30
                text: qsTr("createFolder.alert.title")
                textFormat: Text.PlainText
                font: Theme.karlaRegular16
                color: Theme.labelColor
            }
            Item { Layout.fillWidth: true }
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
            objectName: "createFolderDestination"
            Layout.topMargin: 15
            Layout.leftMargin: 30
            text: popup.form.destinationText
            textFormat: Text.PlainText
            font: Theme.karlaMedium14
            color: Theme.labelColor
        }
        NameRow {
            Layout.topMargin: 20
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            Layout.fillWidth: true
            Layout.maximumWidth: 340
            iconSource: "images/folder.svg"
            iconWidth: 32
            iconHeight: 43
            NameField {
                id: nameField
                objectName: "nameField"
                width: 270
                anchors.verticalCenter: parent.verticalCenter
                form: popup.form
                placeholderString: qsTr("createFolder.alert.newFolder")
            }
        }
        FailedTextView {
            objectName: "createFolderError"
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
                objectName: "createButton"
                Layout.leftMargin: 10
                style: PrimaryStyle { width: 150 }
                text: qsTr("createFolder.alert.button.title")
                enabled: !popup.form.isCreateDisabled
                onClicked: popup.create()
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillHeight: true }
    }
}
