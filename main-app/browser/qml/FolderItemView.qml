import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Templates as T
import Korvi.UiKit

// One node of the folder tree: its icon (empty, closed or opened), which opens or closes its
// subfolders, and its name on one line, indented by its depth. A click on the row opens the
// folder in the file list; the row of the current folder (or of its outermost closed ancestor)
// is highlighted while the settings menu is closed.
Item {
    id: node

    required property int index
    required property string name
    required property int indent
    required property string iconName
    required property bool isHighlighted

    readonly property Item navigator: ListView.view ? ListView.view.treeNavigator : null
    readonly property real rowWidth: row.implicitWidth

    width: ListView.view ? Math.max(ListView.view.contentWidth, implicitWidth) : implicitWidth
    implicitWidth: indent + rowWidth
    height: 24

    onImplicitWidthChanged: if (ListView.view && implicitWidth > ListView.view.widest) ListView.view.widest = implicitWidth
    Component.onCompleted: if (ListView.view && implicitWidth > ListView.view.widest) ListView.view.widest = implicitWidth

    Rectangle {
        objectName: "folderRowBackground"
        anchors.fill: parent
        color: node.isHighlighted && node.navigator && !node.navigator.tree.isSettingsTapped ? Theme.veryLightGrey : Theme.offWhite
    }
    MouseArea {
        id: rowArea
        objectName: "folderRow"
        x: node.indent
        width: node.width - node.indent
        height: parent.height
        hoverEnabled: true
        onClicked: { node.navigator.wake(); node.navigator.tree.rowClicked(node.index) }
    }
    Row {
        id: row
        x: node.indent
        height: parent.height
        spacing: Theme.defaultSpacing

        T.AbstractButton {
            objectName: "folderIcon"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: icon.implicitWidth
            implicitHeight: icon.implicitHeight
            contentItem: Image { id: icon; source: "images/" + node.iconName + ".svg" }
            onClicked: { node.navigator.wake(); node.navigator.tree.iconClicked(node.index) }
        }
        Text {
            objectName: "folderName"
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: Theme.defaultSpacing
            text: node.name
            textFormat: Text.PlainText
            font: Theme.karlaRegular14
            color: Theme.textDark
        }
    }
    Controls.ToolTip.visible: rowArea.containsMouse
    Controls.ToolTip.delay: 700
    Controls.ToolTip.text: node.name
}
