#pragma once
// Keeps every supported browser's extension status current while the extension step or the final
// screen is shown: detectBrowsers runs the four checks at once and starts a timer that repeats them
// (every 5 s; its first tick comes at once); stopBrowsersDetection stops the timer and keeps the
// last statuses. One instance per installer window, shared by the screens that show the statuses.
//
// QML reads `browserStatuses` (raw browser value -> raw status, e.g. {"chrome": "installed"}; empty
// before the first detection) and calls detectBrowsers() / stopBrowsersDetection().

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <map>
#include <memory>
#include <variant>

#include "installer/browsers/Browser.h"
#include "installer/browsers/BrowserExtensionChecker.h"

namespace installer {

class BrowserExtensionInstallerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap browserStatuses READ browserStatusesForView NOTIFY stateChanged)
public:
    struct State {
        std::map<Browser, ExtensionStatus> browserStatuses;
        bool operator==(const State&) const = default;
    };
    struct DetectBrowsers {};
    struct StopBrowsersDetection {};
    using Action = std::variant<DetectBrowsers, StopBrowsersDetection>;

    // Reads the `extensionChecker` dependency.
    explicit BrowserExtensionInstallerViewModel(std::chrono::milliseconds interval = std::chrono::seconds(5),
                                                QObject* parent = nullptr);
    ~BrowserExtensionInstallerViewModel() override;

    const State& state() const { return state_; }
    void send(const Action& action);

    Q_INVOKABLE void detectBrowsers() { send(DetectBrowsers{}); }
    Q_INVOKABLE void stopBrowsersDetection() { send(StopBrowsersDetection{}); }
    // The raw status of one browser, "" when it has none yet.
    Q_INVOKABLE QString statusOf(const QString& browser) const;

    bool isPolling() const { return pollingTimer_ != nullptr; }
    // Runs the four detections and publishes the result (also when nothing changed).
    void refreshBrowserStatuses();
    void startPollingTimer();

signals:
    // Emitted after every detection, changed or not.
    void stateChanged();

private:
    QVariantMap browserStatusesForView() const;

    std::shared_ptr<const BrowserExtensionChecker> extensionChecker_;
    State state_;
    std::unique_ptr<QTimer> pollingTimer_;
    std::chrono::milliseconds interval_;
};

}  // namespace installer
