/*
 * Paints a two-colour diagonal gradient; either setter repaints only when its colour actually
 * changes.
 */
#include "common/uikit/DiagonalGradient.h"

#include <QLinearGradient>
#include <QPainter>

namespace uikit {

DiagonalGradient::DiagonalGradient(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void DiagonalGradient::setStartColor(const QColor& color) {
    if (color == start_) return;
    start_ = color;
    emit changed();
    update();
}

void DiagonalGradient::setEndColor(const QColor& color) {
    if (color == end_) return;
    end_ = color;
    emit changed();
    update();
}

void DiagonalGradient::paint(QPainter* painter) {
    // A zero or negative size returns before anything is scaled.
    if (width() <= 0 || height() <= 0) return;
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setColorAt(0, start_);
    gradient.setColorAt(1, end_);
    // save and restore keep the scale from reaching later painting on this painter.
    painter->save();
    painter->scale(width(), height());
    painter->fillRect(QRectF(0, 0, 1, 1), gradient);
    painter->restore();
}

}  // namespace uikit
