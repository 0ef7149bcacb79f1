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

QCoro::Task<bool> BackupController::runBackup() {
    // Testing and setting the flags is one step on the main thread.
    if (isBackuping_) {
        recheck_ = true;
        co_return true;
    }
    recheck_ = false;
    isBackuping_ = true;
    BackupService service(&drive_);
    // Each turn of the loop is one run; a run asked for meanwhile makes one more. A run backed the
    // safe up when its manifest and every archive Drive lacked went up.
    for (;;) {
        auto locking = BackupWorkLock::shared().acquire();
        auto guard = co_await std::move(locking);

        auto uploadingManifest = drive_.uploadManifest(&BackupService::backupProgressHandler);
        auto manifestUploaded = co_await std::move(uploadingManifest);
        if (!manifestUploaded) {
            isBackuping_ = false;
            Logger::capture(manifestUploaded.error().reported(),
                            QStringLiteral("Cann't upload maifest: ") + manifestUploaded.error().toString());
            co_return false;
        }

        auto uploading = service.uploadFilesIfNeeded(manifest_);
        auto skipped = co_await std::move(uploading);
        const bool backedUp = skipped && skipped->isEmpty();
        if (!skipped) {
            Logger::capture(skipped.error().reported(), QStringLiteral("uploadFilesIfNeeded skips the files error: ") +
                                                            skipped.error().toString() + QLatin1Char(')'));
        } else if (!skipped->isEmpty()) {
            // How many, never which: the names of the safe's files stay out of the system log.
            Logger::log(LogCategory::businessRule, LogType::info,
                        QStringLiteral("uploadFilesIfNeeded skips the files: %1)").arg(skipped->size()),
                        std::nullopt);
        }

        if (drive_.takeFirstRunAfterTakeOver()) {
            // The folder has just changed hands: what the replaced device may still have put there
            // stays. The next run deletes what no entry claims.
            Logger::log(LogCategory::businessRule, LogType::info,
                        QStringLiteral("deleteFilesIfNeeded skips the first run in a folder taken over"), std::nullopt);
            if (!recheck_) {
                isBackuping_ = false;
                co_return backedUp;
            }
            recheck_ = false;
            continue;
        }
        auto deleting = service.deleteFilesIfNeeded(manifest_);
        auto deleted = co_await std::move(deleting);
        if (!deleted) {
            Logger::capture(deleted.error().reported(),
                            QStringLiteral("skips in deleteFilesIfNeeded error: ") + deleted.error().toString());
            isBackuping_ = false;
            co_return backedUp;
        }
        if (!recheck_) {
            isBackuping_ = false;
            co_return backedUp;
        }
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
