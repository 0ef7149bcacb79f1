import QtQuick
import QtQuick.Layouts
import Korvi.UiKit
import Cindral.Browser

// The notice about the safe's start, brought up over the window with the kit's modal alert while
// the main page view model holds one: the safe could not be opened with the phone's key and was
// moved aside (the notice says in which folder it was kept), or could not be read just now. Its
// one button acknowledges it. Lay it over the whole window; the screen below goes in as its
// children.
AlertPresenter {
    id: presenter
    objectName: "safeNoticeView"

    required property QtObject viewModel   // MainPageViewModel

    model: notice.alert
    card: Component {
        Rectangle {
            objectName: "safeNoticeCard"
            width: 360
            height: Math.max(220, column.implicitHeight)
            radius: 10
            color: Theme.white

            ColumnLayout {
                id: column
                anchors.fill: parent
                spacing: Theme.defaultSpacing

                Text {
                    objectName: "safeNoticeTitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 24
                    text: presenter.viewModel.safeNoticeTitle
                    textFormat: Text.PlainText
                    font: Theme.karlaBold16
                    color: Theme.textDark
                }
                Item { Layout.fillHeight: true }
                SpacedText {
                    objectName: "safeNoticeDetail"
                    Layout.fillWidth: true
                    Layout.leftMargin: 30
                    Layout.rightMargin: 30
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    text: presenter.viewModel.safeNoticeText
                    font: Theme.karlaRegular14
                    color: Theme.textDark
                }
                Item { Layout.fillHeight: true }
                KitButton {
                    objectName: "safeNoticeButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 24
                    style: PrimaryStyle { width: 100 }
                    text: qsTr("safeNotice.alert.button.title")
                    onClicked: notice.acknowledge()
                }
            }
        }
    }

    SafeNoticeAlertModel {
        id: notice
        viewModel: presenter.viewModel
    }
}
