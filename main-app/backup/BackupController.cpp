#include "main-app/backup/BackupController.h"

#include "common/logger/Logger.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/BackupWorkLock.h"
#include "main-app/backup/GoogleDriveService.h"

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

QCoro::Task<bool> BackupController::runBackup() {
    // Testing and setting the flags is one step on the main thread.
    if (isBackuping_) {
        recheck_ = true;
        co_return true;
    }
    recheck_ = false;
    isBackuping_ = true;
    BackupService service(&drive_);
    const quint64 turnOffs = drive_.turnOffCount();
    // How a run ended: backed up, or not; a run that backup was turned off under ends quietly.
    auto ended = [&](bool backedUp, bool turnedOff = false) {
        isBackuping_ = false;
        if (backedUp) return true;
        if (turnedOff || drive_.turnOffCount() != turnOffs) {
            Logger::log(LogCategory::businessRule, LogType::info,
                        QStringLiteral("The backup run ended as backup was turned off"), std::nullopt);
            return true;
        }
        return false;
    };
    // Each turn of the loop is one run; a run asked for meanwhile makes one more. A run backed the
    // safe up when every archive Drive lacked, then the manifest that names them, went up into
    // this Mac's own folder: a manifest in Drive never names an archive that is not there yet, and
    // archives the manifest in Drive still names are deleted only once a newer one is up.
    for (;;) {
        auto locking = BackupWorkLock::shared().acquire();
        auto guard = co_await std::move(locking);

        auto preparing = drive_.prepareBackupRun();
        const auto prepared = co_await std::move(preparing);
        if (!prepared) {
            Logger::capture(prepared.error().reported(),
                            QStringLiteral("Cann't upload maifest: ") + prepared.error().toString());
            co_return ended(false, prepared.error() == ServiceFileError::backupTurnedOff);
        }

        auto uploading = service.uploadFilesIfNeeded(manifest_);
        auto skipped = co_await std::move(uploading);
        if (!skipped) {
            Logger::capture(skipped.error().reported(), QStringLiteral("uploadFilesIfNeeded skips the files error: ") +
                                                            skipped.error().toString() + QLatin1Char(')'));
            co_return ended(false);
        }
        if (!skipped->isEmpty()) {
            // How many, never which: the names of the safe's files stay out of the system log.
            Logger::log(LogCategory::businessRule, LogType::info,
                        QStringLiteral("uploadFilesIfNeeded skips the files: %1)").arg(skipped->size()), std::nullopt);
            co_return ended(false);
        }

        auto uploadingManifest = drive_.uploadManifest(&BackupService::backupProgressHandler);
        auto manifestUploaded = co_await std::move(uploadingManifest);
        if (!manifestUploaded) {
            Logger::capture(manifestUploaded.error().reported(),
                            QStringLiteral("Cann't upload maifest: ") + manifestUploaded.error().toString());
            co_return ended(false);
        }

        if (drive_.takeFirstRunAfterTakeOver()) {
            // The folder has just changed hands: what the replaced device may still have put there
            // stays. The next run deletes what no entry claims.
            Logger::log(LogCategory::businessRule, LogType::info,
                        QStringLiteral("deleteFilesIfNeeded skips the first run in a folder taken over"), std::nullopt);
            if (!recheck_) co_return ended(true);
            recheck_ = false;
            continue;
        }
        auto deleting = service.deleteFilesIfNeeded(manifest_);
        auto deleted = co_await std::move(deleting);
        if (!deleted) {
            Logger::capture(deleted.error().reported(),
                            QStringLiteral("skips in deleteFilesIfNeeded error: ") + deleted.error().toString());
            // The backup is in Drive unless the folder stopped being this Mac's meanwhile.
            co_return ended(!lostTheFolder(deleted.error()));
        }
        if (!recheck_) co_return ended(true);
        recheck_ = false;
    }
}

BackupRunnerFactory backupControllerFactory(UserFileBackup* drive) {
    return
        [drive](SecureFolderManifestPtr manifest, platform::crypto::SymmetricKey key) -> std::shared_ptr<BackupRunner> {
            return std::make_shared<BackupController>(std::move(manifest), std::move(key), drive);
        };
}

}  // namespace cindral
