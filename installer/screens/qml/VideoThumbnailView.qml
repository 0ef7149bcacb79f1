import QtQuick
import Qt5Compat.GraphicalEffects
import KorviInstaller

// A video's card: the thumbnail (a spinner until it has loaded), darkened towards the bottom, the
// play button once the picture is shown, the title and "by Korvi". A click anywhere plays the video
// in its sheet. It fills what its parent gives it.
Item {
    id: card

    required property VideoThumbnailViewModel model

    Component.onCompleted: card.model.initialize()

    Item {
        id: face
        anchors.fill: parent
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: face.width
                height: face.height
                radius: 8
            }
        }

        Rectangle {
            anchors.fill: parent
            color: Styles.background
        }

        Image {
            id: thumbnail
            objectName: "thumbnailImage"
            anchors.fill: parent
            source: card.model.thumbnailURL
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
            onStatusChanged: if (status === Image.Ready) card.model.setImageLoaded(true)
        }
        Rectangle {
            anchors.fill: parent
            visible: thumbnail.visible
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.2) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.7) }
            }
        }
        Spinner {
            objectName: "thumbnailSpinner"
            anchors.centerIn: parent
            width: 32
            height: 32
            visible: !thumbnail.visible
        }

        Image {
            objectName: "playButton"
            anchors.centerIn: parent
            visible: card.model.imageLoaded
            width: card.width * 0.1667
            height: width
            source: Assets.image("play")
            sourceSize: Qt.size(width, height)
        }

        Column {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.bottomMargin: 12
            Text {
                objectName: "videoTitle"
                text: card.model.title
                textFormat: Text.PlainText
                font: Styles.karlaBold14
                color: Styles.white
            }
            Text {
                objectName: "videoSubtitle"
                text: card.model.subtitle
                textFormat: Text.PlainText
                font: Styles.karlaMedium12
                color: Styles.white
            }
        }
    }

    MouseArea {
        objectName: "videoCardArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: card.model.isHovered ? Qt.PointingHandCursor : Qt.ArrowCursor
        onEntered: card.model.setHovered(true)
        onExited: card.model.setHovered(false)
        onClicked: card.model.setPlaying(true)
    }

    VideoSheet {
        objectName: "videoSheet"
        model: card.model
    }
}
