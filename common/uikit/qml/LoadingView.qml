import QtQuick
import Korvi.UiKit

// The busy indicator: the looping "CindralLoading" animation in 82 × 82 above a line of text,
// centred in all the width it is given (the text in textColor, the label colour unless set). A
// missing animation leaves an empty square.
Item {
    id: loading

    property string text
    property color textColor: Theme.labelColor

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 36

        VectorAnimationView {
            objectName: "loadingAnimation"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 82
            height: 82
            named: "CindralLoading"
            loopMode: LoopMode.Loop
            autostart: true
            contentMode: ContentMode.AspectFit
        }
        Text {
            objectName: "loadingText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: loading.text
            textFormat: Text.PlainText
            font: Theme.karlaRegular14
            color: loading.textColor
        }
    }
}
