#pragma once
// The backend's answer about the storage the account's backup occupies.

#include <QList>
#include <QString>
#include <optional>

#include "main-app/account/JsonCoding.h"

namespace cindral {

struct BackupFolder {
    QString folderId;
    std::optional<QString> folderName;
    std::optional<qint64> folderSize;

    json::Json toJson() const;
    static BackupFolder fromJson(const json::Json& value);
    bool operator==(const BackupFolder&) const = default;
};

struct BackupSize {
    quint64 size = 0;
    quint64 capacity = 0;
    QList<BackupFolder> folders;

    json::Json toJson() const;
    static BackupSize fromJson(const json::Json& value);
};

// Records of the backend's backup API that no operation sends or receives yet.
struct BackupRequest {
    QString filename;
    std::optional<QString> contentType;
    QString content;

    json::Json toJson() const;
    static BackupRequest fromJson(const json::Json& value);
    bool operator==(const BackupRequest&) const = default;
};

struct BackupFolderRequest {
    std::optional<QString> folderName;
    std::optional<QString> folderId;

    json::Json toJson() const;
    static BackupFolderRequest fromJson(const json::Json& value);
    bool operator==(const BackupFolderRequest&) const = default;
};

struct RemoteFilesModel {
    QList<QString> files;

    json::Json toJson() const;
    static RemoteFilesModel fromJson(const json::Json& value);
    bool operator==(const RemoteFilesModel&) const = default;
};

}  // namespace cindral

#include <QMetaType>
Q_DECLARE_METATYPE(cindral::BackupSize)
