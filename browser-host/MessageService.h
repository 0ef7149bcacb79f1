#pragma once
// The host's dispatcher: decodes each message body from the extension, acts on the four requests
// the extension may send and answers where the protocol has an answer. send() is the one way any
// message of the host reaches the extension.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include "browser-host/AgentMessage.h"

namespace host {

class AppState;
class BonjourService;

// Replies the browser accepts from a host are at most 1 MiB.
inline constexpr qsizetype maximumReplySize = 1 << 20;

class MessageService {
public:
    MessageService(AppState& state, BonjourService& bonjour) : state_(state), bonjour_(bonjour) {}

    // Handles one frame's body; never fails (problems are logged and get no reply).
    QCoro::Task<> handle(QByteArray body);
    // The same for a body the reader has already parsed (parseRequest) or failed to parse.
    QCoro::Task<> handle(platform::Expected<nlohmann::json, common::JsonDecodingError> parsed);

    // Writes one AgentMessage frame. A reply that would be larger than the browser accepts is
    // replaced by its failure form (success false, or an ErrorResponse) under the same transaction;
    // when even that is too large (the transaction itself is), by an ErrorResponse under a new
    // transaction. True when `rpc` itself went out.
    static bool send(const QString& transaction, const AgentRPC& rpc);

private:
    QCoro::Task<> handleGetPairingData(QString transaction, BrowserType browser);

    AppState& state_;
    BonjourService& bonjour_;
};

}  // namespace host
