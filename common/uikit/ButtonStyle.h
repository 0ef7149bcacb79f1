#pragma once
// The nine button styles. A style decides a button's label font, its size, the colours of text,
// fill and border in each state (at rest, hovered, pressed, disabled), its corner rounding and
// border; the action belongs to the screen. KitButton (QML) draws a button from a style:
//
//   KitButton { text: Kit.localized("general.cancel"); style: SecondaryStyle { width: 100 } }
//   KitButton { icon.source: Kit.image("xmark"); style: ExitStyle { width: 24 } }
//
// look() holds each style's state table: the first matching row wins, pressed wins over hovered,
// and only SecondaryStyle and PrimaryStyle look at the enabled flag.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>
#include <optional>

namespace uikit {

// The colours of a button in one state.
struct ButtonLook {
    Q_GADGET
    QML_VALUE_TYPE(buttonLook)
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(bool underline MEMBER underline CONSTANT)
    Q_PROPERTY(QFont font MEMBER font CONSTANT)
public:
    QColor text;
    QColor fill;
    QColor border;
    bool underline = false;
    QFont font;  // the label's font in this state (underlined where the state says so)
    bool operator==(const ButtonLook&) const = default;
};

class ButtonStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A button style is one of the nine styles.")
    // The frame's width; -1 where the style has none (the button is as wide as its content).
    Q_PROPERTY(qreal width READ width WRITE setWidth RESET resetWidth NOTIFY changed)
    Q_PROPERTY(bool hasWidth READ hasWidth NOTIFY changed)
    Q_PROPERTY(qreal height READ height NOTIFY changed)
    Q_PROPERTY(QFont font READ font NOTIFY changed)
    Q_PROPERTY(bool hasFont READ hasFont NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding READ horizontalPadding CONSTANT)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius NOTIFY changed)
    Q_PROPERTY(qreal borderWidth READ borderWidth CONSTANT)
    Q_PROPERTY(bool tracksHover READ tracksHover CONSTANT)
public:
    explicit ButtonStyle(QObject* parent = nullptr) : QObject(parent) {}

    qreal width() const { return width_.value_or(-1); }
    void setWidth(qreal width);
    void resetWidth();
    bool hasWidth() const { return width_.has_value(); }

    virtual qreal height() const { return 32; }
    // The label's font; hasFont is false where the style leaves the label's own font.
    virtual QFont font() const;
    virtual bool hasFont() const { return true; }
    // Padding on each side of the label, inside the frame.
    virtual qreal horizontalPadding() const { return 0; }
    // Radius of the clip (0: not clipped); larger than half the height makes a capsule.
    virtual qreal cornerRadius() const { return 0; }
    virtual qreal borderWidth() const { return 0; }
    virtual bool tracksHover() const { return true; }

    // The colours for a state.
    virtual ButtonLook look(bool enabled, bool hovered, bool pressed) const = 0;
    // The state's look with the label's font filled in.
    Q_INVOKABLE uikit::ButtonLook lookFor(bool enabled, bool hovered, bool pressed) const;

signals:
    void changed();

private:
    std::optional<qreal> width_;
};

class ListButtonStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QFont labelFont READ labelFont WRITE setLabelFont NOTIFY changed)
public:
    explicit ListButtonStyle(QObject* parent = nullptr);
    QFont labelFont() const { return font_; }
    void setLabelFont(const QFont& font);
    qreal height() const override { return 20; }
    QFont font() const override { return font_; }
    bool tracksHover() const override { return false; }
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;

private:
    QFont font_;
};

class SliderStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    using ButtonStyle::ButtonStyle;
    qreal height() const override { return 40; }
    QFont font() const override;
    bool tracksHover() const override { return false; }
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

class SecondaryStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    using ButtonStyle::ButtonStyle;
    qreal horizontalPadding() const override { return 20; }
    qreal cornerRadius() const override { return 25; }
    qreal borderWidth() const override { return 1; }
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

class PrimaryStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    using ButtonStyle::ButtonStyle;
    qreal horizontalPadding() const override { return 20; }
    qreal cornerRadius() const override { return 25; }
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

class LogoutStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LogoutStyle(QObject* parent = nullptr);
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

class UnderlineStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    using ButtonStyle::ButtonStyle;
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

class UploadStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    using ButtonStyle::ButtonStyle;
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

class AccountIconStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    using ButtonStyle::ButtonStyle;
    qreal cornerRadius() const override { return 16; }
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

// A square of `width`; the label (an image) keeps its own look.
class ExitStyle : public ButtonStyle {
    Q_OBJECT
    QML_ELEMENT
public:
    using ButtonStyle::ButtonStyle;
    qreal height() const override { return width() < 0 ? 0 : width(); }
    bool hasFont() const override { return false; }
    qreal cornerRadius() const override { return 25; }
    ButtonLook look(bool enabled, bool hovered, bool pressed) const override;
};

}  // namespace uikit
