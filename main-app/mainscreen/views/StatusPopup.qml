import QtQuick
import QtQuick.Controls.impl as ControlsImpl
import Qt5Compat.GraphicalEffects
import Korvi.UiKit
import Cindral.MainScreen

// The status message at the bottom of the content area: its icon in the message's colour, its
// text, a close button and a coloured line along its lower edge that follows the rounded ends, in
// a 40 high capsule with a soft shadow. It hides itself 5 seconds after the message last changed
// (the content area's C++ side).
Item {
    id: popup

    required property MainScreenUnlockedView window
    readonly property QtObject viewModel: window.viewModel
    readonly property color tint: window.contentArea.popupColor

    objectName: "statusPopup"
    visible: viewModel.isPopupVisible
    height: 40

    Rectangle {
        id: capsule
        anchors.fill: parent
        radius: 20
        color: Theme.controlColor
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: Theme.tertiaryLabelColor
            radius: 20
            samples: 41
            verticalOffset: 5
            transparentBorder: true
        }
        Row {
            anchors.left: parent.left
            anchors.leftMargin: Theme.defaultSpacing * 2
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.defaultSpacing
            ControlsImpl.IconImage {
                objectName: "statusIcon"
                anchors.verticalCenter: parent.verticalCenter
                source: popup.window.contentArea.popupIconUrl
                color: popup.tint
                visible: source.toString() !== ""
            }
            Text {
                objectName: "statusMessage"
                anchors.verticalCenter: parent.verticalCenter
                text: popup.viewModel.popupMessage
                font: Theme.karlaRegular10
                color: Theme.dark
            }
        }
        KitButton {
            objectName: "statusClose"
            anchors.right: parent.right
            anchors.rightMargin: Theme.defaultSpacing * 2
            anchors.verticalCenter: parent.verticalCenter
            style: ExitStyle { width: 24 }
            icon.source: Kit.image("upload_close")
            onClicked: popup.window.contentArea.closePopup()
        }
        ShapeItem {
            objectName: "statusLine"
            anchors.fill: parent
            shape: ShapeItem.RoundedCorners
            radius: capsule.radius
            corners: 15
            bandHeight: 4
            fillColor: popup.tint
        }
    }
}
