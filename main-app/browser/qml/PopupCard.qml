import QtQuick
import Korvi.UiKit

// A modal card over the whole window: a black layer at 40 % that takes every click and hover
// meant for the screen below, and the card centred on it (the system's control colour, corners of
// radius 10). The card's content is this item's children; they lay themselves out in the card.
Item {
    id: popup

    property real cardWidth: 400
    property real cardHeight: 300
    property color cardColor: Theme.controlColor
    default property alias content: card.data
    readonly property Item card: card

    anchors.fill: parent

    Rectangle {
        objectName: "popupDim"
        anchors.fill: parent
        color: Theme.black
        opacity: 0.4
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
    Rectangle {
        id: card
        objectName: "popupCard"
        anchors.centerIn: parent
        width: popup.cardWidth
        height: popup.cardHeight
        radius: 10
        color: popup.cardColor
        clip: true
    }
}
