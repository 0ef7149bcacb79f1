/*
 * Runs an unlocked safe: it holds the key, the loaded manifest and the injected services, and
 * mediates every save, lookup and backup pass. create() wraps the controller in a shared_ptr
 * before awaiting start(). start() reads the manifest on a worker, falling back to the Drive
 * backup, and on failure creates a new safe, leaves the safe untouched with an error, or moves it
 * aside. opened() and setupBackup() then drop entries whose files could not be restored, sync user
 * settings, make the backup runner and watch for backup state changes. lock() stops work through a
 * shared flag and drops the key; name checks and lookups read the in-memory manifest.
 */
#include "main-app/safe/controller/SecureFolderController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "common/logger/Logger.h"
#include "main-app/account/UserSettings.h"
#include "main-app/safe/ItemQueries.h"
#include "main-app/safe/controller/SafeItemFiles.h"

namespace cindral {

using common::LogCategory;
using common::Logger;
using common::LogType;
using platform::crypto::SymmetricKey;

namespace {
const QString userSettingsFileName = QStringLiteral("user_settings.json");
const QString userSettingsKey = QStringLiteral("userSettings");

// Whether a failed read of the manifest says something about the safe on disk (its manifest is
// gone, or does not open or decode under the key) rather than about the machine at this moment.
bool isVerdictOnTheSafe(const SafeError& error) {
    return error.isDamagedContent() || error == SecureFolderError::manifestArchiveFileNotFound;
}

}  // namespace

SecureFolderController::SecureFolderController(SymmetricKey key, std::shared_ptr<EntryInteractor> interactor,
                                               Services services)
    : services_(std::move(services)), key_(std::move(key)), interactor_(std::move(interactor)) {
    // Missing work runner or notification center are filled with defaults, so later code
    // dereferences them without checks.
    if (!services_.work) services_.work = std::make_shared<WorkRunner>();
    if (!services_.notifications) services_.notifications = &platform::NotificationCenter::defaultCenter();
    // Plaintext copies of opened files, and the temporary files of unfinished work, do not
    // outlive the program (nor a crash of it): they go at start, at lock and at quit.
    const QString opened = services_.openedFilesDirectory;
    SafeItemFiles::clearOpenedFiles(opened);
    sweepTemporaryItems();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this, opened] {
            SafeItemFiles::clearOpenedFiles(opened);
            sweepTemporaryItems();
        });
    // Single-shot timer restarted by runBackupAt after each pass; its timeout starts the next
    // pass.
    dueBackup_.setSingleShot(true);
    dueBackup_.setTimerType(Qt::PreciseTimer);
    connect(&dueBackup_, &QTimer::timeout, this, [this] { syncBackup(); });
}

SecureFolderController::~SecureFolderController() {
    // The observer is dropped first, so no backup notification arrives while the rest is torn
    // down.
    backupObserver_.reset();
    if (filePresenter_) filePresenter_->stop();
    filePresenter_.reset();
    SafeItemFiles::clearOpenedFiles(services_.openedFilesDirectory);
    sweepTemporaryItems();
}

void SecureFolderController::lock() {
    // Setting the shared flag first makes every keepGoing closure already given to running work
    // return false. The key is reset next, and key_ checks elsewhere then skip saves and backup
    // passes.
    stopped_->store(true);
    key_.reset();
    backupController_.reset();
    dueBackup_.stop();
    if (filePresenter_) filePresenter_->stop();
    SafeItemFiles::clearOpenedFiles(services_.openedFilesDirectory);
    sweepTemporaryItems();
}

KeepGoing SecureFolderController::keepGoing() const {
    // The closure shares the work runner and the stop flag, not the controller, so it stays valid
    // after the controller is gone. It runs the betweenChunks hook on every call.
    return [work = services_.work, stopped = stopped_] {
        if (work && work->betweenChunks) work->betweenChunks();
        return !stopped->load();
    };
}

void SecureFolderController::sweepTemporaryItems() const {
    // Folders still in use by work of this process are left alone.
    const int removed = services_.storage.sweepTemporaryItems();
    if (removed > 0)
        Logger::log(LogCategory::businessRule, LogType::info,
                    QStringLiteral("[SecureFolderController] Removed %1 temporary folders left behind").arg(removed),
                    std::nullopt);
}

QCoro::Task<std::shared_ptr<SecureFolderController>> SecureFolderController::create(
    SymmetricKey key, std::shared_ptr<EntryInteractor> interactor, Services services) {
    // The controller must be owned by a shared_ptr before start() runs, because the tasks it
    // awaits call shared_from_this.
    std::shared_ptr<SecureFolderController> controller(
        new SecureFolderController(std::move(key), std::move(interactor), std::move(services)));
    co_await controller->start();
    co_return controller;
}

// ---- Start ----

QCoro::Task<> SecureFolderController::start() {
    // A copy of the key, so the awaits below keep working if lock() resets key_ meanwhile.
    const SymmetricKey key = *key_;
    auto loaded = co_await loadManifest(key);
    if (loaded) {
        co_await opened(*loaded);
    } else if (interactor_ && interactor_->needToCreateManifest()) {
        // A fresh safe: the interactor writes a new manifest, which is then read back; a failed
        // read leaves manifest_ null.
        co_await interactor_->createNewManifest(key);
        auto created = co_await loadManifest(key);
        manifest_ = created.value_or(nullptr);
        co_await setupBackup();
    } else {
        // The manifest is read a second time; loadManifest sets lastLoadFailure_ and
        // lastRestoreFailure_, which pick the branch below.
        loaded = co_await loadManifest(key);
        if (loaded) {
            co_await opened(*loaded);
        } else if (lastLoadFailure_ && !isVerdictOnTheSafe(*lastLoadFailure_)) {
            // The machine failed, not the safe: it stays as it is for a later start.
            Logger::log(LogCategory::businessRule, LogType::error,
                        QStringLiteral("[SecureFolderController] The safe could not be read and was left as it is: ") +
                            lastLoadFailure_->toString(),
                        std::nullopt);
            setStartError(*lastLoadFailure_);
            // Opening with no manifest: setupBackup then makes no runner, so nothing is backed up
            // over the untouched safe.
            co_await opened(nullptr);
        } else if (lastRestoreFailure_) {
            // The manifest is lost and Drive could not be read just now: the backup may be whole.
            // The safe stays as it is, and nothing backs up over the backup, for a later start to
            // restore it.
            Logger::log(LogCategory::businessRule, LogType::error,
                        QStringLiteral("[SecureFolderController] The safe's manifest could not be restored from the "
                                       "backup just now; the safe was left as it is: ") +
                            lastRestoreFailure_->description,
                        std::nullopt);
            // A restore failure goes to backupStartError_, separate from startError_, and is
            // announced through the same signal.
            backupStartError_ = lastRestoreFailure_;
            emit startErrorChanged();
            co_await opened(nullptr);
        } else {
            // The old safe cannot be opened: its files are kept aside and a new, empty safe starts.
            if (moveUnreadableSafeAside() && interactor_) {
                co_await interactor_->createNewManifest(key);
                auto created = co_await loadManifest(key);
                manifest_ = created.value_or(nullptr);
            }
            co_await opened(manifest_);
        }
    }
    // Started without co_await; the task holds its own reference to the controller.
    refreshBackupSizeTask();
}

QCoro::Task<> SecureFolderController::opened(SecureFolderManifestPtr manifest) {
    manifest_ = std::move(manifest);
    // A replacement that handed over a safe from an older backup has it told by the first start
    // that opens it; this start's own restore, when it made one, is what the safe is now.
    if (manifest_ && interactor_) {
        // The handed-over record is always taken, so the interactor does not report it again. It
        // is used only when this start did not restore from an older backup itself.
        std::optional<OlderBackupRestore> handedOver = interactor_->takeRestoredFromOlderBackup();
        if (!restoredFromOlderBackup_) restoredFromOlderBackup_ = std::move(handedOver);
    }
    const SecureFolderItemList unrestored = interactor_ ? interactor_->failedRestoreRemoteFiles() : SecureFolderItemList{};
    // failedToDownloadItems_ is set only here, so a start with no unrestored items keeps the
    // previous list and tampered state.
    if (!unrestored.empty()) dropUnrestoredItems(unrestored);
    setTampered(!failedToDownloadItems_.empty());
    co_await setupBackup();
}

bool SecureFolderController::moveUnreadableSafeAside() {
    const auto directory = services_.storage.userDirectory();
    if (!directory) return false;
    QDir dir(*directory);
    if (!dir.exists()) return true;
    // A missing or empty directory holds nothing worth keeping, so it counts as moved.
    if (dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty()) return true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // cleanPath drops a trailing "/", so the suffix goes onto the directory's own name. Taken
    // names give "<dir>.unreadable-<stamp>-1", then "-2", and so on.
    QString aside = QDir::cleanPath(*directory) + QStringLiteral(".unreadable-") + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = QDir::cleanPath(*directory) + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    const QByteArray from = QFile::encodeName(QDir::cleanPath(*directory)), to = QFile::encodeName(aside);
    if (::rename(from.constData(), to.constData()) != 0) {
        // errno is saved before logging, which may change it.
        const int code = errno;
        Logger::log(LogCategory::businessRule, LogType::error,
                    QStringLiteral("[SecureFolderController] The safe cannot be opened and could not be moved aside"),
                    std::nullopt);
        setStartError(SafeError(FileSystemError{QStringLiteral("rename"), QDir::cleanPath(*directory), code}));
        return false;
    }
    Logger::log(LogCategory::businessRule, LogType::error,
                QStringLiteral("[SecureFolderController] The safe cannot be opened; its files were moved aside"),
                std::nullopt);
    movedAsideFolder_ = aside;
    emit safeMovedAside(aside);
    // An empty directory is made again for the new manifest. mkpath reports no errno, so EIO is
    // recorded.
    if (!QDir().mkpath(*directory)) {
        setStartError(SafeError(FileSystemError{QStringLiteral("mkdir"), *directory, EIO}));
        return false;
    }
    return true;
}

void SecureFolderController::setStartError(const SafeError& error) {
    startError_ = error;
    emit startErrorChanged();
}

void SecureFolderController::setTampered(bool value) {
    // The signal fires only when the value changes.
    if (isTampered_ == value) return;
    isTampered_ = value;
    emit isTamperedChanged();
}

// ---- Manifest save, unrestored items, approval ----

bool SecureFolderController::writeManifest(const SymmetricKey& key) {
    if (!manifest_) return false;
    // The new time is stamped after this turn of the main thread and saved with the next save.
    std::weak_ptr<SecureFolderManifest> stamped = manifest_;
    QMetaObject::invokeMethod(
        this,
        [stamped] {
            if (auto manifest = stamped.lock()) manifest->setModified(QDateTime::currentDateTime());
        },
        Qt::QueuedConnection);
    auto written = services_.storage.writeManifest(*manifest_, key);
    if (!written) {
        // reported() decides how the failure is captured.
        Logger::capture(written.error().reported(),
                        QStringLiteral("[SecureFolderView] Failed to write manifest - ") + written.error().toString());
        return false;
    }
    return true;
}

void SecureFolderController::dropUnrestoredItems(const SecureFolderItemList& items) {
    // The list is kept even without a manifest or key, so the safe still shows as tampered.
    failedToDownloadItems_ = items;
    if (!manifest_ || !key_) return;
    std::vector<QUuid> ids;
    for (const auto& item : items) ids.push_back(item->id());
    const SecureFolderItemList before = manifest_->items();
    SecureFolderItemList kept = before;
    // A copy is edited, so a failed save can put back the exact previous list and memory keeps
    // matching the file.
    removeItems(ids, kept);
    manifest_->setItems(kept);
    if (!writeManifest(*key_)) {
        manifest_->setItems(before);
        return;
    }
    showItems();
}

void SecureFolderController::showItems() {
    // The model is filled from a fresh read of the disk, so it shows what was saved; a failed read
    // leaves the model as it was. key_ must be set here.
    auto reread = services_.storage.readManifest(*key_);
    if (reread && services_.model) services_.model->setItems((*reread)->items());
}

bool SecureFolderController::requiresApproval(CindralMessageType kind) const {
    std::optional<UserSettings> settings;
    if (services_.userDefaults.dataForKey) {
        if (auto bytes = services_.userDefaults.dataForKey(userSettingsKey)) {
            auto decoded = UserSettings::decode(*bytes);
            if (decoded) settings = *decoded;
        }
    }
    // Settings that are missing or do not decode mean every action needs approval; so does any
    // kind not listed.
    if (!settings) return true;
    switch (kind) {
    case CindralMessageType::openFile: return settings->securitySettings.openFile;
    case CindralMessageType::downloadFile: return settings->securitySettings.needToExport;
    case CindralMessageType::saveChangesToFile: return settings->securitySettings.saveChanges;
    default: return true;
    }
}

QCoro::Task<bool> SecureFolderController::approve(CindralMessageType kind, bool settable) {
    // With settable false the user setting is ignored and the client is always asked.
    if (settable && !requiresApproval(kind)) co_return true;
    if (!services_.clientConnection.requestKey) co_return false;
    std::optional<SymmetricKey> answer;
    try {
        answer = co_await services_.clientConnection.requestKey(kind);
    } catch (...) {
        // A request that throws counts as refused, just as a missing requestKey does.
        answer.reset();
    }
    // The key only proves the approval; it is not kept.
    co_return answer.has_value();
}

// ---- User settings ----

QCoro::Task<> SecureFolderController::syncUserSettings() {
    // Keeps the controller alive across the awaits below.
    auto self = shared_from_this();
    auto& defaults = services_.userDefaults;
    if (services_.backup) {
        auto found = co_await services_.backup->getBackupFile(userSettingsFileName);
        if (found && *found) {
            auto data = co_await services_.backup->getDataFrom(**found);
            // Only a readable document replaces the local copy.
            if (data && UserSettings::decode(*data)) {
                if (defaults.setData) co_await defaults.setData(*data, userSettingsKey);
                co_return;
            }
        }
    }
    std::optional<QByteArray> local = defaults.dataForKey ? defaults.dataForKey(userSettingsKey) : std::nullopt;
    if (!local) {
        // With no local settings, the encoded defaults are stored; an empty encoding stops here
        // without storing or uploading.
        const QByteArray encoded = UserSettings{}.encoded();
        if (encoded.isEmpty()) co_return;
        local = encoded;
        if (defaults.setData) co_await defaults.setData(local, userSettingsKey);
    }
    if (services_.backup) {
        auto uploaded = co_await services_.backup->uploadUserSettingsToDrive(*local, userSettingsFileName);
        (void)uploaded;
    }
}

// ---- Backup hooks ----

QCoro::Task<> SecureFolderController::setupBackup() {
    auto self = shared_from_this();
    co_await syncUserSettings();
    if (manifest_ && key_ && services_.makeBackupRunner) {
        // The runner gets the same manifest object, so what a pass changes is in memory for the
        // controller's next save.
        backupController_ = services_.makeBackupRunner(manifest_, *key_);
        syncBackup();
        showItems();
    }
    // The observer is registered once per controller. It captures a weak pointer, so it neither
    // keeps the controller alive nor calls a destroyed one.
    if (!observing_ && services_.notifications) {
        std::weak_ptr<SecureFolderController> weak = weak_from_this();
        backupObserver_ = services_.notifications->observe(QString::fromLatin1(isBackupActiveChangedNotification),
                                                           [weak](const QString&, const QVariantMap&) {
                                                               if (auto controller = weak.lock())
                                                                   controller->isBackupActiveChanged();
                                                           });
        observing_ = true;
    }
}

void SecureFolderController::syncBackup() {
    // A pass runs only when the model says backup is active; its task is started, not awaited.
    if (services_.model && services_.model->isBackupActive() && backupController_ && key_) backupPass(backupController_);
    refreshBackupSizeTask();
}

void SecureFolderController::isBackupActiveChanged() { syncBackup(); }

QCoro::Task<> SecureFolderController::backupPass(std::shared_ptr<BackupRunner> runner) {
    auto self = shared_from_this();
    auto running = runner->runBackup();
    const bool backedUp = co_await std::move(running);
    // A backup that could not keep up is said to have failed, never left to look on and fine.
    if (!backedUp && services_.model && !isLocked()) services_.model->setPopupState(PopupState::failed());
    // Whatever the pass changed in the shared manifest is kept locally.
    if (key_) writeManifest(*key_);
    // Only the current runner schedules the next pass. A runner replaced by setupBackup, or
    // dropped by lock(), which nulls backupController_, does not.
    if (const auto due = runner->nextRunDue(); due && runner == backupController_) runBackupAt(*due);
}

void SecureFolderController::runBackupAt(const QDateTime& due) {
    // Milliseconds until due, clamped to int: a time 90 s ahead gives 90000, a past time gives 0
    // and fires on the next loop turn, and far-off times cap near 24.8 days.
    const qint64 wait =
        std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(due), 0, std::numeric_limits<int>::max());
    dueBackup_.start(static_cast<int>(wait));
}

QCoro::Task<> SecureFolderController::refreshBackupSizeTask() {
    auto self = shared_from_this();
    co_await refreshBackupSize();
}

QCoro::Task<> SecureFolderController::refreshBackupSize() {
    if (services_.backupSizeSource) {
        auto fetched = co_await services_.backupSizeSource();
        // A failed fetch keeps the previously fetched value.
        if (fetched) backupSize_ = *fetched;
    }
    quint64 local = 0;
    if (services_.model)
        for (const auto& item : services_.model->allItems())
            if (!item->isFolder()) local += item->size();
    // Nothing is posted until some size was fetched. The posted size is always the sum of local
    // file entries, with folders counted as zero.
    if (!backupSize_) co_return;
    backupSize_->size = local;
    if (services_.notifications)
        services_.notifications->post(QString::fromLatin1(isBackupSizeChangedNotification),
                                      {{QString::fromLatin1(backupSizeUserInfoKey), QVariant::fromValue(*backupSize_)}});
}

QCoro::Task<std::optional<SecureFolderManifestPtr>> SecureFolderController::loadManifest(SymmetricKey key) {
    auto self = shared_from_this();
    // The storage is copied into the lambda, so the worker touches no controller member.
    auto storage = services_.storage;
    QThread* home = thread();
    auto reading = [storage, key, home] {
        auto read = storage.readManifest(key);
        // What is read on a worker belongs to the main thread from now on.
        if (read) {
            (*read)->moveToThread(home);
            for (const auto& item : (*read)->items()) item->moveToThread(home);
        }
        return read;
    };
    auto task = services_.work->run(std::move(reading));
    auto local = co_await task;
    // Cleared on every load, so only a failure from this call can steer start().
    lastRestoreFailure_.reset();
    if (local) {
        lastLoadFailure_.reset();
        co_return *local;
    }
    lastLoadFailure_ = local.error();
    // A manifest the machine could not read now is not replaced by the backup's copy.
    if (!isVerdictOnTheSafe(local.error())) co_return std::nullopt;
    // Restoring also needs the boolForKey accessor and the stored backup-active setting.
    if (!services_.userDefaults.boolForKey || !services_.userDefaults.isBackupActive()) co_return std::nullopt;
    if (!services_.backup) co_return std::nullopt;
    auto restored = co_await services_.backup->restoreManifestFromBackup(key);
    if (!restored) {
        // Drive not answering says nothing about the backup: it must not be taken for one that
        // is gone, which would start the safe again empty and back that up over it.
        if (!restored.error().isVerdictOnTheBackup) lastRestoreFailure_ = restored.error();
        co_return std::nullopt;
    }
    // An empty result means the backup holds no manifest.
    if (!*restored) co_return std::nullopt;
    // The restored manifest is saved locally before use; if that save fails, the restore counts as
    // none.
    auto stored = storage.writeManifest(**restored, key);
    if (!stored) co_return std::nullopt;
    restoredFromOlderBackup_ = services_.backup->lastRestoreFromOlderBackup();
    co_return *restored;
}

// ---- Helpers ----

namespace {
// Whether an entry other than `self`, shown at `level` by `levels`, takes the name.
bool nameTakenAt(const SecureFolderManifest& manifest, const ItemLevels& levels, const QString& name,
                 const std::optional<QUuid>& level, const QUuid& self, bool isFolder) {
    // Folders compare by caselessName and clash only with folders. Files compare by canonicalName
    // against every entry at the level, folders included.
    const QString key = isFolder ? caselessName(name) : canonicalName(name);
    for (const auto& item : manifest.items()) {
        // The entry itself is skipped, so keeping its own name is never a clash.
        if (item->id() == self || levels.levelOf(*item) != level) continue;
        if (isFolder && item->isFolder() && caselessName(item->name()) == key) return true;
        if (!isFolder && canonicalName(item->name()) == key) return true;
    }
    return false;
}
}  // namespace

bool SecureFolderController::isNameTaken(const QString& name, const std::optional<QUuid>& level, const QUuid& self,
                                         bool isFolder) const {
    return manifest_ && nameTakenAt(*manifest_, ItemLevels(manifest_->items()), name, level, self, isFolder);
}

bool SecureFolderController::isNameTaken(const QString& name, const SecureFolderItem& self, bool isFolder) const {
    if (!manifest_) return false;
    const ItemLevels levels(manifest_->items());
    // The level is where the entry itself sits in the manifest.
    return nameTakenAt(*manifest_, levels, name, levels.levelOf(self), self.id(), isFolder);
}

bool SecureFolderController::isPresentFolder(const FolderPtr& folder) const {
    // A null folder stands for the root, which is always present.
    if (!folder) return true;
    const auto entry = manifestEntry(folder->id());
    return entry && entry->isFolder();
}

SecureFolderItemPtr SecureFolderController::manifestEntry(const QUuid& id) const {
    if (!manifest_) return nullptr;
    for (const auto& item : manifest_->items())
        if (item->id() == id) return item;
    return nullptr;
}

QString SecureFolderController::folderPathOf(const FolderPtr& folder) const {
    if (!folder) return {};
    // The folder's path in the manifest takes precedence over the path the Folder object carries.
    if (auto entry = manifestEntry(folder->id()); entry && entry->folderPath()) return *entry->folderPath();
    return folder->path();
}

FolderPtr SecureFolderController::folderOf(const SecureFolderItem& item) const {
    // An entry without a rootFolderId sits at the root, which has no Folder.
    if (!item.rootFolderId()) return nullptr;
    auto entry = manifestEntry(*item.rootFolderId());
    if (!entry || !entry->isFolder()) return nullptr;
    return Folder::make(*entry);
}

void SecureFolderController::reportDeleteFailure(const SecureFolderItem& item, const SafeError& error) const {
    // The id is logged uppercase without braces.
    Logger::capture(error.reported(), QStringLiteral("[SecureFolderView] Unable to delete item ") +
                                          item.id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(" - ") +
                                          error.toString());
}

}  // namespace cindral
