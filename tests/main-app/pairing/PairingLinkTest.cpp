// The pairing session's link and its QR image, read back by a scanner.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "main-app/pairing/PairingSession.h"
#include "main-app/pairing/QRCode.h"
#include "platform/crypto/Base64.h"
#include "tests/main-app/account/AccountTestSupport.h"
#include "tests/main-app/pairing/PairingTestSupport.h"

namespace pairing_link_test {  // this file's own names, apart from its unity batch's

using namespace cindral;

namespace {

// The nonce, device id and keys are new for each session, so twenty sessions test the format over
// many random values. The Base64 values go into the link raw.
TEST(PairingSession, TheLinkCarriesFiveParametersInOrderUnescaped) {
    accounttest::Environment env;
    for (int i = 0; i < 20; ++i) {
        auto session = makePairingSession(platform::Dependencies::get<DeviceKeychainKey>());
        ASSERT_TRUE(session);
        const QString link = session->qrCodeText();
        // qrCodeText() gives the same link on every call for one session.
        EXPECT_EQ(link, session->qrCodeText());
        ASSERT_TRUE(link.startsWith("korvi://pair-client?nonce=")) << link.toStdString();
        // After the prefix, the query splits on "&" into exactly five parts, in a fixed order.
        const QStringList parts = link.mid(QString("korvi://pair-client?").size()).split('&');
        ASSERT_EQ(parts.size(), 5);
        EXPECT_EQ(parts[0], "nonce=" + session->nonce);
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}$").match(session->nonce).hasMatch());
        EXPECT_EQ(parts[1], "deviceId=" + session->deviceUUID);
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(session->deviceUUID).hasMatch());
        // The space in the device name is written as %20.
        EXPECT_EQ(parts[2], "deviceName=Cindral%20on%20Linux");
        ASSERT_TRUE(parts[3].startsWith("ecdsaPublicKey="));
        const QString publicKey = parts[3].mid(15);
        // 88 Base64 characters hold 64 to 66 bytes, and they decode to the public key's X9.63
        // bytes.
        EXPECT_EQ(publicKey.size(), 88);
        EXPECT_EQ(*platform::crypto::base64Decode(publicKey.toLatin1()), session->ecdsaKey.publicKey().x963());
        ASSERT_TRUE(parts[4].startsWith("sessionKey="));
        const QString key = parts[4].mid(11);
        // 44 characters hold 31 to 33 bytes, and they decode to the session key's bytes.
        EXPECT_EQ(key.size(), 44);
        EXPECT_EQ(*platform::crypto::base64Decode(key.toLatin1()), session->sessionKey.bytes().toByteArray());
    }
}

// Sessions compare by nonce and device id alone. A copy of b given a's nonce and id equals a,
// although its keys are b's.
TEST(PairingSession, EqualByNonceAndDeviceIdOnly) {
    accounttest::Environment env;
    auto a = *makePairingSession(platform::Dependencies::get<DeviceKeychainKey>());
    auto b = *makePairingSession(platform::Dependencies::get<DeviceKeychainKey>());
    EXPECT_NE(a.deviceUUID, b.deviceUUID) << "without a stored id every session has a new one";
    PairingSession sameIds = b;
    sameIds.nonce = a.nonce;
    sameIds.deviceUUID = a.deviceUUID;
    EXPECT_EQ(sameIds, a);
    sameIds.deviceUUID = b.deviceUUID;
    EXPECT_NE(sameIds, a);
}

// A scanner reads back the exact bytes, raw "+", "/" and "=" included. The image is square and a
// whole number of modules wide, and empty input gives a null image.
TEST(QRCode, AScannerReadsTheLinkBackExactly) {
    // A link whose Base64 holds "+", "/" and "=", as most do.
    const QByteArray link = "korvi://pair-client?nonce=0A1B2C3D&deviceId=0F8FAD5B-D9CB-469F-A165-70867728950E"
                            "&deviceName=Cindral%20on%20macOS&ecdsaPublicKey=BP+/" + QByteArray(82, 'A') + "A=" +
                            "&sessionKey=+/" + QByteArray(41, 'z') + "=";
    const QImage image = generateQRCode(link);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), image.height());
    EXPECT_EQ(image.width() % qrModulePixels, 0);
    EXPECT_EQ(pairingtest::decodeQr(image), link);
    EXPECT_TRUE(generateQRCode({}).isNull());
}

}  // namespace

}  // namespace pairing_link_test
