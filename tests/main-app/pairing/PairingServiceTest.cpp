// Finishing a pairing and setting up from the installer's record: what is stored, and that a
// failed step stores nothing.
#include <gtest/gtest.h>

#include "main-app/account/SessionService.h"
#include "main-app/pairing/PairingService.h"
#include "tests/main-app/account/AccountTestSupport.h"
#include "tests/main-app/pairing/PairingTestSupport.h"

namespace pairing_service_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using pairingtest::b64;
using pairingtest::Phone;
using pairingtest::seal;
using Json = nlohmann::json;
using platform::keychain::KeychainError;

namespace {

class PairingServiceTest : public ::testing::Test {
protected:
    void SetUp() override { SessionService::clear(); }
    void TearDown() override { SessionService::clear(); }

    PairingSession newSession() { return *makePairingSession(devices()); }
    DeviceKeychain devices() { return platform::Dependencies::get<DeviceKeychainKey>(); }
    SecurityCredentialsKeychain credentials() { return platform::Dependencies::get<SecurityCredentialsKeychainKey>(); }
    PairingService service() { return PairingServiceKey::liveValue(); }
    std::optional<SecurityCredentials> storedCredentials() {
        return credentials().simple->getDecodedData<SecurityCredentials>(QStringLiteral("credentials"));
    }
    std::optional<Device> storedDevice() { return devices().simple->getDecodedData<Device>(QStringLiteral("Current Device Identifier")); }

    accounttest::Environment env;
    Phone phone;
};

TEST_F(PairingServiceTest, FinalizeStoresCredentialsDeviceIdAndSessionThatReloadTheSameWay) {
    const PairingSession session = newSession();
    const common::PairingResponse response{QStringLiteral("token-9"), seal(session.sessionKey, phone.payload())};
    ASSERT_TRUE(service().finalizePairing(session, response));

    auto credentials = storedCredentials();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->authToken, "token-9");
    EXPECT_EQ(credentials->phoneEcdsaPublicKey, phone.signing.publicKey().x963());
    EXPECT_EQ(credentials->phoneEcdhPublicKey, phone.agreement.publicKey().x963());
    EXPECT_EQ(credentials->localNetworkConfig, (common::LocalNetworkConfig{"Ana's phone", "4711"}));
    EXPECT_EQ(credentials->ecdsaKey, session.ecdsaKey.dataRepresentation().toByteArray());
    EXPECT_EQ(storedDevice(), Device{session.deviceUUID});

    auto cached = SessionService::session();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->authToken, "token-9");
    EXPECT_EQ(cached->deviceId, session.deviceUUID);
    EXPECT_EQ(cached->ecdsaKey.publicKey(), session.ecdsaKey.publicKey());

    // The session service rebuilds the same keys from what was stored.
    SessionService::clear();
    ASSERT_TRUE(SessionService::loadSession());
    auto reloaded = SessionService::session();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->ecdsaKey.publicKey(), session.ecdsaKey.publicKey());
    EXPECT_EQ(reloaded->phoneEcdsaPublicKey, phone.signing.publicKey());
    EXPECT_EQ(reloaded->phoneEcdhPublicKey, phone.agreement.publicKey());
}

TEST_F(PairingServiceTest, FinalizeWithoutLocalNetworkConfigStoresNone) {
    const PairingSession session = newSession();
    ASSERT_TRUE(service().finalizePairing(session, {QStringLiteral("t"), seal(session.sessionKey, phone.payload(Json(nullptr)))}));
    ASSERT_TRUE(storedCredentials());
    EXPECT_FALSE(storedCredentials()->localNetworkConfig);
}

TEST_F(PairingServiceTest, FinalizeStopsAtTheFirstFailedStepAndStoresNothing) {
    const PairingSession session = newSession();
    const auto& key = session.sessionKey;
    const QString goodEcdsa = b64(phone.signing.publicKey().x963());
    const QString goodEcdh = b64(phone.agreement.publicKey().x963());
    const QString notAPoint = b64(QByteArray(64, 0x11));
    auto payload = [&](const QString& ecdsa, const QString& ecdh) {
        return seal(key, Json{{"ecdsaPublicKey", ecdsa.toStdString()}, {"ecdhPublicKey", ecdh.toStdString()}});
    };
    struct Case {
        const char* name;
        QString sealedPayload;
        PairingError error;
    };
    const Case cases[] = {
        {"payload not Base64", QStringLiteral("%%%"), PairingError::payloadNotData},
        {"27 bytes", b64(QByteArray(27, 1)), PairingError::payloadNotDecrypted},
        {"sealed under another key", seal(platform::crypto::SymmetricKey::generate(), phone.payload()), PairingError::payloadNotDecrypted},
        {"not a payload", seal(key, QByteArray("[1,2]")), PairingError::payloadNotDecoded},
        {"passcode missing", seal(key, phone.payload(Json{{"name", "P"}})), PairingError::payloadNotDecoded},
        {"both keys broken: ecdsa first", payload("*", "*"), PairingError::phoneEcdsaKeyNotData},
        {"ecdsa not a point", payload(notAPoint, goodEcdh), PairingError::phoneEcdsaKeyNotKey},
        {"ecdh not Base64", payload(goodEcdsa, "*"), PairingError::phoneEcdhKeyNotData},
        {"ecdh not a point", payload(goodEcdsa, notAPoint), PairingError::phoneEcdhKeyNotKey},
    };
    for (const auto& c : cases) {
        auto result = service().finalizePairing(session, {QStringLiteral("t"), c.sealedPayload});
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name << ": " << toString(result.error()).toStdString();
    }
    EXPECT_TRUE(env.keychain->items().empty());
    EXPECT_FALSE(SessionService::session());
    EXPECT_EQ(toString(PairingError::payloadNotDecrypted),
              "[PairingService] Failed to finalize pairing - could not decrypt payload ciphertext");
}

TEST_F(PairingServiceTest, AFailedKeychainWriteFailsThePairingAndLeavesTheOldIdentity) {
    const QString oldCredentials = QStringLiteral(R"({"authToken":"old","ecdsaKey":"AQ==","phoneEcdsaPublicKey":"AQ==","phoneEcdhPublicKey":"AQ=="})");
    struct Case {
        const char* failingService;
        PairingError error;
    };
    for (const Case& c : {Case{SecurityCredentialsKeychain::service, PairingError::credentialsNotStored},
                          Case{DeviceKeychain::service, PairingError::deviceIdNotStored}}) {
        ASSERT_TRUE(env.keychain->set(SecurityCredentialsKeychain::service, "credentials", oldCredentials.toUtf8()));
        const auto before = env.keychain->items();
        const PairingSession session = newSession();
        env.keychain->failService(c.failingService, KeychainError::accessDenied);
        auto result = service().finalizePairing(session, {QStringLiteral("t"), seal(session.sessionKey, phone.payload())});
        env.keychain->failService(c.failingService, std::nullopt);
        ASSERT_FALSE(result) << c.failingService;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(env.keychain->items(), before) << c.failingService;
        EXPECT_FALSE(SessionService::session());
    }
}

// An entry as the installer writes it for Cindral.
common::DeviceConfig installerEntry(const Phone& phone, const common::DeviceSigningKey& key) {
    common::DeviceConfig config;
    config.id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    config.type = QStringLiteral("cindral");
    config.name = QStringLiteral("Cindral on macOS");
    config.authenticationToken = QStringLiteral("installer-token");
    config.localNetworkConfig = common::LocalNetworkConfig{QStringLiteral("Ana's phone"), QStringLiteral("1")};
    config.keys.client.ecdsa.publicKey = b64(key.publicKey().x963());
    config.keys.client.ecdsa.privateKey = b64(key.dataRepresentation().toByteArray());
    config.keys.phone.ecdh.publicKey = b64(phone.agreement.publicKey().x963());
    config.keys.phone.ecdsa.publicKey = b64(phone.signing.publicKey().x963());
    return config;
}

TEST_F(PairingServiceTest, SetUpFromTheInstallersEntryStoresItsIdentity) {
    ASSERT_TRUE(devices().simple->storeData(jsonEncoded(Device{"EARLIER-ID"}), QStringLiteral("Current Device Identifier")));
    const auto key = common::DeviceSigningKey::generate();
    const auto entry = installerEntry(phone, key);
    service().setUpFromPrimeQRConfig(entry);

    EXPECT_EQ(storedDevice(), Device{entry.id});
    auto credentials = storedCredentials();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->authToken, "installer-token");
    EXPECT_EQ(credentials->ecdsaKey, key.dataRepresentation().toByteArray());
    EXPECT_EQ(credentials->localNetworkConfig, (common::LocalNetworkConfig{"Ana's phone", "1"}));
    auto cached = SessionService::session();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->deviceId, entry.id);
    EXPECT_EQ(cached->ecdsaKey.publicKey(), key.publicKey());
    EXPECT_TRUE(env.crashes.events().empty());
}

TEST_F(PairingServiceTest, SetUpReportsTheFirstBadFieldAndStoresNothing) {
    const auto key = common::DeviceSigningKey::generate();
    const QString notAPoint = b64(QByteArray(65, 0x04));
    struct Case {
        const char* name;
        std::function<void(common::DeviceConfig&)> spoil;
        const char* report;
    };
    const Case cases[] = {
        {"private key not Base64 (before the phone keys)",
         [](auto& c) {
             c.keys.client.ecdsa.privateKey = "*";
             c.keys.phone.ecdsa.publicKey = "*";
             c.authenticationToken.reset();
         },
         "failedToDecodeFromBase64"},
        {"phone key not Base64", [](auto& c) { c.keys.phone.ecdh.publicKey = "a"; }, "failedToDecodeFromBase64"},
        {"no token", [](auto& c) { c.authenticationToken.reset(); }, "[PairingService] Authentication token is nil"},
        {"private key of another form", [](auto& c) { c.keys.client.ecdsa.privateKey = b64(QByteArray(40, 2)); },
         "[PairingService] - could not get ecdsa key from secure enclave"},
        {"phone ecdsa not a point", [&](auto& c) { c.keys.phone.ecdsa.publicKey = notAPoint; },
         "[PairingService] - could not convert phone ecdsa public key data to public key"},
        {"phone ecdh not a point", [&](auto& c) { c.keys.phone.ecdh.publicKey = notAPoint; },
         "[PairingService] - could not convert phone ecdh public key data to public key"},
    };
    for (const auto& c : cases) {
        env.crashes.recorder().clear();
        auto entry = installerEntry(phone, key);
        c.spoil(entry);
        service().setUpFromPrimeQRConfig(entry);
        EXPECT_TRUE(env.keychain->items().empty()) << c.name;
        EXPECT_FALSE(SessionService::session()) << c.name;
        auto events = env.crashes.events();
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].kind, platform::crash::RecordingCrashReporter::Event::Kind::error);
        EXPECT_EQ(events[0].error.description, c.report) << c.name;
    }
}

}  // namespace

}  // namespace pairing_service_test
