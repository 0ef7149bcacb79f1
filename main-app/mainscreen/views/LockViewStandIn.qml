import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// Stands in for the contents browser's lock screen until it lands: the unlock button, the
// progress text while the phone is asked, the message after a time-out or an inactivity sign-out,
// and the sign-out button.
Rectangle {
    id: lock

    required property MainPageRefactoredView page
    required property QtObject lockScreen

    objectName: "LockView"
    color: Theme.white
    Component.onCompleted: lockScreen.appeared()

    LogoView {
        id: logo
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width / 2
        startColor: Theme.logoGradientStart
        endColor: Theme.logoGradientEnd
    }
    Column {
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: parent.width / 4
        spacing: lock.lockScreen.columnSpacing
        Text {
            objectName: "lockMessageTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: lock.lockScreen.hasMessage
            text: lock.lockScreen.messageTitle
            font: Theme.karlaBold16
            color: Theme.dark
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: lock.lockScreen.detailWidth
            visible: lock.lockScreen.hasMessage
            text: lock.lockScreen.messageDetail
            font: Theme.karlaRegular14
            color: Theme.textDark
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        LoadingView {
            objectName: "lockProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 300
            height: 120
            visible: lock.lockScreen.showsProgress
            text: lock.lockScreen.loadingText
        }
        KitButton {
            objectName: "unlockButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !lock.lockScreen.showsProgress
            style: PrimaryStyle { width: 200 }
            text: lock.page.text("lockScreen.button.title")
            onClicked: lock.page.unlockTapped()
        }
        KitButton {
            objectName: "signOutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !lock.lockScreen.showsProgress
            style: UnderlineStyle {}
            text: lock.page.text("lockScreen.signout.button.title")
            onClicked: lock.page.logoutTapped()
        }
    }
}
