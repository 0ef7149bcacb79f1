// Malformed and hostile input: every case gives its own CryptoError, and nothing crashes.
#include <gtest/gtest.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>

#include <functional>
#include <random>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/P256.h"
#include "tests/platform/crypto/CryptoTestHelpers.h"

namespace bad_input_test {  // this file's own names, apart from its unity batch's

using namespace platform::crypto;
using cryptotest::errorOf;
using cryptotest::hex;

namespace {

struct BadInputCase {
    std::string name;
    std::function<std::optional<CryptoError>()> run;
    CryptoError expected;
};

void runTable(const std::vector<BadInputCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), std::optional(c.expected));
    }
}

QByteArray flipped(QByteArray bytes, qsizetype index) {
    if (index < 0) index += bytes.size();
    bytes[index] = char(bytes[index] ^ 0x01);
    return bytes;
}

TEST(BadInput, Base64) {
    // clang-format off
    const char* texts[] = {
        // length not a multiple of 4
        "A", "AA", "AAA", "AAAAA",
        // padding out of place or breaking the length
        "AA=A", "A===", "====", "AA==AA==", "AAAA=", "AA=",
        // non-canonical trailing bits
        "AB==", "AAB=", "Zh==", "Zm9=",
        // whitespace and line breaks
        "AA A", " AAA", "AAA\n", "AA\tA", "AAAA\r\nAAAA",
        // URL-safe and other alphabets
        "AA-_", "AA.A", "AA*A",
    };
    // clang-format on
    std::vector<BadInputCase> cases;
    for (const char* text : texts) {
        cases.push_back({QByteArray(text).toPercentEncoding().toStdString(),
                         [text] { return errorOf(base64Decode(text)); }, CryptoError::invalidBase64});
    }
    cases.push_back(
        {"NUL byte", [] { return errorOf(base64Decode(QByteArray("AA\0A", 4))); }, CryptoError::invalidBase64});
    cases.push_back({"high byte",
                     [] {
                         return errorOf(
                             base64Decode("AA\xe9"
                                          "A"));
                     },
                     CryptoError::invalidBase64});
    runTable(cases);
}

TEST(BadInput, SymmetricKeysAndNonces) {
    const SymmetricKey key = SymmetricKey::generate();
    runTable({
        {"empty key", [] { return errorOf(SymmetricKey::fromBytes({})); }, CryptoError::invalidKeySize},
        {"15-byte key", [] { return errorOf(SymmetricKey::fromBytes(QByteArray(15, 'k'))); },
         CryptoError::invalidKeySize},
        {"31-byte key", [] { return errorOf(SymmetricKey::fromBytes(QByteArray(31, 'k'))); },
         CryptoError::invalidKeySize},
        {"33-byte key", [] { return errorOf(SymmetricKey::fromBytes(QByteArray(33, 'k'))); },
         CryptoError::invalidKeySize},
        {"20-byte secret", [] { return errorOf(SymmetricKey::fromSecret(SecretBytes(std::size_t(20)))); },
         CryptoError::invalidKeySize},
        {"seal with a 20-byte peer key",
         [] { return errorOf(aesgcm::sealCombined(SymmetricKey::fromAnyBytes(QByteArray(20, 'k')), "x")); },
         CryptoError::invalidKeySize},
        {"open with a 33-byte peer key",
         [] {
             return errorOf(aesgcm::openCombined(SymmetricKey::fromAnyBytes(QByteArray(33, 'k')), QByteArray(40, 'c')));
         },
         CryptoError::invalidKeySize},
        {"open with no key", [] { return errorOf(aesgcm::openRecord(SymmetricKey(), QByteArray(40, 'c'))); },
         CryptoError::invalidKeySize},
        {"11-byte nonce", [&] { return errorOf(aesgcm::sealCombined(key, "x", {}, QByteArray(11, 'n'))); },
         CryptoError::invalidNonceSize},
        {"13-byte nonce", [&] { return errorOf(aesgcm::sealRecord(key, "x", {}, QByteArray(13, 'n'))); },
         CryptoError::invalidNonceSize},
        {"HKDF key of 20 bytes", [] { return errorOf(hkdfSha256Key("ikm", {}, {}, 20)); }, CryptoError::invalidKeySize},
        {"HKDF of 0 bytes", [] { return errorOf(hkdfSha256("ikm", {}, {}, 0)); }, CryptoError::invalidInput},
        {"HKDF of -1 bytes", [] { return errorOf(hkdfSha256("ikm", {}, {}, -1)); }, CryptoError::invalidInput},
        {"HKDF past 255 blocks", [] { return errorOf(hkdfSha256("ikm", {}, {}, 255 * 32 + 1)); },
         CryptoError::invalidInput},
    });
}

TEST(BadInput, SealedBoxes) {
    const SymmetricKey key = SymmetricKey::generate();
    const SymmetricKey otherKey = SymmetricKey::generate();
    const QByteArray aad = "additional data";
    const QByteArray combined = *aesgcm::sealCombined(key, "plaintext", aad);
    const QByteArray record = *aesgcm::sealRecord(key, "plaintext", aad);
    const QByteArray emptyCombined = *aesgcm::sealCombined(key, "");
    const QByteArray noAad = *aesgcm::sealCombined(key, "plaintext");
    aesgcm::SealedBox shortTag = *aesgcm::boxFromCombined(combined);
    shortTag.tag.chop(1);
    aesgcm::SealedBox shortNonce = *aesgcm::boxFromCombined(combined);
    shortNonce.nonce.chop(1);

    runTable({
        {"combined of 27 bytes", [&] { return errorOf(aesgcm::openCombined(key, combined.left(27), aad)); },
         CryptoError::invalidInput},
        {"record of 27 bytes", [&] { return errorOf(aesgcm::openRecord(key, record.right(27), aad)); },
         CryptoError::invalidInput},
        {"empty combined", [&] { return errorOf(aesgcm::openCombined(key, {})); }, CryptoError::invalidInput},
        {"split of 27 bytes", [&] { return errorOf(aesgcm::boxFromRecord(record.left(27))); },
         CryptoError::invalidInput},
        {"tag of 15 bytes", [&] { return errorOf(aesgcm::open(key, shortTag, aad)); }, CryptoError::invalidInput},
        {"nonce of 11 bytes", [&] { return errorOf(aesgcm::open(key, shortNonce, aad)); },
         CryptoError::invalidNonceSize},
        {"wrong tag", [&] { return errorOf(aesgcm::openCombined(key, flipped(combined, -1), aad)); },
         CryptoError::authenticationFailure},
        {"wrong tag, record", [&] { return errorOf(aesgcm::openRecord(key, flipped(record, -13), aad)); },
         CryptoError::authenticationFailure},
        {"changed ciphertext", [&] { return errorOf(aesgcm::openCombined(key, flipped(combined, 12), aad)); },
         CryptoError::authenticationFailure},
        {"changed nonce", [&] { return errorOf(aesgcm::openCombined(key, flipped(combined, 0), aad)); },
         CryptoError::authenticationFailure},
        {"changed nonce, record", [&] { return errorOf(aesgcm::openRecord(key, flipped(record, -1), aad)); },
         CryptoError::authenticationFailure},
        {"wrong additional data", [&] { return errorOf(aesgcm::openCombined(key, combined, "additional datA")); },
         CryptoError::authenticationFailure},
        {"additional data missing", [&] { return errorOf(aesgcm::openCombined(key, combined)); },
         CryptoError::authenticationFailure},
        {"additional data not sealed", [&] { return errorOf(aesgcm::openCombined(key, noAad, aad)); },
         CryptoError::authenticationFailure},
        {"wrong key", [&] { return errorOf(aesgcm::openCombined(otherKey, combined, aad)); },
         CryptoError::authenticationFailure},
        {"combined read as record", [&] { return errorOf(aesgcm::openRecord(key, combined, aad)); },
         CryptoError::authenticationFailure},
        {"empty plaintext, wrong tag", [&] { return errorOf(aesgcm::openCombined(key, flipped(emptyCombined, 27))); },
         CryptoError::authenticationFailure},
        {"truncated by one byte", [&] { return errorOf(aesgcm::openCombined(key, combined.chopped(1), aad)); },
         CryptoError::authenticationFailure},
    });
}

// A valid compact point and its parts.
const QByteArray gx = hex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
const QByteArray gy = hex("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
const QByteArray fieldPrime = hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
const QByteArray groupOrder = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

QByteArray point(char prefix, const QByteArray& x, const QByteArray& y) { return QByteArray(1, prefix) + x + y; }

// PKCS#8 DER of a key on another curve.
QByteArray otherCurveDer() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp384r1");
    if (!key) return {};
    OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    QByteArray der;
    if (encoder && OSSL_ENCODER_to_data(encoder, &data, &length) == 1)
        der = QByteArray((const char*)data, qsizetype(length));
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(encoder);
    EVP_PKEY_free(key);
    return der;
}

TEST(BadInput, PublicKeys) {
    ASSERT_TRUE(P256PublicKey::fromX963(point(0x04, gx, gy)));
    std::vector<std::pair<std::string, QByteArray>> inputs = {
        {"empty", {}},
        {"64 bytes without prefix", gx + gy},
        {"66 bytes", point(0x04, gx, gy) + '\0'},
        {"compressed form, 33 bytes", QByteArray(1, 0x02) + gx},
        {"prefix 0x02", point(0x02, gx, gy)},
        {"prefix 0x03", point(0x03, gx, gy)},
        {"hybrid prefix 0x06", point(0x06, gx, gy)},
        {"hybrid prefix 0x07", point(0x07, gx, gy)},
        {"prefix 0x00", point(0x00, gx, gy)},
        {"off the curve (Y changed)", point(0x04, gx, flipped(gy, -1))},
        {"off the curve (X changed)", point(0x04, flipped(gx, 0), gy)},
        {"all zero", point(0x04, QByteArray(32, '\0'), QByteArray(32, '\0'))},
        {"X equal to p", point(0x04, fieldPrime, gy)},
        {"Y not below p", point(0x04, gx, QByteArray(32, '\xff'))},
    };
    std::vector<BadInputCase> cases;
    for (const auto& [name, bytes] : inputs) {
        cases.push_back(
            {name, [bytes] { return errorOf(P256PublicKey::fromX963(bytes)); }, CryptoError::invalidPublicKey});
    }
    runTable(cases);
}

TEST(BadInput, PrivateKeys) {
    const QByteArray der = P256PrivateKey::generate().pkcs8Der().toByteArray();
    const QByteArray spki = [] {
        // A public key's DER where a private key is expected.
        const P256PublicKey publicKey = P256PrivateKey::generate().publicKey();
        OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(publicKey.native(), EVP_PKEY_PUBLIC_KEY, "DER",
                                                                  "SubjectPublicKeyInfo", nullptr);
        unsigned char* data = nullptr;
        std::size_t length = 0;
        QByteArray bytes;
        if (encoder && OSSL_ENCODER_to_data(encoder, &data, &length) == 1)
            bytes = QByteArray((const char*)data, qsizetype(length));
        OPENSSL_free(data);
        OSSL_ENCODER_CTX_free(encoder);
        return bytes;
    }();
    const QByteArray p384 = otherCurveDer();
    ASSERT_FALSE(spki.isEmpty());
    ASSERT_FALSE(p384.isEmpty());

    runTable({
        {"scalar of 31 bytes", [] { return errorOf(P256PrivateKey::fromRawScalar(QByteArray(31, '\x01'))); },
         CryptoError::invalidPrivateKey},
        {"scalar of 33 bytes", [] { return errorOf(P256PrivateKey::fromRawScalar(QByteArray(33, '\x01'))); },
         CryptoError::invalidPrivateKey},
        {"zero scalar", [] { return errorOf(P256PrivateKey::fromRawScalar(QByteArray(32, '\0'))); },
         CryptoError::invalidPrivateKey},
        {"scalar equal to the order", [] { return errorOf(P256PrivateKey::fromRawScalar(groupOrder)); },
         CryptoError::invalidPrivateKey},
        {"scalar above the order", [] { return errorOf(P256PrivateKey::fromRawScalar(QByteArray(32, '\xff'))); },
         CryptoError::invalidPrivateKey},
        {"empty DER", [] { return errorOf(P256PrivateKey::fromPkcs8Der({})); }, CryptoError::invalidPrivateKey},
        {"garbage DER", [] { return errorOf(P256PrivateKey::fromPkcs8Der("not a key at all")); },
         CryptoError::invalidPrivateKey},
        {"truncated DER", [&] { return errorOf(P256PrivateKey::fromPkcs8Der(der.chopped(1))); },
         CryptoError::invalidPrivateKey},
        {"DER with trailing bytes", [&] { return errorOf(P256PrivateKey::fromPkcs8Der(der + '\0')); },
         CryptoError::invalidPrivateKey},
        {"public key DER", [&] { return errorOf(P256PrivateKey::fromPkcs8Der(spki)); }, CryptoError::invalidPrivateKey},
        {"P-384 key", [&] { return errorOf(P256PrivateKey::fromPkcs8Der(p384)); }, CryptoError::invalidPrivateKey},
        {"ECDH without a private key",
         [] { return errorOf(ecdh(P256PrivateKey(), P256PrivateKey::generate().publicKey())); },
         CryptoError::invalidPrivateKey},
        {"ECDH without a peer key", [] { return errorOf(ecdh(P256PrivateKey::generate(), P256PublicKey())); },
         CryptoError::invalidPublicKey},
        {"signing without a key", [] { return errorOf(ecdsaSign(P256PrivateKey(), "m")); },
         CryptoError::invalidPrivateKey},
    });
}

TEST(BadInput, Signatures) {
    const P256PrivateKey key = P256PrivateKey::generate();
    const P256PublicKey publicKey = key.publicKey();
    const QByteArray message = "signed payload";
    const QByteArray signature = *ecdsaSign(key, message);
    const QByteArray otherMessageSignature = *ecdsaSign(key, "another payload");
    const QByteArray otherKeySignature = *ecdsaSign(P256PrivateKey::generate(), message);
    ASSERT_TRUE(ecdsaVerify(publicKey, message, signature));

    std::vector<std::pair<std::string, QByteArray>> inputs = {
        {"63 bytes", signature.left(63)},
        {"65 bytes", signature + '\0'},
        {"empty", {}},
        {"DER form instead of raw", hex("3006020101020101")},
        {"signature of another message", otherMessageSignature},
        {"signature by another key", otherKeySignature},
        {"r changed", flipped(signature, 5)},
        {"s changed", flipped(signature, 40)},
        {"r and s swapped", signature.mid(32) + signature.left(32)},
        {"all zero", QByteArray(64, '\0')},
        {"r equal to the order", groupOrder + signature.mid(32)},
        {"all 0xff", QByteArray(64, '\xff')},
    };
    std::vector<BadInputCase> cases;
    for (const auto& [name, bytes] : inputs) {
        cases.push_back({name, [&, bytes] { return errorOf(ecdsaVerify(publicKey, message, bytes)); },
                         CryptoError::invalidSignature});
    }
    cases.push_back({"no public key", [&] { return errorOf(ecdsaVerify(P256PublicKey(), message, signature)); },
                     CryptoError::invalidPublicKey});
    runTable(cases);
}

TEST(BadInput, RandomBytesNeverCrashTheParsers) {
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    const SymmetricKey key = SymmetricKey::generate();
    const P256PublicKey publicKey = P256PrivateKey::generate().publicKey();
    for (int round = 0; round < 300; ++round) {
        QByteArray input;
        const int length = round % 100;
        for (int i = 0; i < length; ++i) input.append(char(byte(generator)));
        if (round % 3 == 0 && length > 0) input[0] = 0x04;

        auto decoded = base64Decode(input);
        if (!decoded) {
            EXPECT_EQ(decoded.error(), CryptoError::invalidBase64);
        }
        auto combined = aesgcm::openCombined(key, input);
        EXPECT_EQ(errorOf(combined), length < 28 ? CryptoError::invalidInput : CryptoError::authenticationFailure);
        EXPECT_EQ(errorOf(P256PublicKey::fromX963(input)), CryptoError::invalidPublicKey);
        EXPECT_EQ(errorOf(P256PrivateKey::fromPkcs8Der(input)), CryptoError::invalidPrivateKey);
        EXPECT_EQ(errorOf(ecdsaVerify(publicKey, "m", input)), CryptoError::invalidSignature);
    }
}

}  // namespace

}  // namespace bad_input_test
