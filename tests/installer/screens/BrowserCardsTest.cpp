// What the extension step and the final screen show and open per browser: which browsers get a
// card and in which order, the status button's label and common width, the pages each card opens
// and in which browser program, and launching Cindral from the install root.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QThread>
#include <QTimer>
#include <future>
#include <mutex>

#include "installer/screens/BrowserCatalog.h"
#include "installer/screens/ExternalActions.h"
#include "tests/installer/browsers/FakeTree.h"
#include "tests/installer/pairing/InstallerTestSupport.h"
#include "tests/support/TestSupport.h"

namespace browser_cards_test {  // this file's own names, apart from its unity batch's

using installer::Browser;
using installer::BrowserStatuses;
using installer::ExtensionStatus;

namespace {

// Short names for the four statuses, used by the tables below. `open` is a status of its own, and
// the first test shows it counting as not installed.
constexpr auto installed = ExtensionStatus::installed;
constexpr auto notInstalled = ExtensionStatus::notInstalled;
constexpr auto absent = ExtensionStatus::browserNotInstalled;
constexpr auto open = ExtensionStatus::open;

// Cards keep the order Chrome, Safari, Firefox, Edge whatever order the statuses are listed in.
// Browsers reported browserNotInstalled get no card; with no statuses yet, all four show.
TEST(BrowserCards, ChoosesTheBrowsersInCardOrder) {
    struct Case {
        const char* name;
        BrowserStatuses statuses;
        std::vector<Browser> visible;
        std::vector<Browser> withExtension;
    };
    // In the "open counts as not installed" row, Firefox keeps its card but is left out of the
    // browsers with the extension.
    const Case cases[] = {
        {"no detection yet", {}, {Browser::chrome, Browser::safari, Browser::firefox, Browser::edge}, {}},
        {"Safari and Chrome only",
         {{Browser::safari, notInstalled},
          {Browser::chrome, installed},
          {Browser::firefox, absent},
          {Browser::edge, absent}},
         {Browser::chrome, Browser::safari},
         {Browser::chrome}},
        {"no browser",
         {{Browser::safari, absent}, {Browser::chrome, absent}, {Browser::firefox, absent}, {Browser::edge, absent}},
         {},
         {}},
        {"open counts as not installed",
         {{Browser::edge, installed},
          {Browser::firefox, open},
          {Browser::chrome, installed},
          {Browser::safari, absent}},
         {Browser::chrome, Browser::firefox, Browser::edge},
         {Browser::chrome, Browser::edge}},
    };
    // `anyExtensionInstalled` must agree with `installedBrowsers` being non-empty in every row.
    for (const Case& c : cases) {
        EXPECT_EQ(installer::visibleBrowsers(c.statuses), c.visible) << c.name;
        EXPECT_EQ(installer::installedBrowsers(c.statuses), c.withExtension) << c.name;
        EXPECT_EQ(installer::anyExtensionInstalled(c.statuses), !c.withExtension.empty()) << c.name;
    }
}

TEST(BrowserCards, LabelsAndTitles) {
    EXPECT_EQ(installer::statusLabel(Browser::chrome, installed), QStringLiteral("Installed"));
    EXPECT_EQ(installer::statusLabel(Browser::firefox, notInstalled), QStringLiteral("Add to Firefox"));
    EXPECT_EQ(installer::statusLabel(Browser::edge, open), QStringLiteral("Open"));
    // An absent browser has no label at all: the empty string, not a placeholder.
    EXPECT_EQ(installer::statusLabel(Browser::safari, absent), QString());
    EXPECT_EQ(installer::cardTitle(Browser::chrome), QStringLiteral("Korvi Chrome extension"));
    EXPECT_EQ(installer::shortTitle(Browser::edge), QStringLiteral("Korvi Edge"));
    EXPECT_EQ(installer::logoAsset(Browser::chrome), QStringLiteral("googleChrome"));
    EXPECT_EQ(installer::logoAsset(Browser::safari), QStringLiteral("safari"));
    // The QML face reads raw values and ignores what it does not know.
    EXPECT_EQ(installer::Browsers::installedBrowsers({{QStringLiteral("edge"), QStringLiteral("installed")},
                                                      {QStringLiteral("Chrome"), QStringLiteral("installed")},
                                                      {QStringLiteral("firefox"), QStringLiteral("yes")}}),
              QStringList{QStringLiteral("edge")});
}

TEST(BrowserCards, StatusButtonsShareTheWidestLabelPlus124) {
    QFont font;
    // The same font goes to `maxButtonWidth` and to the metrics below, so both sides measure with
    // one set of glyph widths.
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    // With no labels, from no statuses or only absent browsers whose labels are empty, the width
    // is just the 124 margin.
    EXPECT_EQ(installer::maxButtonWidth({}, font), 124);
    EXPECT_EQ(installer::maxButtonWidth({{Browser::chrome, absent}, {Browser::edge, absent}}, font), 124);
    const BrowserStatuses statuses = {{Browser::chrome, installed},
                                      {Browser::firefox, notInstalled},
                                      {Browser::edge, absent},
                                      {Browser::safari, absent}};
    // Chrome's "Installed" and Firefox's "Add to Firefox" are the only labels, so the width is the
    // wider of the two advances plus 124.
    EXPECT_DOUBLE_EQ(installer::maxButtonWidth(statuses, font),
                     std::max(metrics.horizontalAdvance(QStringLiteral("Installed")),
                              metrics.horizontalAdvance(QStringLiteral("Add to Firefox"))) +
                         124);
}

// One program start as the launcher received it.
struct Started {
    QString program;
    QStringList arguments;
};

// What the launcher is asked, noted on the thread that makes the starts. Held, each start waits
// until the test lets go (half a minute at most).
struct Launches {
    // Guards every field below, because starts run off the test thread while the test reads and
    // changes these fields.
    mutable std::mutex mutex;
    std::vector<Started> started;
    std::vector<QUrl> opened;
    bool startSucceeds = true;
    // A promise gives its future only once, so `hold` can be called at most once per fixture.
    std::promise<void> release;
    std::shared_future<void> released;  // set while held
    bool startEnded = false;            // a start has returned

    bool start(const QString& program, const QStringList& arguments) {
        // `released` is copied under the lock and waited on outside it. That lets `letGo` take the
        // mutex and fulfil the promise while a start waits; waiting under the lock would deadlock.
        std::shared_future<void> hold;
        {
            std::lock_guard lock(mutex);
            hold = released;
        }
        // The wait result is ignored, so a start held past the scaled half minute carries on as if
        // released.
        if (hold.valid()) (void)hold.wait_for(testsupport::scaled(std::chrono::seconds(30)));
        std::lock_guard lock(mutex);
        // A start is recorded only after its wait, so `madeStarts` does not show a held start
        // until it is let go.
        started.push_back({program, arguments});
        startEnded = true;
        return startSucceeds;
    }
};

// Points the checker at the fake tree, sets the install root to opt/korvi inside it, and routes
// the launcher's starts and URL opens into `launches`.
class Actions : public ::testing::Test {
protected:
    Actions() {
        environment.scope.set<installer::ExtensionCheckerKey>(
            std::make_shared<const installer::BrowserExtensionChecker>(tree.paths()));
        environment.scope.set<installer::InstallerSettingsKey>(
            installer::InstallerSettings{QString(), QString(), tree.system(QStringLiteral("opt/korvi")), QString()});
        environment.scope.set<installer::ExternalLauncherKey>(
            installer::ExternalLauncher{[launches = launches](const QString& program, const QStringList& arguments) {
                                            return launches->start(program, arguments);
                                        },
                                        [launches = launches](const QUrl& url) {
                                            std::lock_guard lock(launches->mutex);
                                            launches->opened.push_back(url);
                                            return true;
                                        }});
    }
    // A start still held ends (what it notes stays with `launches`).
    ~Actions() override { letGo(); }

    void hold() {
        std::lock_guard lock(launches->mutex);
        // From now on each start blocks on this future until `letGo`.
        launches->released = launches->release.get_future().share();
    }
    void letGo() {
        std::lock_guard lock(launches->mutex);
        // Fulfils the promise only while a hold is in place, so calling `letGo` twice, or without
        // `hold`, does nothing. Clearing `released` lets later starts run without waiting.
        if (launches->released.valid()) launches->release.set_value();
        launches->released = {};
    }
    void startsSucceed(bool succeed) {
        std::lock_guard lock(launches->mutex);
        launches->startSucceeds = succeed;
    }
    bool startEnded() const {
        std::lock_guard lock(launches->mutex);
        return launches->startEnded;
    }
    // Once `starts` programs were started and `opens` addresses opened (off this thread).
    bool waitFor(std::size_t starts, std::size_t opens = 0) {
        // Compares with >=, so extra starts or opens do not keep the wait from ending.
        return testsupport::waitUntil([&] {
            std::lock_guard lock(launches->mutex);
            return launches->started.size() >= starts && launches->opened.size() >= opens;
        });
    }
    // Returns a copy taken under the lock, safe to inspect while starts still run.
    std::vector<Started> madeStarts() const {
        std::lock_guard lock(launches->mutex);
        return launches->started;
    }
    std::vector<QUrl> openedAddresses() const {
        std::lock_guard lock(launches->mutex);
        return launches->opened;
    }

    installertest::Environment environment;
    browserstest::FakeTree tree;
    std::shared_ptr<Launches> launches = std::make_shared<Launches>();
};

TEST_F(Actions, OpensEachPageInItsOwnBrowser) {
    // Chromium and Chrome are both installed; the first start below shows Chrome's own binary is
    // the one used for Chrome pages.
    tree.file(tree.system(QStringLiteral("usr/bin/chromium")));
    tree.file(tree.system(QStringLiteral("opt/google/chrome/chrome")));
    tree.file(tree.system(QStringLiteral("usr/bin/firefox-esr")));

    installer::openSetupPage(Browser::chrome);
    installer::openStorePage(Browser::chrome);
    installer::openSetupPage(Browser::firefox);
    installer::openStorePage(Browser::edge);
    installer::openSetupPage(Browser::safari);

    // Edge and Safari are not installed: one line each, at once, and nothing opens.
    EXPECT_EQ(environment.console.lines(), (QStringList{QStringLiteral("com.microsoft.edgemac is not installed."),
                                                        QStringLiteral("com.apple.Safari is not installed.")}));
    // Starts happen off the test thread, so the test waits for all three before reading them.
    ASSERT_TRUE(waitFor(3));
    const std::vector<Started> started = madeStarts();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].program, tree.system(QStringLiteral("opt/google/chrome/chrome")));
    EXPECT_EQ(started[0].arguments,
              QStringList{QStringLiteral("chrome-extension://hcjnkbolfpaedmibgkcfjhnolapdegmb/setup.html")});
    EXPECT_EQ(started[1].arguments,
              QStringList{QStringLiteral("https://chromewebstore.google.com/detail/hcjnkbolfpaedmibgkcfjhnolapdegmb")});
    EXPECT_EQ(started[2].program, tree.system(QStringLiteral("usr/bin/firefox-esr")));
    EXPECT_EQ(started[2].arguments,
              QStringList{QStringLiteral("moz-extension://7c31e9d4-52ab-4f08-8e6d-1f9a3b0c72e5/setup.html")});
    // Extension and store pages go through program starts only; no address is opened directly.
    EXPECT_TRUE(openedAddresses().empty());
}

TEST_F(Actions, StoreButtonsOpenThePhoneAppsPages) {
    // Phone-store pages go the other way: opened as addresses, with no program start.
    installer::Actions::openAppStorePage();
    installer::Actions::openPlayStorePage();
    ASSERT_TRUE(waitFor(0, 2));
    const std::vector<QUrl> opened = openedAddresses();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("apps.apple.com"));
    EXPECT_EQ(opened[1].host(), QStringLiteral("play.google.com"));
    EXPECT_TRUE(madeStarts().empty());
}

TEST_F(Actions, SafariSetupOpensTheContainerAppWhenItIsInstalled) {
    // Without the container app under the install root, Safari setup falls back to the store page.
    EXPECT_EQ(installer::safariSetupURL(), installer::storePage(Browser::safari));
    tree.folder(tree.system(QStringLiteral("opt/korvi/Korvi Shield.app")));
    // With the bundle present, the address is a local file URL to it.
    const QString address = installer::safariSetupURL();
    EXPECT_EQ(QUrl(address).toLocalFile(), tree.system(QStringLiteral("opt/korvi/Korvi Shield.app")));
    ASSERT_TRUE(waitFor(0, 1));
    const std::vector<QUrl> opened = openedAddresses();
    // Exactly one address is recorded, so the first call, made without the bundle, opened nothing.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile(), tree.system(QStringLiteral("opt/korvi/Korvi Shield.app")));
}

// `program` is the value of CFBundleExecutable in its Info.plist.
void writeBundle(const browserstest::FakeTree& tree, const QString& app, bool withExecutable,
                 const QByteArray& program = "<string>Cindral</string>") {
    // The plist names the bundle's executable by the raw `program` snippet, so tests can give it a
    // value of another plist type.
    tree.file(app + QStringLiteral("/Contents/Info.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.dravik.Cindral</string>
<key>CFBundleExecutable</key>)" + program + R"(
</dict></plist>)");
    // Without the executable, only Info.plist exists.
    if (!withExecutable) return;
    const QString executable = app + QStringLiteral("/Contents/MacOS/Cindral");
    tree.file(executable, "#!/bin/sh\n");
    // Owner execute permission makes the script runnable.
    QFile(executable).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(Actions, LaunchesCindralFromTheInstallRoot) {
    const QString app = tree.system(QStringLiteral("opt/korvi/Cindral.app"));

    // Missing: the error line and the crash report, nothing on standard output.
    installer::launchCindral();
    EXPECT_TRUE(madeStarts().empty());
    // The error line carries the full path of the expected bundle under the install root.
    EXPECT_EQ(environment.lines(), QStringList{QStringLiteral("Cindral.app not found at ") + app});
    ASSERT_EQ(environment.crashes.events().size(), 1u);
    EXPECT_TRUE(environment.console.lines().isEmpty());
    // Clears the log so the second half sees only its own lines.
    environment.log.sink().clear();

    // Present: its executable starts; a debug line and the success line.
    writeBundle(tree, app, true);
    installer::launchCindral();
    // The start runs off-thread, so the console line is the signal that the launch has finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !environment.console.lines().isEmpty(); }));
    const std::vector<Started> started = madeStarts();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, app + QStringLiteral("/Contents/MacOS/Cindral"));
    EXPECT_TRUE(started[0].arguments.isEmpty());
    EXPECT_EQ(environment.lines(), QStringList{QStringLiteral("Launched Cindral with LSOpenFromURLSpec")});
    EXPECT_EQ(environment.console.lines(), QStringList{QStringLiteral("Cindral app launched successfully.")});
    // Still one crash report: a successful launch adds none.
    EXPECT_EQ(environment.crashes.events().size(), 1u);
}

TEST_F(Actions, ReportsALaunchThatFails) {
    struct Case {
        const char* name;
        bool withExecutable;
        bool startSucceeds;
        int status;
        QByteArray program = "<string>Cindral</string>";  // as the Info.plist names it
    };
    const Case cases[] = {
        {"no executable in the bundle", false, true, installer::launchNoExecutable},
        {"the start fails", true, false, installer::launchFailed},
        // Only a string names a program.
        {"the program named by a date", true, true, installer::launchNoExecutable, "<date>Cindral</date>"},
        {"the program named by data", true, true, installer::launchNoExecutable, "<data>Q2luZHJhbA==</data>"},
    };
    for (const Case& c : cases) {
        // A fresh tree per case keeps an earlier case's bundle or executable from being found; the
        // settings are pointed at it before the bundle is written.
        browserstest::FakeTree fresh;
        environment.scope.set<installer::InstallerSettingsKey>(
            installer::InstallerSettings{QString(), QString(), fresh.system(QStringLiteral("opt/korvi")), QString()});
        writeBundle(fresh, fresh.system(QStringLiteral("opt/korvi/Cindral.app")), c.withExecutable, c.program);
        startsSucceed(c.startSucceeds);
        // Clears the log and console so each case's lines are checked alone.
        environment.log.sink().clear();
        environment.console.clear();
        installer::launchCindral();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !environment.console.lines().isEmpty(); })) << c.name;
        // The message carries the case's status code, and the same text goes to both the log and
        // the console.
        const QString message =
            QStringLiteral("Failed to launch Cindral app. Error code: ") + QString::number(c.status);
        EXPECT_EQ(environment.lines(), QStringList{message}) << c.name;
        EXPECT_EQ(environment.console.lines(), QStringList{message}) << c.name;
    }
}

// Notes the thread each log line is written on.
class ThreadNotingSink : public platform::log::LogSink {
public:
    // Called from whichever thread logs, hence the lock; only the thread is kept, not the record.
    void write(const platform::log::LogRecord&) override {
        std::lock_guard lock(mutex_);
        threads_.push_back(QThread::currentThread());
    }
    std::vector<QThread*> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QThread*> threads_;
};

// A program that is slow to get going never holds the window: while Cindral's start is held, the
// window's thread goes on with its events; once the start returns, its lines come on that thread.
TEST_F(Actions, TheWindowGoesOnWhileAStartIsHeld) {
    writeBundle(tree, tree.system(QStringLiteral("opt/korvi/Cindral.app")), true);
    const auto threads = std::make_shared<ThreadNotingSink>();
    auto sinks = platform::log::SystemLog::sinks();
    // Appends to the current sinks rather than replacing them, so the environment's own capture
    // still sees every line.
    sinks.push_back(threads);
    platform::log::SystemLog::setSinks(sinks);  // until the environment's capture ends

    hold();
    // Returns while the start is still blocked in `Launches::start`.
    installer::launchCindral();
    bool ticked = false;
    bool startEndedFirst = true;
    // A zero-delay timer fires only when this thread's event loop runs, inside `waitUntil`. It
    // could not fire before the start ended if `launchCindral` had blocked the thread.
    QTimer::singleShot(0, [&] {
        ticked = true;
        startEndedFirst = startEnded();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ticked; }));
    EXPECT_FALSE(startEndedFirst) << "the window waited for the start";
    EXPECT_TRUE(environment.console.lines().isEmpty());
    EXPECT_TRUE(environment.lines().isEmpty());

    letGo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !environment.console.lines().isEmpty(); }));
    EXPECT_EQ(environment.console.lines(), QStringList{QStringLiteral("Cindral app launched successfully.")});
    EXPECT_EQ(environment.lines(), QStringList{QStringLiteral("Launched Cindral with LSOpenFromURLSpec")});
    // Exactly one log record reached the noting sink, and it was written on the test thread, not
    // on the thread that made the start.
    EXPECT_EQ(threads->threads(), std::vector<QThread*>{QThread::currentThread()});
}

// A hundred clicks while a start is held: a few starts wait their turn and are made once it ends,
// each further click is refused at once as a launch that failed.
TEST_F(Actions, ClicksWhileAStartIsHeldQueueAFewStarts) {
    writeBundle(tree, tree.system(QStringLiteral("opt/korvi/Cindral.app")), true);
    hold();
    constexpr int clicks = 100;
    // Every click happens while the hold is in place, so no start has ended yet.
    for (int click = 0; click < clicks; ++click) installer::launchCindral();
    const QString failed =
        QStringLiteral("Failed to launch Cindral app. Error code: ") + QString::number(installer::launchFailed);
    // Right away, before any start ends, clicks beyond `maxStartsUnderWay` have each printed the
    // failure line. For example, with a limit of 2, there are 98 lines.
    EXPECT_EQ(environment.console.lines(), QStringList(clicks - installer::maxStartsUnderWay, failed));

    letGo();
    // After release, the queued starts finish and add their success lines, bringing the total to
    // exactly one line per click.
    ASSERT_TRUE(testsupport::waitUntil([&] { return environment.console.lines().size() == clicks; }));
    EXPECT_EQ(environment.console.lines().count(QStringLiteral("Cindral app launched successfully.")),
              installer::maxStartsUnderWay);
    // Only the queued starts reached the launcher; the refused clicks never called it.
    EXPECT_EQ(madeStarts().size(), std::size_t(installer::maxStartsUnderWay));
}

}  // namespace

}  // namespace browser_cards_test
