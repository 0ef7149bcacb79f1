import QtQuick
import Korvi.UiKit

// The backup switch's row, 164 wide: the backup picture and "Cloudkeep", then the switch. The
// model (BackupToggleModel) turns a flip into a request that waits for confirmation.
Item {
    id: row

    required property QtObject model

    width: 164
    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)

    Row {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "images/backup.svg"
            sourceSize: Qt.size(20, 20)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Kit.localized("backupToggleViewScreen.cloudkeep.title")
            font: Theme.karlaRegular14
            color: Theme.labelColor
        }
    }

    ActionToggleView {
        id: toggle
        objectName: "backupSwitch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        toggleIsOn: row.model.isBackupEnabled
        onToggled: (isOn) => row.model.setBackupEnabled(isOn)
    }
}
