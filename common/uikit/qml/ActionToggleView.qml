import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit

// A switch with a localised title; green while on. The caller owns the value: it passes
// `toggleIsOn` and takes `toggled`.
T.Switch {
    id: control

    property string title
    property bool toggleIsOn: false
    signal toggled(bool isOn)

    // The switch shows the caller's value; a click only asks for the other one.
    checkable: false
    checked: toggleIsOn
    onClicked: toggled(!toggleIsOn)
    text: Kit.localized(title)
    font: Theme.karlaRegular14
    spacing: Theme.defaultSpacing
    padding: 0
    implicitWidth: contentItem.implicitWidth + spacing + indicator.width
    implicitHeight: Math.max(contentItem.implicitHeight, indicator.height)

    indicator: Rectangle {
        objectName: "toggleTrack"
        x: control.width - width
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 22
        radius: height / 2
        color: control.checked ? Theme.green : Theme.lightGray
        Behavior on color { ColorAnimation { duration: Theme.defaultAnimationMs } }

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: Theme.white
            Behavior on x { NumberAnimation { duration: Theme.defaultAnimationMs; easing.type: Easing.InOutQuad } }
        }
    }

    contentItem: Text {
        objectName: "toggleTitle"
        text: control.text
        font: control.font
        color: Theme.labelColor
        verticalAlignment: Text.AlignVCenter
    }
}
