import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The inactivity warning over the unlocked window: the minutes and seconds left before the safe
// locks itself, lock now, or continue (the close cross continues too). Its state and actions are
// the InactivityWarning the main window made; it tells the warning when it comes on screen, which
// also makes the end of the countdown lock the safe.
PopupCard {
    id: popup
    objectName: "inactivityView"

    required property QtObject warning    // InactivityWarning

    cardWidth: 324
    cardHeight: column.implicitHeight
    cardColor: Theme.white
    Component.onCompleted: warning.appeared()

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        CloseButtonRow {
            objectName: "closeRow"
            Layout.fillWidth: true
            topPadding: 12
            trailingPadding: 14
            onClose: popup.warning.continueWorking()
        }
        Text {
            objectName: "inactivityTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("inactivityScreen.title")
            textFormat: Text.PlainText
            font: Theme.karlaBold14
            color: Theme.textDark
        }
        Item { Layout.fillHeight: true; implicitHeight: 0 }
        SpacedText {
            objectName: "inactivityDetail"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            text: popup.warning.detailText
            font: Theme.karlaMedium12
            color: Theme.textMedium
        }
        Item { Layout.fillHeight: true; implicitHeight: 0 }
        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 32
            spacing: 16
            KitButton {
                objectName: "lockNowButton"
                style: SecondaryStyle {}
                text: qsTr("inactivityScreen.lockButton.title")
                onClicked: popup.warning.lockNow()
            }
            KitButton {
                objectName: "continueButton"
                style: PrimaryStyle {}
                text: qsTr("inactivityScreen.continueButton.title")
                onClicked: popup.warning.continueWorking()
            }
        }
    }
}
