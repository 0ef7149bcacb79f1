#include "common/uikit/ButtonStyle.h"

#include "common/uikit/Colors.h"
#include "common/uikit/Fonts.h"

namespace uikit {

namespace {
QColor named(const char* name) { return color(QString::fromLatin1(name)); }
ButtonLook textAndFill(QColor text, QColor fill) { return ButtonLook{std::move(text), std::move(fill), {}, false, {}}; }
}  // namespace

void ButtonStyle::setWidth(qreal width) {
    if (width_ == width) return;
    width_ = width;
    emit changed();
}

void ButtonStyle::resetWidth() {
    if (!width_) return;
    width_.reset();
    emit changed();
}

QFont ButtonStyle::font() const { return karlaRegular14(); }

ButtonLook ButtonStyle::lookFor(bool enabled, bool hovered, bool pressed) const {
    ButtonLook result = look(enabled, hovered, pressed);
    result.font = hasFont() ? font() : karlaRegular14();
    result.font.setUnderline(result.underline);
    return result;
}

ListButtonStyle::ListButtonStyle(QObject* parent) : ButtonStyle(parent), font_(karlaMedium16()) {}

void ListButtonStyle::setLabelFont(const QFont& font) {
    if (font_ == font) return;
    font_ = font;
    emit changed();
}

ButtonLook ListButtonStyle::look(bool, bool, bool pressed) const {
    return textAndFill(pressed ? system::secondaryLabelColor() : named("dark"), system::clear());
}

QFont SliderStyle::font() const { return karlaMedium16(); }

ButtonLook SliderStyle::look(bool, bool, bool pressed) const {
    return textAndFill(system::labelColor(), pressed ? named("veryLightGrey") : system::clear());
}

ButtonLook SecondaryStyle::look(bool enabled, bool hovered, bool pressed) const {
    ButtonLook look;
    if (!enabled)
        look = textAndFill(named("lightGray"), named("white"));
    else if (pressed)
        look = textAndFill(named("dark"), named("veryLightGrey"));
    else if (hovered)
        look = textAndFill(named("dark"), named("lightGray"));
    else
        look = textAndFill(named("textDark"), named("white"));
    look.border = look.text;
    return look;
}

ButtonLook PrimaryStyle::look(bool enabled, bool hovered, bool pressed) const {
    QColor fill;
    if (!enabled)
        fill = named("lightGray");
    else if (pressed)
        fill = named("textMedium");
    else if (hovered)
        fill = named("dark");
    else
        fill = named("textDark");
    return textAndFill(named("white"), fill);
}

LogoutStyle::LogoutStyle(QObject* parent) : ButtonStyle(parent) { setWidth(160); }

ButtonLook LogoutStyle::look(bool, bool hovered, bool pressed) const {
    QColor fill;
    if (pressed)
        fill = system::tertiaryLabelColor();
    else if (hovered)
        fill = system::quaternaryLabelColor();
    else
        fill = system::controlColor();
    return textAndFill(system::labelColor(), fill);
}

ButtonLook UnderlineStyle::look(bool, bool hovered, bool) const {
    ButtonLook look = textAndFill(hovered ? named("white") : named("lightGray"), system::clear());
    look.underline = hovered;
    return look;
}

ButtonLook UploadStyle::look(bool, bool hovered, bool pressed) const {
    QColor fill;
    if (pressed)
        fill = named("lightGray");
    else if (hovered)
        fill = named("veryLightGrey");
    else
        fill = named("white");
    return textAndFill(named("dark"), fill);
}

ButtonLook AccountIconStyle::look(bool, bool hovered, bool pressed) const {
    QColor fill;
    if (pressed)
        fill = named("textMedium");
    else if (hovered)
        fill = named("dark");
    else
        fill = named("textDark");
    return textAndFill(named("white"), fill);
}

ButtonLook ExitStyle::look(bool, bool hovered, bool) const {
    return textAndFill(system::clear(), hovered ? named("lightGray") : system::clear());
}

}  // namespace uikit
