import QtQuick
import Korvi.UiKit

// The name field of the create and rename popups over a form (CreateFolderForm or RenameForm):
// it shows the form's name and hands each edit to the form, which takes out the characters a
// name cannot hold; the field then shows what the form kept. At most 200 characters; Return does
// nothing.
CustomTextField {
    id: field

    required property QtObject form

    text: form.name
    charsLimit: 200
    maxHeight: 21
    onEdited: (text, cursorPosition) => {
        form.name = text
        if (form.name !== text) {
            // The form kept less than was typed: show its name and follow it again.
            field.input.text = form.name
            field.input.text = Qt.binding(() => field.text)
        }
    }
}
