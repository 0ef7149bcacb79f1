import QtQuick
import Korvi.UiKit

// The close row of the alert cards: the "xmark" button, ExitStyle of width 24, at the trailing
// edge.
Item {
    id: row

    property real topPadding: 0
    property real trailingPadding: 0
    signal close()

    implicitHeight: button.height + topPadding

    KitButton {
        id: button
        objectName: "closeButton"
        y: row.topPadding
        anchors.right: parent.right
        anchors.rightMargin: row.trailingPadding
        style: ExitStyle { width: 24 }
        icon.source: Kit.image("xmark")
        onClicked: row.close()
    }
}
