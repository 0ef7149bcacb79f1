import QtQuick
import QtMultimedia
import Korvi.UiKit

// A video played without controls, covering the view (cropped to keep its proportions), looping
// from 11 s after its first pass. Its still picture lies underneath, so where no media backend or
// decoder is available the view shows the picture instead. Playing stops when the view goes away.
Item {
    id: view

    property int videoTye: VideoType.Background
    readonly property alias player: player
    readonly property alias loop: loop

    clip: true

    Image {
        objectName: "videoStill"
        anchors.fill: parent
        source: Kit.videoStillUrl(view.videoTye)
        fillMode: Image.PreserveAspectCrop
    }
    VideoOutput {
        id: output
        objectName: "videoOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    MediaPlayer {
        id: player
        source: Kit.videoUrl(view.videoTye)
        videoOutput: output
        Component.onCompleted: play()
    }
    VideoLoop {
        id: loop
        player: player
    }

    // The media goes while the player still stands. Destroyed with its decoder in place, Qt 6.4's
    // GStreamer player tears that decoder down from inside its own destructor, and the decoder's
    // last signal calls back into the half-destroyed player.
    Component.onDestruction: {
        player.stop()
        player.source = ""
    }
}
