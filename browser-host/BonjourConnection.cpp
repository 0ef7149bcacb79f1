#include "browser-host/BonjourConnection.h"

#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "browser-host/AgentMessage.h"
#include "browser-host/MessageService.h"
#include "platform/log/SystemLog.h"

namespace host {

using platform::unexpected;
using platform::log::nsLog;
using Error = BonjourConnectionError;

namespace {

constexpr QByteArrayView lockedMarker = "\"type\":\"LockedEvent\"";

QString stateText(common::LinkState state) {
    switch (state) {
    case common::LinkState::connecting: return QStringLiteral("preparing");
    case common::LinkState::ready: return QStringLiteral("ready");
    case common::LinkState::failed: return QStringLiteral("failed");
    case common::LinkState::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

}  // namespace

QString toString(const BonjourConnectionError& error) {
    switch (error.code) {
    case Error::Code::notConnected: return QStringLiteral("notConnected");
    case Error::Code::failedToDecode: return QStringLiteral("failedToDecode");
    case Error::Code::replaced: return QStringLiteral("replaced");
    case Error::Code::link: return common::toString(error.link);
    }
    return {};
}

common::LinkOptions makePhoneLinkParameters() {
    common::LinkOptions options;
    options.keepAliveIdle = std::chrono::seconds(1);
    options.keepAliveIntervalSeconds = 1;
    options.keepAliveProbeCount = 1;
    // What was sent gets as long to be acknowledged as an idle link gets to answer keep-alive: a
    // phone that went silent with a request outstanding ends the link as soon as an idle one would,
    // instead of after the system's minutes of retransmission.
    options.userTimeout = options.keepAliveIdle + std::chrono::seconds(*options.keepAliveIntervalSeconds *
                                                                       *options.keepAliveProbeCount);
    options.fastOpen = true;
    options.maximumFrameLength = common::maximumFrameLength;  // 1 MiB
    return options;
}

std::shared_ptr<BonjourConnection> BonjourConnection::make(const platform::dnssd::ServiceInfo& endpoint,
                                                           const QString& clientId, common::LinkOptions options,
                                                           qsizetype maximumQueuedBytes) {
    return std::shared_ptr<BonjourConnection>(new BonjourConnection(endpoint, clientId, options, maximumQueuedBytes));
}

BonjourConnection::BonjourConnection(const platform::dnssd::ServiceInfo& endpoint, const QString& clientId,
                                     common::LinkOptions options, qsizetype maximumQueuedBytes)
    : clientId_(clientId), maximumQueuedBytes_(maximumQueuedBytes) {
    link_ = std::make_unique<common::FramedLink>(endpoint.address.toString(), endpoint.port, options);
    QObject::connect(link_.get(), &common::FramedLink::stateChanged, [](common::LinkState state) {
        nsLog(QStringLiteral("[BonjourConnection] Connection new state: ") + stateText(state));
    });
    link_->setReadObserver([this, inFrame = false](qsizetype collected, std::uint32_t expected) mutable {
        if (!inFrame) nsLog(QStringLiteral("[BonjourConnection] Expected payload size: ") + QString::number(expected));
        nsLog(QStringLiteral("Buffer size: ") + QString::number(collected));
        inFrame = collected < qsizetype(expected);
        if (inFrame) return;
        // A whole message now waits in the link until the loop takes it.
        queuedBytes_ += collected;
        if (queuedBytes_ <= maximumQueuedBytes_ || queuedBytes_ - collected > maximumQueuedBytes_) return;  // once
        // Not inside the link's own read: dropped once the event loop is back.
        const QString reason = QStringLiteral("more than %1 bytes of messages wait to be read").arg(maximumQueuedBytes_);
        std::weak_ptr<BonjourConnection> weak = weak_from_this();
        QTimer::singleShot(0, [weak, reason] {
            if (auto connection = weak.lock()) connection->dropLink(reason);
        });
    });
    link_->setFailureObserver([this](const common::LinkError& error) {
        if (dropped_) return;
        dropped_ = true;
        lostBySystem_ = error.code == common::LinkError::Code::connectionLost;
        auto handler = failureHandler_;
        if (handler) handler(common::toString(error));
    });
    nsLog(QStringLiteral("[BonjourConnection] Connection started"));
}

BonjourConnection::~BonjourConnection() {
    failPendingResponses(Error{Error::Code::notConnected, {}});
    loopToken_.cancel();
}

void BonjourConnection::setFailureHandler(std::function<void(const QString&)> handler) {
    failureHandler_ = std::move(handler);
}

QCoro::Task<platform::Expected<void, common::LinkError>> BonjourConnection::waitForConnectionReady() {
    if (!link_)
        co_return unexpected(common::LinkError{common::LinkError::Code::connectionAborted, QStringLiteral("Software caused connection abort")});
    auto self = shared_from_this();
    QPointer<common::FramedLink> link(link_.get());
    const QString before = link->description();
    auto waiting = link->waitForReady(phoneConnectionTimeout);
    auto ready = co_await waiting;
    // The link as the wait left it (cancelled meanwhile, it may be gone).
    const QString peer = link ? link->description() : before;
    if (!ready) {
        nsLog(QStringLiteral("[BonjourConnection] ") + peer + QStringLiteral(" failed with ") + common::toString(ready.error()));
        co_return ready;
    }
    nsLog(QStringLiteral("[BonjourConnection] ") + peer + QStringLiteral(" established"));
    co_return ready;
}

QCoro::Task<platform::Expected<void, BonjourConnectionError>> BonjourConnection::send(QByteArray data) {
    if (!link_) co_return unexpected(Error{Error::Code::notConnected, {}});
    auto self = shared_from_this();
    auto sent = co_await link_->send(std::move(data));
    if (!sent) {
        nsLog(QStringLiteral("[BonjourConnection] Failed to send Message: ") + common::toString(sent.error()));
        co_return unexpected(Error{Error::Code::link, sent.error()});
    }
    nsLog(QStringLiteral("[BonjourConnection] Message sent successfully"));
    co_return platform::Expected<void, BonjourConnectionError>{};
}

platform::Expected<void, BonjourConnectionError> BonjourConnection::startReceiving() {
    if (receiving_) return {};
    if (!link_) return unexpected(Error{Error::Code::notConnected, {}});
    receiving_ = true;
    common::startTask(receiveLoop());
    return {};
}

QCoro::Task<platform::Expected<common::PhoneResponse, BonjourConnectionError>> BonjourConnection::receiveResponse(
    QString transaction) {
    auto self = shared_from_this();
    if (!receiving_) {
        if (auto started = startReceiving(); !started) co_return unexpected(started.error());
    }
    common::Pending<platform::Expected<common::PhoneResponse, BonjourConnectionError>> waiter;
    if (auto previous = responseMap_.find(transaction); previous != responseMap_.end()) {
        auto replaced = previous->second;
        responseMap_.erase(previous);
        replaced.resolve(unexpected(Error{Error::Code::replaced, {}}));
    }
    responseMap_.emplace(transaction, waiter);
    // The loop may have ended already (the link was not ready): nothing would ever answer.
    if (!receiving_) failPendingResponses(Error{Error::Code::notConnected, {}});
    co_return co_await waiter;
}

void BonjourConnection::withdrawResponse(const QString& transaction) {
    auto found = responseMap_.find(transaction);
    if (found == responseMap_.end()) return;
    auto waiter = found->second;
    responseMap_.erase(found);
    waiter.resolve(unexpected(Error{Error::Code::notConnected, {}}));
}

void BonjourConnection::failPendingResponses(const BonjourConnectionError& error) {
    auto waiters = std::move(responseMap_);
    responseMap_.clear();
    for (auto& [transaction, waiter] : waiters) waiter.resolve(unexpected(error));
}

QCoro::Task<> BonjourConnection::receiveLoop() {
    auto self = shared_from_this();
    auto token = loopToken_;
    QString stopped;
    while (link_ && link_->isReady() && !token.isCancelled()) {
        nsLog(QStringLiteral("[BonjourConnection] Calling receiveChunk()"));
        auto body = co_await link_->receive(token);
        if (cancelled_ || token.isCancelled()) break;
        if (!body) {
            nsLog(QStringLiteral("[BonjourConnection] Failed to receive next message in loop: ") + common::toString(body.error()));
            failPendingResponses(Error{Error::Code::link, body.error()});
            stopped = common::toString(body.error());
            break;
        }
        queuedBytes_ -= body->size();
        bool stop = false;
        handleMessage(*body, stop);
        if (stop) {
            stopped = toString(Error{Error::Code::failedToDecode, {}});
            break;
        }
    }
    receiving_ = false;
    // Whoever still waits would wait for ever.
    failPendingResponses(Error{Error::Code::notConnected, {}});
    // Nothing reads the link any more: what the phone sends next would only pile up.
    if (!cancelled_ && link_ && link_->isReady())
        dropLink(QStringLiteral("the receive loop stopped (%1)").arg(stopped.isEmpty() ? QStringLiteral("notConnected") : stopped));
}

void BonjourConnection::dropLink(const QString& reason) {
    if (cancelled_ || !link_ || dropped_) return;
    dropped_ = true;
    nsLog(QStringLiteral("[BonjourConnection] Dropping the link: ") + reason);
    auto handler = failureHandler_;
    if (handler) handler(reason);
    else cancel();
}

void BonjourConnection::handleMessage(const QByteArray& body, bool& stop) {
    if (body.contains(lockedMarker) && QString::fromUtf8(body).toUtf8() == body) {
        auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        auto type = value.is_object() ? value.find("type") : value.end();
        if (value.is_object() && type != value.end() && type->is_string()) {
            if (type->get_ref<const std::string&>() == "LockedEvent") {
                nsLog(QStringLiteral("[BonjourConnection] Received LockedEvent"));
                if (onLockedEvent) {
                    std::weak_ptr<BonjourConnection> weak = weak_from_this();
                    QTimer::singleShot(0, [weak] {
                        if (auto connection = weak.lock(); connection && connection->onLockedEvent) connection->onLockedEvent();
                    });
                }
                return;
            }
        } else {
            nsLog(QStringLiteral("[BonjourConnection] Not a valid LockedEvent, trying PhoneResponse"));
        }
    }
    auto response = common::PhoneResponse::decode(body);
    if (!response) {
        nsLog(QStringLiteral("[BonjourConnection] Failed to decode message: ") + common::toString(response.error()));
        failPendingResponses(Error{Error::Code::failedToDecode, {}});
        stop = true;
        return;
    }
    if (auto waiter = responseMap_.find(response->transaction); waiter != responseMap_.end()) {
        answered_ = true;
        auto pending = waiter->second;
        responseMap_.erase(waiter);
        pending.resolve(std::move(*response));
        return;
    }
    MessageService::send(newTransaction(), rpc::MessageEvent{std::move(*response)});
}

void BonjourConnection::cancel() {
    if (cancelled_ || !link_) return;
    failureHandler_ = nullptr;
    link_->cancel();
    loopToken_.cancel();
    // The link object may still be inside one of its own calls; it goes once the loop is back.
    QObject* link = link_.release();
    link->deleteLater();
    failPendingResponses(Error{Error::Code::notConnected, {}});
    cancelled_ = true;
    nsLog(QStringLiteral("[BonjourConnection] Connection cancelled"));
}

}  // namespace host
