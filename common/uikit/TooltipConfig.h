#pragma once
// What a tooltip looks like and where it sits: the side of the anchor (TooltipSide) and the
// configuration value (TooltipConfig) that the tooltip modifier copies and reads. A screen builds
// its configuration in C++ and hands it to Tooltip (QML) as a property of its view model:
//
//   TooltipConfig config;                 // every field has a plain default; set what the hint needs
//   config.margin = 8; config.borderWidth = 5; config.borderColor = uikit::color("maroon");
//
// Tooltip { shown: model.uploadHintVisible; side: TooltipSide.Bottom; config: model.hintConfig; ... }

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <optional>

#include "common/uikit/Animation.h"
#include "common/uikit/Shapes.h"

namespace uikit {

namespace TooltipSideEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(TooltipSide)
// Where the bubble sits; the raw values run clockwise round the anchor from Bottom in steps of
// 45 degrees.
enum class TooltipSide {
    Center = -1,
    Left = 2,
    Right = 6,
    Top = 4,
    Bottom = 0,
    TopLeft = 3,
    TopRight = 5,
    BottomLeft = 1,
    BottomRight = 7,
};
Q_ENUM_NS(TooltipSide)
}  // namespace TooltipSideEnum
using TooltipSide = TooltipSideEnum::TooltipSide;

// The side with raw value `raw`; none for any other integer.
std::optional<TooltipSide> tooltipSideFromRawValue(int raw);
// The arrow's clockwise rotation in radians (raw value × π/4); none for Center (no arrow).
std::optional<double> arrowRotation(TooltipSide side);

namespace RoundedCornerStyleEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(RoundedCornerStyle)
enum class RoundedCornerStyle { Circular, Continuous };
Q_ENUM_NS(RoundedCornerStyle)
}  // namespace RoundedCornerStyleEnum
using RoundedCornerStyle = RoundedCornerStyleEnum::RoundedCornerStyle;

namespace TooltipTransitionEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(TooltipTransition)
// How the tooltip appears and goes: at once, or fading with the default animation.
enum class TooltipTransition { Identity, Opacity };
Q_ENUM_NS(TooltipTransition)
}  // namespace TooltipTransitionEnum
using TooltipTransition = TooltipTransitionEnum::TooltipTransition;

struct EdgeInsets {
    Q_GADGET
    QML_VALUE_TYPE(edgeInsets)
    Q_PROPERTY(double top MEMBER top CONSTANT)
    Q_PROPERTY(double leading MEMBER leading CONSTANT)
    Q_PROPERTY(double bottom MEMBER bottom CONSTANT)
    Q_PROPERTY(double trailing MEMBER trailing CONSTANT)
public:
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};

class TooltipConfig {
    Q_GADGET
    QML_VALUE_TYPE(tooltipConfig)
    Q_PROPERTY(uikit::TooltipSide side MEMBER side)
    Q_PROPERTY(double margin MEMBER margin)
    Q_PROPERTY(double zIndex MEMBER zIndex)
    Q_PROPERTY(double width READ widthOrNegative)
    Q_PROPERTY(double height READ heightOrNegative)
    Q_PROPERTY(double borderRadius MEMBER borderRadius)
    Q_PROPERTY(uikit::RoundedCornerStyle borderRadiusStyle MEMBER borderRadiusStyle)
    Q_PROPERTY(double borderWidth MEMBER borderWidth)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor)
    Q_PROPERTY(QColor shadowColor MEMBER shadowColor)
    Q_PROPERTY(double shadowRadius MEMBER shadowRadius)
    Q_PROPERTY(QPointF shadowOffset MEMBER shadowOffset)
    Q_PROPERTY(double contentPaddingLeft MEMBER contentPaddingLeft)
    Q_PROPERTY(double contentPaddingRight MEMBER contentPaddingRight)
    Q_PROPERTY(double contentPaddingTop MEMBER contentPaddingTop)
    Q_PROPERTY(double contentPaddingBottom MEMBER contentPaddingBottom)
    Q_PROPERTY(uikit::EdgeInsets contentPadding READ contentPadding)
    Q_PROPERTY(bool showArrow MEMBER showArrow)
    Q_PROPERTY(double arrowWidth MEMBER arrowWidth)
    Q_PROPERTY(double arrowHeight MEMBER arrowHeight)
    Q_PROPERTY(uikit::ArrowType arrowType MEMBER arrowType)
    Q_PROPERTY(double contentOffsetX MEMBER contentOffsetX)
    Q_PROPERTY(double contentOffsetY MEMBER contentOffsetY)
    Q_PROPERTY(double arrowOffsetY MEMBER arrowOffsetY)
    Q_PROPERTY(double arrowOffsetX MEMBER arrowOffsetX)
    Q_PROPERTY(bool enableAnimation MEMBER enableAnimation)
    Q_PROPERTY(double animationOffset MEMBER animationOffset)
    Q_PROPERTY(double animationTime MEMBER animationTime)
    Q_PROPERTY(uikit::Animation animation MEMBER animation)
    Q_PROPERTY(uikit::TooltipTransition transition MEMBER transition)
public:
    TooltipSide side = TooltipSide::Bottom;
    double margin = 0;
    double zIndex = 0;
    std::optional<double> width;   // fixed width of the content area; none: measured
    std::optional<double> height;  // fixed height of the content area; none: measured
    double borderRadius = 0;
    RoundedCornerStyle borderRadiusStyle = RoundedCornerStyle::Continuous;
    double borderWidth = 0;
    QColor borderColor = Qt::transparent;
    QColor backgroundColor = Qt::white;
    QColor shadowColor = Qt::transparent;
    double shadowRadius = 0;
    QPointF shadowOffset;
    double contentPaddingLeft = 0;
    double contentPaddingRight = 0;
    double contentPaddingTop = 0;
    double contentPaddingBottom = 0;
    bool showArrow = true;
    double arrowWidth = 0;
    double arrowHeight = 0;
    ArrowType arrowType = ArrowType::Default;
    double contentOffsetX = 0;
    double contentOffsetY = 0;
    double arrowOffsetY = 0;
    double arrowOffsetX = 0;
    bool enableAnimation = false;
    double animationOffset = 0;
    double animationTime = 0;  // seconds
    Animation animation;       // none: the bounce moves at once
    TooltipTransition transition = TooltipTransition::Opacity;

    EdgeInsets contentPadding() const {
        return EdgeInsets{contentPaddingTop, contentPaddingLeft, contentPaddingBottom, contentPaddingRight};
    }
    double widthOrNegative() const { return width.value_or(-1); }
    double heightOrNegative() const { return height.value_or(-1); }

    bool operator==(const TooltipConfig&) const = default;
};

}  // namespace uikit

Q_DECLARE_METATYPE(uikit::TooltipConfig)
Q_DECLARE_METATYPE(uikit::EdgeInsets)
