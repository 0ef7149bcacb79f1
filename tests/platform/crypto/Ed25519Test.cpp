#include <gtest/gtest.h>

#include "platform/crypto/Ed25519.h"

namespace ed25519_test {  // this file's own names, apart from its unity batch's

using namespace platform::crypto;

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Ed25519, KnownAnswers) {
    struct Case {
        const char* seed;
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    const Case cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "aeeb00d291612bb0c00"},
    };
    for (const Case& c : cases) {
        const auto key = Ed25519PrivateKey::fromRaw(QByteArray::fromHex(c.seed));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->publicKey().raw().toHex(), QByteArray(c.publicKey));
        const QByteArray message = QByteArray::fromHex(c.message);
        const auto signature = ed25519Sign(*key, message);
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(signature->toHex(), QByteArray(c.signature));
        const auto publicKey = Ed25519PublicKey::fromRaw(QByteArray::fromHex(c.publicKey));
        ASSERT_TRUE(publicKey.has_value());
        EXPECT_TRUE(ed25519Verify(*publicKey, message, QByteArray::fromHex(c.signature)).has_value());
    }
}

TEST(Ed25519, RefusesWhatDoesNotMatch) {
    const Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    ASSERT_FALSE(key.isNull());
    EXPECT_EQ(Ed25519PrivateKey::fromRaw(key.raw().view())->publicKey().raw(), key.publicKey().raw());
    const QByteArray message = "archive bytes";
    const QByteArray signature = *ed25519Sign(key, message);
    ASSERT_EQ(signature.size(), 64);
    EXPECT_TRUE(ed25519Verify(key.publicKey(), message, signature).has_value());

    QByteArray flipped = signature;
    flipped[10] = char(flipped[10] ^ 0x40);
    struct Case {
        const char* name;
        Ed25519PublicKey key;
        QByteArray message;
        QByteArray signature;
    };
    const Case cases[] = {
        {"other message", key.publicKey(), "archive byteS", signature},
        {"flipped signature bit", key.publicKey(), message, flipped},
        {"short signature", key.publicKey(), message, signature.left(63)},
        {"long signature", key.publicKey(), message, signature + '\0'},
        {"other key", Ed25519PrivateKey::generate().publicKey(), message, signature},
    };
    for (const Case& c : cases) {
        const auto verified = ed25519Verify(c.key, c.message, c.signature);
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error(), CryptoError::invalidSignature) << c.name;
    }
    EXPECT_FALSE(Ed25519PublicKey::fromRaw(QByteArray(31, 'k')).has_value());
    EXPECT_FALSE(Ed25519PrivateKey::fromRaw(QByteArray(33, 'k')).has_value());
    EXPECT_EQ(ed25519Verify(Ed25519PublicKey(), message, signature).error(), CryptoError::invalidPublicKey);
}

}  // namespace ed25519_test
