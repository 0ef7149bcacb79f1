import QtQuick
import QtQuick.Shapes

// One WiFi wave of the hero picture: a quarter arc around (168, 75), opening towards the phone.
ShapePath {
    id: wave
    property real radius
    readonly property real reach: radius * 0.7071
    strokeColor: "white"
    strokeWidth: 4
    fillColor: "transparent"
    capStyle: ShapePath.RoundCap
    startX: 168 + reach
    startY: 75 - reach
    PathArc {
        x: 168 + wave.reach
        y: 75 + wave.reach
        radiusX: wave.radius
        radiusY: wave.radius
    }
}
