import QtQuick
import QtWebEngine
import KorviInstaller

// The player: the video service's player page in a web view (844 × 534, corners rounded), the close
// button over its top-left corner, a spinner until the page has loaded, and the "No Internet
// Connection" alert when it does not load.
Rectangle {
    id: player

    required property url videoURL
    signal closeRequested()

    color: Styles.background

    VideoPlayerState {
        id: playerState
        objectName: "playerState"
    }
    property alias playerState: playerState

    WebEngineView {
        id: web
        objectName: "videoWebView"
        anchors.centerIn: parent
        width: 844
        height: 534
        backgroundColor: Styles.clear
        // A page that does not load leaves the view empty behind the alert.
        settings.errorPageEnabled: false
        url: player.videoURL
        onLoadingChanged: function(request) {
            if (request.status === WebEngineView.LoadStartedStatus) playerState.loadStarted()
            else if (request.status === WebEngineView.LoadSucceededStatus) playerState.navigationFinished()
            else if (request.status === WebEngineView.LoadFailedStatus) playerState.navigationFailed()
        }
    }
    // Rounds the web view's corners (radius 10) by covering them in the sheet's colour.
    Rectangle {
        anchors.centerIn: web
        width: web.width + 20
        height: web.height + 20
        radius: 20
        color: Styles.clear
        border.width: 10
        border.color: player.color
    }

    MouseArea {
        objectName: "playerCloseButton"
        x: web.x + 8
        y: web.y + 37
        width: 32
        height: 32
        onClicked: player.closeRequested()
        Rectangle {
            anchors.fill: parent
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.9)
        }
        Image {
            anchors.centerIn: parent
            width: 12
            height: 22
            opacity: 0.8
            source: Assets.templateImage("exit", Styles.white)
            sourceSize: Qt.size(12, 22)
            fillMode: Image.PreserveAspectFit
        }
    }

    Spinner {
        objectName: "playerSpinner"
        anchors.centerIn: web
        visible: playerState.isLoading
    }

    NoInternetAlert {
        objectName: "noInternetAlert"
        visible: playerState.showNoInternetAlert
        onAccepted: player.closeRequested()
        onClosed: playerState.alertClosed()
    }
}
