#pragma once
// Paints one of the kit's shapes (Shapes.h) in the item's rectangle: filled with `fillColor` and,
// when strokeWidth > 0, outlined with `strokeColor`. With bandHeight > 0 only the part of the shape
// in a band of that height along the bottom edge is filled: a coloured line along the foot of a
// rounded card that follows the card's corners.
//
//   ShapeItem { shape: ShapeItem.RoundedCorners; radius: 10; corners: 3; fillColor: Theme.veryLightGrey }
//   ShapeItem { anchors.fill: card; radius: 20; corners: 15; bandHeight: 4; fillColor: Theme.red }

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

namespace uikit {

class ShapeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    // RectCorner raw value: 1 top left, 2 top right, 4 bottom right, 8 bottom left.
    Q_PROPERTY(int corners READ corners WRITE setCorners NOTIFY changed)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY changed)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY changed)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed)
    Q_PROPERTY(qreal bandHeight READ bandHeight WRITE setBandHeight NOTIFY changed)
public:
    enum class Shape { Arrow, CurveInArrow, RoundedCorners };
    Q_ENUM(Shape)

    explicit ShapeItem(QQuickItem* parent = nullptr);

    Shape shape() const { return shape_; }
    void setShape(Shape shape);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    int corners() const { return corners_; }
    void setCorners(int corners);
    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& color);
    QColor strokeColor() const { return stroke_; }
    void setStrokeColor(const QColor& color);
    qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);
    qreal bandHeight() const { return bandHeight_; }
    void setBandHeight(qreal height);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, const T& value);

    Shape shape_ = Shape::RoundedCorners;
    qreal radius_ = 0;
    int corners_ = 0;
    QColor fill_ = Qt::black;
    QColor stroke_ = Qt::transparent;
    qreal strokeWidth_ = 0;
    qreal bandHeight_ = 0;
};

}  // namespace uikit
