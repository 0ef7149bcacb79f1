import QtQuick
import QtQuick.Window
import KorviInstaller

// The installer's one window: at least 1260 × 684 below its 64-point title band.
Window {
    id: window

    required property KorviInstallerMainViewModel mainViewModel

    title: ""
    width: 1260
    height: 684 + 64
    minimumWidth: 1260
    minimumHeight: 684 + 64
    color: Styles.background

    KorviInstallerMainView {
        objectName: "mainView"
        anchors.fill: parent
        model: window.mainViewModel
    }
}
