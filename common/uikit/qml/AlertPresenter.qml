import QtQuick
import Korvi.UiKit

// Shows a card as an animated modal over a screen, driven by a ModalAlertViewModel. Back to
// front: the screen (the presenter's children), which takes clicks only while the model allows
// it; a black scrim over the whole window whose click sends scrimTapped and which takes clicks
// only while the alert is presented; the card, centred, moved by modalOffset and faded by
// modalOpacity. Each change animates with the curve the model gives for it.
//
//   AlertPresenter {
//       anchors.fill: parent
//       model: screen.alertModel
//       card: Component { GeneralAlert { width: 325; height: 195; ... } }
//       MainContent { anchors.fill: parent }
//   }
Item {
    id: presenter

    required property ModalAlertViewModel model
    property Component card
    default property alias content: screen.data

    // The three animated values, each following the model with the model's curve.
    property real offsetX: model.modalOffset.width
    property real offsetY: model.modalOffset.height
    property real cardOpacity: model.modalOpacity
    property real scrimOpacity: model.scrimOpacity
    Behavior on offsetX {
        enabled: presenter.model.modalOffsetAnimation.animated
        NumberAnimation { duration: presenter.model.modalOffsetAnimation.durationMs; easing: presenter.model.modalOffsetAnimation.easing }
    }
    Behavior on offsetY {
        enabled: presenter.model.modalOffsetAnimation.animated
        NumberAnimation { duration: presenter.model.modalOffsetAnimation.durationMs; easing: presenter.model.modalOffsetAnimation.easing }
    }
    Behavior on cardOpacity {
        enabled: presenter.model.modalOpacityAnimation.animated
        NumberAnimation { duration: presenter.model.modalOpacityAnimation.durationMs; easing: presenter.model.modalOpacityAnimation.easing }
    }
    Behavior on scrimOpacity {
        enabled: presenter.model.scrimOpacityAnimation.animated
        NumberAnimation { duration: presenter.model.scrimOpacityAnimation.durationMs; easing: presenter.model.scrimOpacityAnimation.easing }
    }

    Item {
        id: screen
        objectName: "alertScreen"
        anchors.fill: parent
    }

    // Keeps clicks, the wheel and hover from the screen while the alert holds it.
    MouseArea {
        objectName: "alertScreenBlocker"
        anchors.fill: parent
        enabled: !presenter.model.contentAllowsHitTesting
        visible: enabled
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        objectName: "alertScrim"
        anchors.fill: parent
        color: Theme.black
        opacity: presenter.scrimOpacity * presenter.model.endScrimOpacity
        visible: opacity > 0

        MouseArea {
            anchors.fill: parent
            enabled: presenter.model.isPresented
            onClicked: presenter.model.scrimTapped()
        }
    }

    Loader {
        objectName: "alertCard"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: presenter.offsetX
        anchors.verticalCenterOffset: presenter.offsetY
        sourceComponent: presenter.card
        opacity: presenter.cardOpacity
        visible: opacity > 0
    }
}
