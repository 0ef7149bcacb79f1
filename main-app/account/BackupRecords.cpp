#include "main-app/account/BackupRecords.h"

namespace cindral {

using json::Json;

Json BackupFolder::toJson() const {
    Json object{{"folderId", json::toStd(folderId)}};
    if (folderName) object["folderName"] = json::toStd(*folderName);
    if (folderSize) object["folderSize"] = *folderSize;
    return object;
}

BackupFolder BackupFolder::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("BackupFolder"));
    return BackupFolder{json::requireString(value, "folderId"), json::optionalString(value, "folderName"),
                        json::optionalInt(value, "folderSize")};
}

Json BackupSize::toJson() const {
    Json list = Json::array();
    for (const BackupFolder& folder : folders) list.push_back(folder.toJson());
    return Json{{"size", size}, {"capacity", capacity}, {"folders", list}};
}

BackupSize BackupSize::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("BackupSize"));
    BackupSize backup;
    backup.size = json::requireUnsigned(value, "size");
    backup.capacity = json::requireUnsigned(value, "capacity");
    const Json* list = json::optionalMember(value, "folders");
    if (!list) throw json::DecodeError(QStringLiteral("No value associated with key \"folders\""));
    if (!list->is_array()) throw json::DecodeError(QStringLiteral("Expected an array value for key \"folders\""));
    for (const Json& entry : *list) backup.folders.append(BackupFolder::fromJson(entry));
    return backup;
}

Json BackupRequest::toJson() const {
    Json object{{"filename", json::toStd(filename)}};
    if (contentType) object["contentType"] = json::toStd(*contentType);
    object["content"] = json::toStd(content);
    return object;
}

BackupRequest BackupRequest::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("BackupRequest"));
    return BackupRequest{json::requireString(value, "filename"), json::optionalString(value, "contentType"),
                         json::requireString(value, "content")};
}

Json BackupFolderRequest::toJson() const {
    Json object = Json::object();
    if (folderName) object["folderName"] = json::toStd(*folderName);
    if (folderId) object["folderId"] = json::toStd(*folderId);
    return object;
}

BackupFolderRequest BackupFolderRequest::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("BackupFolderRequest"));
    return BackupFolderRequest{json::optionalString(value, "folderName"), json::optionalString(value, "folderId")};
}

Json RemoteFilesModel::toJson() const {
    Json list = Json::array();
    for (const QString& file : files) list.push_back(json::toStd(file));
    return Json{{"files", list}};
}

RemoteFilesModel RemoteFilesModel::fromJson(const Json& value) {
    json::requireObjectValue(value, QStringLiteral("RemoteFilesModel"));
    const Json* list = json::optionalMember(value, "files");
    if (!list) throw json::DecodeError(QStringLiteral("No value associated with key \"files\""));
    if (!list->is_array()) throw json::DecodeError(QStringLiteral("Expected an array value for key \"files\""));
    RemoteFilesModel model;
    for (const Json& entry : *list) {
        if (!entry.is_string()) throw json::DecodeError(QStringLiteral("Expected a string value in \"files\""));
        model.files.append(json::toQString(entry.get<std::string>()));
    }
    return model;
}

}  // namespace cindral
