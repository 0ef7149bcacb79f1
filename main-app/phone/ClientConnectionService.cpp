#include "main-app/phone/ClientConnectionService.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QUuid>
#include <algorithm>

#include "common/phone/LocalNetworkMessage.h"
#include "main-app/phone/PhoneLog.h"
#include "platform/crypto/Base64.h"

namespace cindral {

using common::LogType;
using platform::crypto::SymmetricKey;
using platform::dnssd::ServiceInfo;

namespace {

void logServer(LogType type, const QString& text) { phonelog::server(type, text); }

// The two lines that go to the free-category form under the service's type name.
void logFree(const QString& text) {
    common::Logger::log(QStringLiteral("Cindral.ClientConnectionService"), platform::log::LogLevel::error, text);
}

QString newMessageId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Turns the Base64 key of an answer into the safe key; only 32 bytes count as a key.
platform::Expected<SymmetricKey, QString> safeKeyFrom(const QString& base64) {
    auto bytes = platform::crypto::base64Decode(base64.toLatin1());
    if (!bytes) return platform::unexpected(QStringLiteral("failedToDecodeFromBase64"));
    platform::crypto::SecretBytes secret(*bytes);
    bytes->fill('\0');
    if (secret.size() != 32) return platform::unexpected(QStringLiteral("the key is not 256 bits long"));
    auto key = SymmetricKey::fromSecret(std::move(secret));
    if (!key) return platform::unexpected(platform::crypto::toString(key.error()));
    return std::move(*key);
}

}  // namespace

// What one request's roads share: the sealed message's transaction and its ephemeral key.
struct ClientConnectionService::RequestContext {
    std::optional<QString> transaction;
    std::optional<platform::crypto::P256PrivateKey> ecdhKey;
};

ClientConnectionService::ClientConnectionService(std::shared_ptr<PhoneAccess> access,
                                                 platform::dnssd::ServiceBrowserFactory browsers)
    : ClientConnectionService(std::move(access), std::move(browsers), Timing{}) {}

ClientConnectionService::ClientConnectionService(std::shared_ptr<PhoneAccess> access,
                                                 platform::dnssd::ServiceBrowserFactory browsers, Timing timing)
    : access_(std::move(access)), browsers_(std::move(browsers)), timing_(timing), message_(access_) {}

ClientConnectionService::~ClientConnectionService() {
    if (bonjourConnection_) bonjourConnection_->cancel();
    if (bonjourBrowser_) bonjourBrowser_.release()->deleteLater();
}

bool ClientConnectionService::isLinkReady() const {
    return bonjourConnection_ && bonjourConnection_->isReady() && bonjourConnection_->introduced;
}

bool ClientConnectionService::isBonjourConnectionBusy() const {
    return linkInUse_ || (bonjourConnection_ && bonjourConnection_->isBusy());
}

// ---- key requests

QCoro::Task<ClientConnectionService::Key> ClientConnectionService::requestKey(CindralMessageType kind) {
    auto self = shared_from_this();
    if (serving_) {
        common::Pending<bool> turn;
        queue_.push_back(turn);
        co_await turn;
    }
    serving_ = true;
    auto serving = serve(CindralMessageRequest::forType(kind));
    auto key = co_await serving;
    requestFinished();
    co_return key;
}

void ClientConnectionService::requestFinished() {
    if (!queue_.empty()) {
        auto next = queue_.front();
        queue_.pop_front();
        next.resolve(true);
        return;
    }
    serving_ = false;
}

QCoro::Task<ClientConnectionService::Key> ClientConnectionService::serve(CindralMessageRequest request) {
    if (isLinkReady()) {
        auto listening = listenForBonjourConnection(request, true, std::make_shared<RequestContext>(), {});
        co_return co_await listening;
    }
    auto racing = race(std::move(request));
    co_return co_await racing;
}

QCoro::Task<ClientConnectionService::Key> ClientConnectionService::race(CindralMessageRequest request) {
    struct RaceState {
        Key winner;
        int finished = 0;
        common::Pending<bool> decided;
        common::Pending<bool> allDone;
    };
    auto state = std::make_shared<RaceState>();
    auto context = std::make_shared<RequestContext>();
    common::CancellationToken cancel;
    auto childDone = [state](Key key) {
        ++state->finished;
        if (key && !state->winner) {
            state->winner = std::move(key);
            state->decided.resolve(true);
        }
        if (state->finished == 2) {
            state->decided.resolve(true);
            state->allDone.resolve(true);
        }
    };
    common::startTask(localChild(request, context, cancel), childDone);
    common::startTask(relayChild(request, context, cancel), childDone);
    co_await state->decided;
    if (state->winner) {
        logServer(LogType::debug, QStringLiteral("First response received, canceling the other task"));
        cancel.cancel();
        co_await state->allDone;
        co_return std::move(state->winner);
    }
    logServer(LogType::error, QStringLiteral("Both API and Bonjour failed"));
    co_return std::nullopt;
}

QCoro::Task<ClientConnectionService::Key> ClientConnectionService::localChild(CindralMessageRequest request,
                                                                              std::shared_ptr<RequestContext> context,
                                                                              common::CancellationToken token) {
    logServer(LogType::debug, QStringLiteral("Started listening for Bonjour connection"));
    auto listening = listenForBonjourConnection(std::move(request), false, std::move(context), token);
    auto key = co_await listening;
    logServer(LogType::debug, key ? QStringLiteral("Bonjour returned a key") : QStringLiteral("Bonjour did not return a key"));
    co_return key;
}

QCoro::Task<ClientConnectionService::Key> ClientConnectionService::relayChild(CindralMessageRequest request,
                                                                              std::shared_ptr<RequestContext> context,
                                                                              common::CancellationToken token) {
    logServer(LogType::debug, QStringLiteral("Started sending API request"));
    auto retrieving = retrieveKeyByAPI(std::move(request), std::move(context), token);
    auto key = co_await retrieving;
    logServer(LogType::debug, key ? QStringLiteral("API returned a key") : QStringLiteral("API did not return a key"));
    co_return key;
}

QCoro::Task<ClientConnectionService::Key> ClientConnectionService::retrieveKeyByAPI(CindralMessageRequest request,
                                                                                    std::shared_ptr<RequestContext> context,
                                                                                    common::CancellationToken token) {
    auto sending = message_.send(
        std::move(request),
        [context](const PreparedMessage& prepared) {
            context->transaction = prepared.phoneMessage.transaction;
            context->ecdhKey = prepared.ecdhKey;
        },
        token);
    auto answer = co_await sending;
    if (!answer) {
        logServer(LogType::error, answer.error().description);
        co_return std::nullopt;
    }
    auto key = safeKeyFrom(answer->data.key);
    if (!key) {
        logServer(LogType::error, key.error());
        co_return std::nullopt;
    }
    logServer(LogType::debug, QStringLiteral("Retrieve key by API: SymmetricKey(bitCount: %1)").arg(key->bitCount()));
    co_return std::move(*key);
}

QCoro::Task<ClientConnectionService::Key> ClientConnectionService::listenForBonjourConnection(
    CindralMessageRequest request, bool send, std::shared_ptr<RequestContext> context, common::CancellationToken token) {
    auto self = shared_from_this();
    int triesLeft = timing_.tries;
    const QString stopping = QStringLiteral("Bonjour task was canceled, stopping retries");
    if (token.isCancelled()) {
        logServer(LogType::info, stopping);
        co_return std::nullopt;
    }
    // Set when the road first listens; later tries do not extend it.
    std::optional<QDeadlineTimer> replyDeadline;
    const auto timedOut = [this] {
        logServer(LogType::error,
                  QStringLiteral("Error in listenForBonjourConnection: ") +
                      common::toString(common::LinkError{
                          common::LinkError::Code::timedOut,
                          QStringLiteral("no reply from the phone within %1 ms").arg(timing_.replyWait.count())}));
    };
    while (true) {
        // Wait for a ready link.
        QElapsedTimer clock;
        clock.start();
        bool ready = false;
        while (!ready) {
            if (isLinkReady()) {
                ready = true;
                break;
            }
            if (clock.elapsed() < timing_.readyWait.count()) {
                auto sleeping = common::sleepFor(timing_.poll, token);
                bool slept = co_await sleeping;
                if (!slept || token.isCancelled()) {
                    logServer(LogType::info, QStringLiteral("Bonjour task was canceled during wait"));
                    co_return std::nullopt;
                }
                continue;
            }
            if (isLinkReady()) {
                ready = true;
                break;
            }
            logServer(LogType::error, QStringLiteral("bonjourConnection is nil after waiting. Retrying..."));
            if (--triesLeft == 0) co_return std::nullopt;
            if (token.isCancelled()) {
                logServer(LogType::info, stopping);
                co_return std::nullopt;
            }
            clock.restart();
        }
        if (replyDeadline && replyDeadline->hasExpired()) {
            // A new link after a broken one, but the time for the reply is over: nothing is sent.
            timedOut();
            co_return std::nullopt;
        }

        // Use it: send (on the ready-link road) and take this request's reply.
        std::optional<QString> failure;
        bool cancelled = false;
        bool outOfTime = false;
        std::optional<QByteArray> reply;
        linkInUse_ = bonjourConnection_;
        if (send) {
            auto prepared = MessageHelper::prepare(request, access_->session());
            if (!prepared) {
                failure = prepared.error().description;
            } else {
                context->transaction = prepared->phoneMessage.transaction;
                context->ecdhKey = prepared->ecdhKey;
                auto body = common::LocalNetworkMessage::event(
                                common::LocalNetworkEventType::clientMessage(newMessageId(), prepared->phoneMessage))
                                .encode();
                if (auto link = bonjourConnection_) {
                    auto sending = link->send(body);
                    auto sent = co_await sending;
                    if (!sent) failure = common::toString(sent.error());
                }
            }
        }
        if (!failure) {
            auto link = bonjourConnection_;
            if (!link) {
                linkInUse_.reset();
                logServer(LogType::error, QStringLiteral("Failed to receive content from Bonjour"));
                if (deferredResults_) applyResults(*std::exchange(deferredResults_, std::nullopt));
                co_return std::nullopt;
            }
            linkInUse_ = link;
            if (!replyDeadline) replyDeadline = QDeadlineTimer(timing_.replyWait);
            while (!reply && !failure && !cancelled) {
                auto receiving = link->receiveChunk(token, *replyDeadline);
                auto received = co_await receiving;
                if (!received) {
                    if (token.isCancelled())
                        cancelled = true;
                    else if (received.error().code == common::LinkError::Code::timedOut)
                        outOfTime = true;
                    else
                        failure = common::toString(received.error());
                    break;
                }
                // Only a reply to this request is its answer: a notice of the phone (such as its
                // lock notice) or a late reply to an earlier request is passed over.
                auto response = common::PhoneResponse::decode(*received);
                if (!response) {
                    logServer(LogType::info, QStringLiteral("Ignoring a message that is not a reply: ") +
                                                 common::toString(response.error()));
                    continue;
                }
                if (context->transaction &&
                    response->transaction.compare(*context->transaction, Qt::CaseInsensitive) != 0) {
                    logServer(LogType::info,
                              QStringLiteral("Ignoring a reply to another request (transaction %1)").arg(response->transaction));
                    continue;
                }
                reply = std::move(*received);
            }
        }
        linkInUse_.reset();
        Key key;
        if (reply) key = processBonjourResponse(*reply, *context);
        if (deferredResults_) applyResults(*std::exchange(deferredResults_, std::nullopt));
        if (reply) co_return key;
        if (cancelled) {
            logServer(LogType::info, QStringLiteral("Bonjour task was canceled, retries left: %1").arg(triesLeft));
            co_return std::nullopt;
        }
        if (outOfTime) {
            timedOut();
            co_return std::nullopt;
        }
        logServer(LogType::error, QStringLiteral("Error in listenForBonjourConnection: ") + failure.value_or(QString()));
        if (--triesLeft == 0) {
            logServer(LogType::error, QStringLiteral("Failed after retries"));
            co_return std::nullopt;
        }
        if (token.isCancelled()) {
            logServer(LogType::info, stopping);
            co_return std::nullopt;
        }
    }
}

ClientConnectionService::Key ClientConnectionService::processBonjourResponse(const QByteArray& message,
                                                                             const RequestContext& context) {
    if (!context.ecdhKey) {
        logFree(QStringLiteral("ECDH key is missing"));
        restartBonjourBrowser();
        return std::nullopt;
    }
    auto response = common::PhoneResponse::decode(message);
    if (!response) {
        logFree(QStringLiteral("Failed to decode PhoneResponse: ") + common::toString(response.error()));
        restartBonjourBrowser();
        return std::nullopt;
    }
    auto opened = MessageHelper::open(*response, *context.ecdhKey, access_->session());
    if (!opened) {
        if (opened.error() == MessageError::invalidSignatureReceived) {
            logServer(LogType::error, QStringLiteral("Invalid signature received"));
            access_->reloadSession();
        } else {
            logServer(LogType::error, QStringLiteral("Decryption failed: ") + toString(opened.error()));
        }
        restartBonjourBrowser();
        return std::nullopt;
    }
    auto key = safeKeyFrom(opened->data.key);
    if (!key) {
        logServer(LogType::error, QStringLiteral("Failed to process response data: ") + key.error());
        restartBonjourBrowser();
        return std::nullopt;
    }
    return std::move(*key);
}

// ---- the browser and the link

void ClientConnectionService::restartBonjourBrowser() {
    if (bonjourBrowser_) {
        bonjourBrowser_->stopBrowsing();
        bonjourBrowser_.release()->deleteLater();
    }
    std::weak_ptr<ClientConnectionService> weak = weak_from_this();
    auto access = access_;
    bonjourBrowser_ = std::make_unique<BonjourBrowser>(
        weak,
        [weak] {
            auto self = weak.lock();
            return self && self->isBonjourConnectionBusy();
        },
        [access] { return access->phoneServiceName(); }, browsers_, timing_.serviceCheck);
}

void ClientConnectionService::cancelBonjourConnection() {
    if (bonjourConnection_) {
        bonjourConnection_->cancel();
        bonjourConnection_.reset();
    }
    logServer(LogType::debug, QStringLiteral("Bonjour connection canceled."));
}

void ClientConnectionService::didUpdateBrowseResults(const QList<ServiceInfo>& results) {
    // A request using the link keeps it while the phone is still listed; once the phone is gone
    // the link goes at once, so the waiting receive fails instead of waiting for nobody.
    if (linkInUse_ && linkInUse_ == bonjourConnection_) {
        const auto name = access_->phoneServiceName();
        const bool listed =
            name && std::any_of(results.begin(), results.end(), [&](const ServiceInfo& s) { return s.name == *name; });
        if (listed) {
            deferredResults_ = results;
            return;
        }
    }
    deferredResults_.reset();
    applyResults(results);
}

void ClientConnectionService::applyResults(const QList<ServiceInfo>& results) {
    auto name = access_->phoneServiceName();
    if (!name) return;
    auto found = std::find_if(results.begin(), results.end(), [&](const ServiceInfo& s) { return s.name == *name; });
    if (found == results.end()) {
        cancelBonjourConnection();
        return;
    }
    const ServiceInfo endpoint = *found;
    cancelBonjourConnection();
    auto deviceId = access_->deviceId();
    if (!deviceId) {
        cancelBonjourConnection();
        return;
    }
    bonjourConnection_ = std::make_shared<BonjourConnection>(endpoint, *deviceId, timing_.connectTimeout);
    common::startTask(initializeBonjourConnection(bonjourConnection_));
}

QCoro::Task<> ClientConnectionService::initializeBonjourConnection(std::shared_ptr<BonjourConnection> link) {
    if (!link) co_return;
    // The service may go away while the link connects; it is not kept alive for this.
    std::weak_ptr<ClientConnectionService> weak = weak_from_this();
    auto waiting = link->waitForConnectionReady();
    auto ready = co_await waiting;
    auto self = weak.lock();
    if (!ready) {
        logServer(LogType::error, QStringLiteral("Connection failed with error: ") + common::toString(ready.error()));
        // A link that did not become ready in time is still trying: closed now, so that a late
        // answer of the phone cannot make it a link that nobody uses.
        if (self && self->bonjourConnection_ == link)
            self->cancelBonjourConnection();
        else
            link->cancel();
        co_return;
    }
    if (!self) co_return;
    // The introduction (`initialize` with the device id) was the link's first frame, and the phone
    // has answered the link.
    link->introduced = true;
    logServer(LogType::debug, QStringLiteral("Connection ready"));
}

// ---- dependency keys

ClientConnectionKey::Value ClientConnectionKey::liveValue() {
    static auto service =
        std::make_shared<ClientConnectionService>(makeLivePhoneAccess(), platform::dnssd::avahiServiceBrowserFactory());
    return service;
}

ClientConnectionKey::Value ClientConnectionKey::testValue() {
    static auto service =
        std::make_shared<ClientConnectionService>(makeLivePhoneAccess(), platform::dnssd::avahiServiceBrowserFactory());
    return service;
}

MessageKey::Value MessageKey::liveValue() {
    static auto service = std::make_shared<MessageService>(makeLivePhoneAccess());
    return service;
}

}  // namespace cindral
