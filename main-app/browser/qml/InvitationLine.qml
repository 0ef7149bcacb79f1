import QtQuick
import Korvi.UiKit

// One line of the empty safe's invitation: separate texts side by side, each looked up by its
// key, the bold ones in bold.
Row {
    property var pieces: []

    Repeater {
        model: parent.pieces
        Text {
            required property var modelData
            text: qsTr(modelData.key)
            textFormat: Text.PlainText
            font.family: Theme.karlaRegular16.family
            font.pixelSize: Theme.karlaRegular16.pixelSize
            font.weight: modelData.bold ? Theme.karlaBold16.weight : Theme.karlaRegular16.weight
            color: Theme.textMedium
        }
    }
}
