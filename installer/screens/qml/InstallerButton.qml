import QtQuick
import QtQuick.Templates as T
import KorviInstaller

// A button in one of the installer's five styles. The style's parameters are those of the styles:
// styleWidth (< 0: none), styleHeight, isRightIconShown and customDisabled and buttonColor
// (PrimaryStyle), leftIcon (QuaternaryStyle, TryAgainStyle: an image asset drawn as a template).
// trailingIcon puts a template image after the label (the "Installed" button's checkmark).
T.AbstractButton {
    id: control

    property int buttonStyle: InstallerButtonStyle.Tertiary
    property real styleWidth: -1
    property real styleHeight: 36
    property bool isRightIconShown: false
    property bool customDisabled: false
    property color buttonColor: Styles.icon
    property string leftIcon: ""
    property string trailingIcon: ""

    readonly property bool isPrimary: buttonStyle === InstallerButtonStyle.Primary
    readonly property bool isSecondary: buttonStyle === InstallerButtonStyle.Secondary
    readonly property bool hasWidth: styleWidth >= 0 && !isPrimary
    readonly property var look: Styles.buttonLook(buttonStyle, enabled, hovered, pressed, customDisabled, buttonColor)
    // Padding around the label: PrimaryStyle always, TertiaryStyle without a width.
    readonly property real labelPadding: isPrimary || (buttonStyle === InstallerButtonStyle.Tertiary && !hasWidth) ? 32 : 0

    hoverEnabled: true
    padding: 0
    font: Styles.buttonFont(buttonStyle)
    implicitWidth: hasWidth ? styleWidth : row.implicitWidth
    implicitHeight: isPrimary ? 52 : styleHeight

    background: Rectangle {
        objectName: "buttonFill"
        color: control.look.fill
        radius: height / 2
        // The visible inner half of the style's stroke, at least one pixel.
        border.width: Styles.buttonBorderWidth(control.buttonStyle, control.customDisabled) > 0 ? 1 : 0
        border.color: control.look.border
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.isSecondary ? 16 : (control.isPrimary ? 0 : Styles.defaultSpacing)
            leftPadding: control.labelPadding
            rightPadding: control.isPrimary && control.isRightIconShown ? 0 : control.labelPadding

            Image {
                objectName: "buttonLeftIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.isSecondary || control.leftIcon !== ""
                source: control.isSecondary ? Assets.image("leftArrow")
                                            : (control.leftIcon !== "" ? Assets.templateImage(control.leftIcon, control.look.text) : "")
                sourceSize: Qt.size(16, 16)
            }
            Text {
                objectName: "buttonText"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.look.text
            }
            Item {
                visible: control.isPrimary && control.isRightIconShown
                width: 32 - 4 + 14 + 32
                height: 13
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    objectName: "buttonRightArrow"
                    x: 32 - 4
                    width: 14
                    height: 13
                    source: Assets.templateImage("rightArrow", control.look.text)
                    sourceSize: Qt.size(14, 13)
                }
            }
            Image {
                objectName: "buttonTrailingIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.trailingIcon !== ""
                source: control.trailingIcon !== "" ? Assets.templateImage(control.trailingIcon, control.look.text) : ""
                sourceSize: Qt.size(14, 14)
            }
        }
    }
}
