#include "main-app/backup/BackupController.h"

#include "common/logger/Logger.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/BackupWorkLock.h"
#include "main-app/backup/GoogleDriveService.h"

namespace cindral {

using common::LogCategory;
using common::Logger;
using common::LogType;

namespace {

// ["a", "b"]
QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

BackupController::BackupController(SecureFolderManifestPtr manifest, platform::crypto::SymmetricKey key,
                                   UserFileBackup* drive)
    : manifest_(std::move(manifest)), key_(std::move(key)), drive_(drive ? *drive : GoogleDriveService::shared()) {}

QCoro::Task<> BackupController::runBackup() {
    // Testing and setting the flags is one step on the main thread.
    if (isBackuping_) {
        recheck_ = true;
        co_return;
    }
    recheck_ = false;
    isBackuping_ = true;
    BackupService service(&drive_);
    // Each turn of the loop is one run; a run asked for meanwhile makes one more.
    for (;;) {
        auto locking = BackupWorkLock::shared().acquire();
        auto guard = co_await std::move(locking);

        auto uploadingManifest = drive_.uploadManifest(&BackupService::backupProgressHandler);
        auto manifestUploaded = co_await std::move(uploadingManifest);
        if (!manifestUploaded) {
            isBackuping_ = false;
            Logger::capture(manifestUploaded.error().reported(),
                            QStringLiteral("Cann't upload maifest: ") + manifestUploaded.error().toString());
            co_return;
        }

        auto uploading = service.uploadFilesIfNeeded(manifest_);
        auto skipped = co_await std::move(uploading);
        if (!skipped) {
            Logger::capture(skipped.error().reported(), QStringLiteral("uploadFilesIfNeeded skips the files error: ") +
                                                            skipped.error().toString() + QLatin1Char(')'));
        } else if (!skipped->isEmpty()) {
            Logger::log(
                LogCategory::businessRule, LogType::info,
                QStringLiteral("uploadFilesIfNeeded skips the files: ") + quotedList(*skipped) + QLatin1Char(')'),
                std::nullopt);
        }

        auto deleting = service.deleteFilesIfNeeded(manifest_);
        auto deleted = co_await std::move(deleting);
        if (!deleted) {
            Logger::capture(deleted.error().reported(),
                            QStringLiteral("skips in deleteFilesIfNeeded error: ") + deleted.error().toString());
            isBackuping_ = false;
            co_return;
        }
        if (!recheck_) {
            isBackuping_ = false;
            co_return;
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
