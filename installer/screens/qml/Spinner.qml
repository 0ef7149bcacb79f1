import QtQuick
import KorviInstaller

// The installer's spinner: a ring of eight dots, fading from the leading one, turning once a
// second while it is shown. Its screens are dark, so the dots are the light grey of their text;
// they are drawn at full strength from the first frame (no fade-in), so a card that waits for its
// picture always shows that it is waiting.
Item {
    id: spinner

    property color color: Styles.lightGrey

    implicitWidth: 32
    implicitHeight: 32

    Repeater {
        model: 8
        Rectangle {
            required property int index
            readonly property real angle: index * Math.PI / 4
            readonly property real ring: (Math.min(spinner.width, spinner.height) - width) / 2
            width: Math.min(spinner.width, spinner.height) * 0.2
            height: width
            radius: width / 2
            color: spinner.color
            opacity: 0.3 + 0.7 * index / 7
            x: spinner.width / 2 + ring * Math.cos(angle) - width / 2
            y: spinner.height / 2 + ring * Math.sin(angle) - height / 2
        }
    }
    RotationAnimation on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible
    }
}
