import QtQuick
import Korvi.UiKit

// A sortable column's header: its title and, while the column is the active one, the arrow of
// its direction ("arrow_up" ascending); an inactive column keeps the arrow's room empty.
KitButton {
    id: button

    property string title
    property bool ascending: false
    property bool active: false
    property font titleFont: Theme.karlaMedium16

    style: ListButtonStyle { width: 200; labelFont: button.titleFont }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: Theme.defaultSpacing
            rightPadding: Theme.defaultSpacing
            Text {
                objectName: "columnTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: button.title
                textFormat: Text.PlainText
                font: button.look.font
                color: button.look.text
            }
            Image {
                objectName: "columnArrow"
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                sourceSize: Qt.size(12, 12)
                source: button.ascending ? "images/arrow_up.svg" : "images/arrow_down.svg"
                opacity: button.active ? 1 : 0
            }
        }
    }
}
