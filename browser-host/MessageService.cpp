#include "browser-host/MessageService.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "browser-host/AppState.h"
#include "browser-host/BonjourService.h"
#include "browser-host/BrowserStreamService.h"
#include "browser-host/PrimeQRKeychain.h"
#include "platform/deps/Dependencies.h"
#include "platform/log/SystemLog.h"

namespace host {

using platform::log::nsLog;

namespace {

// The failure form of a reply that cannot be sent whole.
AgentRPC failureFor(const AgentRPC& rpc, qsizetype size) {
    if (std::holds_alternative<rpc::SendMessageResponse>(rpc)) return rpc::SendMessageResponse{false, std::nullopt};
    if (std::holds_alternative<rpc::GetPairingDataResponse>(rpc)) return rpc::GetPairingDataResponse{false, std::nullopt};
    return rpc::ErrorResponse{QStringLiteral("%1 of %2 bytes is larger than the limit of %3 bytes")
                                  .arg(typeName(rpc))
                                  .arg(size)
                                  .arg(maximumReplySize)};
}

// Keychain work runs on the thread pool: the Secret Service and the item's lock may block.
QFuture<std::optional<common::DeviceConfig>> lookUpConfig(BrowserType browser) {
    auto keychain = platform::Dependencies::get<PrimeQRKeychainKey>();
    return QtConcurrent::run([keychain, browser] { return keychain->deviceConfig(browser); });
}

QFuture<void> removeConfigs(BrowserType browser) {
    auto keychain = platform::Dependencies::get<PrimeQRKeychainKey>();
    return QtConcurrent::run([keychain, browser] { keychain->removeConfigs(browser); });
}

}  // namespace

bool MessageService::send(const QString& transaction, const AgentRPC& rpc) {
    QByteArray body;
    try {
        body = AgentMessage{transaction, rpc}.encode();
    } catch (const std::exception& error) {
        nsLog(QStringLiteral("[MessageService] Failed to encode message due to error: ") + QString::fromUtf8(error.what()));
        return false;
    }
    if (body.size() > maximumReplySize) {
        nsLog(QStringLiteral("[MessageService] %1 of %2 bytes is larger than the limit of %3 bytes; sending a failure")
                  .arg(typeName(rpc))
                  .arg(body.size())
                  .arg(maximumReplySize));
        QByteArray failure = AgentMessage{transaction, failureFor(rpc, body.size())}.encode();
        if (failure.size() > maximumReplySize) {
            nsLog(QStringLiteral("[MessageService] The transaction of %1 bytes is too large for any reply; reporting under a new one")
                      .arg(transaction.size()));
            failure = AgentMessage{newTransaction(),
                                   rpc::ErrorResponse{QStringLiteral("%1 to a transaction of %2 characters is larger than the limit of %3 bytes")
                                                          .arg(typeName(rpc))
                                                          .arg(transaction.size())
                                                          .arg(maximumReplySize)}}
                          .encode();
        }
        BrowserStreamService::write(failure);
        return false;
    }
    BrowserStreamService::write(body);
    return true;
}

QCoro::Task<> MessageService::handle(QByteArray body) {
    auto parsed = parseRequest(body);
    body = {};
    auto handled = handle(std::move(parsed));
    co_await std::move(handled);
}

QCoro::Task<> MessageService::handle(platform::Expected<nlohmann::json, common::JsonDecodingError> parsed) {
    auto decoded = parsed ? AgentMessage::fromJson(*parsed) : platform::Expected<AgentMessage, common::JsonDecodingError>(
                                                                  platform::unexpected(parsed.error()));
    if (parsed) *parsed = nlohmann::json();  // the decoded message holds what is needed
    if (!decoded) {
        nsLog(QStringLiteral("[MessageService] Failed to decode request due to error: ") + common::toString(decoded.error()));
        co_return;
    }
    const AgentMessage message = std::move(*decoded);
    nsLog(QStringLiteral("[MessageService] Received message: transaction - ") + message.transaction +
          QStringLiteral(" rpc - ") + description(message.rpc));

    if (auto* request = std::get_if<rpc::SetBrowserRequest>(&message.rpc)) {
        nsLog(QStringLiteral("[MessageService] Setting browser: ") + toString(request->browser));
        state_.setBrowser(request->browser);
    } else if (auto* request = std::get_if<rpc::ConnectLocalNetworkRequest>(&message.rpc)) {
        nsLog(QStringLiteral("[MessageService] ConnectLocalNetworkRequest: name - ") + request->name);
        bonjour_.connect(request->name, request->passcode, request->clientId);
    } else if (auto* request = std::get_if<rpc::SendMessageRequest>(&message.rpc)) {
        nsLog(QStringLiteral("[MessageService] SendMessageRequest: ") + description(message.rpc));
        co_await bonjour_.send(message.transaction, request->message);
    } else if (auto* request = std::get_if<rpc::GetPairingDataRequest>(&message.rpc)) {
        co_await handleGetPairingData(message.transaction, request->browser);
    } else {
        nsLog(QStringLiteral("[MessageService] Invalid rpc type: ") + description(message.rpc));
    }
}

QCoro::Task<> MessageService::handleGetPairingData(QString transaction, BrowserType browser) {
    auto lookUp = lookUpConfig(browser);
    auto config = co_await lookUp;
    if (!config) {
        send(transaction, rpc::GetPairingDataResponse{false, std::nullopt});
        co_return;
    }
    // Handed out once: the reply goes first, then the entries are removed (kept when the reply
    // could not go out whole).
    if (!send(transaction, rpc::GetPairingDataResponse{true, std::move(*config)})) co_return;
    auto removal = removeConfigs(browser);
    co_await removal;
}

}  // namespace host
