// The inactivity countdown, driven tick by tick.

#include <gtest/gtest.h>

#include <QVariant>

#include "main-app/safe/controller/TimeManager.h"

namespace time_manager_test {  // this file's own names, apart from its unity batch's

namespace {

using cindral::TimeManager;

void ticks(TimeManager& manager, int count) {
    for (int i = 0; i < count; ++i) manager.tick();
}

TEST(TimeManagerTest, WarnsAt300AndExpiresAt600) {
    TimeManager manager;
    int expired = 0;
    manager.setTimeIsOverCallback([&] { ++expired; });
    manager.reset();
    EXPECT_TRUE(manager.isRunning());

    struct Step {
        int at;  // seconds since reset
        bool warning;
        int remaining;
        int expired;
    };
    int now = 0;
    for (const Step& s : {Step{299, false, 600, 0}, Step{300, true, 300, 0}, Step{301, true, 299, 0},
                          Step{599, true, 1, 0}, Step{600, false, 1, 1}}) {
        ticks(manager, s.at - now);
        now = s.at;
        SCOPED_TRACE(now);
        EXPECT_EQ(manager.isInactiveState(), s.warning);
        EXPECT_EQ(manager.timeRemaining(), s.remaining);
        EXPECT_EQ(expired, s.expired);
    }
    // A callback that does not stop the timer runs once more at the next tick, which stops it.
    manager.tick();
    EXPECT_EQ(expired, 2);
    EXPECT_FALSE(manager.isRunning());
}

TEST(TimeManagerTest, ALockThatStopsTheTimerExpiresOnce) {
    TimeManager manager;
    int expired = 0;
    manager.setTimeIsOverCallback([&] {
        ++expired;
        manager.stop();
    });
    manager.reset();
    ticks(manager, 600);
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(manager.isRunning());
}

TEST(TimeManagerTest, ResetRestartsTheCountButLeavesTheWarningToTheView) {
    TimeManager manager;
    manager.reset();
    ticks(manager, 310);
    ASSERT_TRUE(manager.isInactiveState());
    manager.reset();
    manager.reset();
    EXPECT_EQ(manager.timeRemaining(), 600);
    EXPECT_TRUE(manager.isInactiveState());
    int running = 0;
    for (QTimer* timer : manager.findChildren<QTimer*>()) running += timer->isActive();
    EXPECT_EQ(running, 1);  // one timer, however often reset
    manager.tick();
    EXPECT_EQ(manager.timeRemaining(), 599);
    EXPECT_EQ(manager.countDown(), 599);
}

// What views rely on to report an action through the meta-object (the kit's reportActivity):
// the warning flag is a writable property and reset() can be invoked by name.
TEST(TimeManagerTest, ViewsReachItByName) {
    TimeManager manager;
    ticks(manager, 300);
    ASSERT_TRUE(manager.isInactiveState());
    EXPECT_TRUE(manager.setProperty("isInactiveState", QVariant(false)));
    EXPECT_TRUE(QMetaObject::invokeMethod(&manager, "reset"));
    EXPECT_FALSE(manager.isInactiveState());
    EXPECT_EQ(manager.countDown(), TimeManager::fullPeriod);
    EXPECT_TRUE(manager.isRunning());
}

}  // namespace

}  // namespace time_manager_test
