#pragma once
// The kit's shapes, as paths in a layout rectangle (x grows right, y grows down):
// - ArrowShape: an open triangle (0, h) -> (w/2, 0) -> (w, h); filled, its base is the bottom edge.
// - CurveInArrowShape: the same spike with flanks that curve inwards (quadratic curves through
//   the controls (0.4 w, h) and (0.6 w, h)).
// - RoundedCornersShape: a rectangle that rounds only the corners in `corners`.
// The arrows are measured from (0, 0), whatever the rectangle's origin; the rounded rectangle
// uses the rectangle's own edges. Painted by ShapeItem (QML) and by the tooltip's bubble.

#include <QtQml/qqmlregistration.h>

#include <QPainterPath>
#include <QRectF>
#include <initializer_list>

namespace uikit {

namespace ArrowTypeEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(ArrowType)
enum class ArrowType { Default, CurveIn };
Q_ENUM_NS(ArrowType)
}  // namespace ArrowTypeEnum
using ArrowType = ArrowTypeEnum::ArrowType;

// A set of rectangle corners, one bit each.
class RectCorner {
public:
    using RawValue = long long;
    static const RectCorner topLeft;      // 1
    static const RectCorner topRight;     // 2
    static const RectCorner bottomRight;  // 4
    static const RectCorner bottomLeft;   // 8
    static RectCorner all() { return RectCorner(15); }

    constexpr RectCorner() = default;
    constexpr explicit RectCorner(RawValue raw) : raw_(raw) {}
    RectCorner(std::initializer_list<RectCorner> corners);

    constexpr RawValue rawValue() const { return raw_; }
    constexpr bool isEmpty() const { return raw_ == 0; }
    // True when every corner of `other` is in this set.
    constexpr bool contains(RectCorner other) const { return (raw_ & other.raw_) == other.raw_; }
    constexpr bool isSubset(RectCorner of) const { return of.contains(*this); }
    constexpr bool isSuperset(RectCorner of) const { return contains(of); }
    constexpr bool isDisjoint(RectCorner with) const { return (raw_ & with.raw_) == 0; }

    constexpr RectCorner unite(RectCorner other) const { return RectCorner(raw_ | other.raw_); }
    constexpr RectCorner intersect(RectCorner other) const { return RectCorner(raw_ & other.raw_); }
    constexpr RectCorner symmetricDifference(RectCorner other) const { return RectCorner(raw_ ^ other.raw_); }
    constexpr RectCorner subtract(RectCorner other) const { return RectCorner(raw_ & ~other.raw_); }
    void insert(RectCorner other) { raw_ |= other.raw_; }
    void remove(RectCorner other) { raw_ &= ~other.raw_; }

    constexpr bool operator==(const RectCorner&) const = default;

private:
    RawValue raw_ = 0;
};

struct ArrowShape {
    QPainterPath path(const QRectF& rect) const;
};

struct CurveInArrowShape {
    QPainterPath path(const QRectF& rect) const;
};

// The arrow shape `type` selects.
QPainterPath arrowPath(ArrowType type, const QRectF& rect);

struct RoundedCornersShape {
    double radius = 0;
    RectCorner corners;
    QPainterPath path(const QRectF& rect) const;
};

// The tangent arc of PostScript's arct: a line from the path's current point towards `p1`, then
// the arc of `radius` tangent to the lines current→p1 and p1→p2. Where the three points do not
// make a corner (two coincide, or they are collinear) or the radius is 0, a line to `p1`.
void addTangentArc(QPainterPath& path, const QPointF& p1, const QPointF& p2, double radius);

// A rounded rectangle whose corners blend smoothly into the edges (the "continuous" corner style):
// each corner starts 1.528665 × radius from the corner instead of radius. The radius is limited
// so two corners never overlap.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

}  // namespace uikit
