import QtQuick
import QtQuick.Layouts

// One paragraph of the agent's explanation: 16 points, wrapped, aligned to the leading edge.
Text {
    Layout.fillWidth: true
    font.pixelSize: 16
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignLeft
}
