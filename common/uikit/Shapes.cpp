/*
 * Builds the kit's shapes as QPainterPaths. The arrows use fixed fractions of the rectangle. The
 * corner-selective rounded rectangle is made of four tangent arcs, and the continuous-corner
 * rectangle of fixed cubic segments. addTangentArc is the shared primitive: it reads the path's
 * current point, so each call must follow a moveTo or lineTo that leaves the path on the edge
 * before the corner.
 */
#include "common/uikit/Shapes.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace uikit {

// Each corner is one bit, so sets combine with | and contains requires every bit of its argument.
const RectCorner RectCorner::topLeft(1);
const RectCorner RectCorner::topRight(2);
const RectCorner RectCorner::bottomRight(4);
const RectCorner RectCorner::bottomLeft(8);

RectCorner::RectCorner(std::initializer_list<RectCorner> corners) {
    // Bits already set are kept, so a corner listed twice changes nothing.
    for (RectCorner corner : corners) raw_ |= corner.raw_;
}

QPainterPath ArrowShape::path(const QRectF& rect) const {
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path;
    // The points use only w and h, so the arrow sits at (0, 0) even when rect has another origin.
    path.moveTo(0, h);
    path.lineTo(0.5 * w, 0);
    path.lineTo(w, h);
    return path;
}

QPainterPath CurveInArrowShape::path(const QRectF& rect) const {
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path;
    path.moveTo(0, h);
    // Each flank is a quadratic curve whose control point lies on the bottom edge, so the flank
    // bows towards the base before rising to the tip.
    path.quadTo(0.4 * w, h, 0.5 * w, 0);
    path.quadTo(0.6 * w, h, w, h);
    return path;
}

QPainterPath arrowPath(ArrowType type, const QRectF& rect) {
    return type == ArrowType::CurveIn ? CurveInArrowShape{}.path(rect) : ArrowShape{}.path(rect);
}

void addTangentArc(QPainterPath& path, const QPointF& p1, const QPointF& p2, double radius) {
    const QPointF p0 = path.currentPosition();
    const QPointF a = p0 - p1;  // towards the current point
    const QPointF b = p2 - p1;  // towards the second tangent point
    const double la = std::hypot(a.x(), a.y());
    const double lb = std::hypot(b.x(), b.y());
    const double cross = a.x() * b.y() - a.y() * b.x();
    // Degenerate input (a zero radius, a zero-length leg, or legs nearly parallel for their
    // lengths) becomes a straight line to the corner; RoundedCornersShape relies on this by
    // passing p2 equal to p1 for a corner it does not round.
    if (radius <= 0 || la == 0 || lb == 0 || std::abs(cross) < 1e-12 * la * lb) {
        path.lineTo(p1);
        return;
    }
    const QPointF ua = a / la;
    const QPointF ub = b / lb;
    const double cosTheta = std::clamp(ua.x() * ub.x() + ua.y() * ub.y(), -1.0, 1.0);
    const double theta = std::acos(cosTheta);              // angle at the corner
    // For a right angle theta is pi/2 and tan(pi/4) = 1, so each tangent point lies one radius
    // from the corner; a sharper angle pushes them further out.
    const double distance = radius / std::tan(theta / 2);  // corner to each tangent point
    const QPointF t1 = p1 + ua * distance;
    const QPointF t2 = p1 + ub * distance;
    const QPointF bisector = (ua + ub) / std::hypot((ua + ub).x(), (ua + ub).y());
    // The centre lies on the bisector at radius / sin(theta/2) from the corner, which is radius ×
    // sqrt(2) for a right angle.
    const QPointF centre = p1 + bisector * (radius / std::sin(theta / 2));
    path.lineTo(t1);
    // Qt measures angles counter-clockwise with y pointing up.
    const double start = std::atan2(-(t1.y() - centre.y()), t1.x() - centre.x());
    const double end = std::atan2(-(t2.y() - centre.y()), t2.x() - centre.x());
    // The sweep is brought to between -pi and pi so the arc takes the shorter way round, on the
    // inner side of the corner.
    double sweep = end - start;
    while (sweep > M_PI) sweep -= 2 * M_PI;
    while (sweep < -M_PI) sweep += 2 * M_PI;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // arcTo takes degrees and connects from t1 to the arc's start, which is a zero-length line
    // here because t1 lies on the circle.
    path.arcTo(box, start * 180.0 / M_PI, sweep * 180.0 / M_PI);
}

QPainterPath RoundedCornersShape::path(const QRectF& rect) const {
    const double r = radius;
    const double minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();
    const bool tl = corners.contains(RectCorner::topLeft);
    const bool tr = corners.contains(RectCorner::topRight);
    const bool br = corners.contains(RectCorner::bottomRight);
    const bool bl = corners.contains(RectCorner::bottomLeft);

    QPainterPath path;
    // A rounded top-left corner starts r below the corner, so the first tangent arc has a leg that
    // runs up to the corner.
    path.moveTo(minX, tl ? minY + r : minY);
    // An unrounded corner passes p2 equal to the corner, which addTangentArc turns into a straight
    // line.
    addTangentArc(path, {minX, minY}, tl ? QPointF(minX + r, minY) : QPointF(minX, minY), r);
    path.lineTo(tr ? maxX - r : maxX, minY);
    addTangentArc(path, {maxX, minY}, tr ? QPointF(maxX, minY + r) : QPointF(maxX, minY), r);
    path.lineTo(maxX, br ? maxY - r : maxY);
    addTangentArc(path, {maxX, maxY}, br ? QPointF(maxX - r, maxY) : QPointF(maxX, maxY), r);
    path.lineTo(bl ? minX + r : minX, maxY);
    addTangentArc(path, {minX, maxY}, bl ? QPointF(minX, maxY - r) : QPointF(minX, maxY), r);
    path.closeSubpath();
    return path;
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    // reach is how far along each edge a corner begins, in radii; the limit keeps two corners on
    // the shorter side from meeting, e.g. a 100 × 40 rect allows 20 / 1.52866 ≈ 13.08.
    constexpr double reach = 1.52866483;
    const double limit = std::min(rect.width(), rect.height()) / 2.0 / reach;
    const double r = std::clamp(radius, 0.0, limit);
    QPainterPath path;
    // A zero or negative radius clamps to 0 and gives a plain rectangle.
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const double l = rect.left(), t = rect.top(), ri = rect.right(), b = rect.bottom();
    // One corner, expressed for the top-right corner and mapped to the others by `at`, which
    // takes (distance along the incoming edge from the corner, distance along the outgoing edge).
    auto corner = [&](auto at) {
        // Three cubic segments run from reach × r along the incoming edge to reach × r along the
        // outgoing one, mirror-symmetric about the corner's diagonal.
        path.cubicTo(at(1.08849296 * r, 0), at(0.86840694 * r, 0), at(0.63149399 * r, 0.07491100 * r));
        path.cubicTo(at(0.37282401 * r, 0.16905956 * r), at(0.16905956 * r, 0.37282401 * r),
                     at(0.07491100 * r, 0.63149399 * r));
        path.cubicTo(at(0, 0.86840694 * r), at(0, 1.08849296 * r), at(0, reach * r));
    };
    // Starts on the top edge just after the top-left corner and runs clockwise; the top-left
    // corner comes last and ends at the start point.
    path.moveTo(l + reach * r, t);
    path.lineTo(ri - reach * r, t);
    // Each mapping turns (along, across) into a point of one corner; at the top right, along moves
    // left from the right edge and across moves down from the top.
    corner([&](double along, double across) { return QPointF(ri - along, t + across); });
    path.lineTo(ri, b - reach * r);
    corner([&](double along, double across) { return QPointF(ri - across, b - along); });
    path.lineTo(l + reach * r, b);
    corner([&](double along, double across) { return QPointF(l + along, b - across); });
    path.lineTo(l, t + reach * r);
    corner([&](double along, double across) { return QPointF(l + across, t + along); });
    path.closeSubpath();
    return path;
}

}  // namespace uikit
