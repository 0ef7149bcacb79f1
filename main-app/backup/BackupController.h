#pragma once
// Mirrors the open safe into its device folder in Drive, one backup run at a time. A run makes
// sure this Mac has a folder of its own, uploads the archives Drive lacks, then "manifest.archive"
// (a copy sealed with the safe key that names only the entries whose archives are in Drive: one
// added while the run was under way waits for the run its change asks for), then deletes the Drive
// files that manifest does not name and no entry claims: the manifest in Drive only ever names
// archives that are there, and an archive it names goes only once a newer one that does not name
// it replaced it (a run whose manifest did not go up deletes nothing). An upload that did not say
// whether Drive applied it may still land later, over a newer manifest: what it names stays while
// it may land after the manifest of the run at hand went, and runs put the newest manifest up again
// until one sent after it can no longer land is in Drive. A run
// asked for while one is in progress returns at once and makes the running one go once more when
// it is done; however many ask meanwhile, one more run follows. Failures are reported and end the
// run; nothing is retried until the next run. A run that could not put every archive and the
// manifest into this Mac's own folder says so to its caller, which shows the backup as failed. A
// run that a turn-off of backup met waits for the turn-off to end: once backup is off the run ends
// quietly; when the turn-off failed, backup is still on and the run goes again. The first run into a folder this Mac
// has just taken over from a replaced device deletes nothing: it makes the folder hold what the manifest lists, and
// leaves what the replaced device may have put there while the folder changed hands.
//
// The safe controller owns one per open safe and hands it its manifest object, so each run sees
// the entries as they are when it reads them; the Drive ids a run sets go into those entries and
// the safe controller saves the manifest after the run. Runs are driven from the main thread, where
// the flags live; each run also takes the backup's work lock, so it never overlaps the upload of
// every file or the preparation of a fresh device folder.

#include <qcoro/qcorotask.h>

#include <memory>

#include "main-app/backup/UserFileBackup.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

class BackupService;

class BackupController final : public BackupRunner {
public:
    // `drive`: the Drive client (the program's own by default).
    BackupController(SecureFolderManifestPtr manifest, platform::crypto::SymmetricKey key,
                     UserFileBackup* drive = nullptr);

    // False when the run ended without the safe as it is in Drive in this Mac's own folder (see
    // BackupRunner).
    QCoro::Task<bool> runBackup() override;
    // Once a manifest upload is in doubt, a run puts the newest manifest up again when no upload
    // in doubt can land after it, changed or not (see ManifestUploadsInDoubt).
    std::optional<QDateTime> nextRunDue() const override;

    const SecureFolderManifestPtr& manifest() const { return manifest_; }
    bool isBackuping() const { return isBackuping_; }
    bool recheck() const { return recheck_; }

private:
    enum class Pass { backedUp, failed, turnedOff };
    // One pass of a run, holding the backup's work lock.
    QCoro::Task<Pass> pass(BackupService& service);

    SecureFolderManifestPtr manifest_;
    platform::crypto::SymmetricKey key_;  // seals the copy of the manifest a run uploads
    UserFileBackup& drive_;
    bool isBackuping_ = false;
    bool recheck_ = false;
};

// Makes one BackupController per opened safe (for SecureFolderController::Services).
BackupRunnerFactory backupControllerFactory(UserFileBackup* drive = nullptr);

}  // namespace cindral
