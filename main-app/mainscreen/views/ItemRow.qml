import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// One file or folder of the list: the checkbox (while selected or hovered), the kind icon, the
// name with the search matches highlighted, the date and the size (none for an empty item), and
// the more button while hovered; "offWhite" under the pointer, a thin rule below. A folder row
// takes items dropped on it into that folder. The date follows the machine's time zone.
Rectangle {
    id: row

    required property string itemId
    required property string name
    required property bool isFolder
    required property var size
    required property string sizeText
    required property date created
    required property bool isSelected
    required property MainScreenUnlockedView window
    property bool isMorePopupShown: false
    // The more button, for a list that opens its popup next to it.
    readonly property Item moreAnchor: moreButton
    signal more(point at)

    objectName: "itemRow-" + name
    height: 8 + 72 + 1
    color: controller.hover ? Theme.offWhite : Theme.white

    ItemView {
        id: controller
        window: row.window
        itemId: row.itemId
        name: row.name
        isFolder: row.isFolder
        created: row.created
        isSelected: row.isSelected
        isMorePopupShown: row.isMorePopupShown
        onMore: (at) => row.more(at)
    }
    // Over the row, its more button included (a hover on the button keeps the row hovered).
    HoverHandler {
        onHoveredChanged: controller.hoverChanged(hovered)
    }
    MouseArea {
        anchors.fill: parent
        onClicked: controller.clicked()
        onDoubleClicked: controller.doubleClicked()
    }
    Item {
        id: zone
        y: 8
        width: parent.width
        height: 72

        Image {
            objectName: "rowCheckbox"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: row.isSelected || controller.hover
            source: row.isSelected ? "images/checkbox_filled.svg" : "images/checkbox_empty.svg"
        }
        Image {
            objectName: "rowKindIcon"
            x: 40
            anchors.verticalCenter: parent.verticalCenter
            source: row.isFolder ? "images/folder.svg" : "images/file.svg"
        }
        HighlightableText {
            objectName: "rowName"
            x: 96
            width: zone.width / 3 - 96
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            text: row.name
            highlightIndexes: controller.highlightIndexes
            fontSize: 14
            font: Theme.karlaRegular14
            color: Theme.dark
        }
        Text {
            objectName: "rowDate"
            x: zone.width / 3 + (zone.width / 3 - width) / 2 + 25
            anchors.verticalCenter: parent.verticalCenter
            text: controller.dateText
            font: Theme.karlaRegular14
            color: Theme.dark
        }
        Text {
            objectName: "rowSize"
            x: zone.width - 100 - width
            anchors.verticalCenter: parent.verticalCenter
            text: "(" + row.sizeText + ")"
            opacity: row.size > 0 ? 1 : 0
            font: Theme.karlaRegular14
            color: Theme.dark
        }
        KitButton {
            id: moreButton
            objectName: "rowMoreButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: 17
            visible: controller.hover
            style: ExitStyle { width: 24 }
            icon.source: Qt.resolvedUrl("images/moreButton.svg")
            onClicked: controller.morePressed(row.mapToItem(null, 125, zone.y + 17))
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.veryLightGrey
    }
    DropArea {
        objectName: "rowDropArea"
        anchors.fill: parent
        enabled: row.isFolder
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            row.window.contentArea.dropUrlsIntoFolder(drop.urls, row.itemId)
            drop.acceptProposedAction()
        }
    }
}
