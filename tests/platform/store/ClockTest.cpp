// The clocks effects wait on: the test clock fires timers in time order only when advanced; the
// live clock wakes through the event loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/store/Clock.h"
#include "tests/support/TestSupport.h"

namespace clock_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;
using namespace std::chrono_literals;

namespace {

TEST(TestClock, FiresDueTimersInTimeOrderWithNowAtTheirDeadline) {
    TestClock clock;
    std::vector<std::string> fired;
    std::vector<std::unique_ptr<Clock::Timer>> timers;
    auto start = [&](Clock::Duration delay, std::string name) {
        timers.push_back(clock.startTimer(delay, [&, name] {
            fired.push_back(name + "@" + std::to_string(clock.now().count()));
            if (name == "b") {  // a timer started while firing fires in the same advance when due
                timers.push_back(
                    clock.startTimer(2ms, [&] { fired.push_back("b+2@" + std::to_string(clock.now().count())); }));
            }
        }));
    };
    start(30ms, "c");
    start(10ms, "b");
    start(10ms, "b2");
    start(5ms, "a");
    start(20ms, "stopped");
    timers.back().reset();

    clock.advance(12ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@5", "b@10", "b2@10", "b+2@12"}));
    EXPECT_EQ(clock.now(), 12ms);
    EXPECT_EQ(clock.pendingTimers(), 1u);

    clock.advance(100ms);
    EXPECT_EQ(fired.back(), "c@30");
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(clock.now(), 112ms);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(TestClock, SleepResumesOnlyWhenAdvancedFarEnough) {
    TestClock clock;
    bool woke = false;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await clock.sleep(10ms);
        woke = true;
    };
    auto task = sleeper();
    clock.advance(9ms);
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    EXPECT_TRUE(woke);
}

TEST(LiveClock, WakesThroughTheEventLoopAndStopsDestroyedTimers) {
    LiveClock clock;
    bool stoppedFired = false;
    bool fired = false;
    const auto start = clock.now();
    auto stopped = clock.startTimer(1ms, [&] { stoppedFired = true; });
    auto timer = clock.startTimer(20ms, [&] { fired = true; });
    stopped.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return fired; }));
    EXPECT_FALSE(stoppedFired);
    EXPECT_GE(clock.now() - start, 20ms);
}

}  // namespace

}  // namespace clock_test
