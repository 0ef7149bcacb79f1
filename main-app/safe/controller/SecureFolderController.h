#pragma once
// The open safe: every file operation of the unlocked main screen passes through this object. It
// holds the safe's manifest and key, asks the phone to approve sensitive operations, pushes each
// change into the main page's view model, saves the manifest after each change and hands changes
// to the Drive backup.
//
// Every change is made so that the safe on disk is always whole: new archives are written before
// the manifest that lists them, and archives are removed only after a manifest without them is
// saved. When a manifest save fails the operation reports failure and its change is undone in
// memory, so memory and disk agree.
//
// Everything runs on the main thread; operations that wait (the phone, Drive, sealing files)
// suspend there without blocking it. An operation keeps the controller alive until it ends.
//
// Plaintext on disk lives only as long as the work that needs it: what a crash left in the
// private temporary folders beside the safe, and the opened copies, are removed when a
// controller starts, when it goes away (the lock) and at quit.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "main-app/account/BackupRecords.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/phone/CindralMessageType.h"
#include "main-app/safe/FileMonitor.h"
#include "main-app/safe/Folder.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "main-app/safe/controller/SafeStorage.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/core/Expected.h"
#include "platform/crypto/SymmetricKey.h"
#include "platform/notifications/NotificationCenter.h"

namespace cindral {

struct ControllerError {
    QString description;
};

class SecureFolderController : public QObject, public std::enable_shared_from_this<SecureFolderController> {
    Q_OBJECT
    Q_PROPERTY(bool isTampered READ isTampered NOTIFY isTamperedChanged)
    Q_PROPERTY(QString movedAsideFolder READ movedAsideFolder NOTIFY safeMovedAside)
    Q_PROPERTY(QString startError READ startErrorText NOTIFY startErrorChanged)
public:
    // What the controller works with besides the key and the entry flow's interactor.
    struct Services {
        std::shared_ptr<MainPageModel> model;
        ClientConnection clientConnection;
        std::shared_ptr<BackupStore> backup;
        BackupRunnerFactory makeBackupRunner;
        UserDefaultsClient userDefaults;
        BackupSizeSource backupSizeSource;
        std::shared_ptr<ExportPanels> panels;
        OpenInDefaultApplication openInDefaultApplication;
        SafeStorage storage;
        // The private folder for plaintext copies of opened files; emptied on lock and at quit.
        QString openedFilesDirectory;
        platform::NotificationCenter* notifications = nullptr;
        std::shared_ptr<WorkRunner> work;

        // The program's own: the user defaults from the dependency registry, the relay's backup
        // figures, file dialogs, the desktop's default applications, the current user's safe
        // directory and the default notification center. The caller adds the view model, the
        // phone connection and the backup.
        static Services live(std::shared_ptr<MainPageModel> model, ClientConnection clientConnection,
                             std::shared_ptr<BackupStore> backup, BackupRunnerFactory makeBackupRunner);
    };

    // Creates the controller and runs its start: loads the manifest (from the backup when the
    // local one cannot be read while backup is on), creates a new safe when the entry flow asks
    // for one, drops the entries the last restore could not download, settles isTampered, sets up
    // the backup hooks and refreshes the backup figures. Returns once all of that is done.
    static QCoro::Task<std::shared_ptr<SecureFolderController>> create(platform::crypto::SymmetricKey key,
                                                                       std::shared_ptr<EntryInteractor> interactor,
                                                                       Services services);
    ~SecureFolderController() override;

    // Fields.
    const std::shared_ptr<MainPageModel>& model() const { return services_.model; }
    const SecureFolderManifestPtr& manifest() const { return manifest_; }
    const std::optional<platform::crypto::SymmetricKey>& key() const { return key_; }
    const std::shared_ptr<BackupRunner>& backupController() const { return backupController_; }
    const SecureFolderItemList& failedToDownloadItems() const { return failedToDownloadItems_; }
    bool isTampered() const { return isTampered_; }
    FileMonitor* filePresenter() const { return filePresenter_.get(); }
    const std::optional<BackupSize>& backupSize() const { return backupSize_; }
    const Services& services() const { return services_; }

    // How the start dealt with a safe it could not open as it is (all are settled by the time
    // create() returns; the screen that tells the user reads them):
    // - movedAsideFolder: the manifest was missing while other files were there, or did not open
    //   or decode under the key the phone gave. The user's folder was renamed to this path
    //   ("<userId>.unreadable-<time>" beside it), nothing in it removed, and an empty safe started.
    //   Empty when nothing was moved.
    // - startError: the machine kept the safe from being read (no room for temporary files, an
    //   I/O error, a permission), or an unreadable safe could not be moved aside. The safe was
    //   left exactly as it was and no manifest is open. None when the start went well.
    // - backupStartError: the manifest is lost and its copy in the backup could not be read just
    //   now (Drive did not answer, or its answer did not arrive whole). The safe was left exactly
    //   as it was, no manifest is open and nothing is backed up over the backup, which a later
    //   start restores. None when the start went well.
    // - restoredFromOlderBackup: the lost manifest came back from a whole backup older than a
    //   backup of this Mac that is not whole (or does not open), or the replacement that just
    //   put the safe in place restored it from such a backup of the replaced computer; what that
    //   newer one holds and the safe now lacks. None when the safe came back from the newest
    //   backup, or was not restored.
    const QString& movedAsideFolder() const { return movedAsideFolder_; }
    const std::optional<OlderBackupRestore>& restoredFromOlderBackup() const { return restoredFromOlderBackup_; }
    const std::optional<SafeError>& startError() const { return startError_; }
    const std::optional<BackupError>& backupStartError() const { return backupStartError_; }
    bool hasStartError() const { return startError_ || backupStartError_; }
    QString startErrorText() const {
        if (startError_) return startError_->toString();
        return backupStartError_ ? backupStartError_->description : QString();
    }

    // Two controllers are equal when they hold the same key.
    bool operator==(const SecureFolderController& other) const { return key_ == other.key_; }

    // The safe locks: the key and the backup's copy of it are forgotten now, the opened copies
    // and unfinished temporaries removed, and the edited-file watch stopped. Imports, exports and
    // opens still running stop at their next chunk and remove what they wrote (an import changes
    // nothing in the manifest); operations still running end without the key, and the copies
    // of it that the stopped work held go with it. Nothing later can use it.
    void lock();
    bool isLocked() const { return stopped_->load(); }

    // Manifest save and approval.
    // Saves the manifest; false (and a report) when it is not on disk.
    bool writeManifest(const platform::crypto::SymmetricKey& key);
    // Removes the listed entries from the manifest, saves it and records them as not restored.
    void dropUnrestoredItems(const SecureFolderItemList& items);
    // Whether the user's settings want the phone to approve this kind (true for kinds the
    // settings do not cover, and when no readable settings are stored).
    bool requiresApproval(CindralMessageType kind) const;

    // User settings: brings the Drive copy and the local copy together (the readable Drive copy
    // wins; otherwise the local copy, or the default, is uploaded).
    QCoro::Task<> syncUserSettings();

    // Backup hooks.
    QCoro::Task<> setupBackup();
    void syncBackup();
    void isBackupActiveChanged();
    QCoro::Task<std::optional<SecureFolderManifestPtr>> loadManifest(platform::crypto::SymmetricKey key);
    QCoro::Task<> refreshBackupSize();

    // Import, folders, replace and delete. Nothing is ever added under a folder that is not in
    // the manifest (false, nothing written), and a new folder's name must fit on disk and be free
    // among its sibling folders (ignoring case; names compared in their canonical form).
    QCoro::Task<bool> archiveFiles(QString url, platform::crypto::SymmetricKey key, FolderPtr target);
    bool createFolder(const QString& name, const FolderPtr& parent);
    bool hasSpace(const QStringList& urls) const;
    // Replaces the same-named file of the current folder by `url` once the phone approved: the
    // new file is imported first, the old one removed after.
    QCoro::Task<bool> uploadFiles(QString url);
    // The same for the file of that name in `target` (none: the top level), the folder a drop
    // went into, whether it is the one shown or not.
    QCoro::Task<bool> uploadFiles(QString url, FolderPtr target);
    // Deletes the first file of the current folder named like `url` (ignoring case).
    bool removeItemsToBeReplaced(const QString& url);
    // The hovered file and folder (else the first selected ones) as they were when the command
    // was given. None when the phone did not approve; false when any delete failed.
    QCoro::Task<std::optional<bool>> deleteHoveredItem(CindralMessageType approval);
    // The selection as it was when the command was given.
    QCoro::Task<std::optional<bool>> deleteSelectedItems(CindralMessageType approval);
    // A folder with everything below it, their archives removed once the manifest is saved.
    bool deleteFolder(const FolderPtr& folder);
    bool deleteFile(const SecureFolderItemPtr& item);

    // Rename (each saves the manifest and starts the backup; false when the save failed). False,
    // with nothing changed, for a name that does not fit on disk or that another item beside it
    // has: any item with exactly that name beside a file, a folder with it, ignoring case, beside
    // a folder (names compared in their canonical form).
    bool updateItem(const SecureFolderItemPtr& item, const QString& name);
    bool renameItem(const FolderPtr& folder, const QString& name);

    // Open and save back.
    QCoro::Task<platform::Expected<void, ControllerError>> restoreItemIfNeeded(SecureFolderItemPtr item);
    // True when the copy was opened; false when declined or when it could not be decrypted.
    QCoro::Task<platform::Expected<bool, ControllerError>> openFile(SecureFolderItemPtr item, CindralMessageType approval);
    // Stores an edited copy as a new entry in the folder of the entry it was opened from and
    // removes that entry.
    QCoro::Task<bool> saveChanges(QString url, SecureFolderItemPtr item, CindralMessageType approval);

    // Exports.
    QCoro::Task<bool> downloadItem(FolderPtr folder, SecureFolderItemPtr file, CindralMessageType approval);
    QCoro::Task<std::optional<bool>> downloadTarget(FolderPtr folder, SecureFolderItemPtr file,
                                                    CindralMessageType approval);
    QCoro::Task<std::optional<bool>> downloadSelectedItems(CindralMessageType approval);

signals:
    void isTamperedChanged();
    void safeMovedAside(const QString& folder);
    void startErrorChanged();

private:
    // The entry whose opened copy is watched. Saves of the copy run one after the other, so each
    // replaces the entry the one before it stored.
    struct TrackedItem {
        SecureFolderItemPtr item;
        bool saving = false;
        bool changedAgain = false;
    };
    enum class DownloadResult { declined, failed, exported };

    SecureFolderController(platform::crypto::SymmetricKey key, std::shared_ptr<EntryInteractor> interactor,
                           Services services);

    QCoro::Task<> start();
    QCoro::Task<> opened(SecureFolderManifestPtr manifest);
    bool moveUnreadableSafeAside();
    void setStartError(const SafeError& error);
    void sweepTemporaryItems() const;
    void setTampered(bool value);
    QCoro::Task<bool> approve(CindralMessageType kind, bool settable);
    QCoro::Task<> backupPass(std::shared_ptr<BackupRunner> runner);
    // Starts a backup run at `due` (at once when it has passed), replacing one asked for before.
    void runBackupAt(const QDateTime& due);
    QCoro::Task<> refreshBackupSizeTask();
    QCoro::Task<std::optional<SecureFolderItemList>> importItems(QString url, platform::crypto::SymmetricKey key,
                                                                 FolderPtr target, bool show);
    QCoro::Task<std::optional<SecureFolderItemPtr>> storeEditedCopy(QString url, SecureFolderItemPtr item,
                                                                    CindralMessageType approval);
    void openedFileDidChange(const QString& url, const std::shared_ptr<TrackedItem>& tracked);
    QCoro::Task<> saveBack(QString url, std::shared_ptr<TrackedItem> tracked);
    QCoro::Task<DownloadResult> downloadOne(FolderPtr folder, SecureFolderItemPtr file, CindralMessageType approval);
    QCoro::Task<bool> exportEntries(SecureFolderItemList entries, QString destination, bool intoFolder);
    void showItems();
    // What long work on the worker threads asks between its chunks.
    KeepGoing keepGoing() const;
    SecureFolderItemPtr manifestEntry(const QUuid& id) const;
    // Whether another entry than `self`, shown at `level` (a folder, or none for the top level),
    // takes the name. Entries shown at the top level for want of a parent count there.
    bool isNameTaken(const QString& name, const std::optional<QUuid>& level, const QUuid& self, bool isFolder) const;
    // The same for a new name of the entry `self`, among the entries shown where it is shown.
    bool isNameTaken(const QString& name, const SecureFolderItem& self, bool isFolder) const;
    // The file that a file named like `url` replaces in `target`: the first of that name (ignoring
    // case) in the folder shown when that is the target, else in the target's content.
    SecureFolderItemPtr sameNamedFile(const QString& url, const FolderPtr& target) const;
    // A folder to add under: none (the top level) or a folder entry of the manifest.
    bool isPresentFolder(const FolderPtr& folder) const;
    QString folderPathOf(const FolderPtr& folder) const;
    FolderPtr folderOf(const SecureFolderItem& item) const;
    void reportDeleteFailure(const SecureFolderItem& item, const SafeError& error) const;

    Services services_;
    SecureFolderManifestPtr manifest_;
    std::optional<platform::crypto::SymmetricKey> key_;
    std::shared_ptr<BackupRunner> backupController_;
    QTimer dueBackup_;  // the run the runner asked for though nothing changed
    std::shared_ptr<EntryInteractor> interactor_;
    SecureFolderItemList failedToDownloadItems_;
    bool isTampered_ = false;
    std::unique_ptr<FileMonitor> filePresenter_;
    std::optional<BackupSize> backupSize_;
    platform::NotificationCenter::Token backupObserver_;
    bool observing_ = false;
    // Why the last read of the local manifest failed, and why the last restore of it from the
    // backup failed when that says nothing about the backup.
    std::optional<SafeError> lastLoadFailure_;
    std::optional<BackupError> lastRestoreFailure_;
    QString movedAsideFolder_;
    std::optional<SafeError> startError_;
    std::optional<BackupError> backupStartError_;
    std::optional<OlderBackupRestore> restoredFromOlderBackup_;
    // Raised by lock(); the work on other threads reads it between its chunks.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace cindral
