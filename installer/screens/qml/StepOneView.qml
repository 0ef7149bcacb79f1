import QtQuick
import KorviInstaller

// The collapsed heading of step 1, beside the pairing screen.
Item {
    Text {
        objectName: "collapsedHeading"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: "Step 1"
        textFormat: Text.PlainText
        font: Styles.karlaBold34
        color: Styles.icon
    }
}
