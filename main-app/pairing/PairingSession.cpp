#include "main-app/pairing/PairingSession.h"

#include <QUrl>
#include <QUuid>

#include "common/pairing/DeviceConfig.h"
#include "common/utils/HexId.h"
#include "platform/crypto/Base64.h"

namespace cindral {

QString PairingSession::qrCodeText() const {
    const QString publicKey = QString::fromLatin1(platform::crypto::base64Encode(ecdsaKey.publicKey().x963()));
    const QString key = QString::fromLatin1(platform::crypto::base64Encode(sessionKey.bytes().view()));
    return QStringLiteral("korvi://pair-client?nonce=") + nonce + QStringLiteral("&deviceId=") + deviceUUID +
           QStringLiteral("&deviceName=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(common::cindralDeviceName))) +
           QStringLiteral("&ecdsaPublicKey=") + publicKey + QStringLiteral("&sessionKey=") + key;
}

QString toString(PairingSessionError error) {
    switch (error) {
        case PairingSessionError::randomSourceFailed:
            return QStringLiteral("[HexId] Could not get random bytes");
        case PairingSessionError::keyCreationFailed:
            return QStringLiteral("Could not create the device signing key");
    }
    return {};
}

platform::Expected<PairingSession, PairingSessionError> makePairingSession(const DeviceKeychain& deviceKeychain) {
    auto nonce = common::HexId::make();
    if (!nonce) return platform::unexpected(PairingSessionError::randomSourceFailed);
    QString deviceId;
    if (auto device = deviceKeychain.simple->getDecodedData<Device>(QString::fromLatin1(DeviceKeychain::account)))
        deviceId = device->deviceId;
    if (deviceId.isEmpty()) deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto key = common::DeviceSigningKey::generate();
    if (key.isNull()) return platform::unexpected(PairingSessionError::keyCreationFailed);
    return PairingSession{nonce->value, deviceId, std::move(key), platform::crypto::SymmetricKey::generate(256)};
}

}  // namespace cindral
