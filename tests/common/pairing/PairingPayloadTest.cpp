#include <gtest/gtest.h>

#include "common/pairing/DeviceSigningKey.h"
#include "common/pairing/PairingPayload.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"

namespace pairing_payload_test {  // this file's own names, apart from its unity batch's

namespace {

using common::PairingPayload;
using common::PairingResponse;
using common::PayloadOpenError;
using platform::crypto::SymmetricKey;
namespace aesgcm = platform::crypto::aesgcm;

QString sealed(const SymmetricKey& key, const QByteArray& plaintext) {
    return QString::fromLatin1(platform::crypto::base64Encode(*aesgcm::sealCombined(key, plaintext)));
}

TEST(PairingPayload, OpensWithTheSessionKeyAndStopsAtTheFirstFailedStep) {
    const SymmetricKey key = SymmetricKey::generate();
    const SymmetricKey otherKey = SymmetricKey::generate();
    const QByteArray full = R"({"ecdhPublicKey":"BA==","ecdsaPublicKey":"BB==","localNetworkConfig":{"name":"P","passcode":"1"},"x":0})";
    struct Case {
        const char* name;
        QString sealedText;
        std::optional<PayloadOpenError> error;
    };
    const Case cases[] = {
        {"complete", sealed(key, full), std::nullopt},
        {"without local-network config", sealed(key, R"({"ecdhPublicKey":"BA==","ecdsaPublicKey":"BB=="})"), std::nullopt},
        {"local-network config null", sealed(key, R"({"ecdhPublicKey":"BA==","ecdsaPublicKey":"BB==","localNetworkConfig":null})"),
         std::nullopt},
        {"not Base64", QStringLiteral("not base64!"), PayloadOpenError::invalidBase64},
        {"27 bytes", QString::fromLatin1(platform::crypto::base64Encode(QByteArray(27, 'a'))), PayloadOpenError::decryptFailed},
        {"sealed under another key", sealed(otherKey, full), PayloadOpenError::decryptFailed},
        {"plaintext not JSON", sealed(key, "hello"), PayloadOpenError::invalidJson},
        {"passcode missing", sealed(key, R"({"ecdhPublicKey":"BA==","ecdsaPublicKey":"BB==","localNetworkConfig":{"name":"P"}})"),
         PayloadOpenError::invalidJson},
        {"ecdsa key missing", sealed(key, R"({"ecdhPublicKey":"BA=="})"), PayloadOpenError::invalidJson},
    };
    for (const auto& c : cases) {
        auto payload = common::openPairingPayload(c.sealedText, key);
        ASSERT_EQ(bool(payload), !c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(payload.error(), *c.error) << c.name;
            continue;
        }
        EXPECT_EQ(payload->ecdhPublicKey, "BA==") << c.name;
        EXPECT_EQ(payload->ecdsaPublicKey, "BB==") << c.name;
    }
    auto complete = common::openPairingPayload(sealed(key, full), key);
    EXPECT_EQ(complete->localNetworkConfig, (common::LocalNetworkConfig{"P", QString("1")}));
    EXPECT_EQ(complete->toJson().dump(), R"({"ecdhPublicKey":"BA==","ecdsaPublicKey":"BB==","localNetworkConfig":{"name":"P","passcode":"1"}})");
}

TEST(PairingResponse, NeedsBothMembersAsStrings) {
    EXPECT_EQ(*PairingResponse::decode(R"({"authenticationToken":"t","pairingPayload":"p","other":1})"),
              (PairingResponse{"t", "p"}));
    for (const char* text : {R"({"pairingPayload":"p"})", R"({"authenticationToken":"t"})",
                             R"({"authenticationToken":null,"pairingPayload":"p"})",
                             R"({"authenticationToken":"t","pairingPayload":5})", "[]", "<html>", "1e400",
                             R"({"authenticationToken":"t","pairingPayload":"p","other":-1e999})"})
        EXPECT_FALSE(PairingResponse::decode(text)) << text;
}

TEST(DeviceSigningKey, TheDataRepresentationIsVersionOneDerAndRebuildsTheSameKey) {
    const auto key = common::DeviceSigningKey::generate();
    const auto blob = key.dataRepresentation();
    ASSERT_GT(blob.size(), 2u);
    EXPECT_EQ(blob.data()[0], 0x01);
    EXPECT_EQ(blob.view().sliced(1).toByteArray(), key.privateKey().pkcs8Der().toByteArray());

    auto rebuilt = common::DeviceSigningKey::fromDataRepresentation(blob.view());
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->publicKey(), key.publicKey());
    const QByteArray message = "challenge";
    auto signature = rebuilt->signature(message);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(platform::crypto::ecdsaVerify(key.publicKey(), message, *signature));
}

TEST(DeviceSigningKey, RefusesBlobsOfAnotherVersionOrForm) {
    const QByteArray blob = common::DeviceSigningKey::generate().dataRepresentation().toByteArray();
    QByteArray otherVersion = blob;
    otherVersion[0] = 0x02;
    const QByteArray cases[] = {QByteArray(), QByteArray(1, 0x01), otherVersion, blob.left(blob.size() - 1),
                                blob.mid(1), QByteArray(1, 0x01) + QByteArray(32, 0x11)};
    for (const auto& data : cases) {
        auto key = common::DeviceSigningKey::fromDataRepresentation(data);
        ASSERT_FALSE(key) << data.toHex().toStdString();
        EXPECT_EQ(key.error(), platform::crypto::CryptoError::invalidPrivateKey);
    }
}

TEST(DeviceSigningKey, NewKeysAreDistinct) {
    const auto a = common::DeviceSigningKey::generate();
    const auto b = common::DeviceSigningKey::generate();
    EXPECT_NE(a.publicKey(), b.publicKey());
    const QByteArray point = a.publicKey().x963();
    ASSERT_EQ(point.size(), 65);
    EXPECT_EQ(point[0], 0x04);
}

}  // namespace

}  // namespace pairing_payload_test
