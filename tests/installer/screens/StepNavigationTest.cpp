// The installer's step navigation and its main view's decisions: moves one step at a time, the
// installation started once and never twice at a time, Continue's insistence on one extension on
// the extension step, the attention requests while the installer is in the background, and ending
// only once a running installation is done; a failed installation that stays a failure until a run
// puts the apps in place, and the browsers' manifests that wait for the host to be installed.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <deque>

#include "common/phone/Async.h"
#include "installer/screens/BrowserExtensionScreenModel.h"
#include "installer/screens/KorviInstallerMainViewModel.h"
#include "platform/deps/Dependencies.h"
#include "tests/installer/browsers/FakeTree.h"
#include "tests/installer/pairing/InstallerTestSupport.h"
#include "tests/support/TestSupport.h"

namespace step_navigation_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using installer::InstallerStep;
using installer::KorviInstallerMainViewModel;
using installer::KorviInstallerViewModel;
using installer::ManifestServiceKey;
using installer::ManifestSetup;

namespace {

using installer::InstallReport;

// What a run reports: every app in place, or both left out.
InstallReport reportOf(bool inPlace) {
    InstallReport report;
    if (!inPlace) {
        report.notInstalledBecause(QStringLiteral("Cindral"), QStringLiteral("It failed."));
        report.notInstalledBecause(QStringLiteral("Korvi Agent"), QStringLiteral("It failed."));
    }
    return report;
}

// An installation that runs until the test lets it end, with whether the apps are in place.
struct HeldInstall {
    int runs = 0;
    common::Pending<bool> release;

    KorviInstallerViewModel::Install function() {
        return [this]() -> QCoro::Task<InstallReport> {
            ++runs;
            auto done = release;
            const bool inPlace = co_await done;
            co_return reportOf(inPlace);
        };
    }
};

QCoro::Task<InstallReport> noInstall() { co_return InstallReport{}; }

TEST(StepNavigation, MovesOneStepAtATimeAndPublishesOnlyChanges) {
    struct Case {
        InstallerStep from;
        bool forward;
        InstallerStep to;
    };
    const Case cases[] = {
        {InstallerStep::mobileQR, true, InstallerStep::primeQR},
        {InstallerStep::primeQR, true, InstallerStep::installBrowserExtension},
        {InstallerStep::installBrowserExtension, true, InstallerStep::congratulations},
        {InstallerStep::congratulations, true, InstallerStep::congratulations},
        {InstallerStep::mobileQR, false, InstallerStep::mobileQR},
        {InstallerStep::primeQR, false, InstallerStep::mobileQR},
        {InstallerStep::installBrowserExtension, false, InstallerStep::primeQR},
        {InstallerStep::congratulations, false, InstallerStep::installBrowserExtension},
    };
    for (const Case& c : cases) {
        KorviInstallerViewModel model(noInstall);
        while (model.currentStep() != c.from) model.nextStep();
        QSignalSpy published(&model, &KorviInstallerViewModel::stateChanged);
        if (c.forward)
            model.nextStep();
        else
            model.previousStep();
        EXPECT_EQ(model.currentStep(), c.to) << installer::rawValue(c.from).toStdString();
        EXPECT_EQ(published.count(), c.from == c.to ? 0 : 1) << installer::rawValue(c.from).toStdString();
        EXPECT_EQ(model.currentStepName(), installer::rawValue(c.to));
    }
}

TEST(StepNavigation, StartsOnThePhoneAppStepAndIgnoresTheOtherActions) {
    KorviInstallerViewModel model(noInstall);
    EXPECT_EQ(model.currentStep(), InstallerStep::mobileQR);
    model.send(KorviInstallerViewModel::PrimeQRScanned{});
    model.send(KorviInstallerViewModel::InstallCindral{});
    EXPECT_EQ(model.currentStep(), InstallerStep::mobileQR);
    model.nextStep();
    model.nextStep();
    EXPECT_EQ(model.currentStep(), InstallerStep::installBrowserExtension);
}

TEST(StepNavigation, RunsOneInstallationAtATime) {
    HeldInstall install;
    KorviInstallerViewModel model(install.function());
    QSignalSpy finished(&model, &KorviInstallerViewModel::installFinished);
    model.installBundledApplications();
    model.installBundledApplications();
    EXPECT_TRUE(model.isInstalling());
    EXPECT_EQ(install.runs, 1);
    install.release.resolve(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(model.isInstalling());
    // A later run may start again.
    HeldInstall second;
    KorviInstallerViewModel again(second.function());
    again.installBundledApplications();
    second.release.resolve(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !again.isInstalling(); }));
    again.installBundledApplications();
    EXPECT_EQ(second.runs, 2);
}

TEST(StepNavigation, AnInstallationThatLeavesAnAppOutIsAFailureUntilARunPutsThemInPlace) {
    // Each run waits until the test says whether the apps are in place.
    std::deque<common::Pending<bool>> runs;
    KorviInstallerViewModel model([&runs]() -> QCoro::Task<InstallReport> {
        auto done = runs.emplace_back();
        const bool inPlace = co_await done;
        co_return reportOf(inPlace);
    });
    QSignalSpy changes(&model, &KorviInstallerViewModel::installingChanged);
    model.installBundledApplications();
    EXPECT_FALSE(model.installFailed());
    runs.back().resolve(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isInstalling(); }));
    EXPECT_TRUE(model.installFailed());

    // "Try again": another run; the failure is gone while it runs, and back when it fails again.
    model.retryInstall();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(model.isInstalling());
    EXPECT_FALSE(model.installFailed());
    runs.back().resolve(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isInstalling(); }));
    EXPECT_TRUE(model.installFailed());

    // Closing the alert leaves the failure, and nothing is installed.
    EXPECT_TRUE(model.installFailedAlertShown());
    const auto published = changes.count();
    model.dismissInstallFailure();
    EXPECT_FALSE(model.installFailedAlertShown());
    EXPECT_TRUE(model.installFailed());
    EXPECT_FALSE(model.appsInstalled());
    EXPECT_EQ(changes.count(), published + 1);
    model.dismissInstallFailure();
    EXPECT_EQ(changes.count(), published + 1);

    // A run that puts every app in place is no failure, and only then are the apps installed.
    model.retryInstall();
    EXPECT_FALSE(model.appsInstalled());
    runs.back().resolve(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isInstalling(); }));
    EXPECT_FALSE(model.installFailed());
    EXPECT_FALSE(model.installFailedAlertShown());
    EXPECT_TRUE(model.appsInstalled());
}

TEST(StepNavigation, AFailureNamesTheAppsLeftOutAndTheReasonsTheRunGave) {
    struct Case {
        const char* name;
        QStringList notInstalled;
        QStringList reasons;
        bool stopped;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"the agent",
         {"Korvi Agent"},
         {"Korvi Agent.tar.gz is missing from the installer."},
         false,
         "Korvi Agent was not installed",
         "Korvi Agent.tar.gz is missing from the installer."},
        {"Cindral",
         {"Cindral"},
         {"It holds another program.", "And more."},
         false,
         "Cindral was not installed",
         "It holds another program. And more."},
        {"both",
         {"Cindral", "Korvi Agent"},
         {"Administrator rights were not granted."},
         false,
         "Cindral and Korvi Agent were not installed",
         "Administrator rights were not granted."},
        {"stopped before it could tell",
         {},
         {},
         true,
         "Cindral and Korvi Agent were not installed",
         "Something went wrong while installing the apps. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallReport report;
        for (const QString& app : c.notInstalled)
            for (const QString& reason : c.reasons) report.notInstalledBecause(app, reason);
        report.stopped = c.stopped;
        KorviInstallerViewModel model([report]() -> QCoro::Task<InstallReport> { co_return report; });
        model.installBundledApplications();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isInstalling(); }));
        EXPECT_TRUE(model.installFailed());
        EXPECT_EQ(model.failureTitle().toStdString(), c.title);
        EXPECT_EQ(model.failureText().toStdString(), c.text);
    }
}

TEST(StepNavigation, ManifestsThatPairingLeftWaitingAreWrittenByTheRunThatInstallsTheHost) {
    QTemporaryDir root;
    const QString host = root.filePath(QStringLiteral("Korvi Browser Host"));
    QStringList written;
    platform::DependencyScope scope;
    auto manifests =
        std::make_shared<ManifestSetup>(host, [&written](const QString& hostPath) { written << hostPath; });
    scope.set<ManifestServiceKey>(manifests);
    std::deque<common::Pending<bool>> runs;
    KorviInstallerViewModel model([&runs]() -> QCoro::Task<InstallReport> {
        auto done = runs.emplace_back();
        const bool inPlace = co_await done;
        co_return reportOf(inPlace);
    });

    // Paired while the host is not installed: no manifest names it yet.
    model.installBundledApplications();
    manifests->pairingFinished();
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(manifests->isWaiting());
    // The installation fails: still none.
    runs.back().resolve(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isInstalling(); }));
    EXPECT_TRUE(written.isEmpty());

    // Tried again, and the host is installed: the manifests, once.
    model.retryInstall();
    QFile program(host);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    ASSERT_TRUE(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    runs.back().resolve(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isInstalling(); }));
    EXPECT_EQ(written, QStringList{host});
    EXPECT_FALSE(manifests->isWaiting());
    model.retryInstall();
    runs.back().resolve(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isInstalling(); }));
    EXPECT_EQ(written.size(), 1);

    // Paired once the host is there: at once.
    manifests->pairingFinished();
    EXPECT_EQ(written.size(), 2);
}

class MainView : public ::testing::Test {
protected:
    MainView() {
        environment.scope.set<installer::ExtensionCheckerKey>(
            std::make_shared<const installer::BrowserExtensionChecker>(tree.paths()));
    }

    std::unique_ptr<KorviInstallerMainViewModel> make(std::chrono::milliseconds bounce = 5s) {
        installer::MainViewEnvironment main;
        main.requestAttention = [this] { ++attentionRequests; };
        main.quit = [this] { ++quits; };
        main.install = install.function();
        main.bounceInterval = bounce;
        main.detectionInterval = 1h;
        return std::make_unique<KorviInstallerMainViewModel>(main);
    }
    static void goTo(KorviInstallerMainViewModel& model, InstallerStep step) {
        while (model.viewModel()->currentStep() != step) model.viewModel()->nextStep();
    }

    installertest::Environment environment;
    browserstest::FakeTree tree;
    HeldInstall install;
    int attentionRequests = 0;
    int quits = 0;
};

TEST_F(MainView, ContinueOnTheExtensionStepNeedsOneInstalledExtension) {
    const QString chromeExtension =
        QStringLiteral(".config/google-chrome/Default/Extensions/") + QLatin1String(installer::chromeExtensionId);
    tree.file(tree.system(QStringLiteral("opt/google/chrome/chrome")));
    tree.file(tree.system(QStringLiteral("usr/bin/firefox")));
    tree.folder(tree.home(QStringLiteral(".config/google-chrome/Default")));
    auto model = make();
    goTo(*model, InstallerStep::installBrowserExtension);

    // No statuses yet: nothing counts as installed.
    model->onNext();
    EXPECT_TRUE(model->isAlertPresented());
    EXPECT_EQ(model->viewModel()->currentStep(), InstallerStep::installBrowserExtension);
    model->setAlertPresented(false);

    // Chrome notInstalled, Firefox notInstalled, Edge and Safari browserNotInstalled.
    model->extensionViewModel()->refreshBrowserStatuses();
    model->onNext();
    EXPECT_TRUE(model->isAlertPresented());
    EXPECT_EQ(model->viewModel()->currentStep(), InstallerStep::installBrowserExtension);

    tree.folder(tree.home(chromeExtension));
    model->extensionViewModel()->refreshBrowserStatuses();
    model->onNext();
    EXPECT_FALSE(model->isAlertPresented());
    EXPECT_EQ(model->viewModel()->currentStep(), InstallerStep::congratulations);
}

TEST_F(MainView, ContinueAndBackElsewhereMoveWithoutLookingAtTheStatuses) {
    auto model = make();
    model->onNext();
    EXPECT_EQ(model->viewModel()->currentStep(), InstallerStep::primeQR);
    model->onBack();
    model->onBack();
    EXPECT_EQ(model->viewModel()->currentStep(), InstallerStep::mobileQR);
    EXPECT_FALSE(model->isAlertPresented());
}

TEST_F(MainView, StartsTheInstallationOnItsFirstAppearanceOnly) {
    auto model = make();
    EXPECT_TRUE(model->isActive());
    EXPECT_FALSE(model->isBouncing());
    model->appeared();
    model->appeared();
    EXPECT_EQ(install.runs, 1);
    install.release.resolve(true);
}

TEST_F(MainView, AsksForAttentionWhileInTheBackgroundUntilActivated) {
    auto model = make(20ms);
    model->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(model->isActive());
    EXPECT_TRUE(model->isBouncing());
    ASSERT_TRUE(testsupport::waitUntil([&] { return attentionRequests >= 2; }));

    // A second deactivation keeps one timer.
    model->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_TRUE(model->isBouncing());

    model->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(model->isActive());
    EXPECT_FALSE(model->isBouncing());
}

TEST_F(MainView, NeverAsksOnTheFinalScreenOrAfterTheWindowClosed) {
    auto model = make(20ms);
    model->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(model->isBouncing());
    goTo(*model, InstallerStep::congratulations);
    model->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(model->isActive());
    EXPECT_FALSE(model->isBouncing());

    auto closed = make(20ms);
    closed->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(closed->isBouncing());
    closed->windowClosing();
    // An activation is ignored now; the next deactivation stops the requests.
    closed->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(closed->isBouncing());
    EXPECT_FALSE(closed->isActive());
    closed->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(closed->isBouncing());
    EXPECT_TRUE(closed->isActive());
}

TEST_F(MainView, EndsOnlyOnceTheRunningInstallationHasFinished) {
    auto model = make();
    model->appeared();
    ASSERT_TRUE(model->viewModel()->isInstalling());
    model->windowClosing();
    model->quitWhenIdle();
    model->onDone();
    EXPECT_EQ(quits, 0);
    install.release.resolve(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return quits > 0; }));
    EXPECT_EQ(quits, 1);

    // Without an installation running, Done ends at once.
    auto idle = make();
    idle->onDone();
    EXPECT_EQ(quits, 2);
}

}  // namespace

namespace {

// The extension step and the final screen overlap while one fades out and the next fades in:
// the detection keeps running for the screen that stays.
TEST_F(MainView, DetectionRunsWhileAnyScreenWatchesIt) {
    auto model = make();
    auto* statuses = model->extensionViewModel();
    auto leaving = std::make_unique<installer::BrowserExtensionScreenModel>();
    installer::BrowserExtensionScreenModel arriving;
    leaving->setViewModel(statuses);
    arriving.setViewModel(statuses);
    leaving->appeared();
    EXPECT_TRUE(statuses->isPolling());
    EXPECT_EQ(statuses->state().browserStatuses.size(), 4u);
    arriving.appeared();
    leaving.reset();
    EXPECT_TRUE(statuses->isPolling());
    arriving.disappeared();
    EXPECT_FALSE(statuses->isPolling());
    // Shown again: detection starts again.
    arriving.appeared();
    EXPECT_TRUE(statuses->isPolling());
    arriving.disappeared();
}

}  // namespace

}  // namespace step_navigation_test
