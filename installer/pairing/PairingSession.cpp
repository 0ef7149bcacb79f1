/*
 * Joins the prefix, the backend token and the Base64 of the session key's bytes into the QR text,
 * without escaping either value.
 */
#include "installer/pairing/PairingSession.h"

#include "platform/crypto/Base64.h"

namespace installer {

QString PairingSession::qrCodeText() const {
    const QString key = QString::fromLatin1(platform::crypto::base64Encode(sessionKey.bytes().view()));
    return QLatin1String(pairInstallerPrefix) + QStringLiteral("pairingToken=") + pairingToken +
           QStringLiteral("&sessionKey=") + key;
}

}  // namespace installer
