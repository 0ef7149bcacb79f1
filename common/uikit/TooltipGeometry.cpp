/*
 * Computes where a tooltip's bubble and arrow sit relative to its anchor for each side setting.
 * tooltipBubbleOrigin places the content's top-left corner and tooltipArrowOffset places the arrow
 * relative to the content's centre. layoutTooltip combines both with the arrow, cut and mask sizes
 * into one TooltipGeometry. The functions read only their arguments and keep no state, so they can
 * be called in any order.
 */
#include "common/uikit/TooltipGeometry.h"

#include <cmath>

namespace uikit {

double arrowSpace(const TooltipConfig& config) {
    // Center overlays the anchor and so gets no arrow room, whatever showArrow says.
    return config.showArrow && config.side != TooltipSide::Center ? config.arrowHeight : 0.0;
}

QPointF tooltipBubbleOrigin(const TooltipConfig& config, QSizeF anchor, QSizeF content, double a) {
    const double W = anchor.width(), H = anchor.height();
    const double cw = content.width(), ch = content.height();
    // Example: margin 4, arrowHeight 8 and bounce 2 give a gap of 14, so Top with a content height
    // of 30 puts the bubble at y = -44.
    const double gap = config.margin + arrowSpace(config) + a;
    const double centredX = (W - cw) / 2 + config.contentOffsetX;
    const double centredY = (H - ch) / 2 + config.contentOffsetY;
    // leftX and aboveY are negative, so the bubble's far edge ends gap points before the anchor's
    // left or top edge; they add no content offset, while rightX and belowY do.
    const double leftX = -(cw + gap);
    const double rightX = W + gap + config.contentOffsetX;
    const double aboveY = -(ch + gap);
    const double belowY = H + gap + config.contentOffsetY;
    switch (config.side) {
        case TooltipSide::Center:
            return {centredX, centredY};
        case TooltipSide::Left:
            return {leftX, centredY};
        case TooltipSide::Right:
            return {rightX, centredY};
        case TooltipSide::Top:
            return {centredX, aboveY};
        case TooltipSide::Bottom:
            return {centredX, belowY};
        case TooltipSide::TopLeft:
            return {leftX, aboveY};
        case TooltipSide::TopRight:
            return {rightX, aboveY};
        case TooltipSide::BottomLeft:
            return {leftX, belowY};
        case TooltipSide::BottomRight:
            return {rightX, belowY};
    }
    // Reached only for a value outside the listed sides, which falls back to the centred position.
    return {centredX, centredY};
}

std::optional<QPointF> tooltipArrowOffset(const TooltipConfig& config, QSizeF content) {
    const double cw = content.width(), ch = content.height();
    const double ah = config.arrowHeight;
    // Corner arrows are pulled diagonally inwards by half the corner radius plus half the border,
    // so they meet the rounded corner rather than the bounding box's corner.
    const double pull = config.borderRadius / 2 + config.borderWidth / 2;
    // Half the content plus half the arrow puts the arrow's centre just outside the content edge;
    // for example, cw 100 and ah 8 give 54.
    const double sideX = cw / 2 + ah / 2;
    const double sideY = ch / 2 + ah / 2;
    switch (config.side) {
        case TooltipSide::Center:
            return std::nullopt;
        case TooltipSide::Left:
            return QPointF(sideX, config.arrowOffsetY);
        case TooltipSide::Right:
            return QPointF(-sideX, config.arrowOffsetY);
        case TooltipSide::Top:
            return QPointF(config.arrowOffsetX, sideY);
        case TooltipSide::Bottom:
            return QPointF(config.arrowOffsetX, -sideY);
        case TooltipSide::TopLeft:
            return QPointF(sideX - pull, sideY - pull);
        case TooltipSide::TopRight:
            return QPointF(-(sideX - pull), sideY - pull);
        case TooltipSide::BottomLeft:
            return QPointF(sideX - pull, -(sideY - pull));
        case TooltipSide::BottomRight:
            return QPointF(-(sideX - pull), -(sideY - pull));
    }
    return std::nullopt;
}

TooltipGeometry layoutTooltip(const TooltipConfig& config, QSizeF anchor, QSizeF content, double bounceOffset) {
    TooltipGeometry geometry;
    geometry.bubbleOrigin = tooltipBubbleOrigin(config, anchor, content, bounceOffset);
    geometry.arrowSize = QSizeF(config.arrowWidth, config.arrowHeight);
    geometry.cutSize = QSizeF(config.arrowWidth, config.arrowHeight + config.borderWidth);
    // The mask grows by the border on each side; for example, 100 × 30 with border 1 gives 102 ×
    // 32.
    geometry.maskSize = QSizeF(content.width() + 2 * config.borderWidth, content.height() + 2 * config.borderWidth);
    const auto offset = tooltipArrowOffset(config, content);
    const auto rotation = arrowRotation(config.side);
    // Non-finite offsets, such as those from NaN sizes, leave hasArrow false with the arrow fields
    // at their defaults.
    if (offset && rotation && std::isfinite(offset->x()) && std::isfinite(offset->y())) {
        geometry.hasArrow = true;
        geometry.rotation = *rotation;
        geometry.cutOffset = *offset;
        // Truncation goes towards zero, so 54.5 becomes 54 and -54.5 becomes -54.
        geometry.arrowOffset = QPointF(std::trunc(offset->x()), std::trunc(offset->y()));
    }
    return geometry;
}

}  // namespace uikit
