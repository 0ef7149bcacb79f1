import QtQuick
import Korvi.UiKit

// The content of a first-use hint: a close cross at the top trailing corner, the bold title
// (lifted 30 into the cross's row) and the explanation (lifted 16), in a column at most
// `maxWidth` wide and `maxHeight` high. `title` and `detail` are localisation keys.
Item {
    id: hint

    property string title
    property string detail
    property real maxWidth: 240
    property real maxHeight: 200
    signal close()

    implicitWidth: Math.min(maxWidth, Math.max(titleMetrics.advanceWidth + 24, detailMetrics.advanceWidth))
    implicitHeight: Math.min(maxHeight, detailText.y + detailText.implicitHeight)

    TextMetrics { id: titleMetrics; font: Theme.karlaBold16; text: titleText.text }
    TextMetrics { id: detailMetrics; font: Theme.karlaRegular12; text: detailText.text }

    KitButton {
        id: closeButton
        objectName: "hintClose"
        anchors.right: parent.right
        anchors.rightMargin: -5
        y: 1
        style: ExitStyle { width: 24 }
        icon.source: Qt.resolvedUrl("images/close.svg")
        onClicked: hint.close()
    }
    Text {
        id: titleText
        objectName: "hintTitle"
        y: closeButton.y + closeButton.height + Theme.defaultSpacing - 30
        // Laid out at the hint's own width, so the size the bubble measures holds every line.
        width: hint.implicitWidth - 24
        text: Kit.localized(hint.title)
        font: Theme.karlaBold16
        color: Theme.labelColor
        wrapMode: Text.WordWrap
    }
    Text {
        id: detailText
        objectName: "hintDetail"
        // The title's row keeps what of its height the lift of 30 leaves (none for one line).
        y: closeButton.y + closeButton.height + Theme.defaultSpacing + Math.max(0, titleText.height - 30)
           + Theme.defaultSpacing - 16
        width: hint.implicitWidth
        text: Kit.localized(hint.detail)
        font: Theme.karlaRegular12
        color: Theme.textMedium
        wrapMode: Text.WordWrap
    }
}
