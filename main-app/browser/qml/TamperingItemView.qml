import QtQuick
import Korvi.UiKit

// A row of the tampering screen's table: the file's name as it is (never looked up) and its size.
Item {
    required property string name
    required property string sizeText

    width: 356
    height: 29

    Item {
        x: 8
        y: 6
        width: 340
        height: nameText.implicitHeight
        Text {
            id: nameText
            objectName: "tamperingName"
            width: 200
            text: parent.parent.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.karlaRegular12
            color: Theme.dark
        }
        Text {
            objectName: "tamperingSize"
            anchors.right: parent.right
            width: 62
            text: parent.parent.sizeText
            textFormat: Text.PlainText
            font: Theme.karlaRegular12
            color: Theme.dark
        }
    }
    Rectangle {
        x: 16
        anchors.bottom: parent.bottom
        width: 356 - 32
        height: 1
        color: Theme.separatorColor
    }
}
