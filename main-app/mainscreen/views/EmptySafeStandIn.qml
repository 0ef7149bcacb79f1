import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's empty-safe screen until it lands: its title, and items
// dropped on it go into the safe.
Item {
    id: empty

    required property MainScreenUnlockedView window

    objectName: "emptySafe"

    Text {
        anchors.centerIn: parent
        text: empty.window.text("emptyScreen.title")
        font: Theme.karlaBold16
        color: Theme.dark
    }
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            empty.window.contentArea.dropUrlsOnEmptySafe(drop.urls)
            drop.acceptProposedAction()
        }
    }
}
