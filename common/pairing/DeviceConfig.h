#pragma once
// One paired client's record in the shared pairing item, the same in every program: the client's
// id and name, the backend's token for it, the phone's local-network service, the client's own
// signing key pair and the phone's two public keys. Keys stay as the Base64 text that was stored.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/pairing/LocalNetworkConfig.h"
#include "platform/core/Expected.h"

namespace common {

struct DeviceConfig {
    struct Keys {
        struct ClientKeys {
            struct ECDSAKeys {
                QString publicKey;   // JSON "public": Base64 of the X9.63 public key
                QString privateKey;  // JSON "private": Base64 of the client's private signing key data
                bool operator==(const ECDSAKeys&) const = default;
            };
            ECDSAKeys ecdsa;
            bool operator==(const ClientKeys&) const = default;
        };
        struct PhoneKeys {
            struct ECDHKeys {
                QString publicKey;  // JSON "public": Base64 of the phone's X9.63 key-agreement key
                bool operator==(const ECDHKeys&) const = default;
            };
            struct ECDSAKeys {
                QString publicKey;  // JSON "public": Base64 of the phone's X9.63 signing key
                bool operator==(const ECDSAKeys&) const = default;
            };
            ECDHKeys ecdh;
            ECDSAKeys ecdsa;
            bool operator==(const PhoneKeys&) const = default;
        };
        ClientKeys client;
        PhoneKeys phone;
        bool operator==(const Keys&) const = default;
    };

    QString id;                                // upper-case UUID; Cindral's becomes the Mac's device id
    QString type;                              // "cindral" or "extension"
    std::optional<QString> browser;            // "chrome", "edge", "firefox", "safari"; none for Cindral
    QString name;                              // e.g. "Cindral on Linux", "Chrome on Linux"
    std::optional<QString> authenticationToken;
    std::optional<LocalNetworkConfig> localNetworkConfig;
    Keys keys;

    bool operator==(const DeviceConfig&) const = default;

    // The entry key: `type`, then "-" and `browser` when there is one ("cindral", "extension-chrome").
    QString entryKey() const;

    // Members in the order above; absent optionals left out.
    nlohmann::ordered_json toJson() const;
    static platform::Expected<DeviceConfig, QString> fromJson(const nlohmann::json& value,
                                                              PasscodeRule rule = PasscodeRule::required,
                                                              const QString& path = {});
};

inline constexpr const char* cindralEntryKey = "cindral";
inline constexpr const char* extensionEntryPrefix = "extension-";
// The names the phone shows for the programs it pairs with name this computer's platform.
inline constexpr const char* deviceNameSuffix = " on Linux";
inline constexpr const char* cindralDeviceName = "Cindral on Linux";

// The whole item: entry key -> record.
using DeviceConfigs = std::map<QString, DeviceConfig>;

// The item's data: one JSON object of records. A record that does not read makes the whole item
// unreadable; the error names the member that failed.
platform::Expected<DeviceConfigs, QString> decodeDeviceConfigs(QByteArrayView data,
                                                               PasscodeRule rule = PasscodeRule::required);
// Compact UTF-8 JSON of the object.
QByteArray encodeDeviceConfigs(const DeviceConfigs& configs);

}  // namespace common
