import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// Manage your safe: the progress view while a step works; otherwise the brand panel beside the
// account's devices, each with its replace button, and the set-up-a-new-safe row while the
// account has at most two devices. Over it the system alert and the animated modal (confirm on
// your phone, or the Google sign-in card in its two wordings).
Item {
    id: screen

    required property QtObject model

    CindralProgressView {
        objectName: "manageProgress"
        anchors.fill: parent
        visible: screen.model.isLoading
    }

    Loader {
        anchors.fill: parent
        active: !screen.model.isLoading
        sourceComponent: content
    }

    Component {
        id: content

        AlertPresenter {
            id: presenter
            model: screen.model.alertModel
            card: screen.model.customAlertType === "confirmOnYourPhone" ? confirmCard : googleCard

            Component.onCompleted: screen.model.appear()
            Component.onDestruction: screen.model.disappear()

            Rectangle {
                anchors.fill: parent
                color: Theme.white
            }
            RowLayout {
                anchors.fill: parent
                spacing: Theme.defaultSpacing

                LogoView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    startColor: Theme.logoGradientStart
                    endColor: Theme.logoGradientEnd
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    spacing: Theme.defaultSpacing

                    Item { objectName: "topSpacer"; Layout.preferredHeight: screen.model.topSpacing }
                    Column {
                        objectName: "deviceColumn"
                        Layout.fillWidth: true
                        topPadding: 24
                        bottomPadding: 24
                        spacing: 16

                        Text {
                            width: parent.width
                            bottomPadding: 18
                            text: Kit.localized("manageYourSafeScreen.title")
                            font: Theme.karlaBold16
                            color: Theme.dark
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Text {
                            objectName: "manageSubtitle"
                            x: 24
                            width: parent.width - 48
                            text: screen.model.subtitle
                            textFormat: Text.PlainText
                            font: Theme.karlaRegular14
                            color: Theme.textDark
                            lineHeight: 1.4
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Item { width: 1; height: 8 }
                        Column {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 8
                            SetupNewSafeItemView {
                                objectName: "setupNewSafeRow"
                                visible: screen.model.showsSetupNewSafe
                                onTapped: screen.model.setupNewSafeTapped()
                            }
                            Repeater {
                                model: screen.model.devices
                                ReplaceItemView {
                                    required property var modelData
                                    required property int index
                                    objectName: "deviceRow" + index
                                    name: modelData.name
                                    hasBackup: modelData.hasBackup
                                    cloudEmail: modelData.cloudEmail
                                    onReplace: screen.model.replaceTapped(index)
                                }
                            }
                        }
                    }
                    Item { Layout.fillHeight: true }
                }
            }
            Loader {
                anchors.fill: parent
                active: screen.model.isAlertShown
                sourceComponent: SystemAlertView {
                    title: screen.model.alertTitle
                    message: screen.model.alertMessage
                    buttons: screen.model.alertButtons
                    onButtonTapped: (index) => screen.model.alertButtonTapped(index)
                }
            }
        }
    }

    Component {
        id: confirmCard
        Rectangle {
            width: 374
            height: 300
            radius: 10
            color: Theme.windowBackground
            ConfirmOnYourPhoneAlert {
                anchors.fill: parent
                onCancel: screen.model.dismissModal()
            }
        }
    }
    Component {
        id: googleCard
        GoogleSigninAlert {
            text: screen.model.googleTitle
            detail: screen.model.googleDetail
            email: screen.model.googleEmail
            onCancel: screen.model.dismissModal()
            onConfirm: screen.model.confirmGoogleSignIn()
        }
    }
}
