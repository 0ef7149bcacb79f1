#pragma once
// Fills its rectangle with a linear gradient from `startColor` at the top-left corner to
// `endColor` at the bottom-right corner, laid out in the unit square and stretched to the item,
// so the lines of equal colour run parallel to the other diagonal.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

namespace uikit {

class DiagonalGradient : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY changed)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY changed)
public:
    explicit DiagonalGradient(QQuickItem* parent = nullptr);
    QColor startColor() const { return start_; }
    void setStartColor(const QColor& color);
    QColor endColor() const { return end_; }
    void setEndColor(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QColor start_;
    QColor end_;
};

}  // namespace uikit
