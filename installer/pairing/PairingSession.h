#pragma once
// What the phone needs to join a multi-pairing session: the backend's token for it and the key
// that sealed the client list and opens every client's answer. Its only output is the QR text.

#include <QString>

#include "platform/crypto/SymmetricKey.h"

namespace installer {

struct PairingSession {
    QString pairingToken;
    platform::crypto::SymmetricKey sessionKey;

    // "korvi://pair-installer?pairingToken=<token>&sessionKey=<Base64 of the 32 key bytes>"; neither
    // value is escaped.
    QString qrCodeText() const;
};

inline constexpr const char* pairInstallerPrefix = "korvi://pair-installer?";

}  // namespace installer
