import QtQuick
import Korvi.UiKit
import Cindral.MainScreen

// The logout confirmation as a modal over the main page: a scrim that dismisses it when clicked,
// and the card (325 × 195) rising from below while it is presented.
Item {
    id: alert

    required property MainPageRefactoredView model
    readonly property bool presented: model.isLogoutAlertPresented

    visible: presented || card.opacity > 0

    Rectangle {
        objectName: "logoutScrim"
        anchors.fill: parent
        color: Theme.black
        opacity: alert.presented ? 0.6 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        MouseArea {
            anchors.fill: parent
            enabled: alert.presented
            onClicked: alert.model.logoutScrimTapped()
        }
    }
    GeneralAlert {
        id: card
        objectName: "logoutAlert"
        width: 325
        height: 195
        anchors.centerIn: parent
        anchors.verticalCenterOffset: alert.presented ? 0 : 500
        opacity: alert.presented ? 1 : 0
        Behavior on anchors.verticalCenterOffset { SpringAnimation { spring: 3; damping: 0.35 } }
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        text: alert.model.logoutAlertTitle
        detail: alert.model.logoutAlertDetail
        confirmText: alert.model.logoutAlertConfirmText
        onCancel: alert.model.logoutCancel()
        onConfirm: alert.model.logoutConfirm()
    }
}
