import QtQuick
import Korvi.UiKit

// What the file list shows for a folder without content: the empty logo, a title and the
// invitation to upload files or create a folder.
Item {
    implicitHeight: column.implicitHeight

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    Column {
        id: column
        anchors.centerIn: parent

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/empty_logo.svg"
        }
        Item { width: 1; height: 20 }
        Text {
            objectName: "emptyFolderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("emptyFolder.title")
            textFormat: Text.PlainText
            font: Theme.karlaBold16
            color: Theme.textMedium
        }
        Item { width: 1; height: Theme.defaultSpacing }
        Text {
            objectName: "emptyFolderDetail"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 400
            height: 48
            textFormat: Text.StyledText
            text: {
                const space = escaped(qsTr(" "))
                return escaped(qsTr("emptyFolder.detailText.uploadFiles")) + space
                     + "<b>" + escaped(qsTr("emptyFolder.detailText.upload")) + "</b>" + space
                     + escaped(qsTr("emptyFolder.detailText.or")) + space
                     + "<b>" + escaped(qsTr("emptyFolder.detailText.createFolder")) + "</b>" + space
            }
            font: Theme.karlaRegular16
            color: Theme.textMedium
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
