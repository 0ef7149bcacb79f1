#pragma once
// The operations through which Cindral uses the Drive backup (GoogleDriveService is the one
// implementation), and the progress record every upload reports.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "main-app/backup/DriveApi.h"
#include "main-app/backup/DriveErrors.h"
#include "main-app/safe/SecureFolderItem.h"

namespace cindral {

// An upload's progress: the bytes expected and the bytes sent so far.
struct UploadProgressRecord {
    qint64 total = 0;
    qint64 completed = 0;
};
// Called with the same record on every step of an upload; empty: nobody listens.
using ProgressHandler = std::function<void(const UploadProgressRecord&)>;

// A Drive file or folder as Drive answered for it (JSON: "kind", "id", "name", "mimeType").
using DriveFileResource = DriveJson;
// The file's "id", when Drive gave one.
std::optional<QString> driveIdOf(const DriveFileResource& file);
// The file's "name", when Drive gave one.
std::optional<QString> driveNameOf(const DriveFileResource& file);

class UserFileBackup {
public:
    virtual ~UserFileBackup() = default;

    // Folders. The device folder is where every file operation below reads and writes.
    virtual QCoro::Task<DriveResult<bool>> createDeviceFolder(QString name) = 0;
    virtual QCoro::Task<DriveResult<void>> loadDeviceFolder(QString name) = 0;
    // Makes the account's existing device folder `name` the one this process reads from and gives
    // it; none when the account has no such folder (nothing is created and the folder in use stays
    // as it was). The stored record is left alone: a folder opened to restore from becomes this
    // Mac's only through keepDeviceFolder.
    virtual QCoro::Task<DriveResult<std::optional<DriveFileResource>>> openDeviceFolder(QString name) = 0;
    // The account's device folder `name` as Drive gives it, with its mark (see GoogleDriveService);
    // none when there is none. The folder in use and the stored record stay as they were.
    virtual QCoro::Task<DriveResult<std::optional<DriveFileResource>>> findDeviceFolder(QString name) = 0;
    // The folders that hold device `deviceId`'s backup by the rule of BackupOwner.h, each holding a
    // manifest, the one whose manifest changed last first: the device's own, one a replacement of
    // the device has not taken over yet, and those kept aside for it. A folder another device took
    // over, or whose mark is stale, is not among them. Nothing is changed or remembered.
    virtual QCoro::Task<DriveResult<std::vector<DriveFileResource>>> foldersWithBackupsOf(QString deviceId) = 0;
    // Makes `folder` the one this process reads from, as openDeviceFolder does; nothing is stored.
    virtual void readFrom(const DriveFileResource& folder) = 0;
    // The folder in use, as readFrom takes it back; none when there is none.
    virtual std::optional<DriveFileResource> folderInUse() const = 0;
    // The names of the files of the folder in use.
    virtual QCoro::Task<DriveResult<QStringList>> getBackupFileNames() = 0;
    // Gives the folder `id` the name `newName`, marked as holding the safe of `replacedDevice` until
    // the account takes that device over (none: any mark goes). Nothing is remembered or stored.
    virtual QCoro::Task<DriveResult<DriveFileResource>> moveDeviceFolder(QString id, QString newName,
                                                                         std::optional<QString> replacedDevice) = 0;
    // Takes the account's device folders `name` out of the way without losing what they hold: a
    // folder marked with a replaced device goes back under that device's id, any other is kept
    // aside as "<device id>.kept-<time>"; only an empty folder is deleted. Nothing when there is none.
    // The folder `sparedId`, when it is one of them, stays as it is.
    virtual QCoro::Task<DriveResult<void>> moveAsideDeviceFolder(QString name,
                                                                 std::optional<QString> sparedId = std::nullopt) = 0;
    // The folder, just taken over from a replaced device, becomes this Mac's folder in use and is
    // stored.
    virtual void keepDeviceFolder(const DriveFileResource& folder) = 0;
    // No folder is in use any more; a stored record that names the forgotten one goes too.
    virtual void forgetDeviceFolder() = 0;
    // True once after keepDeviceFolder made a folder taken over from a replaced device the folder in
    // use: the first backup run into it deletes none of the files it found there, since the
    // replaced device may still have put some of its own there while the folder changed hands.
    virtual bool takeFirstRunAfterTakeOver() { return false; }
    virtual QCoro::Task<DriveResult<std::optional<DriveFileResource>>> renameFolderInDrive(
        QString oldName, QString newName, ProgressHandler progress) = 0;
    // Deletes this Mac's backup as Drive has it now: its own device folder (the folder in use, else
    // the stored one, else the one found by this Mac's id) and every folder that holds its backup
    // by the rule of BackupOwner.h, those kept aside for it included; then the stored record.
    // False when the account has no such folder. A folder that is another device's, or that a
    // replacement marks, is left. Fails, keeping the record, when Drive cannot be asked or refuses
    // any of the deletions.
    virtual QCoro::Task<DriveResult<bool>> deleteFolder() = 0;

    // Files of the device folder.
    virtual QCoro::Task<DriveResult<void>> uploadUserSettingsToDrive(QByteArray data, QString fileName,
                                                                     ProgressHandler progress) = 0;
    virtual QCoro::Task<DriveResult<std::optional<DriveFileResource>>> getBackupFile(QString name) = 0;
    virtual QCoro::Task<DriveResult<bool>> uploadItem(SecureFolderItemPtr item, ProgressHandler progress) = 0;
    virtual QCoro::Task<DriveResult<QByteArray>> getDataFrom(DriveFileResource file) = 0;
    virtual QCoro::Task<DriveResult<std::vector<QString>>> getRemoteFileIds(QStringList excluding) = 0;
    // The first step of every backup run: the run goes into this Mac's own folder, which a new one
    // replaces when the account no longer has one (see GoogleDriveService). Fails with
    // backupTurnedOff once backup is being turned off, until it is turned on again.
    virtual QCoro::Task<DriveResult<void>> prepareBackupRun() = 0;
    // How many times turning backup off has begun on this Mac in this process: a run that sees it
    // change ran while backup was being turned off.
    virtual quint64 turnOffCount() const { return 0; }
    // Once no turn-off is under way: whether backup is turned off (false when the last turn-off
    // failed and backup stayed on).
    virtual QCoro::Task<bool> turnOffSettled() { co_return false; }
    // Uploads the safe's manifest file into the folder in use, once Drive has said it is still this
    // Mac's.
    virtual QCoro::Task<DriveResult<bool>> uploadManifest(ProgressHandler progress) = 0;
    // The same for a sealed manifest at `path` (a copy that names only what is in Drive), uploaded
    // as "manifest.archive": what a backup run puts up once the archives it names are there.
    virtual QCoro::Task<DriveResult<bool>> uploadManifestFrom(QString path, ProgressHandler progress) = 0;

    // Writes a file's content to `destination`, replacing it only once all of it has arrived.
    virtual QCoro::Task<DriveResult<void>> downloadFile(DriveFileResource file, QString destination) = 0;
    // Deletes one file by id.
    virtual QCoro::Task<DriveResult<void>> deleteBackupFile(QString id) = 0;
};

}  // namespace cindral
