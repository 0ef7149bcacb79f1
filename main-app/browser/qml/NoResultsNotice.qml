import QtQuick
import Korvi.UiKit

// What the file list shows when a search found nothing.
Item {
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/search.svg"
        }
        Item { width: 1; height: Theme.defaultSpacing + 25 }
        Text {
            objectName: "noResultsTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("No Results found")
            textFormat: Text.PlainText
            font: Theme.karlaBold14
            color: Theme.lightGray
        }
        Item { width: 1; height: Theme.defaultSpacing + 5 }
        Text {
            objectName: "noResultsDetail"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("We couldn't find what you're looking for")
            textFormat: Text.PlainText
            font: Theme.karlaRegular16
            color: Theme.lightGray
        }
    }
}
