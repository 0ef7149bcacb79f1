/*
 * Implements the Theme singleton's getters by forwarding to the kit's colour and font functions.
 * The named colours are looked up by their own property name. The gradient and system colours call
 * their dedicated functions. Each font getter calls the uikit function of the same name, and
 * font() resolves a face name before sizing it.
 */
#include "common/uikit/Theme.h"

#include "common/uikit/Colors.h"
#include "common/uikit/Fonts.h"

namespace uikit {

// The stringified getter name is the lookup key, so renaming a colour property also changes the
// key it asks Colors for.
#define KORVI_NAMED(name) \
    QColor Theme::name() const { return uikit::color(QStringLiteral(#name)); }
KORVI_NAMED(textDark)
KORVI_NAMED(textMedium)
KORVI_NAMED(dark)
KORVI_NAMED(lightGray)
KORVI_NAMED(veryLightGrey)
KORVI_NAMED(offWhite)
KORVI_NAMED(white)
KORVI_NAMED(maroon)
KORVI_NAMED(red)
KORVI_NAMED(yellow)
KORVI_NAMED(lightGreen)
KORVI_NAMED(search_highlite)
#undef KORVI_NAMED

QColor Theme::logoGradientStart() const { return uikit::logoGradientStart(); }
QColor Theme::logoGradientEnd() const { return uikit::logoGradientEnd(); }
QColor Theme::labelColor() const { return system::labelColor(); }
QColor Theme::secondaryLabelColor() const { return system::secondaryLabelColor(); }
QColor Theme::tertiaryLabelColor() const { return system::tertiaryLabelColor(); }
QColor Theme::quaternaryLabelColor() const { return system::quaternaryLabelColor(); }
QColor Theme::controlColor() const { return system::controlColor(); }
QColor Theme::separatorColor() const { return system::separatorColor(); }
QColor Theme::windowBackground() const { return system::windowBackground(); }
QColor Theme::clear() const { return system::clear(); }
QColor Theme::black() const { return system::black(); }
QColor Theme::green() const { return system::green(); }

// Each expansion calls the uikit free function of the same name, so every font property needs a
// matching function in Fonts.
#define KORVI_FONT(name) \
    QFont Theme::name() const { return uikit::name(); }
KORVI_FONT(karlaBold16)
KORVI_FONT(karlaBold14)
KORVI_FONT(karlaRegular16)
KORVI_FONT(karlaMedium16)
KORVI_FONT(karlaBold16Alt)
KORVI_FONT(karlaRegular14)
KORVI_FONT(karlaMedium14)
KORVI_FONT(karlaBold14Alt)
KORVI_FONT(karlaRegular12)
KORVI_FONT(karlaMedium12)
KORVI_FONT(karlaBold12)
KORVI_FONT(karlaRegular10)
#undef KORVI_FONT

QColor Theme::color(const QString& name) const { return uikit::color(name); }

QFont Theme::font(const QString& face, int size) const {
    const auto known = fontsFromRawValue(face);
    // A face name that fontsFromRawValue does not recognise falls back to Karla Regular at the
    // requested size, rather than failing.
    return uikit::font(known.value_or(Fonts::karlaRegular), size);
}

}  // namespace uikit
