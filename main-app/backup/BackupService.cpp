/*
 * Carries encrypted files and the manifest between the local safe folder and Drive, sending every
 * request through the drive_ reference. Uploads list the device folder's item ids, send what is
 * missing one entry at a time, then seal and send a manifest naming only what Drive holds;
 * deleteFilesIfNeeded later removes ids that neither that manifest nor a current entry claims.
 * Restores point drive_ at one candidate folder after another with readFrom, open each manifest
 * and check its archives by name. Only prepareDeviceFolder, uploadFiles and backUpIntoNewFolder
 * take BackupWorkLock; the helpers backUpIntoNewFolder calls must not, since acquire on a held
 * lock waits for a release that never comes.
 */
#include "main-app/backup/BackupService.h"

#include <qcoro/qcorofuture.h>

#include <QDateTime>
#include <QFile>
#include <QFuture>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cerrno>

#include "common/logger/Logger.h"
#include "main-app/backup/BackupWorkLock.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/safe/SecureFolderService.h"
#include "main-app/safe/format/MyFileManager.h"

namespace cindral {

using common::LogCategory;
using common::Logger;
using common::LogType;
using platform::unexpected;

namespace {

// Takes errno as the failing call left it; where that is zero, EIO is used instead, so the
// FileSystemError always carries a nonzero code.
DriveServiceError fileSystemFailure(const char* operation, const QString& path) {
    return SafeError(FileSystemError{QString::fromLatin1(operation), path, errno ? errno : EIO});
}

}  // namespace

// drive_ is a reference bound here for good: a null pointer selects the shared Drive client, and
// any object passed in must outlive this service.
BackupService::BackupService(UserFileBackup* drive) : drive_(drive ? *drive : GoogleDriveService::shared()) {}

const QStringList& BackupService::reservedNames() {
    static const QStringList names{QStringLiteral("manifest.archive"), QStringLiteral("user_settings.json")};
    return names;
}

void BackupService::backupProgressHandler(const UploadProgressRecord& progress) {
    Logger::log(LogCategory::businessRule, LogType::info,
                QStringLiteral("Progress: %1 of %2 bytes").arg(progress.completed).arg(progress.total), std::nullopt);
}

// Without a device id this succeeds having done nothing. The guard lives to the end of the
// coroutine, so the lock is held through the folder creation and released at whichever co_return
// runs.
QCoro::Task<DriveResult<void>> BackupService::prepareDeviceFolder() {
    const std::optional<QString> mine = GoogleDriveService::thisDeviceId();
    if (!mine) co_return DriveResult<void>{};
    auto locking = BackupWorkLock::shared().acquire();
    auto guard = co_await std::move(locking);
    auto creating = drive_.createDeviceFolder(*mine);
    auto created = co_await std::move(creating);
    if (!created) co_return unexpected(created.error());
    co_return DriveResult<void>{};
}

// A null manifest gives no entries and so succeeds. Every file is sent whatever Drive already
// holds, and folders are skipped. On the first failure the uploads done so far stay in Drive and
// the rest are not tried.
QCoro::Task<DriveResult<void>> BackupService::uploadFiles(SecureFolderManifestPtr manifest) {
    auto locking = BackupWorkLock::shared().acquire();
    auto guard = co_await std::move(locking);
    const SecureFolderItemList entries = manifest ? manifest->items() : SecureFolderItemList{};
    for (const SecureFolderItemPtr& entry : entries) {
        if (entry->isFolder()) continue;
        auto uploading = drive_.uploadItem(entry, &BackupService::backupProgressHandler);
        auto uploaded = co_await std::move(uploading);
        if (!uploaded) co_return unexpected(uploaded.error());
    }
    co_return DriveResult<void>{};
}

// Takes no lock. Only a failed listing becomes an error here; per-entry failures come back as
// names, and firstFailure and inDrive are dropped.
QCoro::Task<DriveResult<QStringList>> BackupService::uploadFilesIfNeeded(SecureFolderManifestPtr manifest) {
    auto uploading = uploadMissingArchives(std::move(manifest));
    auto uploads = co_await std::move(uploading);
    if (!uploads) co_return unexpected(uploads.error());
    co_return uploads->skipped;
}

// Takes no lock. Example: entries A, B and C, with only A's remoteId in the listing; B's upload
// fails while B is still in the manifest, and C's succeeds. The result has skipped [B's name],
// firstFailure set to B's error, and inDrive holding the listing plus C's new remoteId.
QCoro::Task<DriveResult<BackupService::Uploads>> BackupService::uploadMissingArchives(SecureFolderManifestPtr manifest) {
    const SecureFolderItemList entries = files(manifest ? manifest->items() : SecureFolderItemList{});
    auto listing = drive_.getRemoteFileIds(reservedNames());
    auto remote = co_await std::move(listing);
    if (!remote) co_return unexpected(remote.error());
    Uploads result;
    result.inDrive = QSet<QString>(remote->begin(), remote->end());
    // The skip test uses this frozen copy of the listing, so ids added to result.inDrive during
    // the loop never cause a later entry to be skipped.
    const QSet<QString> remoteIds = result.inDrive;
    for (const SecureFolderItemPtr& entry : entries) {
        if (remoteIds.contains(entry->remoteId().value_or(QString()))) continue;
        auto uploading = drive_.uploadItem(entry, &BackupService::backupProgressHandler);
        auto uploaded = co_await std::move(uploading);
        if (uploaded) {
            // A successful upload leaves the entry's remoteId set; it is read back here so that
            // the manifest sent next can name this archive.
            if (auto id = entry->remoteId()) result.inDrive.insert(*id);
            continue;
        }
        // An entry deleted while its turn came has nothing left to back up: that is no failure.
        const SecureFolderItemList now = manifest ? manifest->items() : SecureFolderItemList{};
        const bool stillThere =
            std::any_of(now.begin(), now.end(), [&](const auto& item) { return item->id() == entry->id(); });
        if (!stillThere) continue;
        result.skipped << entry->name();
        if (!result.firstFailure) result.firstFailure = uploaded.error();
    }
    co_return result;
}

// A null manifest sends nothing and returns an empty set. Example: folder D, file X whose id is in
// inDrive, and file Y whose id is not: the copy names D and X, and archives is {X's id}.
QCoro::Task<DriveResult<QSet<QString>>> BackupService::uploadManifestNaming(SecureFolderManifestPtr manifest,
                                                                            platform::crypto::SymmetricKey key,
                                                                            QSet<QString> inDrive) {
    if (!manifest) co_return QSet<QString>{};
    // The entries as they are now, less the files whose archive is not in Drive.
    SecureFolderItemList named;
    QSet<QString> archives;
    for (const SecureFolderItemPtr& entry : manifest->items()) {
        if (entry->isFolder()) {
            named.push_back(entry);
            continue;
        }
        const QString id = entry->remoteId().value_or(QString());
        if (!inDrive.contains(id)) continue;
        named.push_back(entry);
        archives.insert(id);
    }
    SecureFolderManifest copy;
    copy.setCreated(manifest->created());
    copy.setModified(manifest->modified());
    copy.setItems(std::move(named));
    QByteArray text;
    try {
        text = copy.encode();
    } catch (const nlohmann::json::exception&) {
        co_return unexpected(DriveServiceError(SecureFolderError::unableToJsonEncodeManifest));
    }
    const auto location = SecureFolderService::manifestURL();
    if (!location) {
        // text holds the manifest in plain form, so it is zeroed on every exit after encoding,
        // these early ones included.
        text.fill('\0');
        co_return unexpected(DriveServiceError(location.error()));
    }
    const QString name = QString::fromLatin1(SecureFolderService::manifestFileName);
    const auto sealedAt = MyFileManager::temporaryURL(*location, TemporaryFileMode::encrypted, name);
    if (!sealedAt) {
        text.fill('\0');
        co_return unexpected(DriveServiceError(sealedAt.error()));
    }
    const auto sealed = MyFileManager::encrypt(text, key, *sealedAt, name);
    text.fill('\0');
    if (!sealed) {
        MyFileManager::removeTemporaryFiles(*sealedAt);
        co_return unexpected(DriveServiceError(sealed.error()));
    }
    // Until Drive answers, and for a while after it did not, this manifest may land in Drive: it is
    // on record before it goes.
    const ManifestUploadsInDoubt::Upload upload = ManifestUploadsInDoubt::sending(archives);
    QFuture<void> recording = ManifestUploadsInDoubt::stored();
    // Awaiting the write here is what puts the record on disk before the upload starts; without it
    // a crash mid-upload could leave no record of a manifest that landed.
    co_await recording;
    auto uploading = drive_.uploadManifestFrom(*sealedAt, &BackupService::backupProgressHandler);
    const auto uploaded = co_await std::move(uploading);
    MyFileManager::removeTemporaryFiles(*sealedAt);
    // What Drive answered goes on record in the background; nothing here waits for it. A crash before
    // it is on disk leaves the upload in doubt from when it was sent, as a crash before the answer.
    if (!uploaded) {
        ManifestUploadsInDoubt::failed(upload);
        co_return unexpected(uploaded.error());
    }
    // An earlier manifest whose upload was in doubt when this one went may still replace it, though
    // it can no longer land by now.
    ManifestUploadsInDoubt::applied(upload, archives);
    co_return archives;
}

// Holds the lock across both steps. The two helpers take none themselves, so calling them here
// does not wait on itself. Unlike uploadFilesIfNeeded, a failed upload of an entry still in the
// manifest stops the run before any manifest goes up.
QCoro::Task<DriveResult<void>> BackupService::backUpIntoNewFolder(SecureFolderManifestPtr manifest,
                                                                  platform::crypto::SymmetricKey key) {
    auto locking = BackupWorkLock::shared().acquire();
    auto guard = co_await std::move(locking);
    auto uploading = uploadMissingArchives(manifest);
    const auto uploads = co_await std::move(uploading);
    if (!uploads) co_return unexpected(uploads.error());
    if (uploads->firstFailure) co_return unexpected(*uploads->firstFailure);
    auto naming = uploadManifestNaming(manifest, std::move(key), uploads->inDrive);
    const auto named = co_await std::move(naming);
    if (!named) co_return unexpected(named.error());
    co_return DriveResult<void>{};
}

// Takes no lock and deletes only ids absent from claimed. Example: the listing holds a, b and c,
// namedInDrive is {a}, and one entry's remoteId is b: only c is deleted. Deletions run one at a
// time and each result is ignored, so one failure does not stop the rest.
QCoro::Task<DriveResult<void>> BackupService::deleteFilesIfNeeded(SecureFolderManifestPtr manifest,
                                                                  QSet<QString> namedInDrive) {
    auto listing = drive_.getRemoteFileIds(reservedNames());
    auto remote = co_await std::move(listing);
    if (!remote) co_return unexpected(remote.error());
    // What the manifest in Drive names, and the entries' Drive ids as they are once the listing is
    // in: an entry deleted or replaced since that manifest went up keeps its archive until the
    // next manifest no longer names it.
    QSet<QString> claimed = std::move(namedInDrive);
    for (const SecureFolderItemPtr& entry : files(manifest ? manifest->items() : SecureFolderItemList{}))
        if (auto id = entry->remoteId()) claimed.insert(*id);
    for (const QString& id : *remote) {
        if (claimed.contains(id)) continue;
        auto deleting = drive_.deleteBackupFile(id);
        auto deleted = co_await std::move(deleting);
        (void)deleted;  // a failed deletion is tried again by the next run
    }
    co_return DriveResult<void>{};
}

// A search that finds nothing is a success holding no file; it is turned here into
// fileNameDoesNotExist, which makesBackupUnreadable treats as an unreadable backup rather than a
// transfer failure.
QCoro::Task<DriveResult<SecureFolderManifestPtr>> BackupService::downloadManifest(platform::crypto::SymmetricKey key) {
    auto finding = drive_.getBackupFile(QStringLiteral("manifest.archive"));
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (!*found) co_return unexpected(DriveServiceError(ServiceFileError::fileNameDoesNotExist));
    auto downloading = drive_.getDataFrom(**found);
    auto data = co_await std::move(downloading);
    if (!data) co_return unexpected(data.error());

    auto location = SecureFolderService::remoteManifestURL();
    if (!location) co_return unexpected(DriveServiceError(location.error()));
    QFile file(*location);
    // A short write also counts as failure. After a failed write or a failed read the file stays
    // on disk, and newestWholeBackup removes it then.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*data) != data->size()) {
        co_return unexpected(fileSystemFailure("write", *location));
    }
    file.close();
    auto manifest = SecureFolderService::readManifest(key, true);
    if (!manifest) co_return unexpected(DriveServiceError(manifest.error()));
    if (!QFile::remove(*location)) co_return unexpected(fileSystemFailure("remove", *location));
    co_return *manifest;
}

// Only the first non-null manifest, the newest that opened, is compared, by item id: restored's
// ids include its folders, but only the newest manifest's file entries count. Example: passedOver
// [null, m], where m names files X and Y and restored holds X, gives notBroughtBack [Y's name]. If
// every entry is null, only the date is set.
std::optional<OlderBackupRestore> BackupService::olderRestoreOf(
    const SecureFolderManifest& restored, const std::vector<SecureFolderManifestPtr>& passedOver) {
    if (passedOver.empty()) return std::nullopt;
    OlderBackupRestore older{restored.modified(), {}};
    const auto newest =
        std::find_if(passedOver.begin(), passedOver.end(), [](const SecureFolderManifestPtr& m) { return bool(m); });
    if (newest == passedOver.end()) return older;
    QSet<QUuid> held;
    for (const SecureFolderItemPtr& entry : restored.items()) held.insert(entry->id());
    for (const SecureFolderItemPtr& entry : files((*newest)->items()))
        if (!held.contains(entry->id())) older.notBroughtBack << entry->name();
    return older;
}

bool BackupService::makesBackupUnreadable(const DriveServiceError& error) {
    if (error == ServiceFileError::fileNameDoesNotExist) return true;
    const ManifestReadError* opened = error.manifestError();
    return opened && opened->isDamagedContent();
}

// Candidates are tried in the order foldersWithBackupsOf gives, and the first whole one wins, so
// that order decides which backup counts as newest.
QCoro::Task<DriveResult<std::optional<BackupService::WholeBackup>>> BackupService::newestWholeBackup(
    QString deviceId, platform::crypto::SymmetricKey key) {
    auto listing = drive_.foldersWithBackupsOf(deviceId);
    const auto candidates = co_await std::move(listing);
    if (!candidates) co_return unexpected(candidates.error());
    // Where none is found whole, the folder in use is what it was.
    const std::optional<DriveFileResource> inUse = drive_.folderInUse();
    // Undoes the readFrom calls: it returns to the folder in use, or, where none was in use,
    // forgets the folder read last. With no folder in use and no candidates, nothing was read and
    // nothing is undone.
    auto putBack = [&] {
        if (inUse)
            drive_.readFrom(*inUse);
        else if (!candidates->empty())
            drive_.forgetDeviceFolder();
    };
    // The newer backups passed over so far (none: the manifest did not open).
    std::vector<SecureFolderManifestPtr> passedOver;
    for (const DriveFileResource& folder : *candidates) {
        drive_.readFrom(folder);
        auto downloading = downloadManifest(key);
        const DriveResult<SecureFolderManifestPtr> manifest = co_await std::move(downloading);
        if (!manifest) {
            // A download that failed after it was stored leaves the remote copy behind.
            if (auto remote = SecureFolderService::remoteManifestURL()) QFile::remove(*remote);
            if (makesBackupUnreadable(manifest.error())) {
                // nullptr stands for a passed-over backup whose manifest is missing or does not
                // open; olderRestoreOf skips these.
                passedOver.push_back(nullptr);
                continue;
            }
            putBack();
            co_return unexpected(manifest.error());
        }
        auto naming = drive_.getBackupFileNames();
        const auto names = co_await std::move(naming);
        if (!names) {
            putBack();
            co_return unexpected(names.error());
        }
        const QSet<QString> present(names->begin(), names->end());
        // Whole means that each file entry's archive name, derived from its item id, is among the
        // folder's file names; a manifest with no file entries is whole.
        bool whole = true;
        for (const SecureFolderItemPtr& entry : files((*manifest)->items()))
            whole = whole && present.contains(SecureFolderService::archiveFileName(entry->id()));
        // On success drive_ stays on this folder and passedOver moves into the result. Example:
        // F1's manifest is missing, F2's names X and Y but Y's archive is absent, and F3 is whole:
        // passedOver is [null, F2's manifest].
        if (whole) co_return std::optional<WholeBackup>(WholeBackup{folder, *manifest, std::move(passedOver)});
        passedOver.push_back(*manifest);
    }
    putBack();
    co_return std::optional<WholeBackup>{};
}

// Returns true on success and an error otherwise, never false. A file found without a Drive id
// fails with fileIdIsNil before anything is written.
QCoro::Task<DriveResult<bool>> BackupService::downloadItemArchive(SecureFolderItemPtr item) {
    const QString name = SecureFolderService::archiveFileName(item->id());
    auto finding = drive_.getBackupFile(name);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (!*found) co_return unexpected(DriveServiceError(ServiceFileError::fileNameDoesNotExist));
    if (!driveIdOf(**found)) co_return unexpected(DriveServiceError(ServiceFileError::fileIdIsNil));
    const auto directory = SecureFolderService::userDirectory();
    if (!directory) co_return unexpected(DriveServiceError(SecureFolderError::unableToGetDocumentDirectory));
    // The archive replaces any file of its name only once all of it has arrived.
    auto downloading = drive_.downloadFile(**found, *directory + QLatin1Char('/') + name);
    auto done = co_await std::move(downloading);
    if (!done) co_return unexpected(done.error());
    co_return true;
}

// A null manifest gives empty lists. Folders are rebuilt as new items from the entry's fields and
// count as restored without any download; a file whose archive fails is logged and listed as
// failed, and the loop moves on to the next entry.
QCoro::Task<BackupService::DownloadedFiles> BackupService::downloadFiles(SecureFolderManifestPtr manifest) {
    DownloadedFiles result;
    const SecureFolderItemList entries = manifest ? manifest->items() : SecureFolderItemList{};
    for (const SecureFolderItemPtr& entry : entries) {
        if (entry->isFolder()) {
            result.restored.push_back(SecureFolderItem::make(entry->id(), std::nullopt, entry->name(),
                                                             entry->folderPath(), entry->rootFolderId(), entry->size(),
                                                             entry->created(), entry->modified(), entry->crc(), true));
            continue;
        }
        auto downloading = downloadItemArchive(entry);
        auto done = co_await std::move(downloading);
        if (done) {
            result.restored.push_back(entry);
        } else {
            Logger::log(LogCategory::businessRule, LogType::error,
                        QStringLiteral("downloadFiles error: ") + done.error().toString(), std::nullopt);
            result.failed.push_back(entry);
        }
    }
    co_return result;
}

}  // namespace cindral
