#include "main-app/backup/DriveBackupStore.h"

#include "main-app/backup/BackupOwner.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/GoogleDriveService.h"

namespace cindral {

using platform::unexpected;

namespace {
BackupError backupError(const DriveServiceError& error) { return BackupError{error.toString()}; }

// A failed read of the folder in use, once the look-up found no whole backup of this Mac. It is a
// verdict on the backup when Drive answered that the folder holds no manifest, or one the key
// does not open, or when this Mac has no folder to read one from. Any other failure (a transfer,
// an answer that did not arrive whole, a full disk) says nothing about the backup.
BackupError restoreError(const DriveServiceError& error) {
    BackupError failure = backupError(error);
    failure.isVerdictOnTheBackup =
        BackupService::makesBackupUnreadable(error) || error == ServiceFileError::folderIdRequired;
    return failure;
}
}  // namespace

DriveBackupStore::DriveBackupStore(UserFileBackup* drive) : drive_(drive ? drive : &GoogleDriveService::shared()) {}

QCoro::Task<platform::Expected<std::optional<DriveFile>, BackupError>> DriveBackupStore::getBackupFile(QString name) {
    auto finding = drive_->getBackupFile(std::move(name));
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(backupError(found.error()));
    if (!*found) co_return std::optional<DriveFile>{};
    co_return std::optional<DriveFile>(DriveFile::fromResource(&**found));
}

QCoro::Task<platform::Expected<QByteArray, BackupError>> DriveBackupStore::getDataFrom(DriveFile file) {
    DriveFileResource resource = file.toJson();
    auto downloading = drive_->getDataFrom(std::move(resource));
    auto data = co_await std::move(downloading);
    if (!data) co_return unexpected(backupError(data.error()));
    co_return std::move(*data);
}

QCoro::Task<platform::Expected<void, BackupError>> DriveBackupStore::uploadUserSettingsToDrive(QByteArray data,
                                                                                               QString fileName) {
    auto uploading =
        drive_->uploadUserSettingsToDrive(std::move(data), std::move(fileName), &BackupService::backupProgressHandler);
    auto uploaded = co_await std::move(uploading);
    if (!uploaded) co_return unexpected(backupError(uploaded.error()));
    co_return platform::Expected<void, BackupError>{};
}

QCoro::Task<platform::Expected<SecureFolderManifestPtr, BackupError>> DriveBackupStore::restoreManifestFromBackup(
    platform::crypto::SymmetricKey key) {
    BackupService service(drive_);
    // This Mac's newest whole backup, wherever Drive holds it (a folder kept aside, say, while the
    // folder it backs up into now is not whole yet); else the folder in use. A look-up that Drive
    // did not answer says nothing about the backup.
    if (const auto mine = GoogleDriveService::thisDeviceId(); mine && !mine->isEmpty()) {
        auto looking = service.newestWholeBackup(*mine, key);
        auto found = co_await std::move(looking);
        if (!found) co_return unexpected(backupError(found.error()));
        if (*found) {
            auto adopting = backUpIntoFromNowOn((*found)->folder, *mine);
            auto adopted = co_await std::move(adopting);
            if (!adopted) co_return unexpected(backupError(adopted.error()));
            co_return std::move((*found)->manifest);
        }
    }
    auto downloading = service.downloadManifest(std::move(key));
    auto manifest = co_await std::move(downloading);
    if (!manifest) co_return unexpected(restoreError(manifest.error()));
    co_return std::move(*manifest);
}

QCoro::Task<DriveResult<void>> DriveBackupStore::backUpIntoFromNowOn(DriveFileResource folder, QString mine) {
    if (isLiveFolderOf(folder, mine)) co_return DriveResult<void>{};
    // The safe comes back as this folder holds it, so the runs from now on back up into it: what
    // Drive holds under this Mac's id (a newer backup that is not whole, say) is kept aside as it
    // is, for this Mac, and is never taken for orphans of the restored safe.
    auto clearing = drive_->moveAsideDeviceFolder(mine);
    const auto cleared = co_await std::move(clearing);
    if (!cleared) co_return unexpected(cleared.error());
    auto moving = drive_->moveDeviceFolder(*driveIdOf(folder), mine, std::nullopt);
    const auto moved = co_await std::move(moving);
    if (!moved) co_return unexpected(moved.error());
    drive_->keepDeviceFolder(*moved);
    co_return DriveResult<void>{};
}

QCoro::Task<platform::Expected<void, BackupError>> DriveBackupStore::restoreItemFromBackup(SecureFolderItemPtr item) {
    BackupService service(drive_);
    auto downloading = service.downloadItemArchive(std::move(item));
    auto restored = co_await std::move(downloading);
    if (!restored) co_return unexpected(backupError(restored.error()));
    co_return platform::Expected<void, BackupError>{};
}

}  // namespace cindral
