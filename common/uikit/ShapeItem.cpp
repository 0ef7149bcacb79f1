/*
 * Implements the QML shape item. Every setter goes through one template that ignores an equal
 * value; otherwise it emits the shared changed signal and schedules a repaint. paint builds the
 * current shape's path over the item's whole rectangle, optionally cuts it down to a bottom band,
 * then fills it and strokes it.
 */
#include "common/uikit/ShapeItem.h"

#include <QPainter>

#include "common/uikit/Shapes.h"

namespace uikit {

ShapeItem::ShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

template <class T>
void ShapeItem::assign(T& field, const T& value) {
    // An equal value returns early, so a binding that assigns the same value again causes no
    // signal and no repaint.
    if (field == value) return;
    field = value;
    emit changed();
    update();
}

void ShapeItem::setShape(Shape shape) { assign(shape_, shape); }
void ShapeItem::setRadius(qreal radius) { assign(radius_, radius); }
void ShapeItem::setCorners(int corners) { assign(corners_, corners); }
void ShapeItem::setFillColor(const QColor& color) { assign(fill_, color); }
void ShapeItem::setStrokeColor(const QColor& color) { assign(stroke_, color); }
void ShapeItem::setStrokeWidth(qreal width) { assign(strokeWidth_, width); }
void ShapeItem::setBandHeight(qreal height) { assign(bandHeight_, height); }

void ShapeItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF rect(0, 0, width(), height());
    QPainterPath path;
    switch (shape_) {
        case Shape::Arrow:
        case Shape::CurveInArrow:
            path = arrowPath(shape_ == Shape::Arrow ? ArrowType::Default : ArrowType::CurveIn, rect);
            break;
        case Shape::RoundedCorners:
            // corners is cast straight to the bit set, so 15 rounds all four corners and 3 rounds
            // the top two.
            path = RoundedCornersShape{radius_, RectCorner(corners_)}.path(rect);
            break;
    }
    if (bandHeight_ > 0) {
        QPainterPath band;
        band.addRect(QRectF(rect.left(), rect.bottom() - bandHeight_, rect.width(), bandHeight_));
        // The intersection keeps the shape's curved outline inside the band; e.g. a card 100 high
        // with bandHeight 4 keeps y from 96 to 100.
        path = path.intersected(band);
    }
    painter->fillPath(path, fill_);
    // With a band set, the stroke outlines the cut path, not the whole shape.
    if (strokeWidth_ > 0)
        painter->strokePath(path, QPen(stroke_, strokeWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

}  // namespace uikit
