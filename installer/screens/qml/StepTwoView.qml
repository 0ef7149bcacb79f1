import QtQuick
import KorviInstaller

// The collapsed heading of step 2, beside the phone-app screen.
Item {
    Text {
        objectName: "collapsedHeading"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: "Step 2"
        textFormat: Text.PlainText
        font: Styles.karlaBold34
        color: Styles.lRed
    }
}
