// Cross-check against an independent implementation: Python's `cryptography` package opens our
// boxes, verifies our signatures, reads our private key and agrees on an ECDH+HKDF key; we do the
// same with what it produces.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/P256.h"
#include "tests/platform/crypto/CryptoTestHelpers.h"
#include "tests/support/TestSupport.h"

namespace python_cross_check_test {  // this file's own names, apart from its unity batch's

using namespace platform::crypto;

namespace {

QString b64(QByteArrayView bytes) { return QString::fromLatin1(base64Encode(bytes)); }

// Decodes one JSON string value. A bad value records a non-fatal failure that shows the text, and
// yields an empty array, so the checks that follow fail instead of crashing.
QByteArray unb64(const QJsonValue& value) {
    auto decoded = base64Decode(value.toString().toLatin1());
    EXPECT_TRUE(decoded) << value.toString().toStdString();
    return decoded ? *decoded : QByteArray();
}

struct BoxCase {
    QByteArray plaintext;
    QByteArray aad;
};

TEST(PythonCrossCheck, BothSidesReadEachOther) {
    // Covers empty plaintext and data, one byte, exactly one AES block, a long message, additional
    // data only, 65 bytes of additional data, and plaintext bytes above 0x7f.
    const std::vector<BoxCase> boxes = {
        {"", ""},
        {"a", ""},
        {"sixteen bytes!!!", ""},
        {QByteArray(1000, 'z'), ""},
        {"", "only additional data"},
        {"{\"key\":\"value\"}", QByteArray(65, '\x04')},
        {QByteArray(33, '\x80'), "aad"},
    };
    const SymmetricKey key = SymmetricKey::generate();
    const P256PrivateKey signer = P256PrivateKey::generate();
    const P256PrivateKey agreement = P256PrivateKey::generate();
    const QByteArray message = "message that both sides sign";
    const QByteArray info = "an HKDF label of 29 bytes...";

    QJsonArray boxArray;
    for (const auto& box : boxes) {
        // Every case is sealed in both the combined and the record format, and each result goes to
        // Python next to the plaintext and additional data it must match.
        auto combined = aesgcm::sealCombined(key, box.plaintext, box.aad);
        auto record = aesgcm::sealRecord(key, box.plaintext, box.aad);
        ASSERT_TRUE(combined && record);
        boxArray.append(QJsonObject{{"plaintext", b64(box.plaintext)},
                                    {"aad", b64(box.aad)},
                                    {"combined", b64(*combined)},
                                    {"record", b64(*record)}});
    }
    auto signature = ecdsaSign(signer, message);
    ASSERT_TRUE(signature);
    // Sent to the script: the shared symmetric key, our sealed boxes, a signed message with the
    // X9.63 public key to verify it, the signer's PKCS#8 DER, and our ECDH public key with the
    // HKDF info.
    const QJsonObject ours{{"key", b64(key.bytes().view())},
                           {"boxes", boxArray},
                           {"signingPublicKey", b64(signer.publicKey().x963())},
                           {"message", b64(message)},
                           {"signature", b64(*signature)},
                           {"privateKeyDer", b64(signer.pkcs8Der().view())},
                           {"ecdhPublicKey", b64(agreement.publicKey().x963())},
                           {"info", b64(info)}};

    QProcess python;
    python.start(testsupport::systemPython(), {testsupport::sourcePath("tests/platform/crypto/crosscheck.py")});
    ASSERT_TRUE(python.waitForStarted(testsupport::scaledMs(10000))) << python.errorString().toStdString();
    // The whole request goes to the script's stdin. Closing the write channel gives the script
    // end-of-input, after which it answers on stdout.
    python.write(QJsonDocument(ours).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(testsupport::scaledMs(60000)));
    // A nonzero exit shows the script's stderr; an empty object means stdout was not a JSON
    // object.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject theirs = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    ASSERT_FALSE(theirs.isEmpty());

    // Python opened ours.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QString expected = b64(boxes[i].plaintext);
        // Python's arrays follow the order of `boxes`, and plaintexts are compared as base64
        // strings.
        EXPECT_EQ(theirs["openedCombined"][qsizetype(i)].toString(), expected) << "combined box " << i;
        EXPECT_EQ(theirs["openedRecord"][qsizetype(i)].toString(), expected) << "record box " << i;
    }
    EXPECT_TRUE(theirs["signatureValid"].toBool());
    // Python parsed our PKCS#8 DER and must report the same public key as ours in X9.63 form.
    EXPECT_EQ(theirs["privateKeyDerPublicKey"].toString(), b64(signer.publicKey().x963()));

    // We open theirs.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Python sealed the same plaintexts with the same key; they must open with each case's
        // additional data.
        auto combined = aesgcm::openCombined(key, unb64(theirs["sealedCombined"][qsizetype(i)]), boxes[i].aad);
        ASSERT_TRUE(combined) << "combined box " << i;
        EXPECT_EQ(*combined, boxes[i].plaintext);
        auto record = aesgcm::openRecord(key, unb64(theirs["sealedRecord"][qsizetype(i)]), boxes[i].aad);
        ASSERT_TRUE(record) << "record box " << i;
        EXPECT_EQ(*record, boxes[i].plaintext);
    }

    // The same ECDH+HKDF key on both sides.
    auto peer = P256PublicKey::fromX963(unb64(theirs["ecdhPublicKey"]));
    ASSERT_TRUE(peer);
    // ECDH between our agreement key and Python's public key, then HKDF-SHA256 with an empty salt
    // and the same info. The result must match Python's key byte for byte.
    auto derived = ecdhHkdfSha256(agreement, *peer, {}, info);
    ASSERT_TRUE(derived);
    EXPECT_EQ(b64(derived->bytes().view()), theirs["ecdhDerivedKey"].toString());

    // Their signature verifies with their key, and their private key reads back to it.
    auto theirPublic = P256PublicKey::fromX963(unb64(theirs["pySigningPublicKey"]));
    ASSERT_TRUE(theirPublic);
    EXPECT_TRUE(ecdsaVerify(*theirPublic, message, unb64(theirs["pySignature"])));
    // A different message must fail with `invalidSignature` in particular, not with any other
    // error.
    EXPECT_EQ(cryptotest::errorOf(ecdsaVerify(*theirPublic, "another message", unb64(theirs["pySignature"]))),
              CryptoError::invalidSignature);
    auto theirPrivate = P256PrivateKey::fromPkcs8Der(unb64(theirs["pyPrivateKeyDer"]));
    ASSERT_TRUE(theirPrivate);
    // Python's private key, read from its PKCS#8 DER, must give back the key its signature
    // verified with.
    EXPECT_EQ(theirPrivate->publicKey(), *theirPublic);
}

}  // namespace

}  // namespace python_cross_check_test
