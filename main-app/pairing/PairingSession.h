#pragma once
// One showing of the scan-QR screen: a nonce by which the Mac polls the backend for the phone's
// answer, the Mac's device id, a new device signing key and a new 256-bit key with which the phone
// seals its answer. The pair-client link (qrCodeText) carries all of it but the private key.

#include <QString>

#include "common/pairing/DeviceSigningKey.h"
#include "main-app/account/KeychainClients.h"
#include "platform/core/Expected.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

struct PairingSession {
    QString nonce;       // 8 upper-case hexadecimal digits
    QString deviceUUID;  // the stored device id, or a new upper-case UUID
    common::DeviceSigningKey ecdsaKey;
    platform::crypto::SymmetricKey sessionKey;

    // "korvi://pair-client?nonce=…&deviceId=…&deviceName=Cindral%20on%20Linux&ecdsaPublicKey=…&sessionKey=…",
    // the Base64 values written as they are ("+", "/" and "=" unescaped).
    QString qrCodeText() const;

    // Sessions are told apart by nonce and device id; the keys are not compared.
    bool operator==(const PairingSession& other) const {
        return nonce == other.nonce && deviceUUID == other.deviceUUID;
    }
};

enum class PairingSessionError {
    randomSourceFailed,  // no nonce could be made
    keyCreationFailed,   // no signing key could be made
};
QString toString(PairingSessionError error);

// A new session: a fresh nonce, the device id stored in `deviceKeychain` (or a new UUID, which is
// not stored here), a new signing key and a new session key.
platform::Expected<PairingSession, PairingSessionError> makePairingSession(const DeviceKeychain& deviceKeychain);

}  // namespace cindral
