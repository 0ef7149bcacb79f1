#include <gtest/gtest.h>

#include <memory>

#include "common/phone/ReconnectPause.h"
#include "tests/support/TestSupport.h"

namespace reconnect_pause_test {  // this file's own names, apart from its unity batch's

using common::ReconnectPause;
using namespace std::chrono_literals;

TEST(ReconnectPause, GrowsWithEachFailureOfTheSameEndpointAndStartsOverOtherwise) {
    ReconnectPause pause;  // the programs' bounds: 1 s, doubling up to 30 s
    EXPECT_EQ(pause.currentPause(), 0ms);
    std::vector<std::chrono::milliseconds> pauses;
    for (int i = 0; i < 7; ++i) {
        pause.failed(QStringLiteral("phone 127.0.0.1:5000"));
        pauses.push_back(pause.currentPause());
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));

    pause.failed(QStringLiteral("phone 127.0.0.1:5001"));
    EXPECT_EQ(pause.currentPause(), 1s) << "another endpoint starts over";
    pause.failed(QStringLiteral("phone 127.0.0.1:5001"));
    pause.reset();
    EXPECT_EQ(pause.currentPause(), 0ms);
    pause.failed(QStringLiteral("phone 127.0.0.1:5001"));
    EXPECT_EQ(pause.currentPause(), 1s) << "a reset starts over";
}

// A ready link that ended: made (the phone answered on it, or it lasted), it starts the pause over;
// one that ended sooner without an answer counts as a failure and the pause grows.
TEST(ReconnectPause, AReadyLinkThatEndedIsMadeOnlyOnceAnsweredOnOrLasting) {
    const struct {
        const char* name;
        bool answered;
        std::chrono::milliseconds lasted;
        std::chrono::milliseconds pause;  // after two failures (1 s, 2 s) and this link
    } cases[] = {
        {"ended at once, unanswered", false, 0ms, 4s},
        {"ended just before it lasted, unanswered", false, 9999ms, 4s},
        {"lasted, unanswered", false, 10s, 0ms},
        {"ended at once, answered", true, 0ms, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectPause pause({1s, 30s, 10s});
        pause.failed(QStringLiteral("A"));
        pause.failed(QStringLiteral("A"));
        pause.ended(QStringLiteral("A"), c.answered, c.lasted);
        EXPECT_EQ(pause.currentPause(), c.pause);
    }
}

TEST(ReconnectPause, OnlyTheEndpointThatFailedWaitsAndAWaitEndsWithoutACallWhenDropped) {
    ReconnectPause pause({1h, 1h});
    int linked = 0;
    const auto link = [&] { ++linked; };

    pause.whenDue(QStringLiteral("A"), link);
    EXPECT_EQ(linked, 0) << "never from inside the caller";
    ASSERT_TRUE(testsupport::waitUntil([&] { return linked == 1; }));

    pause.failed(QStringLiteral("A"));
    pause.whenDue(QStringLiteral("A"), link);
    pause.whenDue(QStringLiteral("A"), link);  // replaces the call still waiting
    EXPECT_TRUE(pause.isWaiting());
    testsupport::spin(50ms);
    EXPECT_EQ(linked, 1);

    pause.whenDue(QStringLiteral("B"), link);  // another endpoint: at once, and the pause starts over
    ASSERT_TRUE(testsupport::waitUntil([&] { return linked == 2; }));
    EXPECT_EQ(pause.currentPause(), 0ms);
    testsupport::spin(20ms);
    EXPECT_EQ(linked, 2) << "the call that waited for A was replaced";

    pause.failed(QStringLiteral("B"));
    pause.whenDue(QStringLiteral("B"), link);
    pause.cancel();
    EXPECT_FALSE(pause.isWaiting());

    auto dropped = std::make_unique<ReconnectPause>(ReconnectPause::Bounds{20ms, 20ms});
    dropped->failed(QStringLiteral("C"));
    dropped->whenDue(QStringLiteral("C"), link);
    dropped.reset();
    testsupport::spin(60ms);
    EXPECT_EQ(linked, 2);
}

TEST(ReconnectPause, AFailedEndpointIsLinkedOnceItsPauseIsOver) {
    ReconnectPause pause({100ms, 1h});
    int linked = 0;
    pause.failed(QStringLiteral("A"));
    pause.whenDue(QStringLiteral("A"), [&] { ++linked; });
    EXPECT_TRUE(pause.isWaiting());
    ASSERT_TRUE(testsupport::waitUntil([&] { return linked == 1; }));
    // Listed again after the pause: no further wait.
    pause.whenDue(QStringLiteral("A"), [&] { ++linked; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return linked == 2; }));
}

}  // namespace reconnect_pause_test
