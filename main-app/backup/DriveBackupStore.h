#pragma once
// The Drive backup as the safe controller uses it: the settings file, and the manifest and
// archives restored from the device folder. Built on the Drive client and the backup service. A
// lost manifest comes back from this Mac's newest whole backup, wherever Drive holds it; the folder
// it came from is the one backed up into from then on. With no whole backup anywhere, it comes
// from this Mac's own folder as Drive has it now, found by the one rule (BackupOwner.h), whatever
// the process remembers: the backup is given up only when Drive answers that this folder holds no
// manifest, or one the key does not open. A look-up Drive did not answer gives nothing up.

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
    std::optional<OlderBackupRestore> lastRestoreFromOlderBackup() const override { return olderRestore_; }

private:
    // Makes the folder a lost manifest was restored from this Mac's folder, backed up into from
    // now on (nothing when it is already).
    QCoro::Task<DriveResult<void>> backUpIntoFromNowOn(DriveFileResource folder, QString mine);

    UserFileBackup* drive_;
    std::optional<OlderBackupRestore> olderRestore_;
};

}  // namespace cindral
