import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit

// The folder navigator of the left panel: the logo, the all-files bar (back to the top of the safe,
// and the arrow that shows or hides the tree) and the tree of the safe's folders. A folder's icon
// opens or closes its subfolders; a click on its row opens the folder in the file list. Every
// control counts as activity; a click where no control takes it closes the settings menu.
//
// The navigator's state (the bar's highlight, the tree shown or hidden, the settings menu's flag)
// is the view model's folder tree's (FolderTreeModel); the left panel reads and writes
// model.folderTree.isSettingsTapped.
Item {
    id: navigator
    objectName: "folderNavigator"

    required property QtObject model        // MainPageViewModel
    property QtObject timeManager: null
    readonly property QtObject tree: model.folderTree
    // The all-files bar's nominal width; its two buttons take 0.8 and 0.2 of it.
    readonly property real barWidth: 200

    function wake() { Kit.reportActivity(navigator.timeManager) }

    // A click where no control takes it.
    MouseArea {
        objectName: "navigatorBackground"
        anchors.fill: parent
        onClicked: navigator.tree.backgroundClicked()
    }

    Rectangle {
        id: headerColumn
        anchors.left: parent.left
        anchors.right: parent.right
        height: logo.height + 2 * 12 + bar.height
        color: Theme.offWhite

        Image {
            id: logo
            objectName: "navigatorLogo"
            y: 12
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/logo_main_page.svg"
        }
        Rectangle {
            id: bar
            objectName: "allFilesBar"
            anchors.top: logo.bottom
            anchors.topMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: navigator.barWidth
            height: 40
            color: navigator.tree.isAllFilesSelected && !navigator.tree.isSettingsTapped ? Theme.veryLightGrey : Theme.offWhite

            KitButton {
                id: allFiles
                objectName: "allFilesButton"
                anchors.left: parent.left
                style: SliderStyle { width: navigator.barWidth * 0.8 }
                contentItem: Item {
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: Theme.defaultSpacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.defaultSpacing
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: "images/all_files.svg"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("folderNavigatorScreen.allFiles.title")
                            textFormat: Text.PlainText
                            font: Theme.karlaBold14
                            color: Theme.dark
                        }
                    }
                }
                onClicked: { navigator.wake(); navigator.tree.allFilesClicked() }
            }
            KitButton {
                id: arrow
                objectName: "treeArrowButton"
                anchors.right: parent.right
                style: SliderStyle { width: navigator.barWidth * 0.2 }
                contentItem: Item {
                    Image {
                        objectName: "treeArrow"
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.defaultSpacing
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        sourceSize: Qt.size(12, 12)
                        source: navigator.tree.isShowingTree ? "images/arrow_down.svg" : "images/arrow_up.svg"
                    }
                }
                onClicked: { navigator.wake(); navigator.tree.arrowClicked() }
            }
        }
    }

    // The tree, while it is shown; it scrolls both ways and is pulled 8 points up under the bar.
    ListView {
        id: treeList
        objectName: "folderTree"
        readonly property Item treeNavigator: navigator
        property real widest: 0
        anchors.top: headerColumn.bottom
        anchors.topMargin: -Theme.defaultSpacing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !navigator.tree.isShowingTree
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        contentWidth: Math.max(width, widest)
        model: navigator.tree
        delegate: FolderItemView {}
        // The tree's empty part below the rows, where a click only closes the settings menu.
        footer: MouseArea {
            objectName: "treeBackground"
            width: treeList.contentWidth
            height: Math.max(0, treeList.height - treeList.count * 24)
            onClicked: navigator.tree.backgroundClicked()
        }
        T.ScrollBar.vertical: ListScrollBar {}
        T.ScrollBar.horizontal: ListScrollBar {}
    }
}
