import QtQuick
import Korvi.UiKit

// A back arrow beside a title shown as given (never looked up as a key). It has no action of its
// own: the screen handles taps on it.
Row {
    property string title
    spacing: Theme.defaultSpacing

    Image {
        anchors.verticalCenter: parent.verticalCenter
        source: Kit.image("arrow_back")
    }
    Text {
        objectName: "backButtonTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: parent.title
        textFormat: Text.PlainText
        font: Theme.karlaBold14Alt
        color: Theme.labelColor
    }
}
