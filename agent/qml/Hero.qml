import QtQuick
import QtQuick.Shapes

// The browser link in one picture: a browser window, the phone, and the WiFi waves between them.
Item {
    id: hero
    property color accent
    width: 280
    height: 160

    // The browser window.
    Rectangle {
        id: browserWindow
        x: 0; y: 20
        width: 150; height: 110
        radius: 10
        color: "white"

        Rectangle {
            x: 0; y: 0
            width: parent.width; height: 22
            radius: 10
            color: Qt.rgba(0.85, 0.89, 0.95, 1)
            Rectangle { x: 0; y: 12; width: parent.width; height: 10; color: parent.color }
        }
        Repeater {
            model: 3
            Rectangle {
                x: 10 + index * 12; y: 7
                width: 8; height: 8; radius: 4
                color: hero.accent
                opacity: 0.35 + index * 0.25
            }
        }
        // A login form: two fields and a button.
        Rectangle { x: 20; y: 38; width: 110; height: 14; radius: 4; color: Qt.rgba(0.9, 0.92, 0.96, 1) }
        Rectangle { x: 20; y: 60; width: 110; height: 14; radius: 4; color: Qt.rgba(0.9, 0.92, 0.96, 1) }
        Rectangle { x: 20; y: 84; width: 60; height: 14; radius: 7; color: hero.accent }
    }

    // The WiFi waves, from the browser towards the phone: three arcs of a quarter turn each around
    // one centre.
    Shape {
        anchors.fill: parent
        Wave { radius: 12 }
        Wave { radius: 24 }
        Wave { radius: 36 }
    }

    // The phone.
    Rectangle {
        id: phone
        x: 220; y: 10
        width: 60; height: 120
        radius: 12
        color: "white"
        Rectangle {
            x: 6; y: 14
            width: parent.width - 12; height: parent.height - 28
            radius: 4
            color: Qt.rgba(0.85, 0.89, 0.95, 1)
            Rectangle {
                anchors.centerIn: parent
                width: 22; height: 26; radius: 6
                color: hero.accent
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; y: -8; width: 14; height: 14; radius: 7; color: "transparent"; border.color: hero.accent; border.width: 3 }
            }
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height - 10
            width: 16; height: 4; radius: 2
            color: Qt.rgba(0.85, 0.89, 0.95, 1)
        }
    }
}
