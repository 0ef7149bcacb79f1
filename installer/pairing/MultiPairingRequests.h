#pragma once
// The two backend calls of multi-pairing and their answers.
//
//   POST /api/multi-pairing/initialize  {"encryptedPayload": <Base64 of the sealed client list>}
//        -> {"pairingToken", "expirationDate"} (each may be missing or null)
//   GET  /api/multi-pairing/clients     "X-Pairing-Token": <token>
//        -> [{"clientId", "pairingPayload", "authenticationToken"}, …]; 404 until the phone answers
//
// Answers are read strictly: a required member that is missing or of another JSON type fails the
// whole answer; members not listed are ignored.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "installer/pairing/Request.h"
#include "platform/core/Expected.h"

namespace installer {

struct MultiPairingInitializationResponse {
    std::optional<QString> pairingToken;
    std::optional<QString> expirationDate;  // ISO 8601 with fractional seconds, as text

    bool operator==(const MultiPairingInitializationResponse&) const = default;
    static platform::Expected<MultiPairingInitializationResponse, QString> decode(const QByteArray& body);
};

struct MultiPairingAuthorizedClientResponse {
    QString clientId;        // the client's id text, as it was sent
    QString pairingPayload;  // Base64 of the phone's sealed PairingPayload (nonce ‖ ciphertext ‖ tag)
    QString authenticationToken;

    bool operator==(const MultiPairingAuthorizedClientResponse&) const = default;
    static platform::Expected<std::vector<MultiPairingAuthorizedClientResponse>, QString> decodeList(
        const QByteArray& body);
};

inline constexpr const char* antiForgeryHeader = "X-Anty-Forgery-Token";
inline constexpr const char* pairingTokenHeader = "X-Pairing-Token";

struct MultiPairingRequest {
    using ResponseType = MultiPairingInitializationResponse;
    QString encryptedPayload;

    RequestDescription description(const InstallerSettings& settings) const;
    static platform::Expected<ResponseType, QString> decode(const QByteArray& body) {
        return MultiPairingInitializationResponse::decode(body);
    }
};

struct MultiParingRetrieveClientsRequest {
    using ResponseType = std::vector<MultiPairingAuthorizedClientResponse>;
    QString pairingToken;

    RequestDescription description(const InstallerSettings& settings) const;
    static platform::Expected<ResponseType, QString> decode(const QByteArray& body) {
        return MultiPairingAuthorizedClientResponse::decodeList(body);
    }
};

}  // namespace installer
