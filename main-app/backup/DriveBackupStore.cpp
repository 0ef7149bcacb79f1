#include "main-app/backup/DriveBackupStore.h"

#include <QFile>
#include <QSet>
#include <QUuid>
#include <algorithm>

#include "main-app/backup/BackupOwner.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/safe/SecureFolderService.h"

namespace cindral {

using platform::unexpected;

namespace {
BackupError backupError(const DriveServiceError& error) { return BackupError{error.toString()}; }

// A failed read of the folder in use, on a Mac without a device id (which has no folder of its
// own to look up). It is a verdict on the backup when Drive answered that the folder holds no
// manifest, or one the key does not open, or when no folder is in use. Any other failure (a
// transfer, an answer that did not arrive whole, a full disk) says nothing about the backup.
BackupError restoreError(const DriveServiceError& error) {
    BackupError failure = backupError(error);
    failure.isVerdictOnTheBackup =
        BackupService::makesBackupUnreadable(error) || error == ServiceFileError::folderIdRequired;
    return failure;
}

// Whether Drive's folder, whose files are `names`, holds the archive of every file `manifest` names.
bool namesEveryArchive(const SecureFolderManifest& manifest, const QStringList& names) {
    const QSet<QString> present(names.begin(), names.end());
    for (const SecureFolderItemPtr& entry : files(manifest.items()))
        if (!present.contains(SecureFolderService::archiveFileName(entry->id()))) return false;
    return true;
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
    olderRestore_.reset();
    BackupService service(drive_);
    const std::optional<QString> mine = GoogleDriveService::thisDeviceId();
    if (!mine || mine->isEmpty()) {
        // Without a device id there is no folder of this Mac to look for: only the one in use.
        auto downloading = service.downloadManifest(std::move(key));
        auto manifest = co_await std::move(downloading);
        if (!manifest) co_return unexpected(restoreError(manifest.error()));
        co_return std::move(*manifest);
    }
    // The folders that hold this Mac's backup, as Drive answers now, the newest manifest first. A
    // look-up that Drive did not answer says nothing about the backup.
    auto listing = drive_->foldersWithBackupsOf(*mine);
    const auto candidates = co_await std::move(listing);
    if (!candidates) co_return unexpected(backupError(candidates.error()));
    // Each is read in turn. Where none is taken, the folder in use is what it was; with none in
    // use, this Mac's own folder as Drive just named it.
    std::optional<DriveFileResource> before = drive_->folderInUse();
    for (const DriveFileResource& folder : *candidates)
        if (!before && isLiveFolderOf(folder, *mine)) before = folder;
    auto putBack = [&] {
        if (before)
            drive_->readFrom(*before);
        else if (!candidates->empty())
            drive_->forgetDeviceFolder();
    };
    // The newer backups passed over for an older whole one (none: the manifest did not open).
    std::vector<SecureFolderManifestPtr> passedOver;
    // This Mac's own folder: the manifest it holds, or Drive's answer that it holds none that opens.
    std::optional<DriveFileResource> own;
    SecureFolderManifestPtr ownManifest;
    std::optional<DriveServiceError> ownVerdict;
    for (const DriveFileResource& folder : *candidates) {
        const bool isOwn = !own && isLiveFolderOf(folder, *mine);
        drive_->readFrom(folder);
        auto downloading = service.downloadManifest(key);
        const DriveResult<SecureFolderManifestPtr> manifest = co_await std::move(downloading);
        if (!manifest) {
            // A download that failed after it was stored leaves the remote copy behind.
            if (auto remote = SecureFolderService::remoteManifestURL()) QFile::remove(*remote);
            if (!BackupService::makesBackupUnreadable(manifest.error())) {
                putBack();
                co_return unexpected(backupError(manifest.error()));
            }
            if (isOwn) {
                own = folder;
                ownVerdict = manifest.error();
            }
            passedOver.push_back(nullptr);
            continue;
        }
        auto naming = drive_->getBackupFileNames();
        const auto names = co_await std::move(naming);
        if (!names) {
            putBack();
            co_return unexpected(backupError(names.error()));
        }
        if (namesEveryArchive(**manifest, *names)) {
            auto adopting = backUpIntoFromNowOn(folder, *mine);
            auto adopted = co_await std::move(adopting);
            if (!adopted) co_return unexpected(backupError(adopted.error()));
            olderRestore_ = BackupService::olderRestoreOf(**manifest, passedOver);
            co_return *manifest;
        }
        if (isOwn) {
            own = folder;
            ownManifest = *manifest;
        }
        passedOver.push_back(*manifest);
    }
    // No whole backup anywhere: the safe comes back as this Mac's own folder holds it (a run puts
    // back what it lacks from the files on the Mac).
    if (ownManifest) {
        drive_->readFrom(*own);
        co_return ownManifest;
    }
    // Drive answered that this Mac's own folder holds no manifest, or none that opens.
    putBack();
    BackupError verdict = backupError(ownVerdict.value_or(DriveServiceError(ServiceFileError::fileNameDoesNotExist)));
    verdict.isVerdictOnTheBackup = true;
    co_return unexpected(verdict);
}

QCoro::Task<DriveResult<void>> DriveBackupStore::backUpIntoFromNowOn(DriveFileResource folder, QString mine) {
    // The safe comes back as this folder holds it, so the runs from now on back up into it: any
    // other folder Drive holds under this Mac's id (a newer backup that is not whole, say, which a
    // folder creation Drive applied late can leave beside it) is kept aside as it is, for this
    // Mac, so that no look-up of this Mac's folder finds it and it is never taken for orphans of
    // the restored safe.
    auto clearing = drive_->moveAsideDeviceFolder(mine, driveIdOf(folder));
    const auto cleared = co_await std::move(clearing);
    if (!cleared) co_return unexpected(cleared.error());
    if (isLiveFolderOf(folder, mine)) {
        drive_->readFrom(folder);
        co_return DriveResult<void>{};
    }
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
