import QtQuick
import Korvi.UiKit

// Centred lines of plain text with 1.5 points between them, wrapped in the width it is given.
Text {
    id: spaced
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    lineHeightMode: Text.FixedHeight
    lineHeight: metrics.height + 1.5
    FontMetrics { id: metrics; font: spaced.font }
}
