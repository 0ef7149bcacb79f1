import QtQuick

// Stands in for a screen that is not built yet: its name, centred.
Rectangle {
    id: placeholder

    required property string name

    objectName: name
    color: "#FFFFFF"

    Text {
        objectName: "placeholderText"
        anchors.centerIn: parent
        text: placeholder.name
        font.family: "Karla"
        font.pixelSize: 28
        color: "#1E1E1E"
    }
}
