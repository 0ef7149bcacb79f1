#include "main-app/under-test/CindralTestControl.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocalSocket>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "main-app/browser/MainPageViewModel.h"
#include "main-app/mainscreen/views/MainPageRefactoredView.h"
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "main-app/safe/controller/TimeManager.h"
#include "main-app/shell/AppEntryPointView.h"
#include "main-app/shell/CindralApp.h"
#include "platform/bundle/Bundle.h"

namespace cindral {

namespace {

using Json = nlohmann::json;
constexpr qsizetype maxCommandBytes = 64 * 1024;

QByteArray reply(const Json& value) { return QByteArray::fromStdString(value.dump()) + '\n'; }
QByteArray failure(const QString& error) { return reply(Json{{"ok", false}, {"error", error.toStdString()}}); }

QString stringField(const Json& command, const char* name) {
    return command.contains(name) && command[name].is_string()
               ? QString::fromStdString(command[name].get<std::string>())
               : QString();
}

void send(const QPointer<QLocalSocket>& socket, const QByteArray& bytes) {
    if (!socket) return;
    socket->write(bytes);
    socket->flush();
}

SecureFolderItemPtr fileNamed(const std::shared_ptr<SecureFolderController>& controller, const QString& name) {
    if (!controller || !controller->manifest()) return nullptr;
    for (const SecureFolderItemPtr& item : controller->manifest()->items())
        if (!item->isFolder() && item->name() == name) return item;
    return nullptr;
}

QCoro::Task<> importFiles(QPointer<QLocalSocket> socket, QPointer<MainScreenUnlockedView> screen, QStringList paths) {
    auto importing = screen->importItems(std::move(paths), true, nullptr);
    const bool stored = co_await std::move(importing);
    send(socket, reply(Json{{"ok", stored}}));
}

QCoro::Task<> openItem(QPointer<QLocalSocket> socket, std::shared_ptr<SecureFolderController> controller,
                       SecureFolderItemPtr item) {
    auto opening = controller->openFile(std::move(item), CindralMessageType::openFile);
    const auto opened = co_await std::move(opening);
    send(socket, reply(Json{{"ok", opened.has_value() && *opened}}));
}

QCoro::Task<> deleteItem(QPointer<QLocalSocket> socket, std::shared_ptr<SecureFolderController> controller,
                         SecureFolderItemPtr item) {
    // As the row's delete command does: the file is the one the command was given for.
    MainPageViewModel::shared()->setSelectedFiles({std::move(item)});
    auto deleting = controller->deleteHoveredItem(CindralMessageType::deleteFile);
    const std::optional<bool> deleted = co_await std::move(deleting);
    send(socket, reply(Json{{"ok", deleted.value_or(false)}}));
}

}  // namespace

CindralTestControl::CindralTestControl(CindralApp& app) : app_(app) {}

CindralTestControl::~CindralTestControl() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

void CindralTestControl::attach() {
    const QString path = qEnvironmentVariable("KORVI_CINDRAL_TEST_CONTROL");
    if (path.isEmpty()) return;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openLocalFile");
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        qWarning("The test control socket could not listen: %s", qPrintable(server_->errorString()));
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
}

platform::update::UpdaterOptions CindralTestControl::updaterOptions() {
    platform::update::UpdaterOptions options;
    const QString feed = qEnvironmentVariable("KORVI_UPDATE_FEED_URL").trimmed();
    if (!feed.isEmpty()) options.feedUrl = QUrl(feed, QUrl::StrictMode);
    const QByteArray key = qgetenv("KORVI_UPDATE_PUBLIC_KEY").trimmed();
    if (!key.isEmpty()) options.publicKey = key;
    return options;
}

void CindralTestControl::takeGoogleTokenAddress() {
    const QString address = qEnvironmentVariable("KORVI_GOOGLE_TOKEN_URL").trimmed();
    if (address.isEmpty()) return;
    const platform::Bundle& bundle = platform::Bundle::main();
    QVariantMap info = bundle.info();
    info.insert(QStringLiteral("GoogleTokenURL"), address);
    platform::Bundle::setMain(platform::Bundle(bundle.bundlePath(), info));
}

void CindralTestControl::openLocalFile(const QUrl& url) { opened_.append(url.toLocalFile()); }

void CindralTestControl::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        while (socket->canReadLine()) answer(socket, socket->readLine().trimmed());
        if (socket->bytesAvailable() > maxCommandBytes) socket->abort();
    });
}

QList<MainPageRefactoredView*> CindralTestControl::mainPages() const {
    QQuickWindow* window = app_.window();
    if (!window) return {};
    // The page's C++ side belongs to its QML item, somewhere in the window's visual tree.
    QList<MainPageRefactoredView*> pages;
    QList<QQuickItem*> items{window->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        for (MainPageRefactoredView* page : item->findChildren<MainPageRefactoredView*>(Qt::FindDirectChildrenOnly))
            pages.append(page);
        items.append(item->childItems());
    }
    return pages;
}

MainScreenUnlockedView* CindralTestControl::unlockedScreen() const {
    for (MainPageRefactoredView* page : mainPages())
        if (MainScreenUnlockedView* screen = page->unlockedScreen()) return screen;
    return nullptr;
}

std::shared_ptr<SecureFolderController> CindralTestControl::controller() const {
    MainScreenUnlockedView* screen = unlockedScreen();
    return screen ? screen->controller() : nullptr;
}

void CindralTestControl::answer(QLocalSocket* socket, const QByteArray& line) {
    const Json command = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!command.is_object() || !command.contains("command") || !command["command"].is_string()) {
        send(socket, failure(QStringLiteral("not a command")));
        return;
    }
    const std::string name = command["command"];
    QQuickWindow* window = app_.window();
    if (!window || !window->isVisible()) {
        send(socket, failure(QStringLiteral("no window")));
        return;
    }
    if (name == "minimize") {
        window->showMinimized();
        send(socket, reply(Json{{"ok", bool(window->windowStates() & Qt::WindowMinimized)}}));
        return;
    }
    MainScreenUnlockedView* screen = unlockedScreen();
    const std::shared_ptr<SecureFolderController> safe = controller();

    if (name == "state") {
        Json items = Json::array();
        if (safe && safe->manifest())
            for (const SecureFolderItemPtr& item : safe->manifest()->items())
                items.push_back(item->name().toStdString());
        Json opened = Json::array();
        for (const QString& path : opened_) opened.push_back(path.toStdString());
        // The backup's figures, once they have come in: imports are checked against them.
        Json storage;
        if (safe && safe->backupSize())
            storage = Json{{"size", safe->backupSize()->size}, {"capacity", safe->backupSize()->capacity}};
        bool locked = false;
        const QList<MainPageRefactoredView*> pages = mainPages();
        for (MainPageRefactoredView* page : pages) locked = locked || page->lockState() == LockState::locked;
        send(socket, reply(Json{{"ok", true},
                                {"screen", app_.rootView() ? app_.rootView()->screenName().toStdString() : ""},
                                {"unlocked", safe != nullptr && safe->key().has_value()},
                                {"locked", locked},
                                {"mainPages", pages.size()},
                                {"unlockedScreen", screen != nullptr},
                                {"inactive", screen && screen->timeManager()->isInactiveState()},
                                {"storage", storage},
                                {"items", items},
                                {"opened", opened},
                                {"windowMinimized", bool(window->windowStates() & Qt::WindowMinimized)},
                                {"windowActive", window->isActive()}}));
        return;
    }
    if (name == "grab") {
        const QString path = stringField(command, "path");
        if (path.isEmpty()) {
            send(socket, failure(QStringLiteral("no path")));
            return;
        }
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(path, "PNG")) {
            send(socket, failure(QStringLiteral("the window could not be grabbed")));
            return;
        }
        send(socket, reply(Json{{"ok", true}, {"width", image.width()}, {"height", image.height()}}));
        return;
    }
    if (name == "quit") {
        // After the answer is out, as the application menu's Quit would.
        send(socket, reply(Json{{"ok", true}}));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    if (name == "unlock") {
        for (MainPageRefactoredView* page : mainPages()) {
            if (page->lockState() == LockState::locked) {
                page->unlockTapped();
                send(socket, reply(Json{{"ok", true}}));
                return;
            }
        }
        send(socket, failure(QStringLiteral("the lock view is not shown")));
        return;
    }
    if (!screen || !safe) {
        send(socket, failure(QStringLiteral("the safe is not open")));
        return;
    }
    if (name == "import") {
        QStringList paths;
        if (command.contains("paths") && command["paths"].is_array())
            for (const Json& path : command["paths"])
                if (path.is_string()) paths.append(QString::fromStdString(path.get<std::string>()));
        if (paths.isEmpty()) {
            send(socket, failure(QStringLiteral("no paths")));
            return;
        }
        importFiles(socket, screen, paths);
        return;
    }
    if (name == "idle") {
        const int seconds =
            command.contains("seconds") && command["seconds"].is_number_integer() ? command["seconds"].get<int>() : 0;
        TimeManager* timer = screen->timeManager();
        // The timer's own ticks, one per second of the count; the lock may end the screen.
        QPointer<TimeManager> alive = timer;
        for (int second = 0; second < seconds && alive && timer->isRunning(); ++second) timer->tick();
        send(socket, reply(Json{{"ok", true}}));
        return;
    }
    const SecureFolderItemPtr item = fileNamed(safe, stringField(command, "name"));
    if (!item) {
        send(socket, failure(QStringLiteral("no file named ") + stringField(command, "name")));
        return;
    }
    if (name == "open") {
        openItem(socket, safe, item);
        return;
    }
    if (name == "rename") {
        const QString to = stringField(command, "to");
        send(socket, reply(Json{{"ok", !to.isEmpty() && safe->updateItem(item, to)}}));
        return;
    }
    if (name == "delete") {
        deleteItem(socket, safe, item);
        return;
    }
    send(socket, failure(QStringLiteral("unknown command")));
}

}  // namespace cindral
