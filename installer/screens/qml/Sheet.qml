import QtQuick
import QtQuick.Templates as T
import KorviInstaller

// A modal sheet over the whole window: centred, the window dimmed behind it, closed by Escape or
// by its content.
T.Popup {
    id: sheet

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    closePolicy: T.Popup.CloseOnEscape
    background: Item {}

    T.Overlay.modal: Rectangle {
        color: Styles.scrim
    }
}
