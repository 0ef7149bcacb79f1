import QtQuick

// The product mark: a rounded square with a white link of two rings, and the word "Korvi".
Item {
    id: logo
    property color accent
    property color textColor
    width: 140
    height: 40

    Rectangle {
        id: mark
        width: 40
        height: 40
        radius: 10
        color: logo.accent

        Rectangle {
            x: 7; y: 13
            width: 16; height: 14
            radius: 7
            color: "transparent"
            border.color: "white"
            border.width: 3
        }
        Rectangle {
            x: 17; y: 13
            width: 16; height: 14
            radius: 7
            color: "transparent"
            border.color: "white"
            border.width: 3
        }
    }
    Text {
        anchors.left: mark.right
        anchors.leftMargin: 12
        anchors.verticalCenter: mark.verticalCenter
        text: "Korvi"
        font.pixelSize: 26
        font.weight: Font.Bold
        color: logo.textColor
    }
}
