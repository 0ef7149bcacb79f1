import QtQuick
import QtQuick.Templates as T
import KorviInstaller

// Step 1: the phone app. The heading, the one-minute overview (played in a sheet), the fixed QR
// picture that leads a phone to the app, and the two store buttons. The step is left through the
// bottom bar.
Item {
    id: screen

    MobileAppInstallerViewModel {
        id: viewModel
    }
    VideoThumbnailViewModel {
        id: video
        title: "Korvi app"
        video: "oneMinuteOverview"
    }
    property alias videoThumbnailViewModel: video

    StepHeader {
        id: header
        objectName: "stepOneHeader"
        y: 45
        anchors.horizontalCenter: parent.horizontalCenter
        step: "Step 1:"
        title: "Scan to download and install\nthe Korvi app"
    }

    Item {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 78

        Column {
            anchors.centerIn: parent
            spacing: 24

            T.AbstractButton {
                objectName: "overviewButton"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: overviewRow.implicitWidth
                implicitHeight: overviewRow.implicitHeight
                contentItem: Row {
                    id: overviewRow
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
                        text: "WATCH 1-MIN OVERVIEW"
                        textFormat: Text.PlainText
                        font: Styles.karlaMedium16
                        color: Styles.icon
                    }
                }
                onClicked: video.setPlaying(true)
            }

            Image {
                objectName: "mobileQR"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 194
                height: 194
                source: Assets.image("korvi-MobileQR")
                sourceSize: Qt.size(194, 194)
            }

            // The store row sits 10 points closer to the code than the column's spacing.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: storeRow.width
                height: storeRow.height - 10
                Row {
                    id: storeRow
                    y: -10
                    spacing: 20
                    T.AbstractButton {
                        objectName: "appStoreButton"
                        implicitWidth: 116
                        implicitHeight: 34
                        contentItem: Image {
                            source: Assets.image("appStore")
                            sourceSize: Qt.size(116, 34)
                        }
                        onClicked: Actions.openAppStorePage()
                    }
                    T.AbstractButton {
                        objectName: "playStoreButton"
                        implicitWidth: 116
                        implicitHeight: 34
                        contentItem: Image {
                            source: Assets.image("playStore")
                            sourceSize: Qt.size(116, 34)
                        }
                        onClicked: Actions.openPlayStorePage()
                    }
                }
            }
        }
    }

    VideoSheet {
        objectName: "overviewSheet"
        model: video
    }
}
