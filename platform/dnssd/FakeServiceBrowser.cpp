#include "platform/dnssd/FakeServiceBrowser.h"

#include <QTimer>

namespace platform::dnssd {

void FakeServiceBrowser::start(const QString& type) {
    type_ = type;
    started_ = true;
    if (listOnStart_) {
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(0, [this, alive, results = *listOnStart_] {
            if (!alive.expired() && !cancelled_) setResults(results);
        });
    }
}

void FakeServiceBrowser::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    reportState(BrowserState::cancelled);
}

void FakeServiceBrowser::reportState(BrowserState state, const std::optional<BrowserError>& error) {
    if (stateHandler_) stateHandler_(state, error);
}

void FakeServiceBrowser::setResults(const QList<ServiceInfo>& results) {
    QList<ServiceChange> changes;
    for (const auto& old : results_) {
        bool kept = std::any_of(results.begin(), results.end(), [&](const ServiceInfo& s) { return s.sameInstance(old); });
        if (!kept) changes.append({ServiceChange::Kind::removed, old});
    }
    for (const auto& now : results) {
        bool known = std::any_of(results_.begin(), results_.end(), [&](const ServiceInfo& s) { return s.sameInstance(now); });
        if (!known) changes.append({ServiceChange::Kind::added, now});
    }
    results_ = results;
    if (resultsHandler_) resultsHandler_(results_, changes);
}

ServiceBrowserFactory FakeServiceBrowserFactory::factory() {
    auto state = state_;
    return [state]() -> std::unique_ptr<ServiceBrowser> {
        auto browser = std::make_unique<FakeServiceBrowser>();
        if (state->listOnStart) browser->listOnStart(*state->listOnStart);
        state->alive.push_back(browser->aliveToken());
        state->browsers.push_back(browser.get());
        return browser;
    };
}

std::vector<FakeServiceBrowser*> FakeServiceBrowserFactory::created() const {
    std::vector<FakeServiceBrowser*> result;
    for (std::size_t i = 0; i < state_->browsers.size(); ++i)
        result.push_back(state_->alive[i].expired() ? nullptr : state_->browsers[i]);
    return result;
}

FakeServiceBrowser* FakeServiceBrowserFactory::latest() const {
    if (state_->browsers.empty() || state_->alive.back().expired()) return nullptr;
    return state_->browsers.back();
}

ServiceInfo loopbackService(const QString& name, quint16 port, const QString& type) {
    return ServiceInfo{name, type, QStringLiteral("local"), 1, QStringLiteral("korvi-test.local"),
                       QHostAddress(QHostAddress::LocalHost), port};
}

}  // namespace platform::dnssd
