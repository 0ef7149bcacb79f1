import QtQuick
import QtQuick.Templates as T
import Korvi.UiKit as Kit
import KorviInstaller

// The final screen, over its animation: the headline, the two how-to videos, the card that opens
// Cindral and one card per browser that has the extension (in a list that scrolls from three on).
// Detection runs while the screen is shown, so the browser cards follow the extensions.
// All that only once the carried apps are installed: until then the screen says that they are
// being installed, or which were not and why, with Try again.
Item {
    id: screen

    required property BrowserExtensionInstallerViewModel extensionViewModel
    required property KorviInstallerViewModel installViewModel
    readonly property var installedBrowsers: Browsers.installedBrowsers(extensionViewModel.browserStatuses)

    CongratulationsViewModel {
        id: viewModel
    }
    VideoThumbnailViewModel {
        id: cindralThumbnail
        title: "How to use Cindral?"
        video: "howToUseCindral"
    }
    VideoThumbnailViewModel {
        id: korviThumbnail
        title: "How to use Korvi?"
        video: "howToUseKorvi"
    }
    property alias cindralThumbnailViewModel: cindralThumbnail
    property alias korviThumbnailViewModel: korviThumbnail

    // Detection runs while the screen is shown.
    BrowserExtensionScreenModel {
        id: detection
        viewModel: screen.extensionViewModel
    }
    // The screen's own objects (the thumbnails' models above all) are complete.
    property bool made: false
    Component.onCompleted: {
        made = true;
        detection.appeared();
    }
    Component.onDestruction: detection.disappeared()

    // Made when the apps are in place, so the confetti plays when success is shown.
    Loader {
        objectName: "installedContent"
        anchors.fill: parent
        active: screen.made && screen.installViewModel.appsInstalled
        sourceComponent: Component {
            Item {
                Kit.VectorAnimationView {
                    objectName: "congratulationAnimation"
                    anchors.fill: parent
                    named: "congratulation2"
                    loopMode: Kit.LoopMode.Repeat
                    repeatCount: 3
                    autostart: true
                    contentMode: Kit.ContentMode.AspectFill
                }

                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 60
                    anchors.rightMargin: 60
                    spacing: 0

                    Text {
                        objectName: "headline"
                        anchors.horizontalCenter: parent.horizontalCenter
                        topPadding: 64
                        text: "Watch these short videos to\nlearn about the benefits of\nKorvi"
                        textFormat: Text.PlainText
                        font: Styles.karlaBold48
                        color: Styles.lightGrey
                        horizontalAlignment: Text.AlignHCenter
                    }

                    // Cindral's video and card; beside them, while a browser has the extension, Korvi's video
                    // and the browsers' cards.
                    Row {
                        objectName: "cards"
                        anchors.horizontalCenter: parent.horizontalCenter
                        topPadding: screen.installedBrowsers.length > 0 ? 30 : 60
                        spacing: 70

                        Column {
                            spacing: 24
                            VideoThumbnailView {
                                objectName: "cindralVideoCard"
                                width: 378
                                height: 214
                                model: cindralThumbnail
                            }
                            CindralCard {
                                objectName: "cindralCard"
                                width: 378
                                height: 40
                            }
                        }

                        Column {
                            objectName: "korviColumn"
                            visible: screen.installedBrowsers.length > 0
                            spacing: 24
                            VideoThumbnailView {
                                objectName: "korviVideoCard"
                                width: 378
                                height: 214
                                model: korviThumbnail
                            }
                            Flickable {
                                id: browserList
                                objectName: "browserList"
                                width: 378
                                height: 96
                                clip: true
                                contentWidth: width
                                contentHeight: browserColumn.height
                                interactive: screen.installedBrowsers.length >= 3
                                boundsBehavior: Flickable.StopAtBounds

                                Column {
                                    id: browserColumn
                                    width: parent.width
                                    topPadding: 1
                                    bottomPadding: 1
                                    spacing: 16
                                    Repeater {
                                        model: screen.installedBrowsers.length
                                        delegate: CongratulationBrowserCard {
                                            required property int index
                                            objectName: "congratulationBrowserCard-" + browser
                                            width: 378
                                            height: 40
                                            browser: screen.installedBrowsers[index]
                                            status: "open"
                                        }
                                    }
                                }

                                T.ScrollBar.vertical: T.ScrollBar {
                                    policy: T.ScrollBar.AlwaysOn
                                    visible: browserList.interactive
                                    width: 6
                                    contentItem: Rectangle {
                                        implicitWidth: 6
                                        radius: 3
                                        color: Styles.lightGrey
                                        opacity: 0.6
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "notInstalledContent"
        anchors.centerIn: parent
        visible: !screen.installViewModel.appsInstalled
        spacing: 24

        Spinner {
            objectName: "installingSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: screen.installViewModel.isInstalling
            width: 48
            height: 48
        }
        Text {
            objectName: "notInstalledTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.installViewModel.isInstalling ? "Installing Cindral and Korvi Agent…"
                                                       : screen.installViewModel.failureTitle
            textFormat: Text.PlainText
            font: Styles.karlaBold34
            color: Styles.lightGrey
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "notInstalledText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !screen.installViewModel.isInstalling
            width: 600
            text: screen.installViewModel.failureText
            textFormat: Text.PlainText
            font: Styles.karlaMedium18
            color: Styles.veryLightGrey
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        InstallerButton {
            objectName: "finalTryAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !screen.installViewModel.isInstalling
            buttonStyle: InstallerButtonStyle.TryAgain
            styleWidth: 173
            styleHeight: 44
            leftIcon: "tryAgain"
            text: "Try again"
            onClicked: screen.installViewModel.retryInstall()
        }
    }
}
