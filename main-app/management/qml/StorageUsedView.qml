import QtQuick
import Korvi.UiKit

// The usage bar: a determinate linear bar for `percentage` of 100, tinted with the named colour
// of its level (black outside every level).
Item {
    id: bar

    required property real percentage
    required property string colorName

    implicitHeight: 4

    Rectangle {
        objectName: "usageTrack"
        anchors.fill: parent
        radius: height / 2
        color: Theme.veryLightGrey
    }
    Rectangle {
        objectName: "usageFill"
        height: parent.height
        width: parent.width * Math.max(0, Math.min(100, bar.percentage)) / 100
        radius: height / 2
        color: bar.colorName !== "" ? Theme[bar.colorName] : Theme.black
    }
}
