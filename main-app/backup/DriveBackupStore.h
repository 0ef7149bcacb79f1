#pragma once
// The Drive backup as the safe controller uses it: the settings file, and the manifest and
// archives restored from the device folder. Built on the Drive client and the backup service.

#include <memory>

#include "main-app/backup/UserFileBackup.h"
#include "main-app/safe/controller/ControllerServices.h"

namespace cindral {

class DriveBackupStore final : public BackupStore {
public:
    // `drive`: the Drive client (the program's own by default).
    explicit DriveBackupStore(UserFileBackup* drive = nullptr);

    QCoro::Task<platform::Expected<std::optional<DriveFile>, BackupError>> getBackupFile(QString name) override;
    QCoro::Task<platform::Expected<QByteArray, BackupError>> getDataFrom(DriveFile file) override;
    QCoro::Task<platform::Expected<void, BackupError>> uploadUserSettingsToDrive(QByteArray data,
                                                                                 QString fileName) override;
    QCoro::Task<platform::Expected<SecureFolderManifestPtr, BackupError>> restoreManifestFromBackup(
        platform::crypto::SymmetricKey key) override;
    QCoro::Task<platform::Expected<void, BackupError>> restoreItemFromBackup(SecureFolderItemPtr item) override;

private:
    UserFileBackup* drive_;
};

}  // namespace cindral
