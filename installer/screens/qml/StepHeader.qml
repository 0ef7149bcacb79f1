import QtQuick
import KorviInstaller

// The centred step label and title at the top of the first two steps.
Column {
    property string step
    property string title

    spacing: 8

    Text {
        objectName: "stepLabel"
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.step
        textFormat: Text.PlainText
        font: Styles.karlaBold60
        color: Styles.secondaryText
    }
    Text {
        objectName: "stepTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.title
        textFormat: Text.PlainText
        font: Styles.karlaBold34
        color: Styles.textTitle
        horizontalAlignment: Text.AlignHCenter
    }
}
