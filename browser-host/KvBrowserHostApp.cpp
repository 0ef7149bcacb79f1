#include "browser-host/KvBrowserHostApp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include "agent-shared/ManifestService.h"
#include "browser-host/BrowserInput.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/SystemLog.h"

namespace host {

using platform::log::nsLog;

KvBrowserHostApp::KvBrowserHostApp(int inputFd, platform::dnssd::ServiceBrowserFactory browserFactory, AppState& state,
                                   QObject* parent)
    : QObject(parent), inputFd_(inputFd), state_(state), bonjour_(state, std::move(browserFactory)),
      messages_(state, bonjour_) {}

KvBrowserHostApp::~KvBrowserHostApp() {
    alive_.reset();
    budget_->close();
    // The reader blocks in read() until input ends; the process does not wait for it.
    if (reader_.joinable()) reader_.detach();
}

void KvBrowserHostApp::setupBrowserManifestsAtLaunch(const QStringList& testOrigins) {
    auto result = kvshared::ManifestService::setupBrowserManifests(platform::Bundle::main(), testOrigins);
    if (!result)
        nsLog(QStringLiteral("[KvBrowserHostApp] Unable to setup browser manifests: ") + kvshared::toString(result.error()));
}

void KvBrowserHostApp::start() {
    if (reader_.joinable()) return;
    reader_ = std::thread(&KvBrowserHostApp::readInputLoop, inputFd_, budget_, this, std::weak_ptr<int>(alive_));
    // A tray item only where the session has a tray; the host works the same without it.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen") &&
        QGuiApplication::platformName() != QLatin1String("minimal"))
        menuBar_ = MenuBar::makeIfAvailable(state_);
}

void KvBrowserHostApp::readInputLoop(int fd, std::shared_ptr<InputBudget> budget, KvBrowserHostApp* app,
                                     std::weak_ptr<int> alive) {
    BrowserInputReader reader(fd, budget);
    // Runs `work` with the app on the main thread, unless the app is gone by then.
    auto onMain = [app, alive](auto work) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [app, alive, work = std::move(work)]() mutable { work(alive.expired() ? nullptr : app); },
            Qt::QueuedConnection);
    };
    for (;;) {
        nsLog(QStringLiteral("[KvBrowserHostApp] Reading input"));
        BrowserInput input = reader.next();
        switch (input.kind) {
        case BrowserInput::Kind::empty:
            nsLog(QStringLiteral("[KvBrowserHostApp] Reading input returned nil"));
            continue;
        case BrowserInput::Kind::message: {
            // Parsed once, here; the text goes as soon as the value is built.
            auto parsed = parseRequest(input.body);
            const qsizetype size = input.body.size();
            input.body = QByteArray();
            nsLog(QStringLiteral("[KvBrowserHostApp] Received message: ") +
                  (parsed ? loggableValue(*parsed) : unreadableBodyText(size)));
            onMain([budget, size, parsed = std::move(parsed)](KvBrowserHostApp* host) mutable {
                budget->release(size);
                if (host) common::startTask(host->messages_.handle(std::move(parsed)));
            });
            continue;
        }
        case BrowserInput::Kind::skipped:
            nsLog(QStringLiteral("[KvBrowserHostApp] Message length %1 is larger than the limit of %2 bytes; skipped")
                      .arg(input.length)
                      .arg(maximumRequestLength));
            continue;
        case BrowserInput::Kind::truncated:
            // Part of a message is not a message: nothing of it is acted on.
            nsLog(QStringLiteral("[KvBrowserHostApp] Input ended inside a message: %1 of %2 bytes arrived")
                      .arg(input.received)
                      .arg(input.length));
            break;
        case BrowserInput::Kind::tooLarge:
            nsLog(QStringLiteral("[KvBrowserHostApp] Message length %1 is larger than the limit of %2 bytes")
                      .arg(input.length)
                      .arg(maximumInputLength));
            MessageService::send(newTransaction(),
                                 rpc::ErrorResponse{QStringLiteral("Message length %1 is larger than the limit of %2 bytes")
                                                        .arg(input.length)
                                                        .arg(maximumInputLength)});
            break;
        case BrowserInput::Kind::end:
            break;
        }
        nsLog(QStringLiteral("[KvBrowserHostApp] Input ended"));
        onMain([](KvBrowserHostApp* host) {
            if (host) emit host->inputEnded();
        });
        return;
    }
}

}  // namespace host
