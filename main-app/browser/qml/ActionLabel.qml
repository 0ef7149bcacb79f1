import QtQuick
import Korvi.UiKit

// The dark capsule that names the action bar's button under the pointer.
Rectangle {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 16
    radius: height / 2
    color: Theme.textDark

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font: Theme.karlaMedium12
        color: Theme.white
    }
}
