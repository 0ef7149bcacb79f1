// Rebuilding the session from the keychain, and the cache's life.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "main-app/account/SessionService.h"
#include "main-app/account/SigningKeyData.h"

namespace session_service_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using platform::crypto::P256PrivateKey;

namespace {

// SessionService keeps a static cache, cleared in both SetUp and TearDown so no session carries
// over between tests. Each test gets three new P-256 keys: mac is stored as a signing-key blob,
// and the two phone keys are stored as x963 public keys.
class SessionServiceTest : public ::testing::Test {
protected:
    void SetUp() override { SessionService::clear(); }
    void TearDown() override { SessionService::clear(); }

    accounttest::Environment env;
    P256PrivateKey mac = P256PrivateKey::generate();
    P256PrivateKey phoneSigning = P256PrivateKey::generate();
    P256PrivateKey phoneAgreement = P256PrivateKey::generate();

    // The token parameter tells which load produced the cached session.
    SecurityCredentials credentials(const QString& token = QStringLiteral("token-1")) const {
        return SecurityCredentials{token, signingKeyDataRepresentation(mac).toByteArray(), phoneSigning.publicKey().x963(),
                                   phoneAgreement.publicKey().x963(), std::nullopt};
    }
    void store(const SecurityCredentials& stored) {
        ASSERT_TRUE(platform::Dependencies::get<SecurityCredentialsKeychainKey>().simple->storeData(jsonEncoded(stored),
                                                                                                   QStringLiteral("credentials")));
    }
    void storeDevice(const char* id) {
        ASSERT_TRUE(platform::Dependencies::get<DeviceKeychainKey>().simple->storeData(
            jsonEncoded(Device{QString::fromLatin1(id)}), QStringLiteral("Current Device Identifier")));
    }
};

}  // namespace

// A successful load rebuilds all five session fields. Keys are compared through their public keys.
TEST_F(SessionServiceTest, LoadsTheSessionFromTheKeychain) {
    store(credentials());
    storeDevice("DEVICE-1");
    ASSERT_TRUE(SessionService::loadSession());
    auto session = SessionService::session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->authToken, QStringLiteral("token-1"));
    EXPECT_EQ(session->deviceId, QStringLiteral("DEVICE-1"));
    EXPECT_EQ(session->ecdsaKey.publicKey(), mac.publicKey());
    EXPECT_EQ(session->phoneEcdsaPublicKey, phoneSigning.publicKey());
    EXPECT_EQ(session->phoneEcdhPublicKey, phoneAgreement.publicKey());
}

// Missing credentials count as success and leave the cache empty, and the device item is never
// read. Later, with a session cached, a missing device item is also success and keeps the cached
// token-1 even though token-2 is now stored.
TEST_F(SessionServiceTest, MissingItemsLeaveTheCacheAndAreNoFailure) {
    ASSERT_TRUE(SessionService::loadSession());
    EXPECT_FALSE(SessionService::session());
    EXPECT_EQ(env.log.messages(), QStringList{QStringLiteral("⚠️ - Key not found: credentials.")}) << "the device is not read";

    store(credentials());
    storeDevice("DEVICE-1");
    ASSERT_TRUE(SessionService::loadSession());
    (void)env.keychain->removeAll(QString::fromLatin1(DeviceKeychain::service));
    store(credentials(QStringLiteral("token-2")));
    env.log.sink().clear();
    ASSERT_TRUE(SessionService::loadSession());
    EXPECT_EQ(SessionService::session()->authToken, QStringLiteral("token-1")) << "the earlier session stays";
    EXPECT_EQ(env.log.messages(), QStringList{QStringLiteral("⚠️ - Key not found: Current Device Identifier.")});
}

// Each spoiled key makes loadSession fail with failedToDecodeKeychainData and log one specific
// message, and the session cached from the earlier load stays.
TEST_F(SessionServiceTest, KeysThatCannotBeRebuiltFailAndKeepTheEarlierSession) {
    store(credentials(QStringLiteral("earlier")));
    storeDevice("DEVICE-1");
    ASSERT_TRUE(SessionService::loadSession());

    struct Case {
        const char* what;
        void (*spoil)(SecurityCredentials&);
        const char* message;
    };
    const Case cases[] = {
        {"signing key blob of another version", [](SecurityCredentials& c) { c.ecdsaKey[0] = '\x02'; },
         "[SessionService] - could not get ecdsa key from secure enclave."},
        {"phone signing key without its 0x04 prefix", [](SecurityCredentials& c) { c.phoneEcdsaPublicKey.remove(0, 1); },
         "[SessionService] - could not convert phone ecdsa public key data to public key."},
        {"phone agreement key off the curve", [](SecurityCredentials& c) { c.phoneEcdhPublicKey[64] = char(c.phoneEcdhPublicKey[64] ^ 1); },
         "[SessionService] - could not convert phone ecdh public key data to public key."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecurityCredentials spoiled = credentials(QStringLiteral("later"));
        // Spoils a copy that carries the token "later", so a load that wrongly succeeded would
        // show up as a changed cached token.
        c.spoil(spoiled);
        store(spoiled);
        env.log.sink().clear();
        auto result = SessionService::loadSession();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), SessionServiceError::failedToDecodeKeychainData);
        EXPECT_EQ(env.log.messages(), QStringList{QString::fromUtf8(c.message)});
        // Dereferences session() without a check, relying on the successful load before the loop.
        EXPECT_EQ(SessionService::session()->authToken, QStringLiteral("earlier"));
    }
}

// Deleting both items does not empty the cache, because missing items are no failure and leave it
// as it was. Only clear() empties it.
TEST_F(SessionServiceTest, TheCacheOutlivesTheItemsUntilCleared) {
    store(credentials());
    storeDevice("DEVICE-1");
    ASSERT_TRUE(SessionService::loadSession());
    (void)env.keychain->removeAll(QString::fromLatin1(SecurityCredentialsKeychain::service));
    (void)env.keychain->removeAll(QString::fromLatin1(DeviceKeychain::service));
    ASSERT_TRUE(SessionService::loadSession());
    EXPECT_TRUE(SessionService::session());
    SessionService::clear();
    EXPECT_FALSE(SessionService::session());
}

}  // namespace session_service_test
