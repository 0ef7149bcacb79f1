// Cindral's window as a desktop shows it: its size limits, the application menu, and the root
// view going from the progress view to the scan-QR screen, and to manage your safe when the entry
// flow chooses it; a screen that changes the screen as it appears; a paired Mac that cannot reach
// the backend. Renders are written to screenshots/shell/.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>

#include "common/update/CheckForUpdatesView.h"
#include "main-app/account/JsonCoding.h"
#include "main-app/account/NetworkAccess.h"
#include "main-app/localization/Localization.h"
#include "main-app/pairing/PairingService.h"
#include "main-app/shell/AppEntryPointView.h"
#include "tests/main-app/shell/LatePort.h"
#include "tests/main-app/shell/ShellTestSupport.h"
#include "tests/main-app/shell/StartUpTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace cindral_window_test {  // this file's own names, apart from its unity batch's

using namespace cindral;

namespace {

constexpr int windowSizeMax = (1 << 24) - 1;  // a window's size without a limit

// The n-th item of a Quick Controls menu.
QQuickItem* menuItem(QObject* menu, int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

// An item of the window's visual tree by objectName (delegates are there, not among QObject children).
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

bool drewSomething(const QImage& image) {
    const QRgb background = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != background) return true;
    return false;
}

// Qt's own warnings (QML's among them) while it lives.
class QtWarnings {
public:
    QtWarnings() {
        current = this;
        previous = qInstallMessageHandler(&QtWarnings::handle);
    }
    ~QtWarnings() {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList matching(const QString& part) const { return lines.filter(part); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (current && type != QtDebugMsg) current->lines << text;
        if (previous) previous(type, context, text);
    }
    static inline QtWarnings* current = nullptr;
    static inline QtMessageHandler previous = nullptr;
    QStringList lines;
};

class CindralWindowTest : public ::testing::Test {
protected:
    // The screens the root view has shown so far, by name.
    QStringList shownScreens() const {
        QStringList shown;
        for (const QString& line : env.log.messages())
            if (line.startsWith(QLatin1String("[AppEntryPointView] Showing ")))
                shown << line.mid(28).chopped(1);
        return shown;
    }
    // This Mac paired with the account of "token-1", as pairing leaves it, and the stored backend.
    void pairThisMac(const QString& backendHost) {
        PairingService::make(env.client<DeviceKeychain>(), env.client<SecurityCredentialsKeychain>())
            .setUpFromPrimeQRConfig(shelltest::installerRecord(QStringLiteral("token-1")));
        env.storeCurrentUser(QStringLiteral("user-1"));
        ASSERT_TRUE(env.client<EnvironmentKeychain>().simple->storeData(jsonEncoded(URLEnvironment{backendHost}),
                                                                        "environment"));
        env.suite->setValue(QStringLiteral("paired"), true);
    }

    shelltest::ShellEnvironment env;
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
};

TEST_F(CindralWindowTest, OpensOnTheProgressViewThenShowsScanQRAtLeastAtTheMinimumSize) {
    CindralApp app(shelltest::recordingStartUp(calls));
    ASSERT_TRUE(app.start());
    QQuickWindow* window = app.window();
    ASSERT_NE(window, nullptr);
    auto* root = window->findChild<QQuickItem*>("rootView");
    ASSERT_NE(root, nullptr);

    // Before its first frame the entry flow has not started: the progress view.
    ASSERT_EQ(app.rootView()->screenName(), "CindralProgressView");
    ASSERT_NE(window->findChild<QQuickItem*>("CindralProgressView"), nullptr);
    const QImage starting = window->grabWindow();
    ASSERT_FALSE(starting.isNull());
    EXPECT_TRUE(drewSomething(starting));
    starting.save(testsupport::screenshotPath("shell/window-starting.png"));

    ASSERT_TRUE(testsupport::waitUntil([&] { return window->findChild<QQuickItem*>("ScanQRView") != nullptr; }));
    EXPECT_EQ(window->findChild<QQuickItem*>("CindralProgressView"), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isExposed(); }));
    // The pairing code is drawn once its picture has loaded (Image.Ready).
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QQuickItem* code = findItem(window->contentItem(), QStringLiteral("qrCode"));
        return code && code->isVisible() && code->property("status").toInt() == 1;
    }));
    const QImage scanQR = window->grabWindow();
    EXPECT_TRUE(drewSomething(scanQR));
    scanQR.save(testsupport::screenshotPath("shell/window-scan-qr.png"));

    // The root view is at least 1062 by 635; the window may grow without limit.
    EXPECT_GE(root->width(), CindralApp::minimumWidth);
    EXPECT_GE(root->height(), CindralApp::minimumHeight);
    EXPECT_EQ(window->minimumWidth(), CindralApp::minimumWidth);
    EXPECT_GE(window->minimumHeight(), CindralApp::minimumHeight);
    EXPECT_EQ(window->maximumWidth(), windowSizeMax);
    EXPECT_EQ(window->maximumHeight(), windowSizeMax);
    window->resize(800, 400);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->width() >= CindralApp::minimumWidth; }));
    EXPECT_GE(root->height(), CindralApp::minimumHeight);
}

TEST_F(CindralWindowTest, TheApplicationMenuHasAboutThenCheckForUpdatesEnabledByTheUpdater) {
    for (bool configured : {true, false}) {
        SCOPED_TRACE(configured ? "the updater started" : "the updater could not start");
        CindralApp app(shelltest::recordingStartUp(calls, configured));
        ASSERT_TRUE(app.start());
        QObject* menu = app.window()->findChild<QObject*>("applicationMenu");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->property("count").toInt(), 2);
        QQuickItem* about = menuItem(menu, 0);
        QQuickItem* check = menuItem(menu, 1);
        ASSERT_TRUE(about && check);
        EXPECT_EQ(about->objectName(), "aboutItem");
        EXPECT_EQ(about->property("text").toString(), "About Cindral");
        EXPECT_EQ(check->objectName(), "checkForUpdatesItem");
        EXPECT_EQ(check->property("text").toString(), "Check for Updates\u2026");
        EXPECT_EQ(check->property("enabled").toBool(), configured);
        EXPECT_EQ(app.checkForUpdates()->isEnabled(), configured);
        if (configured) {
            QMetaObject::invokeMethod(menu, "open");
            ASSERT_TRUE(testsupport::waitUntil([&] { return menu->property("opened").toBool(); }));
            app.window()->grabWindow().save(testsupport::screenshotPath("shell/window-application-menu.png"));
            QMetaObject::invokeMethod(menu, "close");
            QMetaObject::invokeMethod(check, "triggered");
            ASSERT_TRUE(testsupport::waitUntil([&] { return calls->contains("check started"); }));
            EXPECT_FALSE(check->property("enabled").toBool()) << "no second check while one runs";
        }
    }
}

TEST_F(CindralWindowTest, TheEntryFlowsManageYourSafeChoiceShowsTheAccountsDevices) {
    CindralApp app(shelltest::recordingStartUp(calls));
    ASSERT_TRUE(app.start());
    QQuickWindow* window = app.window();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->findChild<QQuickItem*>("ScanQRView") != nullptr; }));

    UserDevices devices;
    devices.deviceLimit = 4;
    devices.devices = QList<UserDevice>{
        UserDevice{QStringLiteral("Ana's MacBook Pro"), QUuid::fromString(u"0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D"),
                   QStringLiteral("ana@example.com")}};
    auto& store = app.rootView()->store();
    store.send(EntryPointReducer::ManageYourSafe{ManageYourSafeReducer::ReceivedDevices{devices}});
    store.send(EntryPointReducer::OpenManageYourSafeScreen{});

    auto item = [&](const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return item("deviceRow0") != nullptr; }));
    EXPECT_EQ(item("placeholderText"), nullptr);
    ASSERT_NE(item("manageSubtitle"), nullptr);
    EXPECT_TRUE(item("manageSubtitle")->property("text").toString().contains(QLatin1String(" 4 ")));
    EXPECT_EQ(item("deviceName")->property("text").toString(), "Ana's MacBook Pro");
    // The screen handed the app's interactor to its reducer when it came into view.
    EXPECT_EQ(store.state().manageYourSafe.interactor, app.rootView()->interactor());
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isExposed(); }));
    window->grabWindow().save(testsupport::screenshotPath("shell/window-manage-your-safe.png"));
}

TEST_F(CindralWindowTest, AScreenThatHandsOnAsItAppearsIsReplacedAtOnce) {
    // Pairing ends while the scan-QR screen is away: when it comes back it hands on at once, to
    // the device check, whose progress view covers it while the backend is asked.
    shelltest::LatePort down;
    ASSERT_NO_FATAL_FAILURE(pairThisMac(down.host()));
    env.suite->setValue(QStringLiteral("paired"), false);
    QtWarnings warnings;
    CindralApp app(shelltest::recordingStartUp(calls));
    ASSERT_TRUE(app.start());
    QQuickWindow* window = app.window();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->findChild<QQuickItem*>("ScanQRView") != nullptr; }));

    auto& store = app.rootView()->store();
    store.send(EntryPointReducer::SetLoading{true});
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->findChild<QQuickItem*>("ScanQRView") == nullptr; }));
    env.suite->setValue(QStringLiteral("paired"), true);
    store.send(EntryPointReducer::SetLoading{false});
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.state().isLoading; }))
        << shownScreens().join(", ").toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return window->findChild<QQuickItem*>("CindralProgressView") != nullptr &&
               window->findChild<QQuickItem*>("ScanQRView") == nullptr;
    })) << shownScreens().join(", ").toStdString();
    EXPECT_EQ(app.rootView()->screenName(), "CindralProgressView");
    EXPECT_TRUE(warnings.matching("Binding loop").isEmpty())
        << warnings.matching("Binding loop").join('\n').toStdString();
}

TEST_F(CindralWindowTest, APairedMacThatCannotReachTheBackendOffersARetryAndGoesOnOnceItAnswers) {
    devbackend::testing::DevBackend backend;
    QString error;
    ASSERT_TRUE(backend.start(&error)) << error.toStdString();
    setExtraCaCertificateFiles({backend.caFile()});
    // The account knows another Mac only: once the backend answers, manage your safe lists it.
    backend.seedAccount({{"token", "token-1"},
                         {"userId", "user-1"},
                         {"deviceLimit", 4},
                         {"devices", {{{"id", "1B4E28BA-2FA1-11D2-883F-0016D3CCA427"}, {"name", "Ana's iMac"}}}}});
    shelltest::LatePort late;
    ASSERT_NO_FATAL_FAILURE(pairThisMac(late.host()));
    QtWarnings warnings;
    CindralApp app(shelltest::recordingStartUp(calls));
    ASSERT_TRUE(app.start());
    QQuickWindow* window = app.window();
    auto item = [&](const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); };

    ASSERT_TRUE(testsupport::waitUntil([&] { return item("ConnectionErrorView") != nullptr; }, std::chrono::seconds(30)))
        << shownScreens().join(", ").toStdString();
    EXPECT_EQ(shownScreens(), (QStringList{"CindralProgressView", "ConnectionErrorView"}));
    ASSERT_NE(item("connectionErrorTitle"), nullptr);
    EXPECT_EQ(item("connectionErrorTitle")->property("text").toString(), localized("connectionErrorScreen.title"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isExposed(); }));
    window->grabWindow().save(testsupport::screenshotPath("shell/window-connection-error.png"));

    // The backend comes up; the user tries again.
    ASSERT_TRUE(late.open(quint16(backend.port())));
    QQuickItem* retry = item("connectionErrorRetry");
    ASSERT_NE(retry, nullptr);
    QMetaObject::invokeMethod(retry, "clicked");
    ASSERT_TRUE(testsupport::waitUntil([&] { return item("deviceRow0") != nullptr; }, std::chrono::seconds(20)))
        << shownScreens().join(", ").toStdString();
    EXPECT_EQ(item("deviceName")->property("text").toString(), "Ana's iMac");
    EXPECT_FALSE(shownScreens().contains("ScanQRView"));
    EXPECT_TRUE(warnings.matching("Binding loop").isEmpty())
        << warnings.matching("Binding loop").join('\n').toStdString();
    setExtraCaCertificateFiles({});
}

TEST_F(CindralWindowTest, APairedMacWhoseSessionTheAccountRefusesPairsAgain) {
    devbackend::testing::DevBackend backend;
    QString error;
    ASSERT_TRUE(backend.start(&error)) << error.toStdString();
    setExtraCaCertificateFiles({backend.caFile()});
    // The backend answers, and no longer knows this Mac's session (the device was removed from
    // the account, say).
    backend.seedAccount({{"token", "token-1"}, {"userId", "user-1"}, {"deviceLimit", 3}, {"devices", nullptr}});
    backend.addRule({{"method", "GET"}, {"path", "/api/cindral/devices"}, {"status", 401}, {"body", "{}"}});
    ASSERT_NO_FATAL_FAILURE(pairThisMac(backend.host()));
    CindralApp app(shelltest::recordingStartUp(calls));
    ASSERT_TRUE(app.start());
    QQuickWindow* window = app.window();

    // Not "can't reach its server": the scan-QR screen, to pair this Mac again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownScreens().contains("ScanQRView"); }, std::chrono::seconds(30)))
        << shownScreens().join(", ").toStdString();
    EXPECT_FALSE(shownScreens().contains("ConnectionErrorView")) << shownScreens().join(", ").toStdString();
    EXPECT_FALSE(env.suite->boolValue(QStringLiteral("paired")));
    // Each device check asked once: a refusal is not asked again.
    auto askedOncePerCheck = [&] {
        std::size_t asked = 0;
        for (const auto& request : backend.requests()) asked += request.path == QStringLiteral("/api/cindral/devices");
        return asked ==
               std::size_t(env.log.messages().filter(QStringLiteral("The account refused this Mac's session")).size());
    };
    EXPECT_TRUE(testsupport::waitUntil(askedOncePerCheck, std::chrono::seconds(10)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isExposed(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QQuickItem* code = findItem(window->contentItem(), QStringLiteral("qrCode"));
        return code && code->isVisible() && code->property("status").toInt() == 1;
    }));
    window->grabWindow().save(testsupport::screenshotPath("shell/window-session-refused.png"));
    setExtraCaCertificateFiles({});
}

}  // namespace

}  // namespace cindral_window_test
