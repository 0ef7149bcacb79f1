import QtQuick
import Korvi.UiKit

// A one-line error message behind its icon, left-aligned in the width it is given.
Item {
    property string message
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 36
        spacing: Theme.defaultSpacing

        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: Kit.image("upload_feild")
        }
        Text {
            objectName: "failedMessage"
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 36
            text: parent.parent.message
            textFormat: Text.PlainText
            font: Theme.karlaRegular10
            color: Theme.red
        }
    }
}
