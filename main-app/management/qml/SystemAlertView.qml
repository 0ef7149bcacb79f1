import QtQuick
import Korvi.UiKit

// The system alert of the manage-your-safe screen as a window-modal card: the title, the message
// and the buttons the reducer gave, in order; a button's index goes back to the model.
Item {
    id: alert

    required property string title
    required property string message
    required property var buttons
    signal buttonTapped(int index)

    Rectangle {
        anchors.fill: parent
        color: Theme.black
        opacity: 0.2
        MouseArea { anchors.fill: parent }
    }
    Rectangle {
        objectName: "systemAlert"
        anchors.centerIn: parent
        width: 300
        height: content.implicitHeight + 40
        radius: 10
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.lightGray

        Column {
            id: content
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12
            Text {
                objectName: "systemAlertTitle"
                width: parent.width
                text: alert.title
                textFormat: Text.PlainText
                font: Theme.karlaBold14
                color: Theme.labelColor
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "systemAlertMessage"
                width: parent.width
                text: alert.message
                textFormat: Text.PlainText
                font: Theme.karlaRegular12
                color: Theme.labelColor
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Repeater {
                    model: alert.buttons
                    KitButton {
                        required property var modelData
                        required property int index
                        objectName: "systemAlertButton" + index
                        style: modelData.isCancel ? secondary : primary
                        text: modelData.label
                        onClicked: alert.buttonTapped(index)
                    }
                }
            }
        }
    }
    SecondaryStyle { id: secondary }
    PrimaryStyle { id: primary }
}
