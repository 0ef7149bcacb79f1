import QtQuick
import Korvi.UiKit

// The hidden backend picker: its title and the three backends in place, the chosen one marked.
Column {
    id: picker

    required property QtObject model

    objectName: "environmentPicker"
    spacing: Theme.defaultSpacing
    topPadding: Theme.defaultSpacing

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: Kit.localized("Select an environment")
        font: Theme.karlaRegular14
        color: Theme.dark
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.defaultSpacing * 2
        Repeater {
            model: picker.model.options
            Row {
                id: choice
                required property int index
                required property string modelData
                objectName: "environment" + modelData
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    radius: 7
                    color: Theme.white
                    border.width: 1
                    border.color: Theme.lightGray
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.maroon
                        visible: picker.model.selection === choice.index
                    }
                }
                Text {
                    text: choice.modelData
                    font: Theme.karlaRegular14
                    color: Theme.dark
                }
                TapHandler { onTapped: picker.model.choose(choice.index) }
            }
        }
    }
}
