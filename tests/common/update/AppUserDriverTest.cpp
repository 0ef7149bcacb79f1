// The update driver, driven row by row as the updater calls it: what it shows, what it answers,
// and when.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>

#include "common/update/AppUserDriver.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/log/SystemLog.h"
#include "tests/common/update/DriverTestSupport.h"

namespace app_user_driver_test {  // this file's own names, apart from its unity batch's

using namespace common;
using namespace platform::update;
using namespace updatetest;

namespace {

// Builds the running program's bundle info. An invalid QVariant leaves its key out entirely, and
// the driver then shows that version as "Unknown". For example, runningInfo("2.0", QVariant()) has
// no CFBundleVersion, so the text reads "you have 2.0 (Unknown)".
QVariantMap runningInfo(const QVariant& shortVersion, const QVariant& build) {
    QVariantMap info{{"CFBundleIdentifier", "com.dravik.Cindral"}, {"CFBundleName", "Cindral"}};
    if (shortVersion.isValid()) info.insert("CFBundleShortVersionString", shortVersion);
    if (build.isValid()) info.insert("CFBundleVersion", build);
    return info;
}

// The texts show the display string first and the version in parentheses. So item("2.1", "45")
// appears as "2.1 (45)".
AppcastItem item(const QString& display, const QString& version) {
    AppcastItem found;
    found.versionString = version;
    found.displayVersionString = display;
    found.fileUrl = QUrl("https://updates.example.test/Cindral.tar.gz");
    return found;
}

// Each test gets a fresh driver, a running bundle at 2.0 (40) and a focused top-level window. That
// window is the key window that sheets attach to.
class AppUserDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts from a running bundle at 2.0 (40). The driver reads the main bundle
        // each time it builds a text, which is why later tests can swap it between calls and see
        // the new versions.
        platform::Bundle::setMain(platform::Bundle("/opt/korvi/Cindral.app", runningInfo("2.0", "40")));
        window = showKeyWindow();
        // An assert here stops the test before its body runs. Every sheet expectation depends on
        // this window having the focus.
        ASSERT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    }
    void TearDown() override {
        // Closing every visible box keeps them from lasting into the next test, where
        // waitForMessageBox accepts exactly one box. The main bundle is reset only after the boxes
        // are gone.
        for (QMessageBox* box : visibleMessageBoxes()) box->close();
        testsupport::waitUntil([] { return visibleMessageBoxes().isEmpty(); });
        platform::Bundle::setMain(platform::Bundle());
    }

    // Hides the fixture window and fails the test unless keyWindow() reports none. This makes the
    // driver take its path for when no window has the focus.
    void withoutKeyWindow() {
        window->hide();
        ASSERT_TRUE(testsupport::waitUntil([] { return common::keyWindow() == nullptr; }));
    }

    std::unique_ptr<QWidget> window;
    // Declared after window, so it is destroyed before the window it may have attached sheets to.
    AppUserDriver driver;
};

}  // namespace

// Row 1.
TEST_F(AppUserDriverTest, PermissionIsGrantedAtOnceWithoutShowingAnything) {
    std::optional<UpdatePermission> answer;
    // No wait follows, so the reply must come synchronously, before the call returns.
    driver.askPermissionToCheckAutomatically([&](UpdatePermission p) { answer = p; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->automaticUpdateChecks);
    EXPECT_TRUE(answer->sendSystemProfile);
    EXPECT_TRUE(visibleMessageBoxes().isEmpty());
    EXPECT_EQ(driver.currentAlert(), nullptr);
}

// Row 2.
TEST_F(AppUserDriverTest, CheckingSheetOnTheKeyWindowCancelsOnlyByItsButton) {
    int cancelled = 0;
    driver.showCheckStarted([&] { ++cancelled; });
    UpdateSheet* sheet = driver.currentAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isAttachedAsSheet());
    EXPECT_EQ(sheet->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->messageText(), "Checking for Updates");
    EXPECT_TRUE(sheet->informativeText().isEmpty());
    // The bar has a fixed 200 by 20 size on both the checking and the downloading sheet.
    EXPECT_EQ(sheet->progressBar()->size(), QSize(200, 20));
    EXPECT_EQ(sheet->progressBar()->minimum(), 0);
    EXPECT_EQ(sheet->progressBar()->maximum(), 0);  // indeterminate
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
    // Cancel is the sheet's only push button, so no other button can end it.
    EXPECT_EQ(sheet->findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(cancelled, 0);

    // Clicking Cancel must call the cancel handler exactly once and hide the sheet. Releasing the
    // sheet happens later, hence the wait below.
    sheet->cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver.currentAlert() == nullptr; }));  // released after it ended

    // Closed by the driver because an update was found: no cancellation.
    driver.showCheckStarted([&] { ++cancelled; });
    // A QPointer is used because the driver may delete the sheet when it closes it. The check
    // below then accepts either a deleted or a hidden sheet.
    QPointer<UpdateSheet> second = driver.currentAlert();
    ASSERT_TRUE(second);
    driver.showUpdateFound(item("2.1", "45"), UpdateState{true}, [](UpdateChoice) {});
    EXPECT_EQ(driver.currentAlert(), nullptr);
    EXPECT_TRUE(!second || !second->isVisible());
    // Still 1: a sheet closed by the driver when an update is found does not count as a
    // cancellation.
    EXPECT_EQ(cancelled, 1);
}

TEST_F(AppUserDriverTest, WithoutAKeyWindowNoSheetIsShownButAFoundUpdateIsStillAsked) {
    withoutKeyWindow();
    driver.showCheckStarted([] {});
    EXPECT_EQ(driver.currentAlert(), nullptr);
    driver.showDownloadStarted([] {});
    EXPECT_EQ(driver.currentAlert(), nullptr);
    // No sheet was ever shown in this test, so there is no bar to report progress on.
    EXPECT_FALSE(driver.progressIndicator().has_value());

    std::optional<UpdateChoice> choice;
    // Even with no window to attach to, a found update is still asked through an application-modal
    // message box.
    driver.showUpdateFound(item("2.1", "45"), UpdateState{false}, [&](UpdateChoice c) { choice = c; });
    QMessageBox* box = waitForMessageBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(clickButton(box, "Install and Relaunch"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return choice.has_value(); }));
    EXPECT_EQ(*choice, UpdateChoice::install);
}

// Row 3.
TEST_F(AppUserDriverTest, UpdateFoundAsksModallyWithTheVersions) {
    struct Case {
        const char* name;
        QVariant shortVersion;
        QVariant build;
        const char* text;
    };
    // The last case stores an int 2 and an int 40. Values that are not text count as missing, so
    // both show as "Unknown".
    const Case cases[] = {
        {"both versions", "2.0", "40",
         "Cindral 2.1 (45) is now available - you have 2.0 (40). Would you like to download it now?"},
        {"no build", "2.0", QVariant(),
         "Cindral 2.1 (45) is now available - you have 2.0 (Unknown). Would you like to download it now?"},
        {"no short version", QVariant(), "40",
         "Cindral 2.1 (45) is now available - you have Unknown (40). Would you like to download it now?"},
        {"versions that are not text", 2, 40,
         "Cindral 2.1 (45) is now available - you have Unknown (Unknown). Would you like to download it now?"},
    };
    for (const Case& c : cases) {
        // The bundle is replaced before each call, which shows that the running versions are read
        // when the alert is built.
        platform::Bundle::setMain(platform::Bundle("/opt/korvi/Cindral.app", runningInfo(c.shortVersion, c.build)));
        std::optional<UpdateChoice> choice;
        driver.showUpdateFound(item("2.1", "45"), UpdateState{true}, [&](UpdateChoice chosen) { choice = chosen; });
        QMessageBox* box = waitForMessageBox();
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(box->text(), "A new version of Cindral is available.") << c.name;
        EXPECT_EQ(box->informativeText(), c.text) << c.name;
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal) << c.name;
        EXPECT_EQ(buttonTexts(box), (QStringList{"Install and Relaunch", "Not Now"})) << c.name;
        EXPECT_FALSE(choice.has_value()) << c.name;  // answered only when the alert ends
        ASSERT_TRUE(clickButton(box, "Not Now"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return choice.has_value(); }));
        EXPECT_EQ(*choice, UpdateChoice::dismiss) << c.name;
    }
    // One attention request per showUpdateFound: four cases give 4.
    EXPECT_EQ(driver.attentionRequests(), 4);
}

TEST_F(AppUserDriverTest, AnyEndButTheFirstButtonDismissesNeverSkips) {
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> end;
        UpdateChoice expected;
    };
    // Only the "Install and Relaunch" button answers install. Another button, reject() and close()
    // all answer dismiss.
    const Case cases[] = {
        {"install", [](QMessageBox* box) { clickButton(box, "Install and Relaunch"); }, UpdateChoice::install},
        {"not now", [](QMessageBox* box) { clickButton(box, "Not Now"); }, UpdateChoice::dismiss},
        {"escape", [](QMessageBox* box) { box->reject(); }, UpdateChoice::dismiss},
        {"closed", [](QMessageBox* box) { box->close(); }, UpdateChoice::dismiss},
    };
    for (const Case& c : cases) {
        // The same mapping is checked for both alerts that offer install, with the update-found
        // alert tried first.
        for (bool readyToInstall : {false, true}) {
            std::optional<UpdateChoice> choice;
            auto reply = [&](UpdateChoice chosen) { choice = chosen; };
            if (readyToInstall)
                driver.showReadyToInstall(reply);
            else
                driver.showUpdateFound(item("2.1", "45"), UpdateState{true}, reply);
            QMessageBox* box = waitForMessageBox();
            ASSERT_NE(box, nullptr) << c.name;
            c.end(box);
            ASSERT_TRUE(testsupport::waitUntil([&] { return choice.has_value(); })) << c.name;
            EXPECT_EQ(*choice, c.expected) << c.name << (readyToInstall ? " (ready to install)" : " (update found)");
            // Waits for the box to disappear so the next round's waitForMessageBox sees exactly
            // one box. Its result is ignored on purpose.
            testsupport::waitUntil([] { return visibleMessageBoxes().isEmpty(); });
        }
    }
}

TEST_F(AppUserDriverTest, KorviAgentsDriverRequestsNoAttention) {
    AppUpdateUserDriver agent;
    std::optional<UpdateChoice> choice;
    agent.showUpdateFound(item("2.1", "45"), UpdateState{false}, [&](UpdateChoice c) { choice = c; });
    QMessageBox* box = waitForMessageBox();
    ASSERT_NE(box, nullptr);
    // The agent's driver shows the same alert but counts no attention request.
    EXPECT_EQ(agent.attentionRequests(), 0);
    clickButton(box, "Not Now");
    ASSERT_TRUE(testsupport::waitUntil([&] { return choice.has_value(); }));

    AppUserDriver cindral;
    // A fresh Cindral driver counts one request even with UpdateState{false}. Its box stays open
    // until TearDown closes it.
    cindral.showUpdateFound(item("2.1", "45"), UpdateState{false}, [](UpdateChoice) {});
    EXPECT_EQ(cindral.attentionRequests(), 1);
}

// Each driver names the program it updates: Cindral's, and Korvi Agent's.
TEST_F(AppUserDriverTest, TheTextsNameTheProgramBeingUpdated) {
    AppUpdateUserDriver agent;
    // Both drivers are used through AppUserDriver pointers. The version shown, 2.0 (40), comes
    // from the shared main bundle, not from the program's name.
    const std::pair<AppUserDriver*, QString> drivers[] = {{&driver, "Cindral"}, {&agent, "Korvi Agent"}};
    for (const auto& [updating, program] : drivers) {
        updating->showUpdateFound(item("2.1", "45"), UpdateState{false}, [](UpdateChoice) {});
        QMessageBox* box = waitForMessageBox();
        ASSERT_NE(box, nullptr) << program.toStdString();
        EXPECT_EQ(box->text(), "A new version of " + program + " is available.");
        EXPECT_EQ(box->informativeText(),
                  program + " 2.1 (45) is now available - you have 2.0 (40). Would you like to download it now?");
        box->close();
        // Each box must be gone before the next waitForMessageBox, which needs exactly one on
        // screen.
        ASSERT_TRUE(testsupport::waitUntil([] { return visibleMessageBoxes().isEmpty(); }));

        updating->showNoUpdateFound(UpdateError::make(UpdateErrorCode::noUpdateFound), [] {});
        box = waitForMessageBox();
        ASSERT_NE(box, nullptr) << program.toStdString();
        EXPECT_EQ(box->informativeText(), program + " 2.0 is currently the newest version available.");
        box->close();
        ASSERT_TRUE(testsupport::waitUntil([] { return visibleMessageBoxes().isEmpty(); }));
    }
}

// Rows 4 and 5.
TEST_F(AppUserDriverTest, ReleaseNotesOutcomesAreLogged) {
    // Both recorders collect only what happens while they are in scope.
    platform::log::ScopedLogCapture log;
    platform::crash::ScopedCrashRecorder crashes;
    const UpdateError error =
        UpdateError::make(UpdateErrorCode::downloadFailed, "The server answered with status 404.");
    // The logged and reported failure text is this prefix plus the error's description, for
    // example "Failed to download release notes: The server answered with status 404.".
    const QString text = "Failed to download release notes: " + error.description;

    driver.releaseNotesDownloaded("<p>notes</p>");
    driver.releaseNotesFailedToDownload(error);
    AppUpdateUserDriver agent;
    agent.releaseNotesFailedToDownload(error);

    const auto records = log.records();
    // Three records, in call order: the success, then the Cindral driver's failure, then the
    // agent's.
    ASSERT_EQ(records.size(), 3u);
    // The message must match exactly, including its sign and its two trailing periods.
    EXPECT_EQ(records[0].message, QString::fromUtf8("\u2705 - Release notes downloaded.."));
    EXPECT_EQ(records[0].category, "UI");
    EXPECT_EQ(records[0].level, platform::log::LogLevel::debug);
    // Both failures log the same text with one period appended, under the same category and level,
    // whichever driver logged it.
    for (int i : {1, 2}) {
        EXPECT_EQ(records[i].message, QString::fromUtf8("\u26A0\uFE0F - ") + text + ".");
        EXPECT_EQ(records[i].category, "UI");
        EXPECT_EQ(records[i].level, platform::log::LogLevel::error);
    }
    // Cindral's failure goes to the crash reporter as a message, without the sign; the agent's doesn't.
    const auto events = crashes.events();
    // Only the Cindral driver's failure produces an event. Its message is the bare text, without
    // the leading sign or the final period.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, platform::crash::RecordingCrashReporter::Event::Kind::message);
    EXPECT_EQ(events[0].message, text);
    EXPECT_TRUE(visibleMessageBoxes().isEmpty());
}

// Row 6.
TEST_F(AppUserDriverTest, UpToDateClosesTheCheckingSheetAndAcknowledgesWhenClosed) {
    int cancelled = 0;
    driver.showCheckStarted([&] { ++cancelled; });
    ASSERT_NE(driver.currentAlert(), nullptr);
    int acknowledged = 0;
    driver.showNoUpdateFound(UpdateError::make(UpdateErrorCode::noUpdateFound), [&] { ++acknowledged; });
    // The checking sheet is closed by the driver as soon as the up-to-date box is shown.
    EXPECT_EQ(driver.currentAlert(), nullptr);
    QMessageBox* box = waitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("You\u2019re up to date!"));
    EXPECT_EQ(box->informativeText(), "Cindral 2.0 is currently the newest version available.");
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(buttonTexts(box), QStringList{"OK"});
    EXPECT_EQ(acknowledged, 0);
    box->close();  // whatever ends it
    // The acknowledgement comes only once the box has ended, and only once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return acknowledged == 1; }));
    // Closing the checking sheet this way is not a cancellation.
    EXPECT_EQ(cancelled, 0);

    // Without a short version, the up-to-date text shows "Unknown" in its place. The build number
    // is not shown in this text at all.
    platform::Bundle::setMain(platform::Bundle("/opt/korvi/Cindral.app", runningInfo(QVariant(), "40")));
    driver.showNoUpdateFound(UpdateError::make(UpdateErrorCode::noUpdateFound), [] {});
    box = waitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), "Cindral Unknown is currently the newest version available.");
}

// Row 7.
TEST_F(AppUserDriverTest, FailureShowsTheErrorAndLeavesAnOpenSheetOpen) {
    int cancelled = 0;
    driver.showDownloadStarted([&] { ++cancelled; });
    // A QPointer lets the later checks tell a deleted sheet from a hidden one.
    QPointer<UpdateSheet> sheet = driver.currentAlert();
    ASSERT_TRUE(sheet);
    int acknowledged = 0;
    const UpdateError error = UpdateError::make(UpdateErrorCode::signatureInvalid);
    driver.showUpdaterFailed(error, [&] { ++acknowledged; });
    QMessageBox* box = waitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), error.description);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(acknowledged, 0);
    ASSERT_TRUE(clickButton(box, "OK"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return acknowledged == 1; }));
    // Ending the failure box acknowledges it but leaves the downloading sheet visible and current.
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(driver.currentAlert(), sheet.data());

    // The end of the cycle does not close it either; its Cancel still works.
    driver.updateCycleEnded();
    EXPECT_TRUE(sheet && sheet->isVisible());
    // The sheet survives updateCycleEnded, and its Cancel still reaches the handler given to
    // showDownloadStarted.
    sheet->cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
}

// Rows 8, 9 and 10.
TEST_F(AppUserDriverTest, DownloadSheetFollowsTheBytes) {
    driver.downloadExpectedLength(1000);  // before any downloading sheet: nothing
    driver.downloadReceivedData(10);
    // Length and data sent before any downloading sheet exists are dropped, not kept for later.
    EXPECT_FALSE(driver.progressIndicator().has_value());

    int cancelled = 0;
    driver.showDownloadStarted([&] { ++cancelled; });
    UpdateSheet* sheet = driver.currentAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->messageText(), "Downloading Update");
    EXPECT_EQ(sheet->informativeText(), "The update is being downloaded. Please wait.");
    EXPECT_EQ(sheet->progressBar()->size(), QSize(200, 20));
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
    ASSERT_TRUE(driver.progressIndicator().has_value());
    EXPECT_EQ(driver.progressIndicator()->bar, sheet->progressBar());
    EXPECT_EQ(driver.progressIndicator()->minimum, 0);
    // Until a length arrives, the indicator's range is 0 to 1 with value 0.
    EXPECT_EQ(driver.progressIndicator()->maximum, 1);
    EXPECT_EQ(driver.progressIndicator()->value, 0);

    driver.downloadExpectedLength(5'000'000'000ull);  // beyond 32 bits
    driver.downloadReceivedData(1'250'000'000ull);
    driver.downloadReceivedData(1'250'000'000ull);
    // The indicator keeps doubles, so 5,000,000,000 fits. The received amounts add up:
    // 1,250,000,000 twice gives 2,500,000,000.
    EXPECT_EQ(driver.progressIndicator()->maximum, 5'000'000'000.0);
    EXPECT_EQ(driver.progressIndicator()->value, 2'500'000'000.0);
    // The bar's own range is an int, so only the ratio is checked: half of its maximum.
    EXPECT_EQ(sheet->progressBar()->value(), sheet->progressBar()->maximum() / 2);

    // A later download without a key window keeps the last bar.
    QPointer<QProgressBar> bar = sheet->progressBar();
    sheet->cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver.currentAlert() == nullptr; }));
    withoutKeyWindow();
    // Without a key window no new sheet is made. The indicator keeps the previous one's values and
    // still counts bytes: 2,500,000,000 plus 1.
    driver.showDownloadStarted([] {});
    EXPECT_EQ(driver.currentAlert(), nullptr);
    driver.downloadReceivedData(1);
    EXPECT_EQ(driver.progressIndicator()->value, 2'500'000'001.0);
}

TEST_F(AppUserDriverTest, EachDownloadSheetBringsItsOwnBar) {
    driver.showDownloadStarted([] {});
    driver.downloadExpectedLength(100);
    driver.downloadReceivedData(100);
    QPointer<UpdateSheet> first = driver.currentAlert();
    // A second downloading sheet replaces the first, even one that finished at 100 of 100. Its
    // indicator starts again at 0 of 1.
    driver.showDownloadStarted([] {});
    UpdateSheet* second = driver.currentAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(driver.progressIndicator()->bar, second->progressBar());
    EXPECT_EQ(driver.progressIndicator()->value, 0);
    EXPECT_EQ(driver.progressIndicator()->maximum, 1);
}

// Rows 11 and 12.
TEST_F(AppUserDriverTest, ExtractionIsReportedOnStandardOutput) {
    // Everything written to standard output is caught until text() is called.
    StdoutCapture output;
    driver.extractionStarted();
    for (double fraction : {0.0, 0.25, 0.5, 1.0 / 3.0, 1.0}) driver.extractionProgress(fraction);
    // The expected output is exact. Whole percentages keep one decimal ("25.0%"), while a third
    // prints sixteen significant digits.
    EXPECT_EQ(output.text(),
              "Starting extraction of the update.\n"
              "Extraction progress: 0.0%\n"
              "Extraction progress: 25.0%\n"
              "Extraction progress: 50.0%\n"
              "Extraction progress: 33.33333333333333%\n"
              "Extraction progress: 100.0%\n");
    // Extraction is reported only as text; nothing appears on screen.
    EXPECT_TRUE(visibleMessageBoxes().isEmpty());
}

// Row 13.
TEST_F(AppUserDriverTest, ReadyToInstallAsksModally) {
    driver.showDownloadStarted([] {});
    ASSERT_NE(driver.currentAlert(), nullptr);
    std::optional<UpdateChoice> choice;
    // Asking to install closes the open downloading sheet, just as a found update closes the
    // checking sheet.
    driver.showReadyToInstall([&](UpdateChoice c) { choice = c; });
    EXPECT_EQ(driver.currentAlert(), nullptr);  // the downloading sheet is closed
    QMessageBox* box = waitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Ready to Install");
    EXPECT_EQ(box->informativeText(), "The update is ready to install. The app will relaunch after installation.");
    EXPECT_EQ(buttonTexts(box), (QStringList{"Install and Relaunch", "Not Now"}));
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    ASSERT_TRUE(clickButton(box, "Install and Relaunch"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return choice.has_value(); }));
    EXPECT_EQ(*choice, UpdateChoice::install);
}

// Rows 14 to 17.
TEST_F(AppUserDriverTest, LastRowsShowNothingAndCallNothing) {
    // A checking sheet is left open so the test can show that none of the last calls touches it.
    driver.showCheckStarted([] {});
    QPointer<UpdateSheet> sheet = driver.currentAlert();
    int called = 0;
    driver.showInstalling(false, [&] { ++called; });
    driver.showInstalledAndRelaunched(true, [&] { ++called; });
    driver.bringToFront();
    driver.updateCycleEnded();
    // Runs queued events so that any deferred handler or box would have shown up before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(visibleMessageBoxes().isEmpty());
    // The checking sheet stays visible and current through installing, relaunch, bringToFront and
    // the end of the cycle.
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(driver.currentAlert(), sheet.data());
}

}  // namespace app_user_driver_test
