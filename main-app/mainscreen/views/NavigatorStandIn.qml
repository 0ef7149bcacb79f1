import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's folder navigator until it lands: "All files" and the
// folder tree's shown rows.
Item {
    id: navigator

    required property MainScreenUnlockedView window
    readonly property QtObject tree: window.viewModel.folderTree

    objectName: "navigator"

    Text {
        id: allFiles
        objectName: "allFilesRow"
        x: 20
        y: 20
        text: navigator.window.text("folderNavigatorScreen.allFiles.title")
        font: Theme.karlaBold14
        color: navigator.tree.isAllFilesSelected ? Theme.maroon : Theme.dark
        TapHandler { onTapped: navigator.tree.allFilesClicked() }
    }
    ListView {
        anchors.top: allFiles.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: navigator.tree
        delegate: Text {
            required property int index
            required property string name
            required property real indent
            required property bool isHighlighted
            x: 20 + indent
            height: 28
            verticalAlignment: Text.AlignVCenter
            text: name
            font: Theme.karlaRegular14
            color: isHighlighted ? Theme.maroon : Theme.dark
            TapHandler { onTapped: navigator.tree.rowClicked(index) }
        }
    }
}
