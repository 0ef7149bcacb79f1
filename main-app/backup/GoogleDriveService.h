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
// A folder in the way of a new one is never emptied or overwritten: it goes back under the device
// whose safe it holds, or aside as "<device id>.kept-<time>". While a replacement takes a device's
// folder over, the folder carries the replaced device's id in the app property "replaced_device";
// until the account names this Mac in that device's place, nothing of this Mac is written into it.
// A mark that is no device id names nobody: no folder is named or settled after it.
//
// A folder belongs to whoever Drive says it does. What this process remembers, and the stored
// record, only say which folder to ask about: before the manifest or the settings go up, before a
// file or the folder is deleted, and whenever the record is taken up, the folder is read from
// Drive by its id, and it is used only while Drive names it by this Mac's id and no replacement
// marks it. A folder that is no longer this Mac's is forgotten with its record; nothing is
// written into it or deleted from it. Each backup run starts by making sure this Mac has a folder
// of its own: the one in use while it still is, else the one found by this Mac's name, else a new
// one into which the run backs the whole safe up, as a new computer's first run does. The record
// never replaces the folder in use (the replaced device's folder a replacement restores from, say).
//
// Drive allows several folders of one name. Where a device's name finds more than one, the one
// that holds its backup is used: the one whose manifest changed last; none of the others is
// touched by a look-up. A folder kept aside carries, in the app property "kept_from", the device
// whose backup it holds, so that a look-up of that device's backups still finds it.
//
// Turning backup off begins with deleteFolder(): from then on, until backup is turned on again (a
// device folder created, loaded or kept), no folder is made and nothing is written. When the
// deletion fails, backup stays on as it was; a backup run that met the turn-off waits for it to
// end (turnOffSettled) before it decides whether backup was turned off.
//
// Whose backup a folder holds is decided by one rule (BackupOwner.h): the run's own folder, what
// is kept aside and for whom, and the folders a device's backup is looked for in all follow it.
//
// Operations run on the main thread's event loop; the remembered values are guarded by a lock.

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <optional>

#include "common/phone/Async.h"
#include "main-app/account/BackendRequests.h"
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
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> findDeviceFolder(QString name) override;
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> foldersWithBackupsOf(QString deviceId) override;
    void readFrom(const DriveFileResource& folder) override;
    std::optional<DriveFileResource> folderInUse() const override;
    QCoro::Task<DriveResult<QStringList>> getBackupFileNames() override;
    QCoro::Task<DriveResult<DriveFileResource>> moveDeviceFolder(QString id, QString newName,
                                                                 std::optional<QString> replacedDevice) override;
    QCoro::Task<DriveResult<void>> moveAsideDeviceFolder(QString name,
                                                         std::optional<QString> sparedId = std::nullopt) override;
    void keepDeviceFolder(const DriveFileResource& folder) override;
    void forgetDeviceFolder() override;
    bool takeFirstRunAfterTakeOver() override;
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> renameFolderInDrive(QString oldName, QString newName,
                                                                                   ProgressHandler progress) override;
    QCoro::Task<DriveResult<bool>> deleteFolder() override;
    QCoro::Task<DriveResult<void>> uploadUserSettingsToDrive(QByteArray data, QString fileName,
                                                             ProgressHandler progress) override;
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> getBackupFile(QString name) override;
    QCoro::Task<DriveResult<bool>> uploadItem(SecureFolderItemPtr item, ProgressHandler progress) override;
    QCoro::Task<DriveResult<QByteArray>> getDataFrom(DriveFileResource file) override;
    QCoro::Task<DriveResult<std::vector<QString>>> getRemoteFileIds(QStringList excluding) override;
    QCoro::Task<DriveResult<void>> prepareBackupRun() override;
    quint64 turnOffCount() const override;
    QCoro::Task<DriveResult<bool>> uploadManifest(ProgressHandler progress) override;
    QCoro::Task<DriveResult<bool>> uploadManifestFrom(QString path, ProgressHandler progress) override;
    QCoro::Task<bool> turnOffSettled() override;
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
    // `driveName`: the name of the file in Drive (the local file's own when empty).
    QCoro::Task<DriveResult<UploadRequest>> makeUploadQuery(QString path, QString driveName = {});
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> getDeviceFolderFiles();
    // `fileFields`: the fields each file is answered with (Drive's own few when empty).
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> getBackupFiles(QString query, QString fileFields = {});

    // The largest file getDataFrom reads into memory (the manifest, the settings).
    static constexpr qint64 maxInMemoryDownload = 256 * 1024 * 1024;

    // The app property that marks a folder taken over by a replacement, and the replaced device a
    // folder is marked with (none when it is not).
    static constexpr const char* replacedDeviceProperty = "replaced_device";
    // The app property of a folder kept aside: the device whose backup it holds.
    static constexpr const char* keptFromProperty = "kept_from";
    static std::optional<QString> replacedDeviceOf(const DriveFileResource& folder);
    // The folder's app property `key` when it is a non-empty text; none otherwise.
    static std::optional<QString> appPropertyOf(const DriveFileResource& folder, const char* key);
    // Whether the text is a device id: a UUID written as 8-4-4-4-12 hexadecimal digits.
    static bool isDeviceId(const QString& text);
    // This Mac's device id, the name of its device folder; none when none is stored.
    static std::optional<QString> thisDeviceId();
    // The name a folder kept aside gets: "<device id>.kept-<UTC time>".
    static QString keptName(const QString& deviceId);

private:
    void rememberRoot(std::optional<QString> rootFolderId);
    void rememberFolder(const DriveFileResource& folder);
    // The folder in use and the replaced device it is marked with.
    void useFolder(std::optional<DriveFile> folder, std::optional<QString> mark);
    // No folder in use any more when it is the folder `id` (any folder when none); the one dropped.
    std::optional<DriveFile> dropFolder(const std::optional<QString>& id);
    // Takes the folder out of the way of a new folder of its name. A folder a replacement marked
    // goes back under the replaced device's id when `handBack` and that name is free; any other is
    // kept as "<device id>.kept-<time>"; only an empty, unmarked one is deleted.
    QCoro::Task<DriveResult<void>> moveAside(DriveFileResource folder, QString rootId, bool handBack,
                                             std::optional<UserDevices> listed);
    // moveAside() of each folder in turn; stops at the first failure.
    QCoro::Task<DriveResult<void>> moveAsideEach(std::vector<DriveFileResource> folders, QString rootId, bool handBack);
    // The account's device list as the backend gives it now.
    QCoro::Task<DriveResult<UserDevices>> accountDevices();
    // The account's device list when whose one of `folders` is cannot be told without it; none
    // when it can.
    QCoro::Task<DriveResult<std::optional<UserDevices>>> deviceListFor(const std::vector<DriveFileResource>& folders);
    // Every live folder under the root `rootId` that holds device `deviceId`'s backup by the rule of
    // BackupOwner.h, with a manifest or without, in Drive's order.
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> foldersOwnedBy(QString deviceId, QString rootId);
    // Every live folder `name` under the root `rootId`, in Drive's order.
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> foldersNamed(QString name, QString rootId);
    // Of folders of one device's name, the one that holds that device's backup: the one whose
    // manifest changed last; the first Drive lists when none holds a manifest. Nothing is changed.
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> folderWithTheBackup(
        std::vector<DriveFileResource> folders);
    // When the manifest of the folder `folderId` last changed; none without a manifest (an invalid
    // time when Drive did not say).
    QCoro::Task<DriveResult<std::optional<QDateTime>>> manifestChanged(QString folderId);
    // A turn-off ended: once none is under way, the runs waiting for it hear whether backup is off.
    void turnOffEnded();
    // deleteFolder() itself, once turning off has begun.
    QCoro::Task<DriveResult<bool>> deleteOwnFolder();
    // Backup is on again: folders may be made and written.
    void turnedOn();
    bool isTurnedOff() const;
    // Makes the folder in use this Mac's own folder `mine` as Drive has it now: the folder in use
    // (or the stored one) while it still is, else this Mac's folder found by its name, else a new
    // one. Whatever is in the way of a new one is kept aside and handed to no device.
    QCoro::Task<DriveResult<void>> ensureOwnFolder(QString mine);
    // The folder in use, when this Mac may write into it: it is this Mac's and no replacement marks it.
    DriveResult<QString> writableFolderId() const;
    // The folder `id` as Drive has it now (trashed included); none when Drive no longer has it.
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> readFolder(QString id);
    // The folder in use, once Drive has said it is still this Mac's; a folder that is not is
    // forgotten (folderOfAnotherDevice), one that is gone is no longer used (folderIdRequired).
    QCoro::Task<DriveResult<QString>> confirmedFolderId();
    // The folder `id` is no longer used, and a stored record that names it goes.
    void forgetFolder(const QString& id);
    void storeRecord() const;
    QCoro::Task<DriveResult<bool>> upload(QString path, ProgressHandler progress, SecureFolderItemPtr item,
                                          QString driveName = {});
    std::optional<QString> deviceFolderId() const;

    mutable QMutex mutex_;
    std::optional<QString> rootFolderId_;
    std::optional<DriveFile> backupFolder_;
    std::optional<QString> backupFolderMark_;  // the replaced device the folder in use is marked with
    bool takenOver_ = false;                   // taken over; no backup run has finished in it yet
    bool turnedOff_ = false;                   // turning backup off has begun; it is not on again
    quint64 turnOffs_ = 0;
    int turnOffsUnderWay_ = 0;
    std::vector<common::Pending<bool>> turnOffWaiters_;  // each resumed once no turn-off is under way
};

}  // namespace cindral
