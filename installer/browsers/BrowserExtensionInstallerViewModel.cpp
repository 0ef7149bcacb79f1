/*
 * Polls an injected extension checker for each browser's extension status and publishes the result
 * to QML. send() handles the two actions. Detection makes sure one repeating QTimer exists and
 * refreshes at once. Stopping drops the timer, and state_ keeps the last map. Each refresh
 * replaces the whole map and emits stateChanged, which the browserStatuses property and statusOf()
 * read back as raw strings.
 */
#include "installer/browsers/BrowserExtensionInstallerViewModel.h"

#include "platform/deps/Dependencies.h"

namespace installer {

BrowserExtensionInstallerViewModel::BrowserExtensionInstallerViewModel(std::chrono::milliseconds interval,
                                                                       QObject* parent)
    : QObject(parent), extensionChecker_(platform::Dependencies::get<ExtensionCheckerKey>()), interval_(interval) {}

BrowserExtensionInstallerViewModel::~BrowserExtensionInstallerViewModel() = default;

void BrowserExtensionInstallerViewModel::send(const Action& action) {
    if (std::holds_alternative<DetectBrowsers>(action)) {
        // A running timer is kept as it is, so repeated detection requests do not restart its
        // schedule, yet each one still refreshes immediately.
        if (!pollingTimer_) startPollingTimer();
        refreshBrowserStatuses();
    } else {
        // Destroying the QTimer stops it and drops its timeout connection.
        pollingTimer_.reset();
    }
}

void BrowserExtensionInstallerViewModel::startPollingTimer() {
    pollingTimer_.reset();
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(interval_);
    connect(timer.get(), &QTimer::timeout, this, &BrowserExtensionInstallerViewModel::refreshBrowserStatuses);
    timer->start();
    // The first tick comes at once (after the detection the caller makes itself).
    QTimer::singleShot(0, timer.get(), [this] { refreshBrowserStatuses(); });
    pollingTimer_ = std::move(timer);
}

void BrowserExtensionInstallerViewModel::refreshBrowserStatuses() {
    const BrowserExtensionChecker& checker = *extensionChecker_;
    std::map<Browser, ExtensionStatus> statuses;
    statuses.emplace(Browser::safari, checker.checkSafari());
    statuses.emplace(Browser::chrome, checker.checkChrome(QString::fromLatin1(chromeExtensionId)));
    statuses.emplace(Browser::firefox, checker.checkFirefox(QString::fromLatin1(firefoxAddonId)));
    statuses.emplace(Browser::edge, checker.checkEdge(QString::fromLatin1(edgeExtensionId)));
    state_.browserStatuses = std::move(statuses);
    emit stateChanged();
}

QString BrowserExtensionInstallerViewModel::statusOf(const QString& browser) const {
    auto parsed = browserFromRaw(browser);
    if (!parsed) return {};
    auto found = state_.browserStatuses.find(*parsed);
    return found == state_.browserStatuses.end() ? QString() : rawValue(found->second);
}

QVariantMap BrowserExtensionInstallerViewModel::browserStatusesForView() const {
    QVariantMap map;
    for (const auto& [browser, status] : state_.browserStatuses) map.insert(rawValue(browser), rawValue(status));
    return map;
}

}  // namespace installer
