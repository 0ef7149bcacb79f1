// Animation curves as the views receive them.
#include <gtest/gtest.h>

#include "common/uikit/Animation.h"

namespace animation_test {  // this file's own names, apart from its unity batch's

using namespace uikit;

TEST(Animations, CurvesStartAtZeroAndEndAtOne) {
    for (const Animation& a : {Animation::linear(0.3), Animation::easeIn(0.3), Animation::easeOut(0.3),
                               Animation::easeInOut(0.3), Animation::interpolatingSpring(1, 300, 30)}) {
        SCOPED_TRACE(a.description().toStdString());
        EXPECT_NEAR(a.progress(0), 0, 1e-9);
        EXPECT_NEAR(a.progress(a.duration()), 1, 0.002);
        const QEasingCurve curve = a.easingCurve();
        EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
        // The QML curve follows the same path, from its very first evaluation (Qt's spline
        // evaluation goes wrong with too many segments).
        for (double x = 0.05; x < 1; x += 0.05)
            EXPECT_NEAR(curve.valueForProgress(x), a.progress(x * a.duration()), 0.02) << x;
        EXPECT_EQ(a.easingCurve().valueForProgress(0.3), curve.valueForProgress(0.3));
    }
}

TEST(Animations, ShapesOfTheCurves) {
    EXPECT_LT(Animation::easeIn(1).progress(0.5), 0.5);
    EXPECT_GT(Animation::easeOut(1).progress(0.5), 0.5);
    EXPECT_NEAR(Animation::easeInOut(1).progress(0.5), 0.5, 1e-6);
    EXPECT_NEAR(Animation::linear(2).progress(1), 0.5, 1e-9);
    EXPECT_EQ(Animation::defaultAnimation(), Animation::easeInOut(0.35));
    EXPECT_FALSE(Animation::none().animated());
    EXPECT_EQ(Animation::none().durationMs(), 0);
    EXPECT_EQ(Animation::easeInOut(0.3).durationMs(), 300);
}

TEST(Animations, TheAlertSpringSettlesQuicklyWithALittleOvershootAtMost) {
    const Animation spring = Animation::interpolatingSpring(1, 300, 30, 0);
    // Damping ratio 30 / (2 √300) ≈ 0.87: settles within a second, overshooting by < 1 %.
    EXPECT_GT(spring.duration(), 0.2);
    EXPECT_LT(spring.duration(), 1.0);
    double highest = 0;
    for (double t = 0; t < 1; t += 0.001) highest = std::max(highest, spring.progress(t));
    EXPECT_LT(highest, 1.01);
    EXPECT_NE(spring, Animation::interpolatingSpring(1, 300, 20, 0));
}

}  // namespace animation_test
