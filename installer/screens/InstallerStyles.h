#pragma once
// The installer's own look: the colours of its asset catalog, the nine Karla fonts its screens use
// and the state rules of its five button styles (PrimaryStyle, SecondaryStyle, TertiaryStyle,
// QuaternaryStyle, TryAgainStyle; Cindral has styles of the same names with other looks). This file
// and Styles (its QML face) are the only places the installer's colour values are written.
//
//   Text { font: Styles.karlaBold34; color: Styles.textTitle }
//   InstallerButton { buttonStyle: InstallerButtonStyle.Tertiary; styleHeight: 36; text: "Open" }

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/uikit/ButtonStyle.h"

namespace installer {

// The asset catalog's names: "background", "LightGrey", "VeryLightGrey", "textTitle", "kvAccent",
// "line", "buttonDisabled", "secondaryText", "icon", "maroon", and "lRed" (the resource bundle's).
const QStringList& installerColorNames();
// The colour of an asset name (compared exactly); none for any other name.
std::optional<QColor> installerColor(const QString& name);

namespace InstallerButtonStyleEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(InstallerButtonStyle)
enum class InstallerButtonStyle { Primary, Secondary, Tertiary, Quaternary, TryAgain };
Q_ENUM_NS(InstallerButtonStyle)
}  // namespace InstallerButtonStyleEnum
using InstallerButtonStyle = InstallerButtonStyleEnum::InstallerButtonStyle;

// What a style's control looks like in one state: `text` is the foreground (label and template
// icons), `fill` what is behind the framed row, `border` the stroke of the capsule.
struct ButtonState {
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
    bool customDisabled = false;  // PrimaryStyle's own disabled look
    QColor buttonColor;           // PrimaryStyle's colour
};
uikit::ButtonLook buttonLook(InstallerButtonStyle style, const ButtonState& state);
// The stroke's width: PrimaryStyle 1 (0 with customDisabled), SecondaryStyle 1, TryAgainStyle 2
// (drawn before the clip, so only its inner half shows), none for the others.
qreal buttonBorderWidth(InstallerButtonStyle style, bool customDisabled);
// The style's font: karlaBold14 for TertiaryStyle, karlaMedium16 for the others.
QFont buttonFont(InstallerButtonStyle style);

class Styles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor lightGrey READ lightGrey CONSTANT)
    Q_PROPERTY(QColor veryLightGrey READ veryLightGrey CONSTANT)
    Q_PROPERTY(QColor textTitle READ textTitle CONSTANT)
    Q_PROPERTY(QColor kvAccent READ kvAccent CONSTANT)
    Q_PROPERTY(QColor line READ line CONSTANT)
    Q_PROPERTY(QColor buttonDisabled READ buttonDisabled CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor icon READ icon CONSTANT)
    Q_PROPERTY(QColor maroon READ maroon CONSTANT)
    Q_PROPERTY(QColor lRed READ lRed CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor black READ black CONSTANT)
    Q_PROPERTY(QColor clear READ clear CONSTANT)
    // What dims the window behind a sheet.
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QFont karlaBold60 READ karlaBold60 CONSTANT)
    Q_PROPERTY(QFont karlaBold48 READ karlaBold48 CONSTANT)
    Q_PROPERTY(QFont karlaBold34 READ karlaBold34 CONSTANT)
    Q_PROPERTY(QFont karlaBold20 READ karlaBold20 CONSTANT)
    Q_PROPERTY(QFont karlaMedium18 READ karlaMedium18 CONSTANT)
    Q_PROPERTY(QFont karlaMedium16 READ karlaMedium16 CONSTANT)
    Q_PROPERTY(QFont karlaRegular14 READ karlaRegular14 CONSTANT)
    Q_PROPERTY(QFont karlaBold14 READ karlaBold14 CONSTANT)
    Q_PROPERTY(QFont karlaMedium12 READ karlaMedium12 CONSTANT)
    // The framework's default spacing between the elements of a stack.
    Q_PROPERTY(int defaultSpacing READ defaultSpacing CONSTANT)
public:
    explicit Styles(QObject* parent = nullptr) : QObject(parent) {}

    static QColor background();
    static QColor lightGrey();
    static QColor veryLightGrey();
    static QColor textTitle();
    static QColor kvAccent();
    static QColor line();
    static QColor buttonDisabled();
    static QColor secondaryText();
    static QColor icon();
    static QColor maroon();
    static QColor lRed();
    static QColor white() { return QColor(Qt::white); }
    static QColor black() { return QColor(Qt::black); }
    static QColor clear() { return QColor(Qt::transparent); }
    static QColor scrim() { return QColor::fromRgbF(0, 0, 0, 0.4f); }

    // Each made once, on first use.
    static const QFont& karlaBold60();
    static const QFont& karlaBold48();
    static const QFont& karlaBold34();
    static const QFont& karlaBold20();
    static const QFont& karlaMedium18();
    static const QFont& karlaMedium16();
    static const QFont& karlaRegular14();
    static const QFont& karlaBold14();
    static const QFont& karlaMedium12();
    static int defaultSpacing() { return 8; }

    Q_INVOKABLE static QColor color(const QString& name);
    Q_INVOKABLE static uikit::ButtonLook buttonLook(installer::InstallerButtonStyle style, bool enabled, bool hovered,
                                                    bool pressed, bool customDisabled, const QColor& buttonColor);
    Q_INVOKABLE static qreal buttonBorderWidth(installer::InstallerButtonStyle style, bool customDisabled);
    Q_INVOKABLE static QFont buttonFont(installer::InstallerButtonStyle style);
};

}  // namespace installer
