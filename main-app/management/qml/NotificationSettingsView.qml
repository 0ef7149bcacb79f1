import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.impl as ControlsImpl
import Qt5Compat.GraphicalEffects
import Korvi.UiKit

// The notification settings screen: the back title and the section entry on the left; on the
// right the optional rows with their switches and the rows the phone always approves; the
// confirmation popup along the bottom. `model` is a NotificationSettingsReducer the screen's
// owner made for this showing; `close()` is asked for when the back title is tapped.
Rectangle {
    id: screen

    required property QtObject model
    signal close()

    color: Theme.controlColor

    Component.onCompleted: screen.model.onAppear()
    Component.onDestruction: screen.model.onDisappear()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillHeight: true
            Layout.rightMargin: 10
            spacing: 0

            BackButtonView {
                objectName: "settingsBack"
                Layout.topMargin: 24
                Layout.leftMargin: 32
                Layout.preferredHeight: 20
                title: Kit.localized("notificationScreen.backbutton.title")
                TapHandler { onTapped: screen.close() }
            }
            ShapeItem {
                objectName: "securityEntry"
                Layout.topMargin: 38
                Layout.preferredHeight: 40
                Layout.preferredWidth: security.implicitWidth
                shape: ShapeItem.RoundedCorners
                radius: 5
                corners: 2 | 4  // top right and bottom right
                fillColor: Theme.veryLightGrey
                SecuritySettingsView { id: security; anchors.fill: parent }
            }
            Item { Layout.fillHeight: true }
        }
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.veryLightGrey
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            BackButtonView {
                Layout.topMargin: 24
                Layout.leftMargin: 32
                Layout.preferredHeight: 20
                title: Kit.localized("notificationScreen.security.backbutton.title")
            }
            Column {
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.leftMargin: 32
                Layout.rightMargin: 32

                Text {
                    objectName: "optionalHeading"
                    bottomPadding: 8
                    text: Kit.localized("notificationScreen.section1.title")
                    font: Theme.karlaBold16
                    color: Theme.dark
                }
                Repeater {
                    model: screen.model.optionalSettings
                    Item {
                        required property var modelData
                        width: parent.width
                        height: 42
                        ActionToggleView {
                            objectName: "optionalRow_" + parent.modelData.type
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            title: parent.modelData.label
                            toggleIsOn: parent.modelData.toggleIsOn
                            onToggled: (isOn) => screen.model.update(parent.modelData.type, isOn)
                        }
                    }
                }
                Text {
                    topPadding: 32
                    bottomPadding: 16
                    text: Kit.localized("notificationScreen.section2.title")
                    font: Theme.karlaBold16
                    color: Theme.dark
                }
                Repeater {
                    model: screen.model.requiredSettings
                    Column {
                        required property var modelData
                        width: parent.width
                        Text {
                            objectName: "requiredRow_" + parent.modelData.type
                            height: 41
                            verticalAlignment: Text.AlignVCenter
                            text: parent.modelData.label
                            font: Theme.karlaRegular14
                            color: Theme.labelColor
                        }
                        Rectangle { width: parent.width; height: 1; color: Theme.veryLightGrey }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    // The status popup, along the bottom while there is something to say.
    Rectangle {
        id: popup
        objectName: "settingsPopup"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 13
        readonly property color tint: screen.model.popupColor !== "" ? Theme[screen.model.popupColor] : Theme.clear
        height: 40
        radius: 5
        color: Theme.controlColor
        // A grey shadow 5 points down, as the content area's status message casts (OpenGL only:
        // the software renderer draws no effects).
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: Theme.tertiaryLabelColor
            radius: 5
            samples: 11
            verticalOffset: 5
            transparentBorder: true
        }
        opacity: screen.model.isPopupShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InQuad } }

        RowLayout {
            anchors.fill: parent
            ControlsImpl.IconImage {
                objectName: "settingsPopupIcon"
                Layout.leftMargin: Theme.defaultSpacing
                source: Kit.image(screen.model.popupIcon)
                color: popup.tint
                sourceSize: Qt.size(16, 16)
            }
            Text {
                objectName: "settingsPopupText"
                text: screen.model.popupMessage
                textFormat: Text.PlainText
                font: Theme.karlaRegular10
                color: Theme.labelColor
            }
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "settingsPopupClose"
                Layout.margins: Theme.defaultSpacing
                style: ExitStyle { width: 24 }
                icon.source: Kit.image("upload_close")
                onClicked: screen.model.hidePopup()
            }
        }
        // The coloured line along the foot, following the rounded corners.
        ShapeItem {
            objectName: "settingsPopupLine"
            anchors.fill: parent
            shape: ShapeItem.RoundedCorners
            radius: popup.radius
            corners: 15
            bandHeight: 4
            fillColor: popup.tint
        }
    }
}
