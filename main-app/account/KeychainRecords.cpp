#include "main-app/account/KeychainRecords.h"

#include "platform/crypto/Base64.h"

namespace cindral {

using json::Json;

namespace {
std::string base64(const QByteArray& bytes) { return platform::crypto::base64Encode(bytes).toStdString(); }
}  // namespace

Json Device::toJson() const { return Json{{"deviceId", json::toStd(deviceId)}}; }

Device Device::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("Device"));
    return Device{json::requireString(value, "deviceId")};
}

Json SecurityCredentials::toJson() const {
    Json object{{"authToken", json::toStd(authToken)},
                {"ecdsaKey", base64(ecdsaKey)},
                {"phoneEcdsaPublicKey", base64(phoneEcdsaPublicKey)},
                {"phoneEcdhPublicKey", base64(phoneEcdhPublicKey)}};
    if (localNetworkConfig) object["localNetworkConfig"] = Json(localNetworkConfig->toJson());
    return object;
}

SecurityCredentials SecurityCredentials::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("SecurityCredentials"));
    SecurityCredentials credentials;
    credentials.authToken = json::requireString(value, "authToken");
    credentials.ecdsaKey = json::requireData(value, "ecdsaKey");
    credentials.phoneEcdsaPublicKey = json::requireData(value, "phoneEcdsaPublicKey");
    credentials.phoneEcdhPublicKey = json::requireData(value, "phoneEcdhPublicKey");
    if (const Json* config = json::optionalMember(value, "localNetworkConfig")) {
        auto read = common::LocalNetworkConfig::fromJson(*config, common::PasscodeRule::required,
                                                         QStringLiteral("localNetworkConfig"));
        if (!read) throw json::DecodeError(read.error());
        credentials.localNetworkConfig = std::move(*read);
    }
    return credentials;
}

Json User::toJson() const {
    Json object{{"userId", json::toStd(userId)}, {"isCurrent", isCurrent}};
    if (googleRefreshToken) object["googleRefreshToken"] = json::toStd(*googleRefreshToken);
    if (googleAccessToken) object["googleAccessToken"] = json::toStd(*googleAccessToken);
    return object;
}

User User::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("User"));
    return User{json::requireString(value, "userId"), json::requireBool(value, "isCurrent"),
                json::optionalString(value, "googleRefreshToken"), json::optionalString(value, "googleAccessToken")};
}

Json UserList::toJson() const {
    Json list = Json::array();
    for (const User& user : users) list.push_back(user.toJson());
    return list;
}

UserList UserList::fromJson(const Json& value) {
    if (!value.is_array()) throw json::DecodeError(QStringLiteral("Expected an array of users"));
    UserList list;
    for (const Json& entry : value) list.users.append(User::fromJson(entry));
    return list;
}

Json DriveFile::toJson() const {
    Json object{{"name", json::toStd(name)}};
    if (kind) object["kind"] = json::toStd(*kind);
    if (id) object["id"] = json::toStd(*id);
    if (mimeType) object["mimeType"] = json::toStd(*mimeType);
    return object;
}

DriveFile DriveFile::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("DriveFile"));
    return DriveFile{json::optionalString(value, "kind"), json::optionalString(value, "id"),
                     json::requireString(value, "name"), json::optionalString(value, "mimeType")};
}

DriveFile DriveFile::fromResource(const Json* resource) {
    DriveFile file;
    if (!resource || !resource->is_object()) return file;
    auto text = [&](const char* key) -> std::optional<QString> {
        auto found = resource->find(key);
        if (found == resource->end() || !found->is_string()) return std::nullopt;
        return json::toQString(found->get<std::string>());
    };
    file.kind = text("kind");
    file.id = text("id");
    file.name = text("name").value_or(QString());
    file.mimeType = text("mimeType");
    return file;
}

Json GoogleDriveModel::toJson() const {
    Json object = Json::object();
    if (rootFolderId) object["rootFolderId"] = json::toStd(*rootFolderId);
    if (backupFolder) object["backupFolder"] = backupFolder->toJson();
    return object;
}

GoogleDriveModel GoogleDriveModel::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("GoogleDriveModel"));
    GoogleDriveModel model;
    model.rootFolderId = json::optionalString(value, "rootFolderId");
    if (const Json* folder = json::optionalMember(value, "backupFolder")) model.backupFolder = DriveFile::fromJson(*folder);
    return model;
}

Json URLEnvironment::toJson() const { return Json{{"url", json::toStd(url)}}; }

URLEnvironment URLEnvironment::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("URLEnvironment"));
    return URLEnvironment{json::requireString(value, "url")};
}

}  // namespace cindral
