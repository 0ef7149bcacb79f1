import QtQuick
import KorviInstaller

// The band across the top of the window: the "background" colour, the logo 25 points below its top
// and a one-point rule in "line" along its bottom.
Rectangle {
    color: Styles.background

    Image {
        objectName: "logo"
        y: 25
        anchors.horizontalCenter: parent.horizontalCenter
        width: 44
        height: 20
        source: Assets.image("logo")
        sourceSize: Qt.size(44, 20)
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        y: 63
        height: 1
        color: Styles.line
    }
}
