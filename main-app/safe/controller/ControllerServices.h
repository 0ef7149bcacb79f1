#pragma once
// What the safe controller uses of the program around it: the main page's view model, the entry
// flow's interactor, the phone's approval, the Drive backup, the backup's storage figures, the
// save and open panels, the system's "open with the default application", and where disk work
// runs. Each is an interface or a record of operations, so the real services and test doubles
// are interchangeable.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "main-app/account/BackupRecords.h"
#include "main-app/account/KeychainRecords.h"
#include "main-app/phone/CindralMessageType.h"
#include "main-app/safe/Folder.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/SortOrder.h"
#include "main-app/safe/controller/PopupState.h"
#include "platform/core/Expected.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

class SecureFolderController;

// The main page's view model as the controller sees it: the lists the user looks at and the
// updates the controller pushes into them. One instance serves the whole program.
class MainPageModel {
public:
    virtual ~MainPageModel() = default;

    virtual SecureFolderItemList allItems() const = 0;
    virtual void setAllItems(SecureFolderItemList items) = 0;
    virtual SecureFolderItemList files() const = 0;  // the file entries of the current level
    virtual FolderPtr selectedFolder() const = 0;    // the folder the user is in; none at the root
    virtual FolderList selectedFolders() const = 0;
    virtual void setSelectedFolders(FolderList folders) = 0;
    virtual SecureFolderItemList selectedFiles() const = 0;
    virtual void setSelectedFiles(SecureFolderItemList files) = 0;
    virtual FolderPtr hoveredFolder() const = 0;
    virtual SecureFolderItemPtr hoveredFile() const = 0;
    virtual SortByPtr sortBy() const = 0;
    virtual PopupState popupState() const = 0;
    virtual void setPopupState(PopupState state) = 0;
    virtual bool isBackupActive() const = 0;
    virtual std::weak_ptr<SecureFolderController> controller() const = 0;
    virtual void setController(std::weak_ptr<SecureFolderController> controller) = 0;

    // Replaces every item shown and rebuilds the folders and the folder tree.
    virtual void setItems(const SecureFolderItemList& items) = 0;
    // Appends an item and sorts again.
    virtual void addItem(const SecureFolderItemPtr& item) = 0;
    // A new folder under the selected folder's node (or at the top) and in the folder lists.
    virtual void addFolder(const FolderPtr& folder) = 0;
    // Replaces the item with the same id and renames the folder node with that id.
    virtual void updateItem(const SecureFolderItemPtr& item) = 0;
    // Drops a file entry from every list.
    virtual void removeItem(const SecureFolderItemPtr& item) = 0;
    // After a folder's deletion: drops the listed entries and the folder from lists and tree.
    virtual void moveItems(const FolderPtr& folder, const SecureFolderItemList& items) = 0;
    virtual void sort(const SortByPtr& sortBy) = 0;
    virtual void rebuildFolders(const SecureFolderItemList& items) = 0;
    // None opens the root.
    virtual void openFolder(const FolderPtr& folder) = 0;
    // The popup after a one-item export (none: no popup; false: failed; true: success naming the
    // file, else the folder, else "File").
    virtual void showFileDownloadedPopup(std::optional<bool> result, const FolderPtr& folder,
                                         const SecureFolderItemPtr& file) = 0;
    // The popup after an export of the selection.
    virtual void showItemsDownloadedPopup(std::optional<bool> result) = 0;
};

// A safe that came back from a whole backup older than another backup of the same computer that
// is not whole, or does not open with the key: the safe is as that older backup holds it. A start
// that restores a lost manifest, and a replacement that restores the replaced computer's backup,
// both end with one.
struct OlderBackupRestore {
    std::optional<QDateTime> asOf;  // when the restored manifest last changed, when it says
    // The files the newer backup names that the restored safe lacks (their names); empty when the
    // newer one does not open, or names none the older one lacks.
    QStringList notBroughtBack;

    bool operator==(const OlderBackupRestore&) const = default;
};

// The entry flow's state that the start of a safe reads.
class EntryInteractor {
public:
    virtual ~EntryInteractor() = default;
    // The entries that the last restore from the backup failed to download.
    virtual SecureFolderItemList failedRestoreRemoteFiles() const = 0;
    // The entry flow decided that a new, empty safe must be created.
    virtual bool needToCreateManifest() const = 0;
    // Empties the user directory, switches the backup off and writes a new, empty manifest.
    virtual QCoro::Task<> createNewManifest(platform::crypto::SymmetricKey key) = 0;
    // The safe the entry flow put in place (a replacement) came back from an older whole backup:
    // handed over once, to the first start that opens the safe; none after that.
    virtual std::optional<OlderBackupRestore> takeRestoredFromOlderBackup() { return std::nullopt; }
};

// The phone's approval: the safe key when the user approved on the phone, none otherwise.
struct ClientConnection {
    std::function<QCoro::Task<std::optional<platform::crypto::SymmetricKey>>(CindralMessageType)> requestKey;

    // Adapts any object with requestKey(CindralMessageType) (the program's connection service).
    template <class Service>
    static ClientConnection of(std::shared_ptr<Service> service) {
        return {[service](CindralMessageType kind) { return service->requestKey(kind); }};
    }
};

// One Drive backup runner working on the manifest it was made with. A call made while a pass runs
// returns at once (true) and makes the running pass repeat. False: the pass ended without the safe
// as it is in Drive (the manifest or an archive did not go up, or the folder stopped being this
// Mac's). A pass that backup was turned off under ends quietly (true): nothing asked for failed.
class BackupRunner {
public:
    virtual ~BackupRunner() = default;
    virtual QCoro::Task<bool> runBackup() = 0;
    // When a run is due though the safe did not change; none when no run is.
    virtual std::optional<QDateTime> nextRunDue() const { return std::nullopt; }
};
using BackupRunnerFactory =
    std::function<std::shared_ptr<BackupRunner>(SecureFolderManifestPtr manifest, platform::crypto::SymmetricKey key)>;

struct BackupError {
    QString description;
    // The failure says what Drive holds of the backup: no backup there, or a manifest that does
    // not open with the key. Otherwise Drive could not be read just now (a dropped connection, a
    // server error, a lost answer), which says nothing about the backup: it may well be whole.
    bool isVerdictOnTheBackup = false;
};

// The Drive backup's files as the controller needs them. Every operation answers or fails.
class BackupStore {
public:
    virtual ~BackupStore() = default;
    // The first file of that name in the device's backup folder, or none.
    virtual QCoro::Task<platform::Expected<std::optional<DriveFile>, BackupError>> getBackupFile(QString name) = 0;
    virtual QCoro::Task<platform::Expected<QByteArray, BackupError>> getDataFrom(DriveFile file) = 0;
    // Replaces the content of the named file in the backup folder or creates it there.
    virtual QCoro::Task<platform::Expected<void, BackupError>> uploadUserSettingsToDrive(QByteArray data,
                                                                                         QString fileName) = 0;
    // The manifest as last uploaded. A failure tells whether it is a verdict on the backup.
    virtual QCoro::Task<platform::Expected<SecureFolderManifestPtr, BackupError>> restoreManifestFromBackup(
        platform::crypto::SymmetricKey key) = 0;
    // What the last restoreManifestFromBackup that succeeded passed over; none when the safe came
    // back from the newest backup of this Mac.
    virtual std::optional<OlderBackupRestore> lastRestoreFromOlderBackup() const { return std::nullopt; }
    // Writes the entry's archive, as last uploaded, to "<id>.archive" in the user directory.
    virtual QCoro::Task<platform::Expected<void, BackupError>> restoreItemFromBackup(SecureFolderItemPtr item) = 0;
};

// The account's backup storage figures from the backend: none when there is no session, the
// request failed or the answer carried none.
using BackupSizeSource = std::function<QCoro::Task<std::optional<BackupSize>>()>;
// Asks the relay web service with the cached session's token.
BackupSizeSource liveBackupSizeSource();

// The panels of an export, shown as sheets on the main window.
class ExportPanels {
public:
    enum class Outcome { chosen, cancelled, noMainWindow };
    struct Answer {
        Outcome outcome = Outcome::cancelled;
        std::optional<QString> path;  // the chosen location (may be none even when chosen)
    };
    virtual ~ExportPanels() = default;
    // A save panel titled `title` proposing `name`.
    virtual QCoro::Task<Answer> chooseSaveLocation(QString title, QString name) = 0;
    // An open panel for one directory (directories only, new ones allowed).
    virtual QCoro::Task<Answer> chooseDirectory(QString title, QString prompt) = 0;
};
// File dialogs on the application's active window.
std::shared_ptr<ExportPanels> liveExportPanels();

// The private folder the program's opened copies go to: <AppDataLocation>/OpenedFiles.
QString liveOpenedFilesDirectory();

// Hands a plaintext file to the application the system opens its type with.
using OpenInDefaultApplication = std::function<void(const QString& path)>;
OpenInDefaultApplication liveOpenInDefaultApplication();

// Where disk and CPU work runs: on the thread pool, awaited on the main thread; or, for
// deterministic tests, at once on the calling thread.
class WorkRunner {
public:
    explicit WorkRunner(bool inlineWork = false) : inline_(inlineWork) {}
    bool isInline() const { return inline_; }

    // Called by long work (sealing or opening a file) between its chunks, on the thread the work
    // runs on, before it asks whether to go on. Tests hold work there to act while it is half done.
    std::function<void()> betweenChunks;

    template <class F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            if (inline_) {
                work();
            } else {
                QFuture<void> future = QtConcurrent::run(std::move(work));
                co_await future;
            }
        } else {
            if (inline_) {
                R result = work();
                co_return result;
            }
            QFuture<R> future = QtConcurrent::run(std::move(work));
            R result = co_await future;
            co_return result;
        }
    }

private:
    bool inline_;
};

}  // namespace cindral
