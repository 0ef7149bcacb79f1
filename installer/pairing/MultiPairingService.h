#pragma once
// The installer's only client of the backend: opening a multi-pairing session with the sealed
// client list, and fetching the clients the phone has answered so far. Both return the decoded
// answer or a RequestError that the request procedure has already logged and reported; neither
// throws. Cancelling `cancellation` abandons a request in flight (it then fails as a transport
// failure).

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

#include "installer/pairing/MultiPairingRequests.h"

namespace installer {

struct MultiPairingService {
    std::function<QCoro::Task<RequestResult<MultiPairingInitializationResponse>>(
        QString encryptedPayload, std::shared_ptr<common::RequestCancellation> cancellation)>
        initialize;
    std::function<QCoro::Task<RequestResult<std::vector<MultiPairingAuthorizedClientResponse>>>(
        QString pairingToken, std::shared_ptr<common::RequestCancellation> cancellation)>
        retrieveClients;

    // Sends through the backend named by the `InstallerSettingsKey` dependency.
    static MultiPairingService live();
};

struct MultiPairingKey {
    using Value = MultiPairingService;
    static Value liveValue() { return MultiPairingService::live(); }
    static Value testValue() { return MultiPairingService::live(); }
};

}  // namespace installer
