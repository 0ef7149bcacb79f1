import QtQuick
import Korvi.UiKit

// The kit's single-line text field for names: Karla Regular 14, no border, an optional
// placeholder. The caller owns the text: it passes `text` and takes `edited(text, cursorPosition)`.
// Return does nothing; with a charsLimit the field keeps the focus while its text is too long;
// each time it gains focus it selects the given range; its height is capped at maxHeight.
Item {
    id: field

    property string text
    property string placeholderString
    property int selectionStart: -1    // -1: no range to select
    property int selectionLength: 0
    property int charsLimit: -1        // -1: no limit
    property real maxHeight: -1        // -1: no cap
    readonly property alias input: input
    signal edited(string text, int cursorPosition)

    implicitWidth: 200
    implicitHeight: coordinator.fieldHeight
    clip: true

    TextInput {
        id: input
        objectName: "textInput"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: field.text
        font: Theme.karlaRegular14
        color: Theme.labelColor
        selectionColor: Theme.lightGray
        selectedTextColor: Theme.dark
        selectByMouse: true
        focus: true
    }
    Text {
        objectName: "placeholder"
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0 && field.placeholderString.length > 0
        text: field.placeholderString
        font: Theme.karlaRegular14
        color: Theme.tertiaryLabelColor
    }
    TextFieldCoordinator {
        id: coordinator
        field: input
        charsLimit: field.charsLimit
        maxHeight: field.maxHeight
        selectionStart: field.selectionStart
        selectionLength: field.selectionLength
        onEdited: (text, cursorPosition) => field.edited(text, cursorPosition)
    }
}
