/*
 * Builds the shared tooltip look for the main page's hints. Every style field is fixed here, and
 * only the four offsets and the margin come from the caller.
 */
#include "main-app/mainscreen/views/MainPageTooltipConfig.h"

#include "common/uikit/Colors.h"

namespace cindral {

uikit::TooltipConfig makeMainPageTooltipConfig(double contentOffsetY, double contentOffsetX, double arrowOffsetY,
                                               double arrowOffsetX, double margin) {
    uikit::TooltipConfig config;
    config.side = uikit::TooltipSide::Bottom;
    config.margin = margin;
    config.zIndex = 10000;
    // Width and height are left unset, so no fixed size is given.
    config.width.reset();
    config.height.reset();
    config.borderRadius = 16;
    config.borderRadiusStyle = uikit::RoundedCornerStyle::Continuous;
    config.borderWidth = 5;
    config.borderColor = uikit::color(QStringLiteral("maroon"));
    config.backgroundColor = uikit::color(QStringLiteral("white"));
    // Black at 20% opacity.
    config.shadowColor = QColor::fromRgbF(0, 0, 0, 0.2f);
    config.shadowRadius = 5;
    config.shadowOffset = QPointF(2, 2);
    config.contentPaddingLeft = 16;
    config.contentPaddingRight = 16;
    config.contentPaddingTop = 8;
    config.contentPaddingBottom = 12;
    config.showArrow = true;
    config.arrowWidth = 30;
    config.arrowHeight = 14;
    config.arrowType = uikit::ArrowType::Default;
    // Animation is off, though the animation values below are still filled in.
    config.enableAnimation = false;
    config.animationOffset = 10;
    config.animationTime = 1.0;
    config.animation = uikit::Animation::easeIn();
    config.transition = uikit::TooltipTransition::Opacity;
    // The arrow and content offsets are set separately, so a hint can move its bubble apart from
    // its arrow. MainScreenUnlockedContentView's upload and lock hints do exactly this.
    config.arrowOffsetY = arrowOffsetY;
    config.arrowOffsetX = arrowOffsetX;
    config.contentOffsetX = contentOffsetX;
    config.contentOffsetY = contentOffsetY;
    return config;
}

}  // namespace cindral
