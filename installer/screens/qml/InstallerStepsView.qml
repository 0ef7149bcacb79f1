import QtQuick
import KorviInstaller

// The extension step's left panel: step 3's label, title, overview link and video card, raised
// 145 points above its centred place.
Item {
    id: panel

    required property KorviInstallerViewModel viewModel

    StepView {
        objectName: "stepThree"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        stepNumber: 3
        title: "Install the Korvi extension"
        titlePaddingTop: 0
        overallTopPadding: -145
        videoThumbnailViewModel: VideoThumbnailViewModel {
            title: "Korvi app"
            video: "howToUseKorvi"
        }
    }
}
