// The extension step's view model over a fake machine: one detection at once, then a timer that
// repeats it; stopping keeps the last statuses.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "installer/browsers/BrowserExtensionInstallerViewModel.h"
#include "installer/core/Console.h"
#include "platform/deps/Dependencies.h"
#include "tests/installer/browsers/FakeTree.h"
#include "tests/support/TestSupport.h"

namespace extension_step_view_model_test {  // this file's own names, apart from its unity batch's

using namespace installer;
using namespace std::chrono_literals;
using browserstest::FakeTree;
using VM = BrowserExtensionInstallerViewModel;

namespace {

// Every test starts from a fake machine where only Chrome is installed, with a readable Default
// profile and no extension, so Chrome reads notInstalled.
class ExtensionStepViewModel : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file(tree.system(QStringLiteral("opt/google/chrome/chrome")));
        tree.folder(tree.home(QStringLiteral(".config/google-chrome/Default")));
        // The view model is built inside each test, after SetUp, so it finds this checker in the
        // dependency scope.
        scope.set<ExtensionCheckerKey>(std::make_shared<const BrowserExtensionChecker>(tree.paths()));
    }
    // Makes the extension appear between detections, to see whether the next tick picks it up.
    void addChromeExtension() {
        tree.folder(
            tree.home(QStringLiteral(".config/google-chrome/Default/Extensions/") + QLatin1String(chromeExtensionId)));
    }

    FakeTree tree;
    ScopedConsoleCapture console;
    platform::DependencyScope scope;
};

TEST_F(ExtensionStepViewModel, EmptyUntilTheFirstDetectionThenFourStatuses) {
    // An hour-long interval keeps later ticks out of this test.
    VM model(1h);
    EXPECT_TRUE(model.state().browserStatuses.empty());
    // Before any detection, an unknown status reads as an empty string.
    EXPECT_EQ(model.statusOf(QStringLiteral("chrome")), QString());
    EXPECT_FALSE(model.isPolling());

    model.send(VM::DetectBrowsers{});
    const std::map<Browser, ExtensionStatus> expected = {{Browser::safari, ExtensionStatus::browserNotInstalled},
                                                         {Browser::chrome, ExtensionStatus::notInstalled},
                                                         {Browser::firefox, ExtensionStatus::browserNotInstalled},
                                                         {Browser::edge, ExtensionStatus::browserNotInstalled}};
    EXPECT_EQ(model.state().browserStatuses, expected);
    EXPECT_TRUE(model.isPolling());
    // The property exposes the statuses as a map from raw browser value to status name.
    EXPECT_EQ(model.property("browserStatuses").toMap().value(QStringLiteral("chrome")).toString(),
              QStringLiteral("notInstalled"));
}

TEST_F(ExtensionStepViewModel, TheTimersFirstTickComesAtOnceAndEveryDetectionIsPublished) {
    VM model(1h);
    QSignalSpy published(&model, &VM::stateChanged);
    model.send(VM::DetectBrowsers{});
    // The detection from send is published synchronously, before the event loop runs.
    EXPECT_EQ(published.count(), 1);
    // The tick that comes at once publishes again, though nothing changed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return published.count() == 2; }));

    // A second detectBrowsers keeps the running timer and only adds one detection.
    model.send(VM::DetectBrowsers{});
    // Only the extra detection is published. The 50 ms spin shows no new immediate tick, so the
    // running timer was kept rather than restarted.
    EXPECT_EQ(published.count(), 3);
    testsupport::spin(50ms);
    EXPECT_EQ(published.count(), 3);
}

TEST_F(ExtensionStepViewModel, AnExtensionAddedWhileTheStepIsShownTurnsUpOnTheNextTick) {
    // A 20 ms interval lets the next tick come within waitUntil's time.
    VM model(20ms);
    model.send(VM::DetectBrowsers{});
    EXPECT_EQ(model.statusOf(QStringLiteral("chrome")), QStringLiteral("notInstalled"));
    addChromeExtension();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return model.statusOf(QStringLiteral("chrome")) == QStringLiteral("installed"); }));
}

TEST_F(ExtensionStepViewModel, StoppingEndsTheTimerAndKeepsTheLastStatuses) {
    VM model(20ms);
    QSignalSpy published(&model, &VM::stateChanged);
    model.send(VM::StopBrowsersDetection{});  // without a timer: nothing happens
    EXPECT_EQ(published.count(), 0);

    model.send(VM::DetectBrowsers{});
    ASSERT_TRUE(testsupport::waitUntil([&] { return published.count() >= 2; }));
    model.send(VM::StopBrowsersDetection{});
    EXPECT_FALSE(model.isPolling());
    // The count is frozen here; the new extension and the 100 ms spin must not add to it once
    // polling has stopped.
    const int seen = int(published.count());
    addChromeExtension();
    testsupport::spin(100ms);
    EXPECT_EQ(published.count(), seen);
    EXPECT_EQ(model.statusOf(QStringLiteral("chrome")), QStringLiteral("notInstalled"));

    // Detecting again starts a new timer whose first tick comes at once.
    model.send(VM::DetectBrowsers{});
    // The new detection runs synchronously, so it already sees the extension added while stopped.
    // The immediate tick of the new timer brings the count to seen + 2.
    EXPECT_EQ(model.statusOf(QStringLiteral("chrome")), QStringLiteral("installed"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return published.count() >= seen + 2; }));
}

}  // namespace

}  // namespace extension_step_view_model_test
