/*
 * Turns test-only environment variables into dependency overrides and a line-based JSON control
 * channel for the running installer. The constructor registers substitutes with
 * platform::Dependencies. environment() supplies a held install step to the main view. attach()
 * records the app and, when a control path is set, listens on a local socket. Each connection's
 * complete lines go through answer(), which parses the command, looks for shown items in the
 * window's visual tree and replies with one JSON line.
 */
#include "installer/app/InstallerTestHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "browser-host/FolderKeychain.h"
#include "common/phone/Async.h"
#include "installer/browsers/BrowserExtensionChecker.h"
#include "installer/core/InstallerSettings.h"
#include "installer/install/BundledAppsInstaller.h"
#include "installer/screens/ExternalActions.h"
#include "installer/screens/KorviInstallerApp.h"
#include "installer/screens/OverviewVideo.h"
#include "platform/deps/Dependencies.h"
#include "tests/support/TimeScale.h"

namespace installer {

namespace {

using Json = nlohmann::json;

// The most unread bytes a client may leave buffered without a newline; serve() aborts the
// connection once its buffer holds more than this.
constexpr qsizetype maxCommandBytes = 64 * 1024;

// Every answer is one compact JSON document plus a newline, so the client reads replies line by
// line just as it writes commands.
QByteArray reply(const Json& value) { return QByteArray::fromStdString(value.dump()) + '\n'; }

QByteArray failure(const QString& error) { return reply(Json{{"ok", false}, {"error", error.toStdString()}}); }

// An item counts as shown only if it and every ancestor are visible with opacity above zero, so a
// fully transparent parent hides children that still report themselves visible.
bool shown(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (!at->isVisible() || at->opacity() <= 0) return false;
    return true;
}

// The visual tree, not the object tree: sheets live in the window's overlay.
QQuickItem* findShown(QQuickItem* root, const QString& name) {
    // Depth-first in childItems() order, returning the first shown match; a hidden item is still
    // descended into, but shown() then rejects all of its descendants as well.
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name && shown(child)) return child;
        if (QQuickItem* found = findShown(child, name)) return found;
    }
    return nullptr;
}

// Polls for the hold file every 50 ms for up to 1200 tries (1200 × 50 ms is one minute at scale 1;
// at scale 3 it is 3600 tries), then installs whether or not the file appeared.
QCoro::Task<InstallReport> holdThenInstall(QString hold) {
    using namespace std::chrono_literals;
    // A minute on the test command's scale: a test on a slow machine gets there later.
    const int bound = 1200 * testsupport::timeScale();
    for (int tries = 0; tries < bound && !QFileInfo::exists(hold); ++tries) {
        auto pause = common::sleepFor(50ms);
        co_await pause;
    }
    // Starts only after the wait, so a test that delays creating the file can inspect the screens
    // before installation begins.
    auto install = installBundledApplications();
    InstallReport report = co_await install;
    co_return report;
}

// The live launcher, each of whose starts first creates <hold>.waiting and then waits until `hold`
// exists (a minute at most, on the test command's scale): a start that takes long to get going.
ExternalLauncher heldLauncher(const QString& hold) {
    // Blocks the calling thread with QThread::msleep, unlike holdThenInstall's coroutine sleep;
    // the .waiting file comes first, so a test can see that a start was reached before it creates
    // `hold`.
    const auto waitForHold = [hold] {
        QFile waiting(hold + QStringLiteral(".waiting"));
        (void)waiting.open(QIODevice::WriteOnly);
        const int bound = 1200 * testsupport::timeScale();
        for (int tries = 0; tries < bound && !QFileInfo::exists(hold); ++tries) QThread::msleep(50);
    };
    // Captured by value in both wrappers, so each start still reaches the live launcher once the
    // hold ends.
    const ExternalLauncher live = ExternalLauncherKey::liveValue();
    return ExternalLauncher{[waitForHold, live](const QString& program, const QStringList& arguments) {
                                waitForHold();
                                return live.startProgram(program, arguments);
                            },
                            [waitForHold, live](const QUrl& url) {
                                waitForHold();
                                return live.openUrl(url);
                            }};
}

}  // namespace

// Starts from a default environment and replaces only its install step when the hold variable is
// set; otherwise the main view gets the defaults unchanged.
MainViewEnvironment InstallerTestHooks::environment() const {
    MainViewEnvironment environment;
    const QString hold = qEnvironmentVariable("KORVI_INSTALLER_TEST_HOLD_INSTALL");
    if (!hold.isEmpty()) environment.install = [hold] { return holdThenInstall(hold); };
    return environment;
}

// Each variable is handled on its own: an unset or empty one leaves that dependency untouched.
InstallerTestHooks::InstallerTestHooks() {
    const QString systemRoot = qEnvironmentVariable("KORVI_INSTALLER_TEST_SYSTEM_ROOT");
    if (!systemRoot.isEmpty()) {
        // Only the system root changes; the home folder stays the live one.
        DetectionPaths paths = DetectionPaths::live();
        paths.systemRoot = systemRoot;
        platform::Dependencies::set<ExtensionCheckerKey>(std::make_shared<const BrowserExtensionChecker>(paths));
    }
    const QString keychainFolder = qEnvironmentVariable("KORVI_INSTALLER_TEST_KEYCHAIN_DIR");
    if (!keychainFolder.isEmpty())
        platform::Dependencies::set<InstallerKeychainKey>(std::make_shared<host::FolderKeychain>(keychainFolder));
    const QString pkexec = qEnvironmentVariable("KORVI_PKEXEC");
    if (!pkexec.isEmpty()) {
        // Starts from the environment's settings, so only the pkexec path differs.
        InstallerSettings settings = InstallerSettings::fromEnvironment();
        settings.pkexecPath = pkexec;
        platform::Dependencies::set<InstallerSettingsKey>(settings);
    }
    VideoServiceSettings videos = VideoServiceSettings::live();
    const QString videoService = qEnvironmentVariable("KORVI_VIDEO_SERVICE_URL");
    const QString videoPlayer = qEnvironmentVariable("KORVI_VIDEO_PLAYER_URL");
    if (!videoService.isEmpty()) videos.serviceUrl = QUrl(videoService);
    if (!videoPlayer.isEmpty()) videos.playerUrl = QUrl(videoPlayer);
    // Registered only when at least one URL was given, so the live video settings stay in place
    // otherwise.
    if (!videoService.isEmpty() || !videoPlayer.isEmpty()) platform::Dependencies::set<VideoServiceSettingsKey>(videos);
    const QString holdStart = qEnvironmentVariable("KORVI_INSTALLER_TEST_HOLD_START");
    if (!holdStart.isEmpty()) platform::Dependencies::set<ExternalLauncherKey>(heldLauncher(holdStart));
}

InstallerTestHooks::~InstallerTestHooks() = default;

void InstallerTestHooks::attach(KorviInstallerApp& app) {
    // Stored before the early return, so shownItem() and answer() work on the app even when no
    // socket is opened.
    app_ = &app;
    const QString path = qEnvironmentVariable("KORVI_INSTALLER_TEST_CONTROL");
    if (path.isEmpty()) return;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Clears a leftover socket file at the same path; listen() can fail while one remains.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        qWarning("The test control socket could not listen: %s", qPrintable(server_->errorString()));
        return;
    }
    // Drains every pending connection per signal, since several may be queued before the slot
    // runs.
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
}

void InstallerTestHooks::serve(QLocalSocket* socket) {
    // The socket is deleted on the event loop once the peer goes away.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // Only complete lines are answered; a partial command stays buffered until its newline
        // arrives.
        while (socket->canReadLine()) {
            socket->write(answer(socket->readLine().trimmed()));
            // Out at once: a click may have ended the program.
            socket->flush();
        }
        // Checked after the complete lines are drained, so only an unterminated remainder over 64
        // KiB triggers the abort.
        if (socket->bytesAvailable() > maxCommandBytes) socket->abort();
    });
}

QQuickItem* InstallerTestHooks::shownItem(const QString& name) const {
    QQuickWindow* window = app_ ? app_->window() : nullptr;
    // Empty names never match, so a command without objectName finds nothing instead of some
    // unnamed item.
    return window && !name.isEmpty() ? findShown(window->contentItem(), name) : nullptr;
}

QByteArray InstallerTestHooks::answer(const QByteArray& line) {
    // With exceptions off, malformed input parses to a discarded value that is_object() rejects,
    // so bad JSON becomes an ordinary "not a command" reply.
    const Json command = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!command.is_object() || !command.contains("command") || !command["command"].is_string())
        return failure(QStringLiteral("not a command"));
    const std::string name = command["command"];
    QQuickWindow* window = app_ ? app_->window() : nullptr;
    // Checked before any command is dispatched, so once the window is gone even "state" fails with
    // "no window".
    if (!window || !window->isVisible()) return failure(QStringLiteral("no window"));
    // A missing or non-string objectName gives an empty name, which shownItem() treats as no
    // match.
    const auto objectName = [&] {
        return command.contains("objectName") && command["objectName"].is_string()
                   ? QString::fromStdString(command["objectName"].get<std::string>())
                   : QString();
    };

    if (name == "state") {
        KorviInstallerMainViewModel* model = app_->mainViewModel();
        return reply(Json{{"ok", true},
                          {"step", rawValue(model->viewModel()->currentStep()).toStdString()},
                          {"installing", model->viewModel()->isInstalling()},
                          {"installFailed", model->viewModel()->installFailed()},
                          {"alert", model->isAlertPresented()},
                          {"windowMinimized", bool(window->windowStates() & Qt::WindowMinimized)},
                          {"windowActive", window->isActive()}});
    }
    if (name == "grab") {
        if (!command.contains("path") || !command["path"].is_string()) return failure(QStringLiteral("no path"));
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(QString::fromStdString(command["path"].get<std::string>()), "PNG"))
            return failure(QStringLiteral("the window could not be grabbed"));
        return reply(Json{{"ok", true}, {"width", image.width()}, {"height", image.height()}});
    }
    if (name == "visible") {
        // With the opacity it is drawn with, so a test can wait for a transition to end, whether it
        // takes input, its width beside the window's, and the text it shows.
        QQuickItem* item = shownItem(objectName());
        // Effective opacity is the product along the ancestor chain: an item at 0.5 inside a
        // parent at 0.5 reports 0.25; a missing item reports 0.
        double opacity = 0;
        if (item) {
            opacity = 1;
            for (QQuickItem* at = item; at; at = at->parentItem()) opacity *= at->opacity();
        }
        const QVariant text = item ? item->property("text") : QVariant();
        return reply(
            Json{{"ok", true},
                 {"visible", item != nullptr},
                 {"opacity", opacity},
                 {"enabled", item && item->isEnabled()},
                 {"width", item ? item->width() : 0.0},
                 {"windowWidth", window->width()},
                 {"text", text.typeId() == QMetaType::QString ? text.toString().toStdString() : std::string()}});
    }
    if (name == "click") {
        QQuickItem* item = shownItem(objectName());
        if (!item) return failure(QStringLiteral("no shown item named ") + objectName());
        // The item's centre is mapped to scene coordinates, e.g. a 100×40 item at scene (20,300)
        // is clicked at (70,320).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return reply(Json{{"ok", true}});
    }
    if (name == "minimize") {
        window->showMinimized();
        // "ok" is the window state read right after the request, not a later one.
        return reply(Json{{"ok", bool(window->windowStates() & Qt::WindowMinimized)}});
    }
    if (name == "close") {
        // After the answer is out.
        QTimer::singleShot(0, window, [window] { window->close(); });
        return reply(Json{{"ok", true}});
    }
    return failure(QStringLiteral("unknown command"));
}

}  // namespace installer
