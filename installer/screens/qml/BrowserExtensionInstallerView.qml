import QtQuick
import KorviInstaller

// Step 3: a card per installed browser (Chrome, Safari, Firefox, Edge), each followed by a divider,
// under the title, centred vertically. Detection runs while the screen is shown; the status buttons
// share the width measured when it appeared. The column stands in the middle of the screen.
Item {
    id: screen

    required property BrowserExtensionInstallerViewModel viewModel
    // Handed in by the step switcher; the screen itself never goes back.
    signal back()

    readonly property var statuses: viewModel.browserStatuses

    BrowserExtensionScreenModel {
        id: screenModel
        viewModel: screen.viewModel
    }
    property alias screenModel: screenModel

    Component.onCompleted: screenModel.appeared()
    Component.onDestruction: screenModel.disappeared()

    Column {
        objectName: "extensionColumn"
        // Centred both ways in the screen (which keeps 20 free on either side of it and 40 below).
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -20
        spacing: 0

        Text {
            objectName: "extensionTitle"
            bottomPadding: 16
            text: "Install the Korvi extension on your browser"
            textFormat: Text.PlainText
            font: Styles.karlaBold20
            color: Styles.lightGrey
        }

        Column {
            spacing: 16

            Repeater {
                model: Browsers.visibleBrowsers(screen.statuses)
                delegate: Column {
                    id: row
                    required property string modelData
                    readonly property string status: screen.statuses[modelData] || ""
                    spacing: 16
                    visible: status !== ""

                    BrowserCard {
                        objectName: "browserCard-" + row.modelData
                        width: 400
                        height: 80
                        browser: row.modelData
                        status: row.status
                        buttonWidth: screenModel.maxButtonWidth
                    }
                    Rectangle {
                        width: 400
                        height: 1
                        color: Styles.line
                    }
                }
            }
        }
    }
}
