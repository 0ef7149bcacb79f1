import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// The storage section of the left panel: the share of the backup storage in use with its bar and
// its size line (an empty 164 × 50 block until a size is known), then the backup switch.
Column {
    id: section

    required property QtObject storage
    required property QtObject toggle

    spacing: 10

    Item {
        objectName: "usageBlock"
        width: 164
        height: 50

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            visible: section.storage.hasBackupSize

            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: Kit.localized("storageScreen.cindral.title")
                    font: Theme.karlaMedium12
                    color: Theme.dark
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "usagePercentage"
                    text: section.storage.percentageText
                    font: Theme.karlaBold12
                    color: Theme.dark
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                spacing: 0
                StorageUsedView {
                    Layout.fillWidth: true
                    percentage: section.storage.usedPercentage
                    colorName: section.storage.usageColorName
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 1
                    Layout.bottomMargin: 1
                    Layout.preferredHeight: 21
                    color: Theme.white
                    Text {
                        objectName: "usageText"
                        anchors.bottom: parent.bottom
                        text: section.storage.usedStorageText
                        textFormat: Text.PlainText
                        font: Theme.karlaRegular10
                        color: Theme.textDark
                    }
                }
            }
        }
    }

    Item {
        width: 164
        height: toggleRow.implicitHeight + 34
        BackupToggleView {
            id: toggleRow
            model: section.toggle
        }
    }
}
