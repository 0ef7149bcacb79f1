import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// Korvi Agent's one window: its menu (About, "Check for Updates…", Quit), then the logo, the hero
// band, and what the browser link does. The content is 520 by 704 and the window keeps that size.
ApplicationWindow {
    id: window
    objectName: "agentWindow"

    required property QtObject app              // KvAgentApp: showAbout(), quit()
    required property QtObject updater          // SoftwareUpdater: canCheckForUpdates, checkForUpdates()
    required property string checkForUpdatesTitle

    readonly property color accent: Qt.rgba(0.0549, 0.3019, 0.5725, 1)
    readonly property color titleText: Qt.rgba(0.1, 0.1, 0.1, 1)
    readonly property color bodyText: Qt.rgba(0.4, 0.4, 0.4, 1)

    signal closeRequested()

    readonly property int contentWidth: 520
    readonly property int contentHeight: 704

    title: ""
    width: contentWidth
    height: contentHeight + menuBar.height
    minimumWidth: contentWidth
    maximumWidth: contentWidth
    minimumHeight: contentHeight + menuBar.height
    maximumHeight: contentHeight + menuBar.height
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2
    color: "white"
    visible: true

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "applicationMenu"
            title: "Korvi Agent"
            MenuItem {
                objectName: "aboutItem"
                text: "About Korvi Agent"
                onTriggered: window.app.showAbout()
            }
            MenuItem {
                objectName: "checkForUpdatesItem"
                text: window.checkForUpdatesTitle
                enabled: window.updater.canCheckForUpdates
                onTriggered: window.updater.checkForUpdates()
            }
            MenuSeparator {
                objectName: "quitSeparator"
            }
            MenuItem {
                objectName: "quitItem"
                action: Action {
                    text: "Quit Korvi Agent"
                    shortcut: StandardKey.Quit
                    onTriggered: window.app.quit()
                }
            }
        }
    }

    ColumnLayout {
        objectName: "agentContent"
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "logoRow"
            Layout.fillWidth: true
            implicitHeight: logo.height + 32
            Logo {
                id: logo
                anchors.centerIn: parent
                accent: window.accent
                textColor: window.titleText
            }
        }

        Rectangle {
            objectName: "heroBand"
            Layout.fillWidth: true
            implicitHeight: hero.height + 48
            color: window.accent
            Hero {
                id: hero
                anchors.centerIn: parent
                accent: window.accent
            }
        }

        ColumnLayout {
            objectName: "textArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 36
            Layout.bottomMargin: 44
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            spacing: 16

            Text {
                objectName: "title"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                text: "Korvi Agent"
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: window.titleText
                horizontalAlignment: Text.AlignHCenter
            }
            Paragraph {
                text: "The Korvi Agent helps the Korvi Browser Extension connect directly to your phone using WiFi."
                color: window.bodyText
            }
            Paragraph {
                text: "This ensures you have a secure and fast method to access your logins from your browser."
                color: window.bodyText
            }
            Paragraph {
                text: "The Korvi Browser Extension will run the Korvi Agent in the background to securely connect to your phone."
                color: window.bodyText
            }
            Item {
                Layout.fillHeight: true
            }
            Button {
                id: closeButton
                objectName: "closeButton"
                Layout.fillWidth: true
                topPadding: 12
                bottomPadding: 12
                leftPadding: 40
                rightPadding: 40
                contentItem: Text {
                    text: "Close"
                    font.pixelSize: 16
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: closeButton.down ? Qt.darker(window.accent, 1.2) : window.accent
                }
                onClicked: window.closeRequested()
            }
        }
    }
}
