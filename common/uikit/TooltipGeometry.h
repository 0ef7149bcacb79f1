#pragma once
// Where a tooltip's parts go, from its configuration, the anchor's size (W × H), the content's
// measured size (cw × ch) and the current bounce offset. All positions are in points:
// - bubbleOrigin: the content stack's top-left corner, from the anchor's top-left corner;
// - arrowOffset: the arrow's centre from the content stack's centre, truncated towards zero to
//   whole points; cutOffset: the same without truncation, for the cut in the outline;
// - the arrow is rotated by arrowRotation(side) (none for Center, which has no arrow).

#include <QPointF>
#include <QSizeF>
#include <optional>

#include "common/uikit/TooltipConfig.h"

namespace uikit {

struct TooltipGeometry {
    QPointF bubbleOrigin;
    bool hasArrow = false;
    double rotation = 0;  // radians, clockwise on screen
    QPointF arrowOffset;  // truncated
    QPointF cutOffset;    // exact
    QSizeF arrowSize;     // arrowWidth × arrowHeight
    QSizeF cutSize;       // arrowWidth × (arrowHeight + borderWidth)
    QSizeF maskSize;      // (cw + 2 borderWidth) × (ch + 2 borderWidth)
};

// The gap the arrow adds between anchor and bubble: arrowHeight when showArrow is set and the
// side is not Center, else 0.
double arrowSpace(const TooltipConfig& config);

// Placement of the content stack for `config.side`.
QPointF tooltipBubbleOrigin(const TooltipConfig& config, QSizeF anchor, QSizeF content, double bounceOffset);

// The arrow's centre relative to the content's centre, before truncation (none for Center).
std::optional<QPointF> tooltipArrowOffset(const TooltipConfig& config, QSizeF content);

TooltipGeometry layoutTooltip(const TooltipConfig& config, QSizeF anchor, QSizeF content, double bounceOffset);

}  // namespace uikit
