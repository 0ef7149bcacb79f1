#include "browser-host/BonjourService.h"

#include <QTimer>

#include "browser-host/MessageService.h"
#include "common/phone/LocalNetworkMessage.h"
#include "platform/log/SystemLog.h"

namespace host {

using platform::dnssd::BrowserState;
using platform::log::nsLog;

namespace {

// What tells one published endpoint of the phone from another: a changed one is linked at once.
QString endpointKey(const platform::dnssd::ServiceInfo& service) {
    return QStringLiteral("%1 %2:%3").arg(service.name, service.address.toString()).arg(service.port);
}

QString browserStateText(BrowserState state, const std::optional<platform::dnssd::BrowserError>& error) {
    switch (state) {
    case BrowserState::setup: return QStringLiteral("setup");
    case BrowserState::ready: return QStringLiteral("ready");
    case BrowserState::waiting: return QStringLiteral("waiting");
    case BrowserState::failed:
        return error ? QStringLiteral("failed(%1)").arg(platform::dnssd::toString(*error)) : QStringLiteral("failed");
    case BrowserState::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

}  // namespace

BonjourService::BonjourService(AppState& state, platform::dnssd::ServiceBrowserFactory browserFactory,
                               common::LinkOptions linkOptions, common::ReconnectPause::Bounds reconnectPause)
    : state_(state), browserFactory_(std::move(browserFactory)), linkOptions_(linkOptions), reconnectPause_(reconnectPause) {}

BonjourService::~BonjourService() {
    alive_.reset();
    reconnectPause_.cancel();
    if (connection_) connection_->cancel();
    stopBrowsing();
}

void BonjourService::connect(const QString& name, const std::optional<QString>& passcode, const QString& clientId) {
    config_ = Config{name, passcode, clientId};
    reconnectPause_.reset();
    if (isBrowsing_ && browser_) stopBrowsing();
    startBrowsing();
}

void BonjourService::startBrowsing() {
    if (isBrowsing_) return;
    isBrowsing_ = true;
    browser_ = browserFactory_();
    const platform::dnssd::ServiceBrowser* origin = browser_.get();
    browser_->setStateHandler([this, origin](BrowserState state, const std::optional<platform::dnssd::BrowserError>& error) {
        if (browser_.get() == origin) browserStateChanged(state, error);
    });
    browser_->setResultsHandler([this, origin](const QList<platform::dnssd::ServiceInfo>& results,
                                               const QList<platform::dnssd::ServiceChange>&) {
        if (browser_.get() == origin) browseResultsChanged(results);
    });
    nsLog(QStringLiteral("[BonjourService] Bonjour browsing started"));
    browser_->start(QLatin1String(phoneServiceType));
}

void BonjourService::stopBrowsing() {
    if (!isBrowsing_ || !browser_) return;
    reconnectPause_.cancel();
    // The browser may be reporting to us right now: it is cancelled here and goes once the event
    // loop is back; its handlers ignore everything from now on.
    std::shared_ptr<platform::dnssd::ServiceBrowser> stopped(std::move(browser_));
    stopped->cancel();
    QTimer::singleShot(0, [stopped] {});
    isBrowsing_ = false;
    nsLog(QStringLiteral("[BonjourService] Bonjour browsing stopped"));
}

void BonjourService::browserStateChanged(BrowserState state, const std::optional<platform::dnssd::BrowserError>& error) {
    nsLog(QStringLiteral("[BonjourService] Browser new state: ") + browserStateText(state, error));
    if (state == BrowserState::failed && error) {
        nsLog(QStringLiteral("[BonjourService] Browser failed with ") + platform::dnssd::toString(*error) +
              QStringLiteral(", stopping"));
        stopBrowsing();
    }
}

void BonjourService::browseResultsChanged(const QList<platform::dnssd::ServiceInfo>& results) {
    if (!isBrowsing_) return;
    nsLog(QStringLiteral("[BonjourService] Browser results changed"));
    if (!config_) return;
    auto found = std::find_if(results.begin(), results.end(),
                              [&](const platform::dnssd::ServiceInfo& service) { return service.name == config_->name; });
    if (found == results.end()) {
        reconnectPause_.cancel();  // the phone is no longer listed: nothing to link to
        return;
    }
    const platform::dnssd::ServiceInfo endpoint = *found;
    // The browser is still inside its own report: stop it and connect once the event loop is
    // back (or, after a refusal, once the pause is over), unless browsing changed meanwhile.
    const platform::dnssd::ServiceBrowser* origin = browser_.get();
    std::weak_ptr<int> alive = alive_;
    reconnectPause_.whenDue(endpointKey(endpoint), [this, alive, origin, endpoint] {
        if (alive.expired() || !isBrowsing_ || browser_.get() != origin || !config_) return;
        connectTo(endpoint);
    });
}

void BonjourService::connectTo(const platform::dnssd::ServiceInfo& endpoint) {
    stopBrowsing();
    if (connection_) {
        connection_->cancel();
        connection_.reset();
        nsLog(QStringLiteral("[BonjourService] Bonjour connection cancelled"));
    }
    // The client's introduction is the link's first frame: with fast open it rides in the SYN.
    const auto introduction = common::LocalNetworkMessage::initialize(config_->clientId);
    nsLog(QStringLiteral("[BonjourService] Sending local network message: ") + introduction.description());
    common::LinkOptions options = linkOptions_;
    options.openingFrame = introduction.encode();
    auto connection = BonjourConnection::make(endpoint, config_->clientId, options);
    std::weak_ptr<int> alive = alive_;
    const BonjourConnection* origin = connection.get();
    connection->onLockedEvent = [this, alive, origin] {
        if (!alive.expired()) handleLockedEvent(origin);
    };
    connection_ = connection;
    connectionEndpoint_ = endpointKey(endpoint);
    readySince_.reset();
    common::startTask(establishConnection(connection, connectionEndpoint_));
}

QCoro::Task<> BonjourService::establishConnection(std::shared_ptr<BonjourConnection> connection, QString endpoint) {
    std::weak_ptr<int> alive = alive_;
    auto ready = co_await connection->waitForConnectionReady();
    if (alive.expired()) co_return;
    if (!ready) {
        // Refused, or not answered: the next link to this endpoint waits.
        if (connection == connection_) reconnectPause_.failed(endpoint);
        handleConnectionFailure(common::toString(ready.error()), connection.get());
        co_return;
    }
    initializeConnection(connection, endpoint);
}

void BonjourService::initializeConnection(const std::shared_ptr<BonjourConnection>& connection, const QString& endpoint) {
    std::weak_ptr<int> alive = alive_;
    if (!config_ || connection != connection_) {
        handleConnectionFailure(std::nullopt, connection.get());
        return;
    }
    // The introduction went out as the link's first frame, and the phone has answered the link.
    std::optional<QString> failure;
    if (auto started = connection->startReceiving(); !started) {
        failure = toString(started.error());
    } else if (!connection->link() || !connection->link()->isReady()) {
        // The link went away meanwhile.
        auto error = connection->link() ? connection->link()->lastError() : std::nullopt;
        failure = error ? common::toString(*error) : QStringLiteral("notConnected");
    }
    if (failure) {
        nsLog(QStringLiteral("[BonjourService] Failed to initialize with error: ") + *failure);
        if (connection == connection_) reconnectPause_.failed(endpoint);
        handleConnectionFailure(failure, connection.get());
        return;
    }
    if (connection != connection_) return;  // replaced meanwhile; the newer link reports for itself

    nsLog(QStringLiteral("[BonjourService] Connection ready"));
    // Whether the link was made is known when it ends: by then the phone has answered a request on
    // it, or it has lasted.
    readySince_.emplace();
    readySince_->start();
    MessageService::send(newTransaction(), rpc::ConnectedEvent{});
    state_.setConnected(true);

    const BonjourConnection* origin = connection.get();
    connection->setFailureHandler([this, alive, origin](const QString& error) {
        // Handled from the event loop, never inside the link's own call.
        QTimer::singleShot(0, [this, alive, origin, error] {
            if (alive.expired()) return;
            nsLog(QStringLiteral("[BonjourService] Connection new state: failed(") + error + QLatin1Char(')'));
            nsLog(QStringLiteral("[BonjourConnection] BonjourConnection failed with ") + error);
            handleConnectionFailure(error, origin);
        });
    });
}

void BonjourService::handleConnectionFailure(const std::optional<QString>& error, const BonjourConnection* origin) {
    if (origin && origin != connection_.get()) {
        // A link that is no longer the current one: it was cancelled when it was replaced.
        return;
    }
    nsLog(error ? QStringLiteral("[BonjourService] Connection failed with error: ") + *error
                : QStringLiteral("[BonjourService] Connection failed"));
    dropConnectionAndBrowse();
}

void BonjourService::handleLockedEvent(const BonjourConnection* origin) {
    if (origin != connection_.get()) return;
    nsLog(QStringLiteral("[BonjourService] Handling locked event"));
    dropConnectionAndBrowse();
}

void BonjourService::dropConnectionAndBrowse() {
    if (connection_ && readySince_) {
        reconnectPause_.ended(connectionEndpoint_, connection_->hasAnswered(),
                              std::chrono::milliseconds(readySince_->elapsed()),
                              connection_->wasLostBySystem() ? common::LinkEndedBy::system : common::LinkEndedBy::peer);
        readySince_.reset();
    }
    if (connection_) {
        connection_->cancel();
        connection_.reset();
        nsLog(QStringLiteral("[BonjourService] Bonjour connection cancelled"));
    }
    MessageService::send(newTransaction(), rpc::DisconnectedEvent{});
    startBrowsing();
    state_.setConnected(false);
}

QCoro::Task<> BonjourService::send(QString transaction, common::PhoneMessage message) {
    auto connection = connection_;
    if (!connection) {
        nsLog(QStringLiteral("[BonjourService] Connection must be established before sending a message to the phone"));
        co_return;
    }
    std::weak_ptr<int> alive = alive_;
    const auto local = common::LocalNetworkMessage::event(common::LocalNetworkEventType::clientMessage(transaction, message));
    nsLog(QStringLiteral("[BonjourService] Sending local network message: ") + local.description());

    // Wait for the answer before the request leaves: a fast phone may answer before the send
    // completes, and that answer belongs to this request.
    auto response = connection->receiveResponse(message.transaction);
    auto sent = co_await connection->send(local.encode());
    if (!sent) {
        nsLog(QStringLiteral("[BonjourService] Failed to send message with error: ") + toString(sent.error()));
        connection->withdrawResponse(message.transaction);
        (void)co_await std::move(response);
        co_return;
    }
    auto answer = co_await std::move(response);
    if (alive.expired()) co_return;
    if (answer) {
        MessageService::send(transaction, rpc::SendMessageResponse{true, std::move(*answer)});
    } else {
        nsLog(QStringLiteral("[BonjourService] Failed to receive next message with error: ") + toString(answer.error()));
        MessageService::send(transaction, rpc::SendMessageResponse{false, std::nullopt});
    }
}

}  // namespace host
