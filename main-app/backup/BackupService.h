#pragma once
// Moves the encrypted safe between the safe folder on the Mac and the device folder in Drive. The
// safe's files are copied as they are (nothing is decrypted or sealed again), except that a
// downloaded manifest is opened with the safe key.
//
// Drive holds, for one Mac: "manifest.archive", one "<ITEM-ID>.archive" per file entry and
// "user_settings.json". A file entry is backed up when its remoteId is among the ids of the
// device folder's files other than the two reserved names; a file there whose id no entry claims
// is an orphan. Contents are never compared: an entry is uploaded again only once it lost its
// Drive copy, and its upload then replaces the Drive file of its name.
//
// Entries are handled one at a time, in manifest order, and each operation works on the entries
// the manifest held when it started. Everything runs on the main thread; remoteId values are set
// there, on the manifest's own entry objects. uploadFiles and prepareDeviceFolder wait for a
// running backup pass (BackupWorkLock) and make it wait for them.

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>

#include "main-app/backup/UserFileBackup.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

class BackupService {
public:
    // Every Drive request goes through `drive` (the program's Drive client by default).
    explicit BackupService(UserFileBackup* drive = nullptr);

    // The Drive files a backup never counts as item files and never deletes.
    static const QStringList& reservedNames();  // "manifest.archive", "user_settings.json"

    // A fresh, empty device folder named by the Mac's device id; nothing without a device id.
    QCoro::Task<DriveResult<void>> prepareDeviceFolder();
    // Uploads every file entry; stops at the first failure.
    QCoro::Task<DriveResult<void>> uploadFiles(SecureFolderManifestPtr manifest);
    // Uploads the file entries Drive does not hold; the names of those that failed, in order.
    // Fails only when the device folder cannot be listed.
    QCoro::Task<DriveResult<QStringList>> uploadFilesIfNeeded(SecureFolderManifestPtr manifest);
    // What uploadFilesIfNeeded did: the entries whose upload failed (an entry deleted from the
    // manifest meanwhile is no failure), the first such failure, and the Drive ids of the item
    // files the device folder holds now (those listed and those just uploaded).
    struct Uploads {
        QStringList skipped;
        std::optional<DriveServiceError> firstFailure;
        QSet<QString> inDrive;
    };
    QCoro::Task<DriveResult<Uploads>> uploadMissingArchives(SecureFolderManifestPtr manifest);
    // Uploads as "manifest.archive" a copy of the manifest, sealed with the key, that names only
    // its folders and the files whose archive Drive holds (by Drive id, `inDrive`): an entry added
    // meanwhile waits for the run its change asks for. The copy is sealed into a private temporary
    // folder on the safe's volume and removed once it went up. The Drive ids of the archives the
    // copy names and those an earlier manifest whose upload was in doubt when the copy went names
    // (it may land after it: see ManifestUploadsInDoubt): what the manifest in Drive, now or later,
    // may need.
    QCoro::Task<DriveResult<QSet<QString>>> uploadManifestNaming(SecureFolderManifestPtr manifest,
                                                                 platform::crypto::SymmetricKey key,
                                                                 QSet<QString> inDrive);
    // Backs the safe up into the device folder just made when backup is turned on: every archive,
    // then the manifest that names them. Fails at the first upload that fails, before any manifest.
    QCoro::Task<DriveResult<void>> backUpIntoNewFolder(SecureFolderManifestPtr manifest,
                                                       platform::crypto::SymmetricKey key);
    // Deletes the orphans: the item files no entry claims and the manifest in Drive does not name
    // (by Drive id, `namedInDrive`, as uploadManifestNaming returned them). An archive that manifest
    // names stays until a newer manifest replaced it, whatever became of its entry meanwhile. A
    // failed deletion is left for the next run. Fails only when the device folder cannot be listed.
    QCoro::Task<DriveResult<void>> deleteFilesIfNeeded(SecureFolderManifestPtr manifest,
                                                       QSet<QString> namedInDrive);
    // Downloads "manifest.archive" and opens it with the key (through "remote-manifest.archive").
    QCoro::Task<DriveResult<SecureFolderManifestPtr>> downloadManifest(platform::crypto::SymmetricKey key);

    // A device's backup that is whole: its folder, and its manifest opened with the key; and the
    // newer backups of the device passed over for it, the newest first (none where the manifest
    // did not open with the key, or the folder held none).
    struct WholeBackup {
        DriveFileResource folder;
        SecureFolderManifestPtr manifest;
        std::vector<SecureFolderManifestPtr> passedOver;
    };
    // The newest whole backup of device `deviceId`: of the folders that may hold it (see
    // UserFileBackup::foldersWithBackupsOf), the one whose manifest changed last among those whose
    // manifest opens with the key and whose every archive is there. An empty folder, or a manifest
    // whose archives did not all go up, never stands in for a whole backup beside it. None when no
    // folder holds one, or a transfer fails (which says nothing about the folders and ends the
    // look-up): the folder in use is then what it was. The one found is left open for reading.
    QCoro::Task<DriveResult<std::optional<WholeBackup>>> newestWholeBackup(QString deviceId,
                                                                           platform::crypto::SymmetricKey key);
    // What a safe restored as `restored` holds of the newer backups passed over for it (the newest
    // first; none where the manifest did not open): as of when, and the files the newest that
    // opened names and the restored safe lacks. None when no newer backup was passed over.
    static std::optional<OlderBackupRestore> olderRestoreOf(const SecureFolderManifest& restored,
                                                            const std::vector<SecureFolderManifestPtr>& passedOver);
    // Whether the manifest download's failure says the backup cannot be read: no manifest there,
    // or one that arrived and does not open with the key. A dropped connection, a server error or
    // a full disk says nothing about the backup.
    static bool makesBackupUnreadable(const DriveServiceError& error);

    struct DownloadedFiles {
        SecureFolderItemList restored;
        SecureFolderItemList failed;
    };
    // Restores every entry (folders need no download); never fails as a whole.
    QCoro::Task<DownloadedFiles> downloadFiles(SecureFolderManifestPtr manifest);
    // Writes the entry's archive, as Drive holds it, to "<ITEM-ID>.archive" in the safe folder.
    QCoro::Task<DriveResult<bool>> downloadItemArchive(SecureFolderItemPtr item);

    // The progress handler of every upload: logs "Progress: " with the completed and total bytes.
    static void backupProgressHandler(const UploadProgressRecord& progress);

private:
    UserFileBackup& drive_;
};

}  // namespace cindral
