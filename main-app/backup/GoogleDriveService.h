#pragma once
// The Drive client: Cindral's only way into the user's Google Drive. The backup lives in Drive's
// app-private space "appDataFolder", in a root folder "Cindral-<user id>" per account user and,
// inside it, one device folder per Mac, named by the Mac's device id. Every folder and file the
// client creates carries the app property uploaded_by_app = "true", and every look-up asks for it
// and for items not in the trash, so items made by anyone else, and trashed ones, are never seen.
//
// The device folder in use is remembered (with the root folder's id) here and in the Drive
// keychain record "drive"; every file operation first checks that layout and repairs it when
// the account or the folder changed. Requests carry the current user's Google access token; when
// Drive refuses an expired one, the token is refreshed once and the request sent again.
// Listings read every page. Deleting a folder that Drive no longer has counts as done.
//
// Operations run on the main thread's event loop; the remembered values are guarded by a lock.

#include <qcoro/qcorotask.h>

#include <QMutex>
#include <QString>
#include <optional>

#include "main-app/account/KeychainRecords.h"
#include "main-app/backup/UserFileBackup.h"

namespace cindral {

class GoogleDriveService : public UserFileBackup {
public:
    // The one instance of the program, made on first use.
    static GoogleDriveService& shared();
    GoogleDriveService() = default;

    // The remembered values.
    std::optional<QString> rootFolderId() const;
    std::optional<DriveFile> backupFolder() const;

    // UserFileBackup.
    QCoro::Task<DriveResult<bool>> createDeviceFolder(QString name) override;
    QCoro::Task<DriveResult<void>> loadDeviceFolder(QString name) override;
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> openDeviceFolder(QString name) override;
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> renameFolderInDrive(QString oldName, QString newName,
                                                                                   ProgressHandler progress) override;
    QCoro::Task<DriveResult<bool>> deleteFolder() override;
    QCoro::Task<DriveResult<void>> uploadUserSettingsToDrive(QByteArray data, QString fileName,
                                                             ProgressHandler progress) override;
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> getBackupFile(QString name) override;
    QCoro::Task<DriveResult<bool>> uploadItem(SecureFolderItemPtr item, ProgressHandler progress) override;
    QCoro::Task<DriveResult<QByteArray>> getDataFrom(DriveFileResource file) override;
    QCoro::Task<DriveResult<std::vector<QString>>> getRemoteFileIds(QStringList excluding) override;
    QCoro::Task<DriveResult<bool>> uploadManifest(ProgressHandler progress) override;
    QCoro::Task<DriveResult<void>> downloadFile(DriveFileResource file, QString destination) override;
    QCoro::Task<DriveResult<void>> deleteBackupFile(QString id) override;

    // A create or an update of a file, with its content.
    struct UploadRequest {
        std::optional<QString> updateId;  // none: create
        DriveJson metadata = DriveJson::object();
        std::optional<DriveMedia> media;
    };

    // The parts the operations above are made of.
    DriveApi authorizedDriveService() const;
    QCoro::Task<DriveResult<DriveFileResource>> uploadFileToDrive(UploadRequest request, ProgressHandler progress);
    QCoro::Task<DriveResult<DriveFileResource>> updateFileToDrive(UploadRequest request);
    QCoro::Task<DriveResult<void>> ensureBackupFolder();
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> getBackupFolder(QString name,
                                                                               std::optional<QString> parentFolderId);
    QCoro::Task<DriveResult<std::optional<QString>>> getRootFolderId();
    QCoro::Task<DriveResult<std::optional<QString>>> findRootFolderId();
    QCoro::Task<DriveResult<DriveFile>> createFolder(QString name, std::optional<QString> parentFolderId);
    QCoro::Task<DriveResult<UploadRequest>> makeUploadQuery(QString path);
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> getDeviceFolderFiles();
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> getBackupFiles(QString query);

    // The largest file getDataFrom reads into memory (the manifest, the settings).
    static constexpr qint64 maxInMemoryDownload = 256 * 1024 * 1024;

private:
    void remember(std::optional<QString> rootFolderId, std::optional<DriveFile> backupFolder, bool setRoot,
                  bool setFolder);
    void storeRecord() const;
    QCoro::Task<DriveResult<bool>> upload(QString path, ProgressHandler progress, SecureFolderItemPtr item);
    std::optional<QString> deviceFolderId() const;

    mutable QMutex mutex_;
    std::optional<QString> rootFolderId_;
    std::optional<DriveFile> backupFolder_;
};

}  // namespace cindral
