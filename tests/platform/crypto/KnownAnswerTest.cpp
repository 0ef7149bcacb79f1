// Published known-answer vectors: AES-256-GCM (McGrew and Viega's GCM test cases 13–16),
// HKDF-SHA256 (RFC 5869 cases 1–3), SHA-256 (FIPS 180-2 examples), Base64 (RFC 4648),
// P-256 ECDH (NIST CAVS ECC CDH) and ECDSA P-256/SHA-256 (RFC 6979 A.2.5).
#include <gtest/gtest.h>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/P256.h"
#include "tests/platform/crypto/CryptoTestHelpers.h"

namespace known_answer_test {  // this file's own names, apart from its unity batch's

using namespace platform::crypto;
using cryptotest::hex;

namespace {

struct GcmVector {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* aad;
    const char* ciphertext;
    const char* tag;
};

constexpr const char* tc15Key = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr const char* tc15Nonce = "cafebabefacedbaddecaf888";
constexpr const char* zeroKey = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char* zeroNonce = "000000000000000000000000";

const GcmVector gcmVectors[] = {
    {"TestCase13", zeroKey, zeroNonce, "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"TestCase14", zeroKey, zeroNonce, "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"TestCase15", tc15Key, tc15Nonce,
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"TestCase16", tc15Key, tc15Nonce,
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

void PrintTo(const GcmVector& v, std::ostream* os) { *os << v.name; }

class GcmKnownAnswer : public ::testing::TestWithParam<GcmVector> {};

TEST_P(GcmKnownAnswer, SealsAndOpensInBothLayouts) {
    const GcmVector& v = GetParam();
    auto key = SymmetricKey::fromBytes(hex(v.key));
    ASSERT_TRUE(key);
    const QByteArray nonce = hex(v.nonce), plaintext = hex(v.plaintext), aad = hex(v.aad);
    const QByteArray ciphertext = hex(v.ciphertext), tag = hex(v.tag);

    auto combined = aesgcm::sealCombined(*key, plaintext, aad, nonce);
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->toHex(), (nonce + ciphertext + tag).toHex());
    auto record = aesgcm::sealRecord(*key, plaintext, aad, nonce);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->toHex(), (ciphertext + tag + nonce).toHex());

    auto opened = aesgcm::openCombined(*key, nonce + ciphertext + tag, aad);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->toHex(), plaintext.toHex());
    auto openedRecord = aesgcm::openRecord(*key, ciphertext + tag + nonce, aad);
    ASSERT_TRUE(openedRecord);
    EXPECT_EQ(openedRecord->toHex(), plaintext.toHex());
}

INSTANTIATE_TEST_SUITE_P(McGrewViega, GcmKnownAnswer, ::testing::ValuesIn(gcmVectors),
                         [](const auto& info) { return std::string(info.param.name); });

struct HkdfVector {
    const char* name;
    QByteArray ikm, salt, info;
    int length;
    const char* okm;
};

QByteArray byteRange(int from, int to) {
    QByteArray bytes;
    for (int b = from; b < to; ++b) bytes.append(char(b));
    return bytes;
}

TEST(HkdfKnownAnswer, Rfc5869Sha256Cases) {
    const HkdfVector vectors[] = {
        {"case 1", QByteArray(22, '\x0b'), byteRange(0x00, 0x0d), byteRange(0xf0, 0xfa), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"case 2", byteRange(0x00, 0x50), byteRange(0x60, 0xb0), byteRange(0xb0, 0x100), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
         "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"case 3 (no salt, no info)",
         QByteArray(22, '\x0b'),
         {},
         {},
         42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& v : vectors) {
        auto okm = hkdfSha256(v.ikm, v.salt, v.info, v.length);
        ASSERT_TRUE(okm) << v.name;
        EXPECT_EQ(okm->toByteArray().toHex(), QByteArray(v.okm)) << v.name;
    }
    // The key form is the first 32 bytes of the same output.
    auto key = hkdfSha256Key(vectors[0].ikm, vectors[0].salt, vectors[0].info);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bytes().toByteArray().toHex(), QByteArray(vectors[0].okm).left(64));
}

TEST(DigestKnownAnswer, Sha256) {
    const std::pair<QByteArray, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [message, digest] : vectors)
        EXPECT_EQ(sha256(message).toHex(), QByteArray(digest)) << message.data();
}

TEST(Base64KnownAnswer, Rfc4648VectorsBothWays) {
    const std::pair<QByteArray, QByteArray> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {hex("fbff"), "+/8="},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64Encode(bytes), text);
        auto decoded = base64Decode(text);
        ASSERT_TRUE(decoded) << text.data();
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64KnownAnswer, EveryByteValueRoundTripsAtEveryTailLength) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    for (int cut = 0; cut < 3; ++cut) {
        const QByteArray bytes = all.left(all.size() - cut);
        const QByteArray text = base64Encode(bytes);
        EXPECT_EQ(text, bytes.toBase64());
        auto decoded = base64Decode(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(P256KnownAnswer, CavsEcdhVector) {
    auto ours = P256PrivateKey::fromRawScalar(hex("7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534"));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->publicKey().x963().toHex(),
              "04ead218590119e8876b29146ff89ca61770c4edbbf97d38ce385ed281d8a6b230"
              "28af61281fd35e2fa7002523acc85a429cb06ee6648325389f59edfce1405141");
    auto peer =
        P256PublicKey::fromX963(hex("04700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287"
                                    "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac"));
    ASSERT_TRUE(peer);
    auto shared = ecdh(*ours, *peer);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->toByteArray().toHex(), "46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b");
}

TEST(P256KnownAnswer, Rfc6979SignatureVerifies) {
    auto key = P256PrivateKey::fromRawScalar(hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"));
    ASSERT_TRUE(key);
    const QByteArray publicPoint =
        hex("0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
            "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    EXPECT_EQ(key->publicKey().x963(), publicPoint);
    const QByteArray signature =
        hex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
            "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
    auto publicKey = P256PublicKey::fromX963(publicPoint);
    ASSERT_TRUE(publicKey);
    EXPECT_TRUE(ecdsaVerify(*publicKey, "sample", signature));
    EXPECT_EQ(cryptotest::errorOf(ecdsaVerify(*publicKey, "test", signature)), CryptoError::invalidSignature);
}

}  // namespace

}  // namespace known_answer_test
