#pragma once
// The records Cindral keeps in its keychain items, each stored as the JSON of one record.
// Members are looked up by name; an optional member is left out when it has no value.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "common/pairing/LocalNetworkConfig.h"
#include "main-app/account/JsonCoding.h"

namespace cindral {

// The Mac's device id ("Current Device Identifier").
struct Device {
    QString deviceId;

    json::Json toJson() const;
    static Device fromJson(const json::Json& value);
    bool operator==(const Device&) const = default;
};

// What pairing left for talking to the backend and the phone ("credentials").
struct SecurityCredentials {
    QString authToken;
    QByteArray ecdsaKey;             // data representation of the Mac's signing key
    QByteArray phoneEcdsaPublicKey;  // X9.63
    QByteArray phoneEcdhPublicKey;   // X9.63
    std::optional<common::LocalNetworkConfig> localNetworkConfig;  // read with its passcode required

    json::Json toJson() const;
    static SecurityCredentials fromJson(const json::Json& value);
    bool operator==(const SecurityCredentials&) const = default;
};

// A user of this Mac with the Google tokens of its Drive backup ("users" holds a list of them).
struct User {
    QString userId;
    bool isCurrent = false;
    std::optional<QString> googleRefreshToken;
    std::optional<QString> googleAccessToken;

    json::Json toJson() const;
    static User fromJson(const json::Json& value);
    bool operator==(const User&) const = default;
};

// The list form stored under "users".
struct UserList {
    QList<User> users;

    json::Json toJson() const;
    static UserList fromJson(const json::Json& value);
    bool operator==(const UserList&) const = default;
};

// A Google Drive file or folder as Cindral remembers it.
struct DriveFile {
    std::optional<QString> kind;
    std::optional<QString> id;
    QString name;
    std::optional<QString> mimeType;

    json::Json toJson() const;
    static DriveFile fromJson(const json::Json& value);
    // From Drive's JSON form of a file resource (or nothing): each of "id", "kind", "mimeType"
    // when it is text, "name" when it is text and else the empty text. Never fails.
    static DriveFile fromResource(const json::Json* resource);
    bool operator==(const DriveFile&) const = default;
};

// The Drive folder ids of the backup ("drive").
struct GoogleDriveModel {
    std::optional<QString> rootFolderId;
    std::optional<DriveFile> backupFolder;

    json::Json toJson() const;
    static GoogleDriveModel fromJson(const json::Json& value);
    bool operator==(const GoogleDriveModel&) const = default;
};

// The chosen backend host ("environment"): a bare host name.
struct URLEnvironment {
    QString url;

    json::Json toJson() const;
    static URLEnvironment fromJson(const json::Json& value);
    bool operator==(const URLEnvironment&) const = default;
};

}  // namespace cindral
