/*
 * Keeps the installer's colours in one table looked up by name. For each button style, it derives
 * the text, fill and border colours from the enabled, hovered, pressed and customDisabled flags,
 * and it gives each style's border width and font. Styles forwards statically to these free
 * functions, so every caller gets the same answers. The fonts are built once and cached.
 */
#include "installer/screens/InstallerStyles.h"

#include <array>
#include <utility>

#include "common/uikit/Fonts.h"

namespace installer {

namespace {

// The asset catalog. The installer is dark: light text on deep blue, a blue accent for actions
// and a maroon panel behind the second step.
const std::array<std::pair<const char*, QRgb>, 11> catalog = {{
    {"background", 0xff101826},
    {"LightGrey", 0xffc9cfda},
    {"VeryLightGrey", 0xffedf0f4},
    {"textTitle", 0xffffffff},
    {"kvAccent", 0xfff2546b},
    {"line", 0xff263247},
    {"buttonDisabled", 0xff4a5365},
    {"secondaryText", 0xff7f8ba3},
    {"icon", 0xff5ba8ff},
    {"maroon", 0xff5c1a33},
    {"lRed", 0xffff6b7d},
}};

// Unknown names fall back to transparent. Every Styles accessor below passes a name spelled
// exactly as in the table, so only a misspelling would hit it.
QColor named(const char* name) { return installerColor(QString::fromLatin1(name)).value_or(QColor(Qt::transparent)); }

}  // namespace

// Built once, in table order, from the same table installerColor searches, so the list and the
// lookup cannot disagree.
const QStringList& installerColorNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const auto& [name, value] : catalog) list << QString::fromLatin1(name);
        return list;
    }();
    return names;
}

// A linear, case-sensitive scan that returns the first match. The table values carry alpha, so
// fromRgba keeps it.
std::optional<QColor> installerColor(const QString& name) {
    for (const auto& [key, value] : catalog)
        if (name == QLatin1String(key)) return QColor::fromRgba(value);
    return std::nullopt;
}

// Fill and border start transparent; each case overrides only what its look needs.
uikit::ButtonLook buttonLook(InstallerButtonStyle style, const ButtonState& state) {
    const QColor clear(Qt::transparent);
    const QColor white(Qt::white);
    uikit::ButtonLook look;
    look.fill = clear;
    look.border = clear;
    switch (style) {
        case InstallerButtonStyle::Primary:
            // Ignores the enabled flag: its disabled look is customDisabled only.
            look.text = state.customDisabled ? Styles::buttonDisabled() : state.buttonColor;
            // customDisabled wins over pressed, and pressed wins over hovered. Hovered alone gets
            // a buttonColor border; pressed while hovered gets none; at rest the border stays
            // clear.
            if (state.customDisabled)
                look.border = Styles::buttonDisabled();
            else if (state.pressed)
                look.border = clear;
            else if (state.hovered)
                look.border = state.buttonColor;
            break;
        case InstallerButtonStyle::Secondary:
            look.text = Styles::icon();
            // A disabled Secondary button shows the same icon border as a hovered one. A press
            // hides the border even while the pointer hovers.
            if (!state.enabled)
                look.border = Styles::icon();
            else if (state.pressed || !state.hovered)
                look.border = clear;
            else
                look.border = Styles::icon();
            break;
        case InstallerButtonStyle::Tertiary:
            look.text = Styles::background();
            // The fill turns white on hover and goes back to the icon colour while pressed, the
            // same as at rest.
            if (!state.enabled)
                look.fill = Styles::buttonDisabled();
            else if (state.pressed)
                look.fill = Styles::icon();
            else if (state.hovered)
                look.fill = white;
            else
                look.fill = Styles::icon();
            break;
        case InstallerButtonStyle::Quaternary:
            // The text follows hover alone, so it switches to the background colour against the
            // white hover fill, even on a disabled button.
            look.text = state.hovered ? Styles::background() : Styles::textTitle();
            if (!state.enabled)
                look.fill = Styles::buttonDisabled();
            else if (state.pressed)
                look.fill = Styles::kvAccent();
            else if (state.hovered)
                look.fill = white;
            else
                look.fill = Styles::kvAccent();
            break;
        case InstallerButtonStyle::TryAgain: {
            // Hover inverts the button: the fill becomes clear and the text and border turn white.
            // A press keeps the white fill and maroon text. The border shows only on hover and
            // takes width 2 from buttonBorderWidth.
            const QColor pressedColour = state.pressed ? Styles::maroon() : state.hovered ? white : Styles::maroon();
            look.text = pressedColour;
            if (!state.enabled)
                look.fill = Styles::buttonDisabled();
            else if (state.pressed)
                look.fill = white;
            else if (state.hovered)
                look.fill = clear;
            else
                look.fill = white;
            look.border = state.hovered ? pressedColour : clear;
            break;
        }
    }
    return look;
}

// The width is chosen apart from the colour, so a border that buttonLook makes transparent still
// takes this width.
qreal buttonBorderWidth(InstallerButtonStyle style, bool customDisabled) {
    switch (style) {
        case InstallerButtonStyle::Primary:
            return customDisabled ? 0 : 1;
        case InstallerButtonStyle::Secondary:
            return 1;
        case InstallerButtonStyle::TryAgain:
            return 2;
        case InstallerButtonStyle::Tertiary:
        case InstallerButtonStyle::Quaternary:
            return 0;
    }
    // Reached only with a value outside the enum.
    return 0;
}

// Tertiary gets bold 14; every other style gets medium 16.
QFont buttonFont(InstallerButtonStyle style) {
    return style == InstallerButtonStyle::Tertiary ? Styles::karlaBold14() : Styles::karlaMedium16();
}

QColor Styles::background() { return named("background"); }
QColor Styles::lightGrey() { return named("LightGrey"); }
QColor Styles::veryLightGrey() { return named("VeryLightGrey"); }
QColor Styles::textTitle() { return named("textTitle"); }
QColor Styles::kvAccent() { return named("kvAccent"); }
QColor Styles::line() { return named("line"); }
QColor Styles::buttonDisabled() { return named("buttonDisabled"); }
QColor Styles::secondaryText() { return named("secondaryText"); }
QColor Styles::icon() { return named("icon"); }
QColor Styles::maroon() { return named("maroon"); }
QColor Styles::lRed() { return named("lRed"); }

// Each accessor builds its font on the first call, as a function-local static, and returns a
// reference to that same object on every later call.
#define INSTALLER_FONT(name, face, size)                   \
    const QFont& Styles::name() {                          \
        static const QFont font = uikit::font(face, size); \
        return font;                                       \
    }
INSTALLER_FONT(karlaBold60, uikit::Fonts::karlaBold, 60)
INSTALLER_FONT(karlaBold48, uikit::Fonts::karlaBold, 48)
INSTALLER_FONT(karlaBold34, uikit::Fonts::karlaBold, 34)
INSTALLER_FONT(karlaBold20, uikit::Fonts::karlaBold, 20)
INSTALLER_FONT(karlaMedium18, uikit::Fonts::karlaMedium, 18)
INSTALLER_FONT(karlaMedium16, uikit::Fonts::karlaMedium, 16)
INSTALLER_FONT(karlaRegular14, uikit::Fonts::karlaRegular, 14)
INSTALLER_FONT(karlaBold14, uikit::Fonts::karlaBold, 14)
INSTALLER_FONT(karlaMedium12, uikit::Fonts::karlaMedium, 12)
#undef INSTALLER_FONT

QColor Styles::color(const QString& name) { return installerColor(name).value_or(QColor(Qt::transparent)); }

// The flags fill ButtonState in declaration order, so this parameter order must match its fields.
uikit::ButtonLook Styles::buttonLook(InstallerButtonStyle style, bool enabled, bool hovered, bool pressed,
                                     bool customDisabled, const QColor& buttonColor) {
    return installer::buttonLook(style, ButtonState{enabled, hovered, pressed, customDisabled, buttonColor});
}

qreal Styles::buttonBorderWidth(InstallerButtonStyle style, bool customDisabled) {
    return installer::buttonBorderWidth(style, customDisabled);
}

QFont Styles::buttonFont(InstallerButtonStyle style) { return installer::buttonFont(style); }

}  // namespace installer
