import QtQuick
import QtQuick.Shapes
import Korvi.UiKit

// The row that sets up a new, empty safe, 450 × 102, inside a dashed border; the screen handles
// the tap.
Rectangle {
    id: row

    signal tapped()

    width: 450
    height: 102
    radius: 24
    color: Theme.controlColor  // the system white

    Shape {
        anchors.fill: parent
        ShapePath {
            id: border
            strokeColor: Theme.lightGray
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [10, 10]
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            fillColor: "transparent"
            readonly property real w: row.width - 0.5
            readonly property real h: row.height - 0.5
            startX: 24.5; startY: 0.5
            PathLine { x: border.w - 24; y: 0.5 }
            PathArc { x: border.w; y: 24.5; radiusX: 24; radiusY: 24 }
            PathLine { x: border.w; y: border.h - 24 }
            PathArc { x: border.w - 24; y: border.h; radiusX: 24; radiusY: 24 }
            PathLine { x: 24.5; y: border.h }
            PathArc { x: 0.5; y: border.h - 24; radiusX: 24; radiusY: 24 }
            PathLine { x: 0.5; y: 24.5 }
            PathArc { x: 24.5; y: 0.5; radiusX: 24; radiusY: 24 }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/setupNewSafe.svg"
            sourceSize: Qt.size(32, 32)
        }
        Text {
            objectName: "setupNewSafeTitle"
            text: Kit.localized("replaceScreen.setupNewSafe.title")
            font: Theme.karlaRegular14
            color: Theme.textDark
        }
    }

    TapHandler {
        onTapped: row.tapped()
    }
}
