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

// A ready link that ended: made (the phone answered a request on it, or it lasted), it starts the
// pause over; one the phone ended sooner without an answer counts as a failure and the pause grows;
// one the system ended sooner is nobody's failure: the next link goes ahead at once, and a failure
// after it grows the pause from where it was.
TEST(ReconnectPause, AReadyLinkThatEndedIsMadeOnlyOnceAnsweredOnOrLasting) {
    using common::LinkEndedBy;
    const struct {
        const char* name;
        bool answered;
        std::chrono::milliseconds lasted;
        LinkEndedBy endedBy;
        std::chrono::milliseconds pause;  // after two failures (1 h, 2 h) and this link
        bool nextAtOnce;
        std::chrono::milliseconds pauseAfterAFailure;  // when the next link fails too
    } cases[] = {
        {"ended at once by the phone, unanswered", false, 0ms, LinkEndedBy::peer, 4h, false, 8h},
        {"ended by the phone just before it lasted, unanswered", false, 9999ms, LinkEndedBy::peer, 4h, false, 8h},
        {"lasted, unanswered", false, 10s, LinkEndedBy::peer, 0ms, true, 1h},
        {"ended at once by the phone, answered", true, 0ms, LinkEndedBy::peer, 0ms, true, 1h},
        {"ended at once by the system, unanswered", false, 0ms, LinkEndedBy::system, 2h, true, 4h},
        {"ended by the system after it lasted", false, 10s, LinkEndedBy::system, 0ms, true, 1h},
        {"ended at once by the system, answered", true, 0ms, LinkEndedBy::system, 0ms, true, 1h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectPause pause({1h, 30h, 10s});
        pause.failed(QStringLiteral("A"));
        pause.failed(QStringLiteral("A"));
        pause.ended(QStringLiteral("A"), c.answered, c.lasted, c.endedBy);
        EXPECT_EQ(pause.currentPause(), c.pause);

        int linked = 0;
        pause.whenDue(QStringLiteral("A"), [&] { ++linked; });
        if (c.nextAtOnce) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return linked == 1; })) << "the next link waits";
        } else {
            testsupport::spin(20ms);
            EXPECT_EQ(linked, 0) << "the next link goes ahead at once";
        }
        pause.failed(QStringLiteral("A"));
        EXPECT_EQ(pause.currentPause(), c.pauseAfterAFailure);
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
