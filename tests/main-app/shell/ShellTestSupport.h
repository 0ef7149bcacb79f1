/*
 * Builds the shell tests' environment on top of the account suites' environment. It puts a
 * temporary documents folder and a defaults client into `scope`. The defaults client's opener
 * hands back one shared `InMemoryDefaults` for any suite name, so the code under test and the
 * test's own reads and writes see the same values. Keychain clients are built over the inherited
 * keychain, and the store helpers write JSON records under fixed accounts that the shell reads at
 * start. The free functions build installer and browser `DeviceConfig` records with freshly
 * generated keys, and a fixed symmetric key.
 */
#pragma once
// What the shell's and the welcome interactor's suites put around Cindral: the account suites'
// environment (bundle, in-memory keychain, captured log and crash reports), one in-memory app-group
// suite behind both the defaults client and direct writes, a documents folder of its own, and
// helpers that store what pairing and the installer leave behind.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "common/pairing/DeviceConfig.h"
#include "common/pairing/DeviceSigningKey.h"
#include "common/pairing/SharedPairingItem.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/P256.h"
#include "platform/crypto/SymmetricKey.h"
#include "platform/defaults/DefaultsStore.h"
#include "tests/main-app/account/AccountTestSupport.h"

namespace shelltest {

// The default id `installerRecord` gives Cindral's record.
inline const QString thisMac = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

struct ShellEnvironment : accounttest::Environment {
    ShellEnvironment() {
        // The lambda captures a copy of the path; the folder itself lives only as long as this
        // environment's `documents` member.
        scope.set<cindral::DocumentsDirectoryKey>([path = documents.path()] { return std::optional<QString>(path); });
        // Uses the same opener as `defaults()`, so both clients reach `suite`.
        scope.set<cindral::UserDefaultsClientKey>(cindral::UserDefaultsClient::live(opener()));
    }

    // Every suite name opens the same in-memory suite.
    cindral::SuiteOpener opener() const {
        // Capturing the shared pointer by value keeps the suite alive as long as any opener copy
        // exists.
        return [suite = suite](const QString&) -> std::shared_ptr<platform::defaults::DefaultsStore> { return suite; };
    }
    cindral::UserDefaultsClient defaults() const { return cindral::UserDefaultsClient::live(opener()); }

    template <class Client>
    Client client() const {
        // A new client over the inherited keychain on each call.
        return cindral::makeKeychainClient<Client>(keychain);
    }

    // `ASSERT_TRUE` inside a helper only returns from the helper. A caller that must stop on a
    // failed store has to check `HasFatalFailure()`.
    void storeDeviceId(const QString& id) const {
        ASSERT_TRUE(client<cindral::DeviceKeychain>().simple->storeData(cindral::jsonEncoded(cindral::Device{id}),
                                                                        "Current Device Identifier"));
    }
    void storeCurrentUser(const QString& userId, std::optional<QString> refreshToken = std::nullopt) const {
        cindral::User user;
        user.userId = userId;
        user.isCurrent = true;
        user.googleRefreshToken = std::move(refreshToken);
        // Stored as a one-element user list marked current.
        ASSERT_TRUE(client<cindral::UserKeychain>().simple->storeData(cindral::jsonEncoded(cindral::UserList{{user}}),
                                                                      "users"));
    }
    void storeInstallerRecords(const common::DeviceConfigs& configs) const {
        ASSERT_TRUE(client<cindral::PrimeQRKeychain>().simple->storeData(common::encodeDeviceConfigs(configs),
                                                                         "deviceConfigs"));
    }
    std::optional<common::DeviceConfigs> installerRecords() const {
        auto data = client<cindral::PrimeQRKeychain>().simple->readData("deviceConfigs");
        // A missing item and an undecodable one both become `nullopt`, so callers cannot tell them
        // apart.
        if (!data) return std::nullopt;
        auto configs = common::decodeDeviceConfigs(*data);
        if (!configs) return std::nullopt;
        return *configs;
    }

    QTemporaryDir documents;
    std::shared_ptr<platform::defaults::InMemoryDefaults> suite =
        std::make_shared<platform::defaults::InMemoryDefaults>();
};

// Cindral's record as the installer writes it: this Mac's id, the backend's token and the keys.
inline common::DeviceConfig installerRecord(const QString& token, const QString& id = thisMac) {
    // Base64 output is ASCII, so Latin-1 decoding keeps it unchanged.
    const auto b64 = [](QByteArrayView bytes) { return QString::fromLatin1(platform::crypto::base64Encode(bytes)); };
    // Fresh keys on every call, so no two records share keys.
    const auto client = common::DeviceSigningKey::generate();
    const auto phoneSigning = platform::crypto::P256PrivateKey::generate();
    const auto phoneAgreement = platform::crypto::P256PrivateKey::generate();
    common::DeviceConfig config;
    config.id = id;
    config.type = QStringLiteral("cindral");
    config.name = QStringLiteral("Cindral on macOS");
    config.authenticationToken = token;
    config.localNetworkConfig = common::LocalNetworkConfig{QStringLiteral("Ana's phone"), QStringLiteral("1")};
    config.keys.client.ecdsa.publicKey = b64(client.publicKey().x963());
    // The client key's private part is stored; the phone keys' private parts are dropped, and only
    // their public keys are kept.
    config.keys.client.ecdsa.privateKey = b64(client.dataRepresentation().toByteArray());
    config.keys.phone.ecdh.publicKey = b64(phoneAgreement.publicKey().x963());
    config.keys.phone.ecdsa.publicKey = b64(phoneSigning.publicKey().x963());
    return config;
}

// A browser's record beside Cindral's.
inline common::DeviceConfig browserRecord() {
    // Reuses the installer record for keys and layout, then overrides the fields that tell a
    // browser's record apart.
    common::DeviceConfig config =
        installerRecord(QStringLiteral("browser-token"), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    config.type = QStringLiteral("extension");
    config.browser = QStringLiteral("chrome");
    config.name = QStringLiteral("Chrome on macOS");
    return config;
}

inline platform::crypto::SymmetricKey safeKey(char fill = 'k') {
    // 32 bytes all equal to `fill`; different fills give different keys. The dereference relies on
    // `fromBytes` accepting 32 bytes.
    return *platform::crypto::SymmetricKey::fromBytes(QByteArray(32, fill));
}

}  // namespace shelltest
