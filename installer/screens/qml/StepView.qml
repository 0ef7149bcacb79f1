import QtQuick
import QtQuick.Templates as T
import KorviInstaller

// The extension step's left panel content: the large step label, the title, the overview link and
// the video card. It owns its video's view model: the caller declares it in place.
Item {
    id: stepView

    required property int stepNumber
    property string title
    property real titlePaddingTop: 0
    // Space above the whole view; negative raises it (it sits centred in its place).
    property real overallTopPadding: 0
    required property VideoThumbnailViewModel videoThumbnailViewModel

    implicitWidth: 80 + column.implicitWidth
    implicitHeight: column.implicitHeight + overallTopPadding

    Column {
        id: column
        x: 80
        y: stepView.overallTopPadding
        spacing: 4

        Text {
            objectName: "stepLabel"
            text: "Step " + stepView.stepNumber + ":"
            textFormat: Text.PlainText
            font: Styles.karlaBold60
            color: Styles.secondaryText
        }
        Text {
            objectName: "stepTitle"
            topPadding: stepView.titlePaddingTop
            text: stepView.title
            textFormat: Text.PlainText
            font: Styles.karlaBold34
            color: Styles.textTitle
        }
        Item {
            width: link.width
            height: link.height + 16
            T.AbstractButton {
                id: link
                objectName: "overviewLink"
                y: 16
                implicitWidth: linkRow.implicitWidth
                implicitHeight: linkRow.implicitHeight
                contentItem: Row {
                    id: linkRow
                    spacing: Styles.defaultSpacing
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        source: Assets.image("play")
                        sourceSize: Qt.size(18, 18)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "WATCH 2-MIN OVERVIEW"
                        textFormat: Text.PlainText
                        font: Styles.karlaMedium16
                        color: Styles.icon
                    }
                }
                onClicked: stepView.videoThumbnailViewModel.setPlaying(true)
            }
        }
        Item {
            width: 240
            height: 136 + 16
            VideoThumbnailView {
                objectName: "stepVideoCard"
                y: 16
                width: 240
                height: 136
                model: stepView.videoThumbnailViewModel
            }
        }
    }
}
