import QtQuick
import Korvi.UiKit

// The logo centred in a 207 × 150 frame over a diagonal gradient that fills the whole space.
Item {
    required property color startColor
    required property color endColor

    DiagonalGradient {
        anchors.fill: parent
        startColor: parent.startColor
        endColor: parent.endColor
    }
    Image {
        objectName: "logo"
        anchors.centerIn: parent
        width: 207
        height: 150
        source: Kit.image("logo")
        sourceSize: Qt.size(207, 150)
        fillMode: Image.PreserveAspectFit
    }
}
