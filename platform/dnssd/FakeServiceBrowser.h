#pragma once
// A scriptable ServiceBrowser for unit tests: the test decides the states and the result sets it
// reports. A factory hands out fakes and keeps track of them (the newest is the running one).

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dnssd/ServiceBrowser.h"

namespace platform::dnssd {

class FakeServiceBrowser final : public ServiceBrowser {
public:
    void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
    void setResultsHandler(ResultsHandler handler) override { resultsHandler_ = std::move(handler); }
    void start(const QString& type) override;
    void cancel() override;
    QList<ServiceInfo> results() const override { return results_; }

    // Reports a state.
    void reportState(BrowserState state, const std::optional<BrowserError>& error = std::nullopt);
    // Replaces the result set and reports it with the changes against the previous set.
    void setResults(const QList<ServiceInfo>& results);

    // Reports `results` from the event loop once started, as a daemon that has them cached does.
    void listOnStart(const QList<ServiceInfo>& results) { listOnStart_ = results; }

    bool started() const { return started_; }
    bool cancelled() const { return cancelled_; }
    QString type() const { return type_; }
    std::weak_ptr<bool> aliveToken() const { return alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    StateHandler stateHandler_;
    ResultsHandler resultsHandler_;
    QList<ServiceInfo> results_;
    std::optional<QList<ServiceInfo>> listOnStart_;
    QString type_;
    bool started_ = false;
    bool cancelled_ = false;
};

// Creates fakes and remembers each; the fakes live as long as their owner keeps them.
class FakeServiceBrowserFactory {
public:
    ServiceBrowserFactory factory();
    // Every fake created so far, oldest first (null once its owner dropped it).
    std::vector<FakeServiceBrowser*> created() const;
    FakeServiceBrowser* latest() const;
    int count() const { return int(state_->browsers.size()); }
    // Every fake created from now on lists `results` as soon as it is started (none: they list
    // nothing until told).
    void listOnStart(std::optional<QList<ServiceInfo>> results) { state_->listOnStart = std::move(results); }

private:
    struct State {
        std::vector<std::weak_ptr<bool>> alive;
        std::vector<FakeServiceBrowser*> browsers;
        std::optional<QList<ServiceInfo>> listOnStart;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A service on 127.0.0.1 with the given name and port.
ServiceInfo loopbackService(const QString& name, quint16 port, const QString& type = QStringLiteral("_dravik._tcp"));

}  // namespace platform::dnssd
