#pragma once
// The clients the installer pairs in one scan (Cindral and each installed browser) and the list it
// seals for the phone. A client's JSON carries only "ecdsaPublicKey", "id", "name" and "type"; its
// browser and its private signing key never leave the installer.

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/crypto/SecretBytes.h"

namespace installer {

struct PairingClient {
    QUuid id;                        // fresh per client and per session
    QString name;                    // "Cindral on Linux", "Chrome on Linux", ...
    std::optional<QString> browser;  // the browser's raw value; none for Cindral
    QString ecdsaPublicKey;          // Base64 of the X9.63 public key (88 characters)
    // Base64 text of the private signing key: Cindral's device signing key blob, or a browser key's
    // X9.63 private form (0x04 ‖ X ‖ Y ‖ K). Kept in wiping memory.
    platform::crypto::SecretBytes ecdsaPrivateKey;
    QString type;  // "cindral" or "extension"

    bool operator==(const PairingClient&) const = default;

    // The id as 36 upper-case characters in 8-4-4-4-12 groups.
    QString idText() const;
    // {"ecdsaPublicKey", "id", "name", "type"}
    nlohmann::json toJson() const;
};

struct InstallerClientsPayload {
    std::vector<PairingClient> clients;

    // {"clients":[…]}, keys sorted, "/" not escaped, compact UTF-8.
    QByteArray encode() const;
};

}  // namespace installer
