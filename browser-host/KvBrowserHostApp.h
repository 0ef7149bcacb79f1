#pragma once
// The host program: writes the browser manifests, starts the reader of standard input on its own
// thread, and shows the tray item when the session has one. Each message read is parsed once on the
// reader thread and handled in its own task on the main thread; the reader waits while more than a
// few megabytes of read messages wait for the main thread. The host quits at the end of input.

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

#include "browser-host/AppState.h"
#include "browser-host/BonjourService.h"
#include "browser-host/BrowserInput.h"
#include "browser-host/MenuBar.h"
#include "browser-host/MessageService.h"

namespace host {

class KvBrowserHostApp : public QObject {
    Q_OBJECT
public:
    // `inputFd` is standard input in the program.
    explicit KvBrowserHostApp(int inputFd, platform::dnssd::ServiceBrowserFactory browserFactory,
                              AppState& state = AppState::shared(), QObject* parent = nullptr);
    ~KvBrowserHostApp() override;

    // `testOrigins`: the test build's extension, allowed in the Chromium manifest (see
    // ManifestService); the program as shipped passes none.
    static void setupBrowserManifestsAtLaunch(const QStringList& testOrigins = {});

    // Starts the reader thread (once).
    void start();
    // Emitted on the main thread when input has ended (or become unreadable); the program quits.
    Q_SIGNAL void inputEnded();

    MessageService& messageService() { return messages_; }
    BonjourService& bonjourService() { return bonjour_; }

    // Bytes read from the extension that wait for the main thread.
    qsizetype queuedInput() const { return budget_->queued(); }

private:
    // Runs on the reader thread; touches the app only from the main thread, while it lives.
    static void readInputLoop(int fd, std::shared_ptr<InputBudget> budget, KvBrowserHostApp* app, std::weak_ptr<int> alive);

    int inputFd_;
    AppState& state_;
    BonjourService bonjour_;
    MessageService messages_;
    std::unique_ptr<MenuBar> menuBar_;
    std::shared_ptr<InputBudget> budget_ = std::make_shared<InputBudget>();
    std::thread reader_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace host
