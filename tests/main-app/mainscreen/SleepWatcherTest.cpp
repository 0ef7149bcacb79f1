// The sleep watch over a message bus of the test's own with a fake logind: the delay inhibitor is
// held while the watcher lives, the handlers of aboutToSleep run before it is released, a new one
// is taken after the wake-up, and nothing is left behind when the watcher goes.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "main-app/mainscreen/SleepWatcher.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/SystemLog.h"
#include "tests/main-app/mainscreen/FakeLogind.h"
#include "tests/support/TestSupport.h"

namespace sleep_watcher_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using mainscreentest::FakeLogind;
using mainscreentest::PrivateBus;

namespace {

// The watcher logs, and the log needs the program's identifier.
class BundleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("/x"), {{QStringLiteral("CFBundleIdentifier"),
                                                                           QStringLiteral("test.mainscreen")}}));
    }
};
const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new BundleEnvironment);

class SleepWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        logind = std::make_unique<FakeLogind>(bus.connect(QStringLiteral("logind")));
        ASSERT_TRUE(logind->isRegistered());
    }

    PrivateBus bus;
    std::unique_ptr<FakeLogind> logind;
};

TEST_F(SleepWatcherTest, HoldsADelayInhibitorAndReleasesItOnlyAfterTheHandlersRan) {
    SleepWatcher watcher(bus.connect(QStringLiteral("app")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.holdsInhibitor(); }));
    ASSERT_EQ(logind->inhibitors().size(), 1u);
    const auto& taken = logind->inhibitors().front();
    EXPECT_EQ(taken.what, "sleep");
    EXPECT_EQ(taken.mode, "delay");
    EXPECT_EQ(taken.who, "Cindral");

    // What the handlers did is what logind sees as done when the inhibitor goes.
    bool locked = false;
    bool lockedAtRelease = false;
    QObject::connect(&watcher, &SleepWatcher::aboutToSleep, [&] { locked = true; });
    logind->onRelease = [&](const FakeLogind::Inhibitor&) { lockedAtRelease = locked; };
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return logind->heldInhibitors() == 0; }));
    EXPECT_TRUE(locked);
    EXPECT_TRUE(lockedAtRelease);
    EXPECT_FALSE(watcher.holdsInhibitor());

    // Awake again: a new inhibitor for the next sleep.
    logind->emitPrepareForSleep(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return logind->heldInhibitors() == 1; }));
    EXPECT_EQ(logind->inhibitors().size(), 2u);
}

TEST_F(SleepWatcherTest, GoingAwayReleasesTheInhibitorAndStopsListening) {
    int sleeps = 0;
    {
        SleepWatcher watcher(bus.connect(QStringLiteral("app")));
        QObject::connect(&watcher, &SleepWatcher::aboutToSleep, [&] { ++sleeps; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.holdsInhibitor(); }));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return logind->heldInhibitors() == 0; }));
    // A watcher that still listens hears the signal; by then the old one would have too.
    SleepWatcher probe(bus.connect(QStringLiteral("probe")));
    bool probeHeard = false;
    QObject::connect(&probe, &SleepWatcher::aboutToSleep, [&] { probeHeard = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return probe.holdsInhibitor(); }));
    logind->emitPrepareForSleep(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return probeHeard; }));
    EXPECT_EQ(sleeps, 0);
}

TEST(SleepWatcherWithoutLogindTest, ListensWithoutAnInhibitorWhenNoLogindAnswers) {
    platform::log::ScopedLogCapture logs;
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    SleepWatcher watcher(bus.connect(QStringLiteral("app")));
    QSignalSpy taken(&watcher, &SleepWatcher::inhibitorTaken);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return logs.messages().join('\n').contains(QStringLiteral("[SleepWatcher] No sleep inhibitor"));
    }));
    EXPECT_EQ(taken.count(), 0);
    EXPECT_FALSE(watcher.holdsInhibitor());
}

}  // namespace

}  // namespace sleep_watcher_test
