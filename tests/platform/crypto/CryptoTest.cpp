// Behaviour of the crypto layer beyond the published vectors: layouts, injected randomness,
// compact key generation, key encodings, and the secret buffer.
#include <gtest/gtest.h>

#include <QSet>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/P256.h"
#include "platform/crypto/Random.h"
#include "platform/crypto/SecretBytes.h"
#include "tests/platform/crypto/CryptoTestHelpers.h"

namespace crypto_test {  // this file's own names, apart from its unity batch's

using namespace platform::crypto;
using cryptotest::errorOf;
using cryptotest::hex;

namespace {

// (p − 1) / 2 for P-256: a point is compact-representable when its Y is at most this.
const QByteArray halfPrime = hex("7fffffff800000008000000000000000000000007fffffffffffffffffffffff");

bool hasSmallerY(const P256PublicKey& key) {
    const QByteArray point = key.x963();
    return point.size() == 65 && point.mid(33) <= halfPrime;  // same length: byte order is numeric order
}

QByteArray scalarBytes(int value) {
    QByteArray bytes(32, '\0');
    bytes[31] = char(value);
    return bytes;
}

TEST(AesGcm, LayoutsCarryTheSameBoxInDifferentOrder) {
    const SymmetricKey key = SymmetricKey::generate();
    const QByteArray plaintext = "the safe's manifest";
    for (const QByteArray& aad : {QByteArray(), QByteArray("header bytes")}) {
        auto box = aesgcm::seal(key, plaintext, aad);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->nonce.size(), aesgcm::nonceSize);
        EXPECT_EQ(box->tag.size(), aesgcm::tagSize);
        EXPECT_EQ(box->ciphertext.size(), plaintext.size());

        auto fromCombined = aesgcm::boxFromCombined(box->combined());
        auto fromRecord = aesgcm::boxFromRecord(box->record());
        ASSERT_TRUE(fromCombined && fromRecord);
        for (const auto* split : {&*fromCombined, &*fromRecord}) {
            EXPECT_EQ(split->nonce, box->nonce);
            EXPECT_EQ(split->ciphertext, box->ciphertext);
            EXPECT_EQ(split->tag, box->tag);
        }
        auto opened = aesgcm::openRecord(key, box->record(), aad);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plaintext);
    }
}

TEST(AesGcm, FreshNonceForEverySeal) {
    const SymmetricKey key = SymmetricKey::generate();
    auto first = aesgcm::sealCombined(key, "same text");
    auto second = aesgcm::sealCombined(key, "same text");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->left(aesgcm::nonceSize), second->left(aesgcm::nonceSize));
}

TEST(AesGcm, AcceptsEveryAesKeySizeAndLargeInput) {
    const QByteArray big(3 * 1024 * 1024 + 7, 'x');
    for (int bits : {128, 192, 256}) {
        const SymmetricKey key = SymmetricKey::generate(bits);
        EXPECT_EQ(key.bitCount(), bits);
        auto sealed = aesgcm::sealCombined(key, big, "aad");
        ASSERT_TRUE(sealed) << bits;
        EXPECT_EQ(sealed->size(), big.size() + 28);
        auto opened = aesgcm::openCombined(key, *sealed, "aad");
        ASSERT_TRUE(opened) << bits;
        EXPECT_EQ(*opened, big);
    }
}

TEST(RandomSource, InjectedSourceFeedsNoncesKeysAndIsRestored) {
    const QByteArray scripted = hex("000102030405060708090a0b") + QByteArray(32, '\x42');
    {
        ScopedRandomSource source(cryptotest::scriptedSource(scripted));
        const SymmetricKey fixedKey = *SymmetricKey::fromBytes(QByteArray(32, '\x11'));
        auto box = aesgcm::seal(fixedKey, "x");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->nonce, scripted.left(12));
        EXPECT_EQ(SymmetricKey::generate().bytes().toByteArray(), QByteArray(32, '\x42'));
        {
            ScopedRandomSource failing([](unsigned char*, std::size_t) { return false; });
            EXPECT_EQ(errorOf(randomBytes(4)), CryptoError::randomFailure);
            EXPECT_EQ(errorOf(aesgcm::sealCombined(fixedKey, "x")), CryptoError::randomFailure);
        }
        // The scripted source is back and now exhausted.
        EXPECT_EQ(errorOf(randomBytes(1)), CryptoError::randomFailure);
    }
    auto a = randomBytes(32);
    auto b = randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST(P256Generation, CompactKeysHaveTheSmallerY) {
    for (int i = 0; i < 24; ++i) {
        const P256PrivateKey key = P256PrivateKey::generate();
        EXPECT_TRUE(hasSmallerY(key.publicKey())) << key.publicKey().x963().toHex().constData();
    }
}

TEST(P256Generation, CompactGenerationNegatesAScalarWithTheLargerY) {
    // 3·G has the larger Y; its compact counterpart is (n − 3)·G: the same X, Y replaced by p − Y.
    const QByteArray x = hex("5ecbe4d1a6330a44c8f7ef951d4bf165e6c6b721efada985fb41661bc6e7fd6c");
    {
        ScopedRandomSource source(cryptotest::scriptedSource(scalarBytes(3)));
        const P256PrivateKey plain = P256PrivateKey::generate(false);
        EXPECT_EQ(plain.rawScalar().toByteArray(), scalarBytes(3));
        EXPECT_EQ(plain.publicKey().x963().toHex(),
                  "04" + x.toHex() + "8734640c4998ff7e374b06ce1a64a2ecd82ab036384fb83d9a79b127a27d5032");
    }
    {
        ScopedRandomSource source(cryptotest::scriptedSource(scalarBytes(3)));
        const P256PrivateKey compact = P256PrivateKey::generate(true);
        EXPECT_EQ(compact.rawScalar().toByteArray().toHex(),
                  "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc63254e");
        EXPECT_EQ(compact.publicKey().x963().toHex(),
                  "04" + x.toHex() + "78cb9bf2b6670082c8b4f931e59b5d1327d54fcac7b047c265864ed85d82afcd");
    }
}

TEST(P256Generation, DrawsAgainWhenTheScalarIsOutOfRange) {
    // Zero and values at or above the group order are not scalars.
    ScopedRandomSource source(
        cryptotest::scriptedSource(QByteArray(32, '\0') + QByteArray(32, '\xff') + scalarBytes(2)));
    EXPECT_EQ(P256PrivateKey::generate().rawScalar().toByteArray(), scalarBytes(2));
}

TEST(P256Keys, PrivateKeyEncodingsRoundTrip) {
    const P256PrivateKey key = P256PrivateKey::generate();
    const SecretBytes der = key.pkcs8Der();
    ASSERT_FALSE(der.isEmpty());
    auto fromDer = P256PrivateKey::fromPkcs8Der(der.view());
    ASSERT_TRUE(fromDer);
    EXPECT_TRUE(fromDer->rawScalar() == key.rawScalar());
    EXPECT_EQ(fromDer->publicKey(), key.publicKey());

    auto fromScalar = P256PrivateKey::fromRawScalar(key.rawScalar().view());
    ASSERT_TRUE(fromScalar);
    EXPECT_EQ(fromScalar->publicKey(), key.publicKey());
    EXPECT_TRUE(fromScalar->pkcs8Der() == der);

    auto publicAgain = P256PublicKey::fromX963(key.publicKey().x963());
    ASSERT_TRUE(publicAgain);
    EXPECT_EQ(*publicAgain, key.publicKey());
}

TEST(P256Keys, EveryByteFlipOfADerKeyGivesAKeyOrInvalidPrivateKey) {
    const QByteArray der = P256PrivateKey::generate().pkcs8Der().toByteArray();
    for (qsizetype i = 0; i < der.size(); ++i) {
        for (char mask : {char(0x01), char(0x80)}) {
            QByteArray damaged = der;
            damaged[i] = char(damaged[i] ^ mask);
            auto parsed = P256PrivateKey::fromPkcs8Der(damaged);
            if (!parsed) {
                EXPECT_EQ(parsed.error(), CryptoError::invalidPrivateKey) << "byte " << i;
            }
        }
    }
}

TEST(P256Keys, DerKeyTakesItsPublicPointFromTheScalarNotFromTheStoredCopy) {
    const P256PrivateKey key = P256PrivateKey::generate(), other = P256PrivateKey::generate();
    // The DER ends with the stored public point's X and Y; put another key's valid point there.
    QByteArray der = key.pkcs8Der().toByteArray();
    der.replace(der.size() - 64, 64, other.publicKey().x963().mid(1));
    auto parsed = P256PrivateKey::fromPkcs8Der(der);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->publicKey(), key.publicKey());
    auto signature = ecdsaSign(*parsed, "m");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(ecdsaVerify(key.publicKey(), "m", *signature));
}

TEST(P256Agreement, BothSidesDeriveTheSameSecretAndKey) {
    const P256PrivateKey alice = P256PrivateKey::generate(), bob = P256PrivateKey::generate();
    auto ab = ecdh(alice, bob.publicKey());
    auto ba = ecdh(bob, alice.publicKey());
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(ab->size(), 32u);
    EXPECT_TRUE(*ab == *ba);

    auto key = ecdhHkdfSha256(alice, bob.publicKey(), {}, "label", 32);
    ASSERT_TRUE(key);
    auto expected = hkdfSha256Key(ab->view(), {}, "label", 32);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(*key == *expected);
    auto otherInfo = ecdhHkdfSha256(bob, alice.publicKey(), {}, "other", 32);
    ASSERT_TRUE(otherInfo);
    EXPECT_FALSE(*key == *otherInfo);
}

TEST(P256Signing, RawSignaturesVerifyOnlyForTheirMessageAndKey) {
    const P256PrivateKey key = P256PrivateKey::generate();
    auto signature = ecdsaSign(key, "payload bytes");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 64);
    EXPECT_TRUE(ecdsaVerify(key.publicKey(), "payload bytes", *signature));
    EXPECT_FALSE(ecdsaVerify(key.publicKey(), "payload byteS", *signature));
    EXPECT_FALSE(ecdsaVerify(P256PrivateKey::generate().publicKey(), "payload bytes", *signature));
}

TEST(SecretBytes, ComparesByContentAndEmptiesWhenMovedOrCleared) {
    const SecretBytes a(QByteArrayView("secret")), same(QByteArrayView("secret"));
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a == SecretBytes(QByteArrayView("secreT")));
    EXPECT_FALSE(a == SecretBytes(QByteArrayView("secret!")));
    EXPECT_FALSE(a == SecretBytes());
    EXPECT_TRUE(SecretBytes() == SecretBytes());
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));

    SecretBytes moved = SecretBytes(a);
    SecretBytes target;
    target = std::move(moved);
    EXPECT_TRUE(moved.isEmpty());  // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
    EXPECT_EQ(target.toByteArray(), "secret");
    SecretBytes copy;
    copy = target;
    EXPECT_EQ(copy.toByteArray(), "secret");
    target.clear();
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(copy.toByteArray(), "secret");
    EXPECT_EQ(SecretBytes(std::size_t(3)).toByteArray(), QByteArray(3, '\0'));
}

TEST(CryptoError, EveryCaseHasItsOwnText) {
    const CryptoError all[] = {CryptoError::invalidKeySize,   CryptoError::invalidNonceSize,
                               CryptoError::invalidInput,     CryptoError::authenticationFailure,
                               CryptoError::invalidPublicKey, CryptoError::invalidPrivateKey,
                               CryptoError::invalidSignature, CryptoError::invalidBase64,
                               CryptoError::randomFailure,    CryptoError::internalError};
    QSet<QString> texts;
    for (CryptoError error : all) texts.insert(toString(error));
    EXPECT_EQ(texts.size(), qsizetype(std::size(all)));
    EXPECT_FALSE(texts.contains(QString()));
    EXPECT_EQ(toString(CryptoError::authenticationFailure), "Authentication failure");
}

}  // namespace

}  // namespace crypto_test
