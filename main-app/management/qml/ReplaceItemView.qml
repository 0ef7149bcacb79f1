import QtQuick
import QtQuick.Layouts
import Korvi.UiKit

// One device of the account, 450 × 102: its name and, when it keeps a backup, the Google account
// that holds it; the replace button at the trailing edge.
Rectangle {
    id: item

    required property string name
    required property bool hasBackup
    required property string cloudEmail
    signal replace()

    width: 450
    height: 102
    radius: 24
    color: Theme.controlColor  // the system white
    border.width: 1
    border.color: Theme.lightGray

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16

        Column {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            spacing: 8
            Text {
                objectName: "deviceName"
                width: parent.width
                text: item.name
                textFormat: Text.PlainText
                font: Theme.karlaBold16
                color: Theme.textDark
                elide: Text.ElideRight
            }
            Column {
                width: parent.width
                visible: item.hasBackup
                spacing: -2
                Text {
                    objectName: "deviceBackupCaption"
                    width: parent.width
                    elide: Text.ElideRight
                    bottomPadding: 8
                    text: Kit.localized("replaceScreen.cloudkeep.part1") + " <b>" + Kit.localized("replaceScreen.cloudkeep.part2")
                          + "</b> " + Kit.localized("replaceScreen.cloudkeep.part3")
                    textFormat: Text.StyledText
                    font.family: Theme.karlaRegular10.family
                    font.pixelSize: Theme.karlaRegular10.pixelSize
                    font.letterSpacing: 0.1
                    color: Theme.textMedium
                }
                Text {
                    objectName: "deviceEmail"
                    width: parent.width
                    elide: Text.ElideRight
                    text: item.cloudEmail
                    textFormat: Text.PlainText
                    font: Theme.karlaRegular14
                    color: Theme.textDark
                }
            }
        }
        KitButton {
            objectName: "replaceButton"
            style: SecondaryStyle {}
            text: Kit.localized("replaceScreen.button.replaceSafe")
            onClicked: item.replace()
        }
    }
}
