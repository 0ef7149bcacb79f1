import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit

// The thin scroll indicator of the browser's lists.
T.ScrollBar {
    id: bar
    padding: 2
    implicitWidth: 10
    implicitHeight: 10
    policy: T.ScrollBar.AsNeeded
    visible: size < 1
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: Theme.lightGray
        opacity: bar.active ? 1 : 0.6
    }
}
