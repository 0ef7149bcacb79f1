import QtQuick
import Korvi.UiKit
import Cindral.Browser

// What the content area shows while the safe holds nothing: the empty logo, a title and the
// invitation to add files with the upload or create-folder buttons or by dragging them here.
// Every local file address dropped on it is handed on, one at a time, through dropped().
Item {
    id: screen
    objectName: "emptyView"

    signal dropped(url url)

    DropArea {
        objectName: "emptyDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            for (const url of BrowserDrops.fileUrls(drop.urls)) screen.dropped(url)
            drop.accept(Qt.CopyAction)
        }
    }

    // Centred in the space above the 217 points kept free at the bottom.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -217 / 2

        Image {
            objectName: "emptyLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/empty_logo.svg"
        }
        Item { width: 1; height: Theme.defaultSpacing + 24 }
        Text {
            objectName: "emptyTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("emptyScreen.title")
            textFormat: Text.PlainText
            font: Theme.karlaBold16
            color: Theme.textMedium
        }
        Item { width: 1; height: Theme.defaultSpacing + 20 }
        Column {
            objectName: "emptyInvitation"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 48
            InvitationLine {
                anchors.horizontalCenter: parent.horizontalCenter
                pieces: [
                    { key: "emptyScreen.detailText.startUploading" }, { key: " " },
                    { key: "emptyScreen.detailText.upload", bold: true }, { key: " " },
                    { key: "emptyScreen.detailText.or" }, { key: " " },
                    { key: "emptyScreen.detailText.createFolder", bold: true }, { key: " " }
                ]
            }
            InvitationLine {
                anchors.horizontalCenter: parent.horizontalCenter
                pieces: [
                    { key: "emptyScreen.detailText.buttonsOrJust" }, { key: " " },
                    { key: "emptyScreen.detailText.drag", bold: true }, { key: " " },
                    { key: "emptyScreen.detailText.them" }
                ]
            }
        }
    }
}
