// Cindral's start-up: the order in which it makes its objects, the crash reporter's environment,
// what happens without a Secret Service, and the entry flow starting once the window is shown.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include "common/update/CheckForUpdatesView.h"
#include "main-app/localization/Localization.h"
#include "main-app/shell/AppEntryPointView.h"
#include "tests/main-app/shell/ShellTestSupport.h"
#include "tests/main-app/shell/StartUpTestSupport.h"
#include "tests/support/TestSupport.h"

namespace cindral_app_test {  // this file's own names, apart from its unity batch's

using namespace cindral;

namespace {

// The recording start-up appends each step it performs to calls, which the tests then read in
// order.
class CindralAppTest : public ::testing::Test {
protected:
    shelltest::ShellEnvironment env;
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
};

TEST_F(CindralAppTest, MakesItsObjectsInOrderThenStartsTheEntryFlowOnceShown) {
    CindralApp app(shelltest::recordingStartUp(calls));
    ASSERT_TRUE(app.start());
    // Shown at once, so the updater checks in the background.
    EXPECT_EQ(*calls, (QStringList{"secret service?", "interactor", "update driver", "updater started",
                                   "crash reporter: api.korvi.app", "housekeeping", "sweep", "entry flow",
                                   "background check"}));
    // waitUntil keeps the event loop running until the entry flow has chosen scan QR after the
    // first frame.
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.rootView()->screenName() == "ScanQRView"; }));
    EXPECT_EQ(calls->count("background check"), 1);
    EXPECT_EQ(app.rootView()->store().state().interactor, app.interactor()) << "the same interactor throughout";
    // The window opened on the progress view; the entry flow chose scan QR after its first frame.
    QStringList shown;
    // Only the root view's "Showing" log lines are kept, proving progress was shown first and scan
    // QR second, with nothing between.
    for (const QString& line : env.log.messages())
        if (line.startsWith("[AppEntryPointView] Showing ")) shown << line;
    EXPECT_EQ(shown, (QStringList{"[AppEntryPointView] Showing CindralProgressView.",
                                  "[AppEntryPointView] Showing ScanQRView."}));
}

// Hiding and showing the window counts as another appearance: a second background check, and the
// setup runs again (isInitializing set).
TEST_F(CindralAppTest, EveryAppearanceAsksForABackgroundCheckAndRestartsTheEntryFlow) {
    CindralApp app(shelltest::recordingStartUp(calls));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.rootView()->screenName() == "ScanQRView"; }));
    app.window()->hide();
    app.window()->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls->count("background check") == 2; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.rootView()->store().state().appSetup.isInitializing; }));
}

TEST_F(CindralAppTest, AnUpdaterThatCannotStartLeavesTheAppRunningWithTheCommandOff) {
    // false makes the updater fail to start; start still succeeds, the window exists and the
    // check-for-updates command is disabled.
    CindralApp app(shelltest::recordingStartUp(calls, false));
    ASSERT_TRUE(app.start());
    EXPECT_FALSE(calls->contains("updater started"));
    EXPECT_FALSE(app.checkForUpdates()->isEnabled());
    EXPECT_NE(app.window(), nullptr);
}

TEST_F(CindralAppTest, WithoutASecretServiceItSaysWhatIsMissingAndStoresNothing) {
    auto startUp = shelltest::recordingStartUp(calls);
    // Replacing the hook makes the Secret Service appear missing while still recording the check.
    startUp.secretServiceAvailable = [this] {
        *calls << "secret service?";
        return false;
    };
    CindralApp app(startUp);
    // start stops right after the check: the second and last call is the failure, the localized
    // title and message joined by " | ".
    EXPECT_FALSE(app.start());
    ASSERT_EQ(calls->size(), 2);
    EXPECT_EQ(calls->at(1), "start failure: " + localized("secretService.missing.title") + " | " +
                                localized("secretService.missing.message"));
    EXPECT_TRUE(calls->at(1).contains("org.freedesktop.secrets"));
    // Nothing else is created or written: no window, no updater, an empty keychain and suite, and
    // a fault-level log record last.
    EXPECT_EQ(app.window(), nullptr);
    EXPECT_EQ(app.updater(), nullptr);
    EXPECT_TRUE(env.keychain->items().empty());
    EXPECT_TRUE(env.suite->keys().isEmpty());
    const auto records = env.log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().level, platform::log::LogLevel::fault);
    EXPECT_TRUE(records.back().message.contains("No Secret Service")) << records.back().message.toStdString();
}

// The environment is the stored backend value only when it decodes to a bare host; nothing stored,
// "not json" or a URL with scheme and path all fall back to api.korvi.app.
TEST_F(CindralAppTest, TheCrashReportersEnvironmentIsTheStoredBackendHost) {
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        QString environment;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, "api.korvi.app"},
        {"a test backend", R"({"url":"127.0.0.1:8443"})", "127.0.0.1:8443"},
        {"the development host", R"({"url":"dev.api.korvi.app"})", "dev.api.korvi.app"},
        {"undecodable", "not json", "api.korvi.app"},
        {"not a host", R"({"url":"https://evil.example/x"})", "api.korvi.app"},
    };
    for (const Case& c : cases) {
        (void)env.keychain->removeAll(EnvironmentKeychain::service);
        if (c.stored) {
            ASSERT_TRUE(env.keychain->set(EnvironmentKeychain::service, "environment", *c.stored));
        }
        const auto options = CindralApp::crashReporterOptions();
        EXPECT_EQ(options.environment, c.environment) << c.name;
        // debug, sample rate and release stay the same for every stored value.
        EXPECT_FALSE(options.debug);
        EXPECT_EQ(options.tracesSampleRate, 1.0);
        EXPECT_EQ(options.release, "com.dravik.Cindral@1.4.2");
    }
}

TEST_F(CindralAppTest, TheShellsTextsAreInTheProgramsTable) {
    for (const char* key : {"app.menu.about", "app.about.title", "app.about.text", "secretService.missing.title",
                            "secretService.missing.message"})
        EXPECT_TRUE(localizationTable().find(key)) << key;
    EXPECT_TRUE(localizationTable().tables().contains("shell.json"));
}

TEST_F(CindralAppTest, TheProgramsTablesHoldEachKeyOnce) {
    // Read afresh, as the program reads them on its first lookup.
    const LocalizationTable table = LocalizationTable::load();
    EXPECT_GE(table.tables().size(), 4);
    EXPECT_TRUE(env.log.messages().filter("[Localization]").isEmpty())
        << env.log.messages().filter("[Localization]").join('\n').toStdString();
    EXPECT_TRUE(env.crashes.events().empty());
    for (const char* key : {"general.ok", "mainScreen.deleteAlert.button.title"}) EXPECT_TRUE(table.find(key)) << key;
}

// showAbout works without start; the call records the title, then name, version, build in
// parentheses and the tagline.
TEST_F(CindralAppTest, AboutShowsTheVersionAndBuild) {
    CindralApp app(shelltest::recordingStartUp(calls));
    app.showAbout();
    EXPECT_EQ(calls->last(), "about: About Cindral | Cindral 1.4.2 (87)\nYour files, locked with your phone.");
}

}  // namespace

}  // namespace cindral_app_test
