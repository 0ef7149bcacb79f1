/*
 * Builds the live service. Each function wraps its argument in one request value and sends it with
 * settings that are read from the dependency store when the request is made, not when live() runs.
 * The cancellation is passed through unchanged.
 */
#include "installer/pairing/MultiPairingService.h"

#include "platform/deps/Dependencies.h"

namespace installer {

MultiPairingService MultiPairingService::live() {
    MultiPairingService service;
    service.initialize = [](QString encryptedPayload, std::shared_ptr<common::RequestCancellation> cancellation) {
        return send(MultiPairingRequest{std::move(encryptedPayload)},
                    platform::Dependencies::get<InstallerSettingsKey>(), std::move(cancellation));
    };
    service.retrieveClients = [](QString pairingToken, std::shared_ptr<common::RequestCancellation> cancellation) {
        return send(MultiParingRetrieveClientsRequest{std::move(pairingToken)},
                    platform::Dependencies::get<InstallerSettingsKey>(), std::move(cancellation));
    };
    return service;
}

}  // namespace installer
