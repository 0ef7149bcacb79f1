import QtQuick
import KorviInstaller

// The player sheet of one video: open exactly while the video is playing; closing it, by its close
// button, the alert's "OK" or Escape, stops the playing. Each opening makes a new player.
Sheet {
    id: sheet

    required property VideoThumbnailViewModel model

    width: 844
    height: 534
    visible: sheet.model ? sheet.model.isPlaying : false
    onClosed: if (sheet.model) sheet.model.setPlaying(false)

    contentItem: Loader {
        objectName: "playerLoader"
        active: sheet.visible && sheet.model !== null && sheet.model.hasVideoURL
        sourceComponent: Component {
            VideoPlayerView {
                videoURL: sheet.model.videoURL
                onCloseRequested: sheet.model.setPlaying(false)
            }
        }
    }
}
