#pragma once
// Multi-pairing as the phone does it: it reads the installer's "korvi://pair-installer?" link (the
// session's token and key), fetches the installer's sealed client list from the backend by the
// token, opens it with the key, and answers every client at once with its own public keys and its
// local-network service, each answer sealed with the session key (nonce ‖ ciphertext ‖ tag).

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/crypto/P256.h"
#include "platform/crypto/SymmetricKey.h"
#include "tools/phone-sim/PairClientLink.h"
#include "tools/phone-sim/PhoneIdentity.h"

namespace phonesim {

struct InstallerLink {
    QString pairingToken;
    platform::crypto::SymmetricKey sessionKey;
};

// The token is everything between "pairingToken=" and the last "&sessionKey=" (it may itself hold
// "&" or "="); the key is 32 bytes of Base64.
platform::Expected<InstallerLink, QString> readInstallerLink(const QString& link);

struct InstallerClient {
    QString id;
    QString name;
    QString type;
    platform::crypto::P256PublicKey signingKey;
};

// Opens the backend's "encryptedPayload" (Base64 of the sealed {"clients": [...]}) with the key.
platform::Expected<std::vector<InstallerClient>, QString> openClientList(
    const QString& encryptedPayload, const platform::crypto::SymmetricKey& sessionKey);

// The body the phone posts: {"clients": [{"clientId", "pairingPayload"}, ...]}.
platform::Expected<nlohmann::json, QString> installerAnswer(const PhoneIdentity& phone, const InstallerLink& link,
                                                            const std::vector<InstallerClient>& clients,
                                                            const std::optional<ServiceAnnouncement>& service);

}  // namespace phonesim
