import QtQuick
import Korvi.UiKit

// The lock screen: the locked backdrop with the padlock video, darkening towards the bottom; the
// progress indicator while the phone is asked for the key, otherwise the unlock button with the
// message of why the safe is locked, if any; the sign-out link in the bottom right corner.
//
// Its state is the LockScreenModel the creator made for the lock state and the two flags; the
// model tells the creator when the progress content comes on screen (the key request starts).
Item {
    id: screen
    objectName: "lockView"

    required property QtObject model      // LockScreenModel
    signal unlockClicked()                // onUnlockHandler
    signal logoutClicked()                // onLogoutHandler

    Component.onCompleted: model.appeared()

    Image {
        objectName: "lockedBackdrop"
        anchors.fill: parent
        source: "images/backgroundLockedImage.svg"
        sourceSize: Qt.size(width, height)
        fillMode: Image.Stretch
    }
    VideoView {
        objectName: "lockVideo"
        anchors.fill: parent
        videoTye: VideoType.Background
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0) }
            GradientStop { position: 0.77; color: Qt.rgba(0, 0, 0, 0.4) }
        }
    }

    // The state content, centred, its lowest element bottomInset above the bottom edge.
    LoadingView {
        objectName: "lockProgress"
        visible: screen.model.showsProgress
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: screen.model.bottomInset
        text: screen.model.loadingText
        textColor: Theme.white
    }
    Column {
        objectName: "lockedContent"
        visible: !screen.model.showsProgress
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: screen.model.bottomInset
        spacing: screen.model.columnSpacing

        Column {
            objectName: "lockMessage"
            visible: screen.model.hasMessage
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Text {
                objectName: "lockMessageTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: screen.model.messageTitle
                textFormat: Text.PlainText
                font: Theme.karlaBold14
                color: Theme.white
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "lockMessageDetail"
                anchors.horizontalCenter: parent.horizontalCenter
                width: screen.model.detailWidth
                height: screen.model.detailHeight
                text: screen.model.messageDetail
                textFormat: Text.PlainText
                font: Theme.karlaRegular14
                color: Theme.white
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        KitButton {
            objectName: "unlockButton"
            anchors.horizontalCenter: parent.horizontalCenter
            style: SecondaryStyle {}
            icon.source: Qt.resolvedUrl("images/unlock.svg")
            text: qsTr("lockScreen.button.title")
            onClicked: screen.unlockClicked()
        }
    }

    KitButton {
        objectName: "signOutLink"
        anchors.right: parent.right
        anchors.rightMargin: 40
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        style: UnderlineStyle {}
        text: qsTr("lockScreen.signout.button.title")
        onClicked: screen.logoutClicked()
    }
}
