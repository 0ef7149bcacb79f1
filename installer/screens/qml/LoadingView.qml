import QtQuick
import Korvi.UiKit as Kit

// The installer's loading indicator: the "loading" animation, looping, in 74 × 74.
Item {
    implicitWidth: 74
    implicitHeight: 74

    Kit.VectorAnimationView {
        objectName: "loadingAnimation"
        anchors.fill: parent
        named: "loading"
        loopMode: Kit.LoopMode.Loop
        autostart: true
        contentMode: Kit.ContentMode.AspectFit
    }
}
