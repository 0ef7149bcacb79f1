import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The tampering screen: the files whose content did not come back from the backup, in a table
// sortable by name or size, with an explanation and one button. The cross and the button dismiss
// it; it changes nothing in the safe. The card is 329 points high with the table, 195 without.
//
// The owner shows it while its isTampered flag is set, with a TamperingScreenModel made from the
// safe's controller. togglePopupShown() comes when the screen appears and when it is dismissed
// (the owner inverts its isPopupShown); dismissed() then asks it to clear isTampered.
PopupCard {
    id: popup
    objectName: "tamperingDetectedView"

    required property QtObject model      // TamperingScreenModel
    property QtObject timeManager: null
    signal togglePopupShown()
    signal dismissed()

    function dismiss() {
        Kit.reportActivity(timeManager)
        togglePopupShown()
        dismissed()
    }

    cardWidth: 468
    cardHeight: model.cardHeight
    Component.onCompleted: togglePopupShown()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        CloseButtonRow {
            objectName: "closeRow"
            Layout.fillWidth: true
            topPadding: 12
            trailingPadding: 14
            onClose: popup.dismiss()
        }
        Text {
            objectName: "tamperingTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("tamperingScreen.alert.title")
            textFormat: Text.PlainText
            font: Theme.karlaMedium12
            color: Theme.dark
        }
        Item { Layout.fillHeight: true; implicitHeight: 0 }
        SpacedText {
            objectName: "tamperingDetail"
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            text: qsTr("tamperingScreen.alert.detail")
            font: Theme.karlaRegular12
            color: Theme.textDark
        }
        Item { Layout.fillHeight: true; implicitHeight: 0 }
        TamperingTable {
            objectName: "tamperingTable"
            visible: popup.model.hasItems
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 388
            Layout.preferredHeight: 120
            model: popup.model
            onTapped: Kit.reportActivity(popup.timeManager)
        }
        KitButton {
            objectName: "okButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 24
            style: PrimaryStyle { width: 100 }
            text: qsTr("tamperingScreen.alert.button.title")
            onClicked: popup.dismiss()
        }
    }
}
