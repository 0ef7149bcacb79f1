// The kit's shapes: arrow points, per-corner rounding and the corner set.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/uikit/Shapes.h"

namespace shapes_test {  // this file's own names, apart from its unity batch's

using namespace uikit;

namespace {

// The points a path passes through where it is not inside a curve: move and line targets, and
// the end of each curve (consecutive duplicates dropped).
std::vector<QPointF> corners(const QPainterPath& path) {
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const bool endsHere =
            e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement ||
            (e.type == QPainterPath::CurveToDataElement &&
             (i + 1 == path.elementCount() || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement));
        if (!endsHere) continue;
        const QPointF p(e.x, e.y);
        if (points.empty() || std::hypot(points.back().x() - p.x(), points.back().y() - p.y()) > 1e-6)
            points.push_back(p);
    }
    return points;
}

void expectPoints(const std::vector<QPointF>& actual, const std::vector<QPointF>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-6) << "point " << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-6) << "point " << i;
    }
}

// The expected points appear in this order among the path's points (an arc may add points of its
// own between them).
void expectSubsequence(const std::vector<QPointF>& actual, const std::vector<QPointF>& expected) {
    size_t next = 0;
    for (const QPointF& p : actual) {
        if (next < expected.size() && std::hypot(p.x() - expected[next].x(), p.y() - expected[next].y()) < 1e-6) ++next;
    }
    EXPECT_EQ(next, expected.size()) << "matched only " << next << " of the expected points in order";
}

}  // namespace

TEST(Arrows, StraightArrowRunsThroughItsThreePointsFromTheOrigin) {
    for (const QRectF rect : {QRectF(0, 0, 30, 14), QRectF(100, 50, 30, 14)}) {
        const QPainterPath path = ArrowShape{}.path(rect);
        expectPoints(corners(path), {{0, 14}, {15, 0}, {30, 14}});
        EXPECT_EQ(path.elementCount(), 3);  // open: no closing line
    }
}

TEST(Arrows, CurveInArrowUsesItsControlPoints) {
    for (const QRectF rect : {QRectF(0, 0, 30, 14), QRectF(100, 50, 30, 14)}) {
        const QPainterPath path = CurveInArrowShape{}.path(rect);
        // Qt stores a quadratic curve as the equivalent cubic: c1 = p0 + 2/3 (q - p0).
        ASSERT_EQ(path.elementCount(), 7);
        EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 14));
        EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(15, 0));
        EXPECT_EQ(QPointF(path.elementAt(6)), QPointF(30, 14));
        const QPointF control1 = QPointF(0, 14) + (QPointF(path.elementAt(1)) - QPointF(0, 14)) * 1.5;
        EXPECT_NEAR(control1.x(), 12, 1e-9);
        EXPECT_NEAR(control1.y(), 14, 1e-9);
        const QPointF control2 = QPointF(15, 0) + (QPointF(path.elementAt(4)) - QPointF(15, 0)) * 1.5;
        EXPECT_NEAR(control2.x(), 18, 1e-9);
        EXPECT_NEAR(control2.y(), 14, 1e-9);
    }
}

TEST(RoundedCorners, RoundsOnlyTheCornersItIsGiven) {
    struct Case {
        RectCorner corners;
        std::vector<QPointF> points;
    };
    const QRectF rect(0, 0, 200, 36);
    const std::vector<Case> cases = {
        {RectCorner(), {{0, 0}, {200, 0}, {200, 36}, {0, 36}}},
        {RectCorner{RectCorner::topLeft, RectCorner::topRight},
         {{0, 10}, {10, 0}, {190, 0}, {200, 10}, {200, 36}, {0, 36}}},
        {RectCorner(15), {{0, 10}, {10, 0}, {190, 0}, {200, 10}, {200, 26}, {190, 36}, {10, 36}, {0, 26}}},
        {RectCorner{RectCorner::topRight, RectCorner::bottomRight},
         {{0, 0}, {190, 0}, {200, 10}, {200, 26}, {190, 36}, {0, 36}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corners.rawValue());
        const QPainterPath path = RoundedCornersShape{10, c.corners}.path(rect);
        expectSubsequence(corners(path), c.points);
        // Nothing else: every point of the outline lies on the rectangle's edges or in a corner.
        EXPECT_TRUE(rect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(path.boundingRect()));
        // A corner that is not rounded is passed through exactly; a rounded one is cut.
        const std::vector<std::pair<RectCorner, QPointF>> cornerPoints = {{RectCorner::topLeft, {0, 0}},
                                                                          {RectCorner::topRight, {200, 0}},
                                                                          {RectCorner::bottomRight, {200, 36}},
                                                                          {RectCorner::bottomLeft, {0, 36}}};
        const std::vector<QPointF> points = corners(path);
        for (const auto& [corner, point] : cornerPoints) {
            const bool passes = std::any_of(points.begin(), points.end(), [&](QPointF p) { return p == point; });
            EXPECT_EQ(passes, !c.corners.contains(corner)) << "corner " << corner.rawValue();
        }
    }
}

TEST(RoundedCorners, ARoundedCornerIsACircularArc) {
    const QPainterPath path = RoundedCornersShape{10, RectCorner(15)}.path(QRectF(0, 0, 200, 36));
    // Points along the top-left corner lie 10 from its centre (10, 10).
    for (double t = 0.002; t < 0.02; t += 0.002) {
        const QPointF p = path.pointAtPercent(t);
        if (p.x() > 10 || p.y() > 10) continue;
        EXPECT_NEAR(std::hypot(p.x() - 10, p.y() - 10), 10, 0.05) << "at " << t;
    }
    // The rectangle's own origin is used.
    const QPainterPath moved = RoundedCornersShape{5, RectCorner::topLeft}.path(QRectF(100, 50, 20, 20));
    EXPECT_EQ(QPointF(moved.elementAt(0)), QPointF(100, 55));
}

TEST(RectCornerSet, BehavesAsAnOptionSet) {
    const RectCorner rightSide{RectCorner::topRight, RectCorner::bottomRight};
    EXPECT_EQ(rightSide.rawValue(), 6);
    EXPECT_TRUE(rightSide.contains(RectCorner::topRight));
    EXPECT_TRUE(rightSide.contains(RectCorner::bottomRight));
    EXPECT_FALSE(rightSide.contains(RectCorner::topLeft));
    EXPECT_FALSE(rightSide.contains(RectCorner(7)));  // every bit must be set
    EXPECT_TRUE(RectCorner{}.isEmpty());
    EXPECT_EQ(RectCorner({}).rawValue(), 0);
    EXPECT_EQ(rightSide.unite(RectCorner::topLeft).rawValue(), 7);
    EXPECT_EQ(rightSide.intersect(RectCorner(3)).rawValue(), 2);
    EXPECT_EQ(rightSide.symmetricDifference(RectCorner(3)).rawValue(), 5);
    EXPECT_EQ(rightSide.subtract(RectCorner::topRight).rawValue(), 4);
    EXPECT_TRUE(RectCorner::topRight.isSubset(rightSide));
    EXPECT_TRUE(rightSide.isSuperset(RectCorner::bottomRight));
    EXPECT_TRUE(rightSide.isDisjoint(RectCorner(9)));
    RectCorner set;
    set.insert(RectCorner::bottomLeft);
    set.insert(RectCorner::topLeft);
    set.remove(RectCorner::topLeft);
    EXPECT_EQ(set, RectCorner::bottomLeft);
}

TEST(ContinuousCorners, StayInsideTheRectangleAndBlendIntoTheEdges) {
    const QRectF rect(0, 0, 200, 60);
    const QPainterPath path = continuousRoundedRect(rect, 16);
    EXPECT_TRUE(rect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(path.boundingRect()));
    EXPECT_TRUE(path.contains(QPointF(100, 1)));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));  // the corner is cut away
    // Too large a radius is limited so the corners never overlap.
    const QPainterPath capsule = continuousRoundedRect(QRectF(0, 0, 100, 20), 500);
    EXPECT_TRUE(QRectF(0, 0, 100, 20).adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(capsule.boundingRect()));
}

}  // namespace shapes_test
