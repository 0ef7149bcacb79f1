import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit

// An icon button for an item action whose icon turns into its filled variant while the pointer
// is over it. The caller owns the hover flag: it passes `isHovered` and takes `hoverChanged`.
// A click counts as the user's activity for `timeManager` (the inactivity timer), then reports
// the action. (`moreAction`: the button's own `action` property is the Controls action.)
// Disabled, the icon is dimmed to the kit's disabled grey: its "textDark" strokes at a quarter of
// their strength read as "lightGray" on the white ground the buttons stand on.
T.AbstractButton {
    id: control

    required property int moreAction      // MoreAction
    property bool isHovered: false
    property QtObject timeManager: null
    signal hoverChanged(bool inside)
    signal triggered(int action)

    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.25
    implicitWidth: Math.max(plain.implicitWidth, filled.implicitWidth)
    implicitHeight: Math.max(plain.implicitHeight, filled.implicitHeight)

    onHoveredChanged: hoverChanged(hovered)
    onClicked: {
        Kit.reportActivity(control.timeManager)
        control.triggered(control.moreAction)
    }

    contentItem: Item {
        Image {
            id: plain
            objectName: "hoverButtonPlain"
            anchors.centerIn: parent
            source: Kit.hoverButtonImage(control.moreAction, false)
            opacity: control.isHovered ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Theme.defaultAnimationMs; easing.type: Easing.InOutQuad } }
        }
        Image {
            id: filled
            objectName: "hoverButtonFilled"
            anchors.centerIn: parent
            source: Kit.hoverButtonImage(control.moreAction, true)
            opacity: control.isHovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.defaultAnimationMs; easing.type: Easing.InOutQuad } }
        }
    }
}
