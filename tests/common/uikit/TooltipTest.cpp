// Tooltip sides, placement and arrow tables, and the bounce cycle on a test clock.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <cmath>

#include "common/uikit/TooltipController.h"
#include "common/uikit/TooltipGeometry.h"
#include "platform/store/Clock.h"

namespace tooltip_test {  // this file's own names, apart from its unity batch's

using namespace uikit;
using namespace std::chrono_literals;

namespace {

// Fixed tooltip settings for the tests. With the arrow shown, the gap between anchor and bubble is
// margin + arrow height = 10 + 14 = 24.
TooltipConfig config(TooltipSide side) {
    TooltipConfig c;
    c.side = side;
    c.margin = 10;
    c.arrowWidth = 30;
    c.arrowHeight = 14;
    c.showArrow = true;
    c.borderRadius = 16;
    c.borderWidth = 5;
    return c;
}

// Shared by the placement tables and the controller fixture.
const QSizeF anchor(100, 40);
const QSizeF content(200, 60);

}  // namespace

// Raw values run from Bottom = 0 around the anchor in steps of 45 degrees: raw 3 (TopLeft) gives
// 135 degrees. Center is -1 and has no arrow rotation.
TEST(TooltipSides, RawValuesAndRotations) {
    struct Case {
        TooltipSide side;
        int raw;
        double degrees;  // -1: no arrow
    };
    const Case cases[] = {
        {TooltipSide::Center, -1, -1},   {TooltipSide::Left, 2, 90},       {TooltipSide::Right, 6, 270},
        {TooltipSide::Top, 4, 180},      {TooltipSide::Bottom, 0, 0},      {TooltipSide::TopLeft, 3, 135},
        {TooltipSide::TopRight, 5, 225}, {TooltipSide::BottomLeft, 1, 45}, {TooltipSide::BottomRight, 7, 315},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.side), c.raw);
        EXPECT_EQ(tooltipSideFromRawValue(c.raw), c.side);
        const auto rotation = arrowRotation(c.side);
        if (c.degrees < 0) {
            EXPECT_FALSE(rotation.has_value());
        } else {
            ASSERT_TRUE(rotation.has_value());
            EXPECT_NEAR(*rotation * 180 / M_PI, c.degrees, 1e-9);
        }
    }
    // Values outside -1…7 map to no side.
    EXPECT_FALSE(tooltipSideFromRawValue(8).has_value());
    EXPECT_FALSE(tooltipSideFromRawValue(-2).has_value());
}

// Origins are relative to the anchor's top-left. On a centred axis: x = (100 - 200) / 2 = -50, y =
// (40 - 60) / 2 = -10. Left: x = -(200 + 24) = -224. Right: 100 + 24 = 124. Top: y = -(60 + 24) =
// -84. Bottom: 40 + 24 = 64.
TEST(TooltipPlacement, BubbleOriginForEverySide) {
    // Anchor 100 × 40, content 200 × 60, margin 10, arrow height 14 shown: the gap is 24.
    struct Case {
        TooltipSide side;
        QPointF origin;
    };
    const Case cases[] = {
        {TooltipSide::Center, {-50, -10}},     {TooltipSide::Left, {-224, -10}},
        {TooltipSide::Right, {124, -10}},      {TooltipSide::Top, {-50, -84}},
        {TooltipSide::Bottom, {-50, 64}},      {TooltipSide::TopLeft, {-224, -84}},
        {TooltipSide::TopRight, {124, -84}},   {TooltipSide::BottomLeft, {-224, 64}},
        {TooltipSide::BottomRight, {124, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.side));
        EXPECT_EQ(tooltipBubbleOrigin(config(c.side), anchor, content, 0), c.origin);
    }
}

TEST(TooltipPlacement, ArrowSpaceOffsetsAndBounce) {
    TooltipConfig bottom = config(TooltipSide::Bottom);
    // Without arrow space the gap is just the margin: 40 + 10 = 50.
    bottom.showArrow = false;  // the gap shrinks by the arrow's height, the arrow is still drawn
    EXPECT_EQ(tooltipBubbleOrigin(bottom, anchor, content, 0), QPointF(-50, 50));
    EXPECT_TRUE(layoutTooltip(bottom, anchor, content, 0).hasArrow);

    // Content offsets apply on the centred axis and on the right-hand and lower sides only.
    TooltipConfig left = config(TooltipSide::Left);
    left.contentOffsetX = 40;
    left.contentOffsetY = 5;
    // On the left side, x stays -224 despite contentOffsetX = 40, while y moves from -10 to -5.
    EXPECT_EQ(tooltipBubbleOrigin(left, anchor, content, 0), QPointF(-224, -5));
    TooltipConfig right = config(TooltipSide::Right);
    right.contentOffsetX = 40;
    // On the right side, 124 + 40 = 164.
    EXPECT_EQ(tooltipBubbleOrigin(right, anchor, content, 0), QPointF(164, -10));
    TooltipConfig top = config(TooltipSide::Top);
    top.contentOffsetY = 40;
    top.contentOffsetX = 3;
    // On the top side, the centred x takes the offset (-50 + 3 = -47), while y ignores
    // contentOffsetY and stays -84.
    EXPECT_EQ(tooltipBubbleOrigin(top, anchor, content, 0), QPointF(-47, -84));

    // The bounce always moves the bubble away from the anchor.
    EXPECT_EQ(tooltipBubbleOrigin(config(TooltipSide::Bottom), anchor, content, 10), QPointF(-50, 74));
    // TopLeft moves away on both axes: (-224 - 10, -84 - 10).
    EXPECT_EQ(tooltipBubbleOrigin(config(TooltipSide::TopLeft), anchor, content, 10), QPointF(-234, -94));

    // Center has no arrow and no arrow space.
    const TooltipGeometry center = layoutTooltip(config(TooltipSide::Center), anchor, content, 0);
    EXPECT_FALSE(center.hasArrow);
    EXPECT_EQ(arrowSpace(config(TooltipSide::Center)), 0);
}

// With arrowOffsetX 7 and arrowOffsetY 3, the straight sides keep one configured offset (y = 3 on
// Left/Right, x = 7 on Top/Bottom). Diagonal sides have half-pixel cut offsets, and arrowOffset
// truncates them toward zero: 96.5 to 96, -26.5 to -26.
TEST(TooltipArrow, OffsetsForEverySide) {
    struct Case {
        TooltipSide side;
        QPointF exact;
        QPointF truncated;
    };
    const Case cases[] = {
        {TooltipSide::Left, {107, 3}, {107, 3}},
        {TooltipSide::Right, {-107, 3}, {-107, 3}},
        {TooltipSide::Top, {7, 37}, {7, 37}},
        {TooltipSide::Bottom, {7, -37}, {7, -37}},
        {TooltipSide::TopLeft, {96.5, 26.5}, {96, 26}},
        {TooltipSide::TopRight, {-96.5, 26.5}, {-96, 26}},
        {TooltipSide::BottomLeft, {96.5, -26.5}, {96, -26}},
        {TooltipSide::BottomRight, {-96.5, -26.5}, {-96, -26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.side));
        TooltipConfig cfg = config(c.side);
        cfg.arrowOffsetX = 7;
        cfg.arrowOffsetY = 3;
        const TooltipGeometry g = layoutTooltip(cfg, anchor, content, 0);
        ASSERT_TRUE(g.hasArrow);
        EXPECT_EQ(g.cutOffset, c.exact);
        EXPECT_EQ(g.arrowOffset, c.truncated);
        // The arrow, cut and mask sizes are the same for every side.
        EXPECT_EQ(g.arrowSize, QSizeF(30, 14));
        EXPECT_EQ(g.cutSize, QSizeF(30, 19));
        EXPECT_EQ(g.maskSize, QSizeF(210, 70));
    }
    // The top-left example: rotation 135 degrees.
    EXPECT_NEAR(layoutTooltip(config(TooltipSide::TopLeft), anchor, content, 0).rotation * 180 / M_PI, 135, 1e-9);
    // A non-finite offset draws no arrow rather than placing it nowhere.
    TooltipConfig broken = config(TooltipSide::Left);
    // A NaN on either axis disables the arrow.
    broken.arrowOffsetY = std::nan("");
    EXPECT_FALSE(layoutTooltip(broken, anchor, content, 0).hasArrow);
}

// The clock is injected before anything is scheduled. A bounce every animationTime = 1 (1000 ms on
// the test clock) moves the bottom bubble 10 away.
class TooltipControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<platform::store::TestClock>();
        controller.setClock(clock);
        TooltipConfig cfg = config(TooltipSide::Bottom);
        cfg.enableAnimation = true;
        cfg.animationTime = 1;
        cfg.animationOffset = 10;
        cfg.animation = Animation::easeIn();
        controller.setConfig(cfg);
        controller.setAnchorSize(anchor);
    }
    std::shared_ptr<platform::store::TestClock> clock;
    TooltipController controller;
};

TEST_F(TooltipControllerTest, MeasuresOncePerAppearanceAndKeepsConfiguredSizes) {
    // Before any measurement the content size is 10 × 10.
    EXPECT_EQ(controller.contentSize(), QSizeF(10, 10));
    controller.appeared();
    controller.measured(200, 60);
    controller.measured(300, 90);  // later growth is not measured again
    EXPECT_EQ(controller.contentSize(), QSizeF(200, 60));
    EXPECT_EQ(controller.bubbleOrigin(), QPointF(-50, 64));
    // Only the first measurement after appeared() counts. Disappearing and appearing again allows
    // a new one.
    controller.disappeared();
    controller.appeared();
    controller.measured(300, 90);
    EXPECT_EQ(controller.contentSize(), QSizeF(300, 90));

    TooltipConfig fixed = controller.config();
    fixed.width = 150;
    controller.setConfig(fixed);
    controller.disappeared();
    controller.appeared();
    controller.measured(240, 44);
    // A configured width replaces the measured width, while the measured height 44 still applies.
    EXPECT_EQ(controller.contentSize(), QSizeF(150, 44));
}

// setConfig keeps the current side rather than taking the config's side. setSide writes its side
// into the config.
TEST_F(TooltipControllerTest, TheSideOverridesTheConfiguredOne) {
    TooltipConfig cfg = controller.config();
    cfg.side = TooltipSide::Top;
    controller.setConfig(cfg);
    EXPECT_EQ(controller.side(), TooltipSide::Bottom);
    controller.setSide(TooltipSide::Left);
    EXPECT_EQ(controller.config().side, TooltipSide::Left);
}

// Starting at appeared(), the offset becomes 10 after 1000 ms and drops back to 0 100 ms later.
// The next rise comes at 2100 ms, so the cycle is 1.1 × animationTime.
TEST_F(TooltipControllerTest, BouncesEveryElevenTenthsOfTheAnimationTime) {
    controller.appeared();
    controller.measured(200, 60);
    EXPECT_EQ(controller.bounceOffset(), 0);
    EXPECT_FALSE(controller.bounceAnimation().animated());
    clock->advance(999ms);
    EXPECT_EQ(controller.bounceOffset(), 0);
    clock->advance(1ms);
    EXPECT_EQ(controller.bounceOffset(), 10);
    EXPECT_EQ(controller.bounceAnimation(), Animation::easeIn());
    EXPECT_EQ(controller.bubbleOrigin(), QPointF(-50, 74));
    clock->advance(100ms);
    EXPECT_EQ(controller.bounceOffset(), 0);
    clock->advance(1000ms);
    EXPECT_EQ(controller.bounceOffset(), 10);
    clock->advance(100ms);
    EXPECT_EQ(controller.bounceOffset(), 0);
}

TEST_F(TooltipControllerTest, TheBounceStopsWhenTheTooltipGoesAway) {
    controller.appeared();
    clock->advance(1000ms);
    EXPECT_EQ(controller.bounceOffset(), 10);
    // Disappearing zeroes the offset at once and cancels the pending timer, so later clock
    // advances change nothing.
    controller.disappeared();
    EXPECT_EQ(controller.bounceOffset(), 0);
    EXPECT_FALSE(controller.isBouncing());
    EXPECT_EQ(clock->pendingTimers(), 0u);
    clock->advance(5000ms);
    EXPECT_EQ(controller.bounceOffset(), 0);
    // A later appearance starts a cycle of its own.
    controller.appeared();
    clock->advance(1000ms);
    EXPECT_EQ(controller.bounceOffset(), 10);
}

// Destroying the controller cancels its pending timer on the shared clock.
TEST(TooltipControllerLifetime, NoTimerOutlivesTheController) {
    auto clock = std::make_shared<platform::store::TestClock>();
    {
        TooltipController controller;
        controller.setClock(clock);
        TooltipConfig cfg;
        cfg.enableAnimation = true;
        cfg.animationTime = 1;
        cfg.animationOffset = 10;
        controller.setConfig(cfg);
        controller.appeared();
        EXPECT_EQ(clock->pendingTimers(), 1u);
    }
    EXPECT_EQ(clock->pendingTimers(), 0u);
    clock->advance(10s);  // nothing fires into a destroyed controller
}

// animationTime and animationOffset are left at their defaults here, and only an animation-enabled
// config schedules a bounce timer.
TEST(TooltipControllerLifetime, WithoutAnimationNothingIsScheduled) {
    auto clock = std::make_shared<platform::store::TestClock>();
    TooltipController controller;
    controller.setClock(clock);
    controller.appeared();
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

}  // namespace tooltip_test
