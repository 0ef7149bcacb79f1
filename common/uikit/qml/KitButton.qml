import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit

// A button drawn by one of the nine styles: the label (an image, a text, or both in a row, and
// an optional image after the text, all the same spacing apart) in the style's font and text
// colour, on the style's fill, clipped to its corner radius, with its border. Pressed wins over hovered; only the styles that look at it change when disabled. A
// disabled button takes no pointer events, so it never shows as hovered.
T.AbstractButton {
    id: control

    required property ButtonStyle style
    // An image after the text (e.g. the arrow of a button that opens a menu).
    property url trailingIcon
    readonly property buttonLook look: style.lookFor(enabled, enabled && hovered, pressed)

    hoverEnabled: style.tracksHover
    padding: 0
    implicitWidth: style.hasWidth ? style.width : label.implicitWidth + 2 * style.horizontalPadding
    implicitHeight: style.height

    background: Rectangle {
        objectName: "buttonFill"
        color: control.look.fill
        radius: Math.min(control.style.cornerRadius, width / 2, height / 2)
        border.width: control.style.borderWidth
        border.color: control.look.border
    }

    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: Theme.defaultSpacing

            Image {
                objectName: "buttonIcon"
                anchors.verticalCenter: parent.verticalCenter
                source: control.icon.source
                visible: source.toString() !== ""
                sourceSize.width: control.icon.width > 0 ? control.icon.width : undefined
                sourceSize.height: control.icon.height > 0 ? control.icon.height : undefined
            }
            Text {
                objectName: "buttonText"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                visible: text !== ""
                font: control.look.font
                color: control.look.text
            }
            Image {
                objectName: "buttonTrailingIcon"
                anchors.verticalCenter: parent.verticalCenter
                source: control.trailingIcon
                visible: source.toString() !== ""
            }
        }
    }
}
