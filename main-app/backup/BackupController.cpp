#include "main-app/backup/BackupController.h"

#include "common/logger/Logger.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/BackupWorkLock.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"

namespace cindral {

using common::LogCategory;
using common::Logger;
using common::LogType;

BackupController::BackupController(SecureFolderManifestPtr manifest, platform::crypto::SymmetricKey key,
                                   UserFileBackup* drive)
    : manifest_(std::move(manifest)), key_(std::move(key)), drive_(drive ? *drive : GoogleDriveService::shared()) {}

namespace {

// The folder stopped being this Mac's (or went) while the run was in it.
bool lostTheFolder(const DriveServiceError& error) {
    return error == ServiceFileError::folderOfAnotherDevice || error == ServiceFileError::folderIdRequired;
}

}  // namespace

QCoro::Task<BackupController::Pass> BackupController::pass(BackupService& service) {
    auto locking = BackupWorkLock::shared().acquire();
    auto guard = co_await std::move(locking);
    auto turnedOffOr = [](const DriveServiceError& error, Pass otherwise) {
        return error == ServiceFileError::backupTurnedOff ? Pass::turnedOff : otherwise;
    };

    auto preparing = drive_.prepareBackupRun();
    const auto prepared = co_await std::move(preparing);
    if (!prepared) {
        Logger::capture(prepared.error().reported(),
                        QStringLiteral("Cann't upload maifest: ") + prepared.error().toString());
        co_return turnedOffOr(prepared.error(), Pass::failed);
    }

    auto uploading = service.uploadMissingArchives(manifest_);
    const auto uploads = co_await std::move(uploading);
    if (!uploads) {
        Logger::capture(uploads.error().reported(), QStringLiteral("uploadFilesIfNeeded skips the files error: ") +
                                                        uploads.error().toString() + QLatin1Char(')'));
        co_return turnedOffOr(uploads.error(), Pass::failed);
    }
    if (!uploads->skipped.isEmpty()) {
        // How many, never which: the names of the safe's files stay out of the system log.
        Logger::log(LogCategory::businessRule, LogType::info,
                    QStringLiteral("uploadFilesIfNeeded skips the files: %1)").arg(uploads->skipped.size()),
                    std::nullopt);
        co_return turnedOffOr(*uploads->firstFailure, Pass::failed);
    }

    // The manifest names the entries whose archives are up; one added meanwhile waits for the run
    // its change asked for.
    auto naming = service.uploadManifestNaming(manifest_, key_, uploads->inDrive);
    const auto named = co_await std::move(naming);
    if (!named) {
        Logger::capture(named.error().reported(), QStringLiteral("Cann't upload maifest: ") + named.error().toString());
        co_return turnedOffOr(named.error(), Pass::failed);
    }

    if (drive_.takeFirstRunAfterTakeOver()) {
        // The folder has just changed hands: what the replaced device may still have put there
        // stays. The next run deletes what no entry claims.
        Logger::log(LogCategory::businessRule, LogType::info,
                    QStringLiteral("deleteFilesIfNeeded skips the first run in a folder taken over"), std::nullopt);
        co_return Pass::backedUp;
    }
    // What the manifest just put in Drive names stays, whatever became of its entries meanwhile.
    auto deleting = service.deleteFilesIfNeeded(manifest_, *named);
    const auto deleted = co_await std::move(deleting);
    if (!deleted) {
        Logger::capture(deleted.error().reported(),
                        QStringLiteral("skips in deleteFilesIfNeeded error: ") + deleted.error().toString());
        // The backup is in Drive unless the folder stopped being this Mac's meanwhile.
        co_return lostTheFolder(deleted.error()) ? Pass::failed : Pass::backedUp;
    }
    co_return Pass::backedUp;
}

QCoro::Task<bool> BackupController::runBackup() {
    // Testing and setting the flags is one step on the main thread.
    if (isBackuping_) {
        recheck_ = true;
        co_return true;
    }
    recheck_ = false;
    isBackuping_ = true;
    BackupService service(&drive_);
    // Each turn of the loop is one pass; a run asked for meanwhile makes one more. A pass backed
    // the safe up when every archive Drive lacked, then the manifest that names them, went up into
    // this Mac's own folder: a manifest in Drive never names an archive that is not there, and
    // archives the manifest in Drive still names are deleted only once a newer one is up.
    for (;;) {
        const quint64 turnOffs = drive_.turnOffCount();
        auto passing = pass(service);
        const Pass outcome = co_await std::move(passing);
        if (outcome == Pass::backedUp) {
            if (!recheck_) break;
            recheck_ = false;
            continue;
        }
        if (outcome == Pass::failed && drive_.turnOffCount() == turnOffs) {
            isBackuping_ = false;
            co_return false;
        }
        // Backup was being turned off under the pass. Whether it is off is known once the turn-off
        // has ended: then the run ends quietly, since nothing asked for failed; when the turn-off
        // failed, backup is on as before and the pass goes again.
        auto settling = drive_.turnOffSettled();
        const bool off = co_await std::move(settling);
        if (off) {
            Logger::log(LogCategory::businessRule, LogType::info,
                        QStringLiteral("The backup run ended as backup was turned off"), std::nullopt);
            break;
        }
        recheck_ = false;
    }
    isBackuping_ = false;
    co_return true;
}

std::optional<QDateTime> BackupController::nextRunDue() const { return ManifestUploadsInDoubt::nextRunDue(); }

BackupRunnerFactory backupControllerFactory(UserFileBackup* drive) {
    return
        [drive](SecureFolderManifestPtr manifest, platform::crypto::SymmetricKey key) -> std::shared_ptr<BackupRunner> {
            return std::make_shared<BackupController>(std::move(manifest), std::move(key), drive);
        };
}

}  // namespace cindral
