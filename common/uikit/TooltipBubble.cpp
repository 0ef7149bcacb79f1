/*
 * Draws either a tooltip's fill or its chrome. Each setter ignores an equal value; otherwise it
 * emits changed and schedules a repaint. For the chrome, paint() shifts the origin by chromeMargin
 * and asks layoutTooltip for the mask, cut and arrow measures and the rotation. It strokes the
 * outline clipped to the mask less the rotated cut, then fills and strokes the arrow over it.
 */
#include "common/uikit/TooltipBubble.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <cmath>

#include "common/uikit/Shapes.h"
#include "common/uikit/TooltipGeometry.h"

namespace uikit {

TooltipBubble::TooltipBubble(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void TooltipBubble::setConfig(const TooltipConfig& config) {
    if (config == config_) return;
    config_ = config;
    emit changed();
    update();
}

void TooltipBubble::setContentSize(QSizeF size) {
    if (size == content_) return;
    content_ = size;
    emit changed();
    update();
}

void TooltipBubble::setPart(Part part) {
    if (part == part_) return;
    part_ = part;
    emit changed();
    update();
}

double TooltipBubble::chromeMargin() const {
    // Rounds the arrow's width plus height plus the border width up, then adds 2. For example, an
    // arrow of 12 by 6 with border 1 gives ceil(19) + 2 = 21.
    return std::ceil(config_.arrowWidth + config_.arrowHeight + config_.borderWidth) + 2;
}

QPainterPath TooltipBubble::bubblePath(const TooltipConfig& config, QSizeF content) {
    const QRectF rect(QPointF(0, 0), content);
    if (config.borderRadiusStyle == RoundedCornerStyle::Continuous)
        return continuousRoundedRect(rect, config.borderRadius);
    QPainterPath path;
    // A circular corner is capped at half the shorter side; for example, content of 40 by 20 with
    // radius 15 uses 10.
    const double r = std::min(config.borderRadius, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

void TooltipBubble::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath bubble = bubblePath(config_, content_);
    // The fill uses no margin translation, because the fill item covers exactly the content area.
    if (part_ == Part::Fill) {
        // The fill always has continuous corners.
        painter->fillPath(continuousRoundedRect(QRectF(QPointF(0, 0), content_), config_.borderRadius),
                          config_.backgroundColor);
        return;
    }

    const double m = chromeMargin();
    painter->translate(m, m);
    // The anchor is empty and the bounce is 0; only content-relative measures and the rotation are
    // read from the result.
    const TooltipGeometry geometry = layoutTooltip(config_, QSizeF(), content_, 0);
    const QPointF centre(content_.width() / 2, content_.height() / 2);
    // The pen is always 1 wide; borderWidth only chooses between borderColor and transparent.
    const QPen pen(config_.borderWidth == 0 ? QColor(Qt::transparent) : config_.borderColor, 1, Qt::SolidLine,
                   Qt::FlatCap, Qt::MiterJoin);

    // The outline, less the rotated rectangle under the arrow's base.
    QPainterPath visible;
    const QSizeF mask = geometry.maskSize;
    visible.addRect(QRectF(centre - QPointF(mask.width() / 2, mask.height() / 2), mask));
    if (geometry.hasArrow) {
        QPainterPath cut;
        const QSizeF size = geometry.cutSize;
        cut.addRect(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()));
        QTransform place;
        place.translate(centre.x() + geometry.cutOffset.x(), centre.y() + geometry.cutOffset.y());
        // Qt applies the rotation before the translation, so the cut turns about its own centre
        // and then moves to centre plus cutOffset.
        place.rotateRadians(geometry.rotation);
        visible = visible.subtracted(place.map(cut));
    }
    painter->save();
    painter->setClipPath(visible);
    painter->strokePath(bubble, pen);
    painter->restore();

    if (!geometry.hasArrow) return;
    const QSizeF size = geometry.arrowSize;
    const QPainterPath arrow = arrowPath(config_.arrowType, QRectF(QPointF(0, 0), size));
    QTransform place;
    place.translate(centre.x() + geometry.arrowOffset.x(), centre.y() + geometry.arrowOffset.y());
    place.rotateRadians(geometry.rotation);
    // Centres the arrow's box on the origin, so the rotation turns the arrow about its middle
    // before it moves to centre plus arrowOffset.
    place.translate(-size.width() / 2, -size.height() / 2);
    const QPainterPath placed = place.map(arrow);
    painter->fillPath(placed, config_.backgroundColor);
    painter->strokePath(placed, pen);
}

}  // namespace uikit
