// The installer's window rendered on the test display, step by step in each step's main states,
// written to screenshots/installer/: the phone-app step, the pairing step (loading, the QR code from
// a session on the development backend, the error), the extension step with the browsers of a fake
// machine and its alert, the final screen with none, two and three browsers, and an installation
// that left the apps out: its sheet, the bottom bar's notice once the sheet is closed, and the final
// screen that shows the failure instead of success. And the first frames of the window, which show
// the settled layout. Checks the layout the steps share, the buttons of the bottom
// bar and what the screens show.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "common/network/NetworkAccess.h"
#include "installer/screens/InstallerStyles.h"
#include "installer/screens/KorviInstallerApp.h"
#include "installer/screens/QRCodeImage.h"
#include "tests/installer/browsers/FakeTree.h"
#include "tests/installer/pairing/InstallerTestSupport.h"
#include "tests/installer/screens/VideoServer.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/MultiPairingToken.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace installer_window_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using installer::InstallerStep;

namespace {

bool shown(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (!at->isVisible() || at->opacity() <= 0) return false;
    return true;
}

// Every item below `root` in the visual tree (sheets live in the window's overlay, outside the
// object tree of the view that declares them) whose objectName matches.
void collect(QQuickItem* root, const std::function<bool(const QString&)>& matches, QList<QQuickItem*>& found) {
    for (QQuickItem* child : root->childItems()) {
        if (matches(child->objectName())) found << child;
        collect(child, matches, found);
    }
}

// The colour within a few steps per channel (the renderer blends).
bool near(QRgb pixel, QColor wanted, int tolerance = 3) {
    return std::abs(qRed(pixel) - wanted.red()) <= tolerance && std::abs(qGreen(pixel) - wanted.green()) <= tolerance &&
           std::abs(qBlue(pixel) - wanted.blue()) <= tolerance;
}

class InstallerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(videos.start());
        QString error;
        ASSERT_TRUE(backend.start(&error)) << error.toStdString();
        common::setExtraCaCertificateFiles({backend.caFile()});
        environment.scope.set<installer::VideoServiceSettingsKey>(videos.settings());
        environment.scope.set<installer::ExtensionCheckerKey>(
            std::make_shared<const installer::BrowserExtensionChecker>(tree.paths()));
        useBackend(backend.host());
    }
    void TearDown() override {
        app.reset();
        common::setExtraCaCertificateFiles({});
    }

    void useBackend(const QString& host) {
        environment.scope.set<installer::InstallerSettingsKey>(installer::InstallerSettings{
            host, QString::fromLatin1(devbackend::multiPairingAntiForgeryToken), tree.system("opt/korvi"), QString()});
    }

    // Chrome without the extension and Firefox, with or without it; with `edge`, Edge with the
    // extension and the extension in Chrome too.
    static void installBrowsers(const browserstest::FakeTree& tree, bool firefoxExtension, bool edge) {
        tree.file(tree.system("opt/google/chrome/chrome"));
        tree.folder(tree.home(".config/google-chrome/Default"));
        tree.file(tree.system("usr/bin/firefox"));
        tree.file(tree.home(".mozilla/firefox/profiles.ini"), "[Profile0]\nIsRelative=1\nPath=main.default\n");
        tree.file(
            tree.home(".mozilla/firefox/main.default/extensions.json"),
            firefoxExtension ? R"({"addons":[{"id":"{5e2f9a07-c1d4-4b83-9f6e-0a7b3c8d1e24}"}]})" : R"({"addons":[]})");
        if (edge) {
            tree.file(tree.system("opt/microsoft/msedge/msedge"));
            tree.folder(tree.home(QStringLiteral(".config/microsoft-edge/Profile 1/Extensions/") +
                                  QLatin1String(installer::edgeExtensionId)));
            tree.folder(tree.home(QStringLiteral(".config/google-chrome/Default/Extensions/") +
                                  QLatin1String(installer::chromeExtensionId)));
        }
    }

    // `started` runs once the window is made and shown, before it has drawn anything.
    void open(const std::function<void()>& started = {}) {
        installer::MainViewEnvironment main;
        main.requestAttention = [] {};
        main.quit = [this] { ++quits; };
        main.install = [this]() -> QCoro::Task<installer::InstallReport> {
            ++installs;
            co_return installInPlace ? installer::InstallReport{} : failure;
        };
        app = std::make_unique<installer::KorviInstallerApp>(main);
        ASSERT_TRUE(app->start());
        window = app->window();
        ASSERT_NE(window, nullptr);
        if (started) started();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testsupport::scaledMs(5000)));
    }

    QList<QQuickItem*> all(const std::function<bool(const QString&)>& matches) const {
        QList<QQuickItem*> found;
        collect(window->contentItem(), matches, found);
        return found;
    }
    QList<QQuickItem*> all(const QString& name) const {
        return all([&](const QString& objectName) { return objectName == name; });
    }
    QQuickItem* item(const QString& name) const {
        for (QQuickItem* found : all(name))
            if (shown(found)) return found;
        return nullptr;
    }
    int shownCount(const QString& prefix) const {
        int count = 0;
        for (QQuickItem* found : all([&](const QString& objectName) { return objectName.startsWith(prefix); }))
            count += shown(found) ? 1 : 0;
        return count;
    }
    bool isShown(const QString& name) const { return item(name) != nullptr; }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Waits until the step's screens, and only they, are on screen, faded in, with the columns in place.
    bool settledOn(const QStringList& screens) {
        return testsupport::waitUntil([&] {
            for (const char* name : {"firstStepScreen", "stepOneHeading", "stepTwoHeading", "secondStepScreen",
                                     "extensionStepScreen", "congratulationsScreen"}) {
                const bool wanted = screens.contains(QLatin1String(name));
                for (QQuickItem* screen : all(QLatin1String(name))) {
                    if (wanted && (!shown(screen) || screen->opacity() < 1)) return false;
                    if (!wanted && screen->isVisible()) return false;
                }
            }
            const auto columns = all(QStringLiteral("leftColumn"));
            const qreal wanted = step() == InstallerStep::primeQR ? 0.24 : 0.76;
            return columns.isEmpty() || std::abs(columns.first()->width() - wanted * window->width()) < 0.02;
        });
    }
    InstallerStep step() const { return app->mainViewModel()->viewModel()->currentStep(); }
    QImage capture(const QString& name) {
        // The pointer rests over no control.
        QTest::mouseMove(window, QPoint(window->width() - 2, 2));
        const QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(testsupport::screenshotPath(QStringLiteral("installer/") + name)));
        return image;
    }

    installertest::Environment environment;
    browserstest::FakeTree tree;
    installertest::VideoServer videos;
    devbackend::testing::DevBackend backend;
    std::unique_ptr<installer::KorviInstallerApp> app;
    QQuickWindow* window = nullptr;
    int quits = 0;
    int installs = 0;
    bool installInPlace = true;  // what each installation answers
    // What it answers when it fails: both apps left out because the request for rights was dismissed.
    installer::InstallReport failure = [] {
        installer::InstallReport report;
        for (const char* app : {"Cindral", "Korvi Agent"})
            report.notInstalledBecause(QString::fromLatin1(app), QString::fromLatin1(administratorText));
        return report;
    }();
    static constexpr const char* administratorText =
        "Something went wrong while installing the apps. Try again, and approve the request for administrator "
        "rights when it appears.";
};

TEST_F(InstallerWindow, PhoneAppStepThenPairing) {
    backend.addRule({{"method", "POST"}, {"path", "/api/multi-pairing/initialize"}, {"delayMs", 3000}, {"times", 1}});
    open();
    EXPECT_EQ(window->size(), QSize(1260, 748));
    ASSERT_TRUE(settledOn({"firstStepScreen", "stepTwoHeading"}));
    EXPECT_TRUE(isShown("stepTwoHeading"));
    EXPECT_FALSE(isShown("backButton"));
    EXPECT_TRUE(isShown("continueButton"));
    EXPECT_FALSE(isShown("doneButton"));
    // The phone-app screen takes 76 % on the left, the maroon panel 24 % on the right.
    EXPECT_NEAR(item("leftColumn")->width(), 957.6, 0.02);
    EXPECT_NEAR(item("maroonPanel")->width(), 302.4, 0.02);
    QImage image = capture("step1-phone-app.png");
    const qreal scale = qreal(image.width()) / window->width();
    EXPECT_TRUE(near(image.pixel(int(1200 * scale), int(150 * scale)), installer::Styles::maroon(), 12));
    EXPECT_TRUE(near(image.pixel(int(630 * scale), int(10 * scale)), installer::Styles::background()));

    click("continueButton");
    ASSERT_EQ(step(), InstallerStep::primeQR);
    ASSERT_TRUE(settledOn({"secondStepScreen", "stepOneHeading"}));
    EXPECT_TRUE(isShown("stepOneHeading"));
    EXPECT_NEAR(item("leftColumn")->width(), 302.4, 0.02);
    EXPECT_NEAR(item("maroonPanel")->width(), 957.6, 0.02);
    EXPECT_TRUE(isShown("backButton"));
    EXPECT_FALSE(isShown("continueButton"));
    ASSERT_TRUE(isShown("pairingLoading"));
    capture("step2-loading.png");

    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("pairingQRCode"); }, 15s));
    auto* code = qobject_cast<installer::QRCodeImage*>(item("pairingQRCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->hasCode());
    EXPECT_TRUE(code->text().startsWith(QStringLiteral("korvi://pair-installer?pairingToken=")));
    EXPECT_EQ(code->width(), 160);
    capture("step2-qr-code.png");

    // Back returns to the phone-app step; the pairing screen (and its session) is dropped.
    click("backButton");
    ASSERT_TRUE(settledOn({"firstStepScreen", "stepTwoHeading"}));
    EXPECT_TRUE(all(QStringLiteral("pairingQRCode")).isEmpty());
}

TEST_F(InstallerWindow, TheFirstFramesShowTheSettledLayout) {
    // The left column's width and the window's in every frame drawn during the first two seconds.
    struct Frame {
        qreal column;
        qreal window;
    };
    std::vector<Frame> frames;
    QMetaObject::Connection sampling;
    open([&] {
        sampling = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
            const auto columns = all(QStringLiteral("leftColumn"));
            if (!columns.isEmpty()) frames.push_back({columns.first()->width(), qreal(window->width())});
        });
    });
    QTest::qWait(2000);
    QObject::disconnect(sampling);
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].window, 1260) << "frame " << i;
        ASSERT_NEAR(frames[i].column, 957.6, 0.02) << "frame " << i << " of " << frames.size();
    }
}

TEST_F(InstallerWindow, PairingErrorOffersTryAgain) {
    backend.addRule(
        {{"method", "POST"}, {"path", "/api/multi-pairing/initialize"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
    open();
    app->mainViewModel()->viewModel()->nextStep();
    ASSERT_TRUE(settledOn({"secondStepScreen", "stepOneHeading"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("tryAgainButton"); }, 15s));
    capture("step2-error.png");

    click("tryAgainButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("pairingQRCode"); }, 15s));
}

TEST_F(InstallerWindow, ExtensionStepShowsTheBrowsersOfTheMachine) {
    installBrowsers(tree, false, false);
    open();
    app->mainViewModel()->viewModel()->nextStep();
    app->mainViewModel()->viewModel()->nextStep();
    ASSERT_TRUE(settledOn({"extensionStepScreen"}));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return isShown("browserCard-chrome") && isShown("browserCard-firefox"); }));
    EXPECT_FALSE(isShown("browserCard-edge"));
    EXPECT_FALSE(isShown("browserCard-safari"));
    EXPECT_TRUE(isShown("stepThree"));
    EXPECT_TRUE(isShown("backButton"));
    EXPECT_TRUE(isShown("continueButton"));
    // The column of cards stands in the middle of its half of the window.
    QQuickItem* column = item("extensionColumn");
    QQuickItem* half = item("browserExtensionScreen");
    ASSERT_TRUE(column && half);
    const QRectF columnRect(column->mapToScene(QPointF(0, 0)), column->size());
    const QRectF halfRect(half->mapToScene(QPointF(0, 0)), half->size());
    EXPECT_NEAR(columnRect.center().x(), halfRect.center().x(), 1.0);
    EXPECT_GE(columnRect.left(), halfRect.left() + 20);
    // The status buttons share one width.
    QQuickItem* chrome = item("statusButton-chrome");
    QQuickItem* firefox = item("statusButton-firefox");
    ASSERT_TRUE(chrome && firefox);
    EXPECT_EQ(chrome->width(), firefox->width());
    EXPECT_GT(chrome->width(), 124);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("thumbnailImage"); }, 10s));
    capture("step3-extension-none-installed.png");

    // Continue without an extension: the alert, and the step stays.
    click("continueButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("dismissButton"); }));
    EXPECT_EQ(step(), InstallerStep::installBrowserExtension);
    capture("step3-extension-alert.png");
    click("alertCloseButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !app->mainViewModel()->isAlertPresented(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isShown("dismissButton"); }));

    // The extension arrives in Firefox: detection picks it up, Continue moves on.
    tree.file(tree.home(".mozilla/firefox/main.default/extensions.json"),
              R"({"addons":[{"id":"{5e2f9a07-c1d4-4b83-9f6e-0a7b3c8d1e24}"}]})");
    app->mainViewModel()->extensionViewModel()->refreshBrowserStatuses();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QQuickItem* button = item("statusButton-firefox");
        return button && !button->isEnabled();
    }));
    capture("step3-extension-firefox-installed.png");
    click("continueButton");
    EXPECT_EQ(step(), InstallerStep::congratulations);
    ASSERT_TRUE(settledOn({"congratulationsScreen"}));
    EXPECT_TRUE(app->mainViewModel()->extensionViewModel()->isPolling());
}

TEST_F(InstallerWindow, AVideoCardWaitingForItsPictureShowsALightSpinner) {
    // The video service cannot be reached: the card keeps its spinner.
    environment.scope.set<installer::VideoServiceSettingsKey>(
        {installertest::VideoServer::closedAddress(), installertest::VideoServer::closedAddress()});
    installBrowsers(tree, false, false);
    open();
    app->mainViewModel()->viewModel()->nextStep();
    app->mainViewModel()->viewModel()->nextStep();
    ASSERT_TRUE(settledOn({"extensionStepScreen"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("thumbnailSpinner"); }));
    QQuickItem* spinner = item("thumbnailSpinner");
    // Where it stands (it turns about its centre).
    const QRect area = QRectF(spinner->parentItem()->mapToScene(spinner->position()), spinner->size()).toAlignedRect();
    const QImage image = capture("step3-video-card-spinner.png");
    // The spinner's dots stand out from the dark card: the lightest of them is far lighter than
    // the card's ground.
    int lightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) lightest = std::max(lightest, qGray(image.pixel(x, y)));
    EXPECT_GT(lightest - qGray(installer::Styles::background().rgb()), 120) << "lightest " << lightest;
}

TEST_F(InstallerWindow, FinalScreenListsTheBrowsersWithTheExtension) {
    struct Case {
        const char* screenshot;
        bool firefox;
        bool edgeAndChrome;
        int cards;
    };
    const Case cases[] = {
        {"final-no-browser.png", false, false, 0},
        {"final-one-browser.png", true, false, 1},
        {"final-three-browsers.png", true, true, 3},
    };
    for (const Case& c : cases) {
        browserstest::FakeTree fresh;
        environment.scope.set<installer::ExtensionCheckerKey>(
            std::make_shared<const installer::BrowserExtensionChecker>(fresh.paths()));
        installBrowsers(fresh, c.firefox, c.edgeAndChrome);
        open();
        for (int i = 0; i < 3; ++i) app->mainViewModel()->viewModel()->nextStep();
        ASSERT_TRUE(settledOn({"congratulationsScreen"})) << c.screenshot;
        // The extension step's detection went with it; the final screen's own runs.
        EXPECT_TRUE(app->mainViewModel()->extensionViewModel()->isPolling());
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return shownCount(QStringLiteral("congratulationBrowserCard-")) == c.cards;
        })) << c.screenshot;
        EXPECT_TRUE(isShown("cindralCard"));
        EXPECT_EQ(isShown("korviVideoCard"), c.cards > 0);
        EXPECT_TRUE(isShown("doneButton"));
        EXPECT_FALSE(isShown("continueButton"));
        if (c.cards > 0) {
            QQuickItem* list = item("browserList");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->property("interactive").toBool(), c.cards >= 3) << c.screenshot;
        }
        // The confetti ends, and the thumbnails have loaded from the video service.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                QQuickItem* animation = item("congratulationAnimation");
                return animation && !animation->property("playing").toBool() && isShown("thumbnailImage");
            },
            20s))
            << c.screenshot;
        capture(QString::fromLatin1(c.screenshot));
        app.reset();
    }
}

TEST_F(InstallerWindow, AFailedInstallationIsShownWithTryAgain) {
    installInPlace = false;
    open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("installTryAgainButton"); }));
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(item("installFailedTitle")->property("text").toString(),
              QStringLiteral("Cindral and Korvi Agent were not installed"));
    EXPECT_EQ(item("installFailedText")->property("text").toString(), QString::fromLatin1(administratorText));
    // Over the first step, faded in.
    ASSERT_TRUE(settledOn({"firstStepScreen", "stepTwoHeading"}));
    capture("install-failed.png");

    // Tried again and still failing: the sheet comes back; this time the installation succeeds.
    click("installTryAgainButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return installs == 2; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("installTryAgainButton"); }));
    installInPlace = true;
    click("installTryAgainButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return installs == 3 && !isShown("installFailedTitle"); }));

    // Closed without trying again: the alert goes, the failure stays in sight with Try again.
    installInPlace = false;
    app->mainViewModel()->viewModel()->retryInstall();
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("installFailedCloseButton"); }));
    click("installFailedCloseButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isShown("installFailedTitle"); }));
    EXPECT_TRUE(app->mainViewModel()->viewModel()->installFailed());
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("installFailedNoticeTryAgainButton"); }));
    EXPECT_EQ(item("installFailedNoticeText")->property("text").toString(),
              QStringLiteral("Cindral and Korvi Agent were not installed"));
    EXPECT_EQ(installs, 4);
    capture("install-failed-closed.png");

    // Nothing claims success: the final screen shows the failure, with Try again, in place of the
    // confetti, the videos and the card that opens Cindral.
    for (int i = 0; i < 3; ++i) app->mainViewModel()->viewModel()->nextStep();
    ASSERT_TRUE(settledOn({"congratulationsScreen"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("finalTryAgainButton"); }));
    EXPECT_EQ(item("notInstalledTitle")->property("text").toString(),
              QStringLiteral("Cindral and Korvi Agent were not installed"));
    EXPECT_EQ(item("notInstalledText")->property("text").toString(), QString::fromLatin1(administratorText));
    for (const char* success : {"congratulationAnimation", "headline", "cindralCard", "openCindralButton",
                                "cindralVideoCard", "installFailedNotice"})
        EXPECT_FALSE(isShown(QString::fromLatin1(success))) << success;
    EXPECT_TRUE(isShown("doneButton"));
    capture("final-not-installed.png");

    // Tried again from there, and this time the apps are installed: the success.
    installInPlace = true;
    click("finalTryAgainButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("cindralCard") && isShown("congratulationAnimation"); }));
    EXPECT_FALSE(isShown("finalTryAgainButton"));
    EXPECT_FALSE(isShown("installFailedNotice"));
    EXPECT_EQ(installs, 5);
}

TEST_F(InstallerWindow, AFailureOfOneAppNamesItAndTheReasonTheRunGave) {
    // Cindral is in place; Korvi Agent's archive is missing from the installer, and the bundle at
    // Cindral's name is another program's: no request for rights was made.
    failure = {};
    failure.notInstalledBecause(QStringLiteral("Korvi Agent"),
                                QStringLiteral("Korvi Agent.tar.gz is missing from the installer."));
    installInPlace = false;
    open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("installTryAgainButton"); }));
    EXPECT_EQ(item("installFailedTitle")->property("text").toString(), QStringLiteral("Korvi Agent was not installed"));
    EXPECT_EQ(item("installFailedText")->property("text").toString(),
              QStringLiteral("Korvi Agent.tar.gz is missing from the installer."));
    ASSERT_TRUE(settledOn({"firstStepScreen", "stepTwoHeading"}));
    capture("install-failed-one-app.png");

    // A long reason: the sheet grows to hold it, with Try again inside.
    failure = {};
    const QString foreign = QStringLiteral(
        "/home/someone/.local/share/korvi/applications/Cindral.app holds another program (com.dravik.KvAgent). "
        "Move it elsewhere, then try again.");
    const QString refused = QStringLiteral(
        "Installing into /home/someone/.local/share/korvi/applications failed: the install root could not be "
        "locked: another installation into /home/someone/.local/share/korvi/applications is still running.");
    failure.notInstalledBecause(QStringLiteral("Cindral"), foreign);
    failure.notInstalledBecause(QStringLiteral("Korvi Agent"), refused);
    click("installTryAgainButton");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return installs == 2 && isShown("installTryAgainButton") && isShown("installFailedTitle") &&
               item("installFailedTitle")->property("text").toString() ==
                   QStringLiteral("Cindral and Korvi Agent were not installed");
    }));
    EXPECT_EQ(item("installFailedText")->property("text").toString(), foreign + QLatin1Char(' ') + refused);
    // Once the sheet has taken the longer text's height: the reason above Try again, both in the card.
    const auto area = [&](const char* name) {
        QQuickItem* found = item(QString::fromLatin1(name));
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    };
    const auto laidOut = [&] {
        const QRectF text = area("installFailedText"), button = area("installTryAgainButton"),
                     card = area("installFailedCard");
        return !text.isEmpty() && text.bottom() <= button.top() && card.contains(text) && card.contains(button);
    };
    EXPECT_TRUE(testsupport::waitUntil(laidOut))
        << "the reason overflows its card: text " << area("installFailedText").bottom() << ", button "
        << area("installTryAgainButton").top() << ", card " << area("installFailedCard").bottom();
    EXPECT_GT(area("installFailedCard").height(), 260);
    capture("install-failed-long-reason.png");

    // Closed: the bar names the apps; the final screen says why.
    click("installFailedCloseButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("installFailedNoticeTryAgainButton"); }));
    EXPECT_EQ(item("installFailedNoticeText")->property("text").toString(),
              QStringLiteral("Cindral and Korvi Agent were not installed"));
    failure = {};
    failure.notInstalledBecause(QStringLiteral("Korvi Agent"),
                                QStringLiteral("Korvi Agent.tar.gz is missing from the installer."));
    click("installFailedNoticeTryAgainButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return installs == 3 && isShown("installFailedCloseButton"); }));
    click("installFailedCloseButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("installFailedNoticeTryAgainButton"); }));
    EXPECT_EQ(item("installFailedNoticeText")->property("text").toString(),
              QStringLiteral("Korvi Agent was not installed"));
    capture("install-failed-one-app-closed.png");
    for (int i = 0; i < 3; ++i) app->mainViewModel()->viewModel()->nextStep();
    ASSERT_TRUE(settledOn({"congratulationsScreen"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return isShown("finalTryAgainButton"); }));
    EXPECT_EQ(item("notInstalledTitle")->property("text").toString(), QStringLiteral("Korvi Agent was not installed"));
    EXPECT_EQ(item("notInstalledText")->property("text").toString(),
              QStringLiteral("Korvi Agent.tar.gz is missing from the installer."));
    capture("final-not-installed-one-app.png");
}

}  // namespace

}  // namespace installer_window_test
