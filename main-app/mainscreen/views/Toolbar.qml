import QtQuick
import QtQuick.Controls as Controls
import Korvi.UiKit
import Cindral.MainScreen

// The window's toolbar on "offWhite": the search field in the middle (400 × 32), the lock button
// and the avatar at the trailing end.
Rectangle {
    id: toolbar

    required property MainScreenUnlockedView model

    objectName: "toolbar"
    height: 52
    color: Theme.offWhite

    Rectangle {
        objectName: "searchField"
        anchors.centerIn: parent
        width: 400
        height: 32
        radius: 16
        color: Theme.veryLightGrey
        Row {
            anchors.fill: parent
            anchors.leftMargin: Theme.defaultSpacing * 2
            spacing: Theme.defaultSpacing
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "images/magnifyingglass.svg"
            }
            Controls.TextField {
                id: search
                objectName: "searchInput"
                anchors.verticalCenter: parent.verticalCenter
                width: 340
                background: null
                padding: 0
                font: Theme.karlaRegular14
                color: Theme.dark
                placeholderText: toolbar.model.searchPlaceholder
                placeholderTextColor: Theme.textMedium
                text: toolbar.model.viewModel.searchText
                onTextEdited: toolbar.model.viewModel.searchText = text
            }
        }
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        z: 5
        spacing: Theme.defaultSpacing
        KitButton {
            objectName: "lockButton"
            anchors.verticalCenter: parent.verticalCenter
            style: SecondaryStyle {}
            icon.source: Qt.resolvedUrl("images/lock.svg")
            text: Kit.localized("mainScreen.toolbar.lock")
            onClicked: toolbar.model.lockTapped()
        }
        Item {
            width: 10 + avatar.width + 20
            height: avatar.height
            anchors.verticalCenter: parent.verticalCenter
            KitButton {
                id: avatar
                objectName: "avatarButton"
                x: 10
                style: AccountIconStyle { width: 32 }
                icon.source: Qt.resolvedUrl("images/empty_avatar.svg")
                onClicked: toolbar.model.avatarTapped()
            }
        }
    }
}
