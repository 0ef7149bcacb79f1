/*
 * Records each call the safe controller makes to its collaborators, scripts their answers, and
 * builds the controller on them over a real temporary safe directory. ControllerFixture::SetUp
 * lays out the directories, a test writes a manifest with writeSafe, and open() then drives
 * SecureFolderController::create to completion and hands the model a weak pointer back to it.
 * FakePhone and FakeRunner can park requests in deques of Pending values, which the test resolves
 * oldest first with answer or endPass. The defaults map, the unavailableAt countdown and the
 * backup's userDirectory are shared between doubles and fixture, so a test can change behaviour
 * between steps.
 */
#pragma once
// Test doubles for what the safe controller talks to, and a fixture with a real safe directory.
// Disk work runs inline on the main thread, so every scenario is deterministic: a coroutine runs
// until it waits on a double the test controls.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QVariantMap>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "common/phone/Async.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/account/UserSettings.h"
#include "main-app/safe/ItemQueries.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "main-app/safe/controller/SafeStorage.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crypto/SymmetricKey.h"
#include "platform/log/SystemLog.h"
#include "platform/notifications/NotificationCenter.h"

namespace controllertest {

using namespace cindral;
using platform::crypto::SymmetricKey;

// Runs a task to its end, turning the event loop while it waits.
template <class T>
T finish(QCoro::Task<T>&& task) {
    // QCoro::waitFor spins an event loop until the task ends, so a task parked on a held Pending
    // only ends once the test resolves that Pending, either before this call or from work the loop
    // runs.
    return QCoro::waitFor(std::move(task));
}
// Same for tasks with no result, since waitFor on a Task<> yields nothing to return.
inline void finish(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

// Model double whose state lives in public fields that tests set and read directly; the overrides
// only copy those fields in and out, plus a few counters.
class FakeModel : public MainPageModel {
public:
    SecureFolderItemList allItems_, files_, selectedFiles_;
    FolderPtr selectedFolder_, hoveredFolder_;
    FolderList selectedFolders_;
    SecureFolderItemPtr hoveredFile_;
    SortByPtr sortBy_ = SortBy::make(SortType::name, true);
    PopupState popup_;
    // Counts every setPopupState call, repeats of the same state included, so a test can wait for
    // it to grow by the number of saves that must end.
    int popupsSet = 0;
    bool backupActive_ = false;
    // Held weakly, so the model never keeps a locked controller alive; dropping the fixture's
    // pointer can expire it.
    std::weak_ptr<SecureFolderController> controller_;
    int setItemsCalls = 0;
    // Each popup call appends its result in order, so a test can tell nullopt (declined) from
    // false (failed or cancelled).
    std::vector<std::optional<bool>> fileDownloadPopups, itemsDownloadPopups;

    SecureFolderItemList allItems() const override { return allItems_; }
    void setAllItems(SecureFolderItemList items) override { allItems_ = std::move(items); }
    SecureFolderItemList files() const override { return files_; }
    FolderPtr selectedFolder() const override { return selectedFolder_; }
    FolderList selectedFolders() const override { return selectedFolders_; }
    void setSelectedFolders(FolderList folders) override { selectedFolders_ = std::move(folders); }
    SecureFolderItemList selectedFiles() const override { return selectedFiles_; }
    void setSelectedFiles(SecureFolderItemList files) override { selectedFiles_ = std::move(files); }
    FolderPtr hoveredFolder() const override { return hoveredFolder_; }
    SecureFolderItemPtr hoveredFile() const override { return hoveredFile_; }
    SortByPtr sortBy() const override { return sortBy_; }
    PopupState popupState() const override { return popup_; }
    void setPopupState(PopupState state) override {
        popup_ = std::move(state);
        ++popupsSet;
    }
    bool isBackupActive() const override { return backupActive_; }
    std::weak_ptr<SecureFolderController> controller() const override { return controller_; }
    void setController(std::weak_ptr<SecureFolderController> controller) override { controller_ = std::move(controller); }

    // Unlike setAllItems, this path is counted, so tests can tell a full refresh from other edits.
    void setItems(const SecureFolderItemList& items) override {
        ++setItemsCalls;
        allItems_ = items;
    }
    void addItem(const SecureFolderItemPtr& item) override { allItems_.push_back(item); }
    void addFolder(const FolderPtr&) override {}
    // Puts the new pointer in place of every element with the same id; an unknown id changes
    // nothing.
    void updateItem(const SecureFolderItemPtr& item) override {
        for (auto& each : allItems_)
            if (each->id() == item->id()) each = item;
    }
    void removeItem(const SecureFolderItemPtr& item) override { removeItems({item->id()}, allItems_); }
    // The destination folder is ignored: moved items only leave allItems_.
    void moveItems(const FolderPtr&, const SecureFolderItemList& items) override {
        std::vector<QUuid> ids;
        for (const auto& item : items) ids.push_back(item->id());
        removeItems(ids, allItems_);
    }
    void sort(const SortByPtr& sortBy) override { sortBy_ = sortBy; }
    // Folder rebuilds and added folders are dropped, so folder state comes only from fields the
    // test sets.
    void rebuildFolders(const SecureFolderItemList&) override {}
    void openFolder(const FolderPtr& folder) override { selectedFolder_ = folder; }
    void showFileDownloadedPopup(std::optional<bool> result, const FolderPtr&, const SecureFolderItemPtr&) override {
        fileDownloadPopups.push_back(result);
    }
    void showItemsDownloadedPopup(std::optional<bool> result) override { itemsDownloadPopups.push_back(result); }
};

// The phone: answers each request at once (approve or decline), or holds it until the test
// answers it.
class FakePhone {
public:
    // approve and decline answer at once; hold parks the request in held until answer is called.
    enum class Mode { approve, decline, hold };
    Mode mode = Mode::approve;
    // Every request kind in arrival order, declined and held ones included, so tests can count the
    // prompts shown.
    std::vector<CindralMessageType> asked;
    std::deque<common::Pending<bool>> held;

    // The lambda captures this, so the phone must outlive whatever keeps the connection; in the
    // fixture it is declared before the controller and is therefore destroyed after it.
    ClientConnection connection() {
        return {[this](CindralMessageType kind) { return requestKey(kind); }};
    }
    // Answers the oldest held request.
    void answer(bool approved) {
        // Precondition: at least one held request, since front on an empty deque is undefined.
        auto pending = held.front();
        held.pop_front();
        pending.resolve(approved);
    }

private:
    QCoro::Task<std::optional<SymmetricKey>> requestKey(CindralMessageType kind) {
        asked.push_back(kind);
        // hold starts as not approved, and the awaited answer then decides.
        bool approved = mode == Mode::approve;
        if (mode == Mode::hold) {
            common::Pending<bool> pending;
            held.push_back(pending);
            approved = co_await pending;
        }
        // An approval yields a freshly generated key on each request, not the fixture's key.
        if (!approved) co_return std::nullopt;
        co_return SymmetricKey::generate();
    }
};

// The Drive backup folder in memory.
class FakeBackup : public BackupStore {
public:
    // Files keyed by name only; there is no folder structure.
    QMap<QString, QByteArray> files;  // by name
    bool reachable = true;
    // Each restoreManifestFromBackup call pops one scripted result; once the script is empty every
    // call fails.
    std::deque<bool> manifestRestores;  // scripted results of restoreManifestFromBackup; empty: fail
    SecureFolderManifestPtr remoteManifest;
    QMap<QUuid, QByteArray> itemArchives;  // what restoreItemFromBackup writes
    QString userDirectory;
    int settingsUploads = 0;
    int itemRestores = 0;

    // Three outcomes: offline gives an error, an unknown name gives success with no file, and a
    // known name gives a DriveFile carrying the name in two of its fields.
    QCoro::Task<platform::Expected<std::optional<DriveFile>, BackupError>> getBackupFile(QString name) override {
        if (!reachable) co_return platform::unexpected(BackupError{QStringLiteral("offline")});
        if (!files.contains(name)) co_return std::optional<DriveFile>{};
        co_return std::optional<DriveFile>(DriveFile{std::nullopt, name, name, std::nullopt});
    }
    QCoro::Task<platform::Expected<QByteArray, BackupError>> getDataFrom(DriveFile file) override {
        // An absent file fails with the same error as being offline.
        if (!reachable || !files.contains(file.name)) co_return platform::unexpected(BackupError{QStringLiteral("offline")});
        co_return files.value(file.name);
    }
    QCoro::Task<platform::Expected<void, BackupError>> uploadUserSettingsToDrive(QByteArray data, QString name) override {
        // Counted before the reachability check, so failed uploads count too.
        ++settingsUploads;
        if (!reachable) co_return platform::unexpected(BackupError{QStringLiteral("offline")});
        files.insert(name, data);
        co_return platform::Expected<void, BackupError>{};
    }
    QCoro::Task<platform::Expected<SecureFolderManifestPtr, BackupError>> restoreManifestFromBackup(SymmetricKey) override {
        // A scripted false is popped like a true, so the next call reads the following entry.
        const bool ok = !manifestRestores.empty() && manifestRestores.front();
        if (!manifestRestores.empty()) manifestRestores.pop_front();
        // A scripted success still fails while no remote manifest is set.
        if (!ok || !remoteManifest) co_return platform::unexpected(BackupError{QStringLiteral("no manifest"), true});
        co_return remoteManifest;
    }
    QCoro::Task<platform::Expected<void, BackupError>> restoreItemFromBackup(SecureFolderItemPtr item) override {
        // Counted on every attempt, whether or not the item's archive is known.
        ++itemRestores;
        if (!itemArchives.contains(item->id())) co_return platform::unexpected(BackupError{QStringLiteral("not in backup")});
        // userDirectory is the fixture's safe directory, so this is the same path archiveOf gives,
        // and WriteOnly|Truncate overwrites a damaged archive in place.
        QFile file(userDirectory + "/" + SafeStorage::archiveName(*item));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(itemArchives.value(item->id()));
        co_return platform::Expected<void, BackupError>{};
    }
};

// A backup runner with the real one's rule: a call during a pass asks the pass to repeat and
// returns at once. Each pass waits until the test lets it end (or ends at once).
class FakeRunner : public BackupRunner {
public:
    // Set by the fixture's runner factory to the manifest the controller passed in.
    SecureFolderManifestPtr manifest;
    bool holdPasses = false;
    int calls = 0, passes = 0, returned = 0;
    bool isBackuping = false, recheck = false;
    std::deque<common::Pending<bool>> held;

    // Example: a call starts pass 1 and parks when holdPasses is set; a second call meanwhile sets
    // recheck and returns at once (returned 1); endPass lets pass 1 end, the loop sees recheck and
    // runs pass 2 (passes 2); a second endPass ends it and the first call returns (returned 2).
    QCoro::Task<bool> runBackup() override {
        ++calls;
        if (isBackuping) {
            recheck = true;
            ++returned;
            co_return true;
        }
        // Cleared before each pass, so only calls arriving during that pass make it repeat.
        recheck = false;
        isBackuping = true;
        do {
            recheck = false;
            ++passes;
            // Stamps every item with the pass number, so a test can see which pass touched items
            // last.
            if (manifest)
                for (const auto& item : manifest->items()) item->setRemoteId(QStringLiteral("drive-%1").arg(passes));
            if (holdPasses) {
                common::Pending<bool> pending;
                held.push_back(pending);
                co_await pending;
            }
        } while (recheck);
        isBackuping = false;
        ++returned;
        co_return true;
    }
    // Precondition: a pass is parked in held.
    void endPass() {
        auto pending = held.front();
        held.pop_front();
        pending.resolve(true);
    }
};

class FakeInteractor : public EntryInteractor {
public:
    SecureFolderItemList unrestored;
    bool createNew = false;
    std::function<void()> onCreate;  // writes the new, empty safe
    int creations = 0;
    // Returned exactly as the test set it.
    SecureFolderItemList failedRestoreRemoteFiles() const override { return unrestored; }
    bool needToCreateManifest() const override { return createNew; }
    // The key is ignored; onCreate is where a test writes the new empty safe to disk.
    QCoro::Task<> createNewManifest(SymmetricKey) override {
        ++creations;
        if (onCreate) onCreate();
        co_return;
    }
};

class FakePanels : public ExportPanels {
public:
    // Both panels start out cancelled, so an export the test has not scripted asks the user
    // nothing and writes nothing.
    Answer save{Outcome::cancelled, std::nullopt};
    Answer directory{Outcome::cancelled, std::nullopt};
    int shown = 0;
    // Titles are ignored; every call counts in shown and returns the scripted answer, so shown
    // stays 0 when the flow stops before any panel.
    QCoro::Task<Answer> chooseSaveLocation(QString, QString) override {
        ++shown;
        co_return save;
    }
    QCoro::Task<Answer> chooseDirectory(QString, QString) override {
        ++shown;
        co_return directory;
    }
};

// User defaults in memory.
inline UserDefaultsClient memoryDefaults(std::shared_ptr<QVariantMap> store) {
    // Every closure shares one map, so the fixture's defaults pointer sees each write and can
    // change values between calls. A missing bool reads as false, while string and data look-ups
    // tell a missing key from an empty value.
    UserDefaultsClient client;
    client.boolForKey = [store](const QString& key) { return store->value(key).toBool(); };
    client.stringForKey = [store](const QString& key) -> std::optional<QString> {
        if (!store->contains(key)) return std::nullopt;
        return store->value(key).toString();
    };
    client.dataForKey = [store](const QString& key) -> std::optional<QByteArray> {
        if (!store->contains(key)) return std::nullopt;
        return store->value(key).toByteArray();
    };
    // Dictionaries are neither stored nor read: look-ups give nullopt and writes are dropped.
    client.dictionaryForKey = [](const QString&) -> std::optional<QVariantMap> { return std::nullopt; };
    client.remove = [store](const QString& key) -> QCoro::Task<> {
        store->remove(key);
        co_return;
    };
    client.setBool = [store](bool value, const QString& key) -> QCoro::Task<> {
        store->insert(key, value);
        co_return;
    };
    client.setString = [store](std::optional<QString> value, const QString& key) -> QCoro::Task<> {
        // nullopt deletes the key rather than storing an empty value.
        if (value) store->insert(key, *value);
        else store->remove(key);
        co_return;
    };
    client.setData = [store](std::optional<QByteArray> value, const QString& key) -> QCoro::Task<> {
        if (value) store->insert(key, *value);
        else store->remove(key);
        co_return;
    };
    client.setDictionary = [](std::optional<QVariantMap>, const QString&) -> QCoro::Task<> { co_return; };
    return client;
}

// Every file below a folder with its bytes, by path relative to it.
inline QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> result;
    // Hidden and system files count too and subfolders are walked, so a temporary left anywhere
    // below shows up when two snapshots are compared.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Keys are relative, so snapshots of one folder taken at two times compare entry for
        // entry.
        result.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return result;
}

inline QStringList names(const SecureFolderItemList& items) {
    QStringList result;
    // Names in list order, so comparing two of these also checks order.
    for (const auto& item : items) result << item->name();
    return result;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    // Missing parent folders are created first, so a path like drop/Big/a.txt needs no setup.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion inside a helper leaves only the helper; the calling test goes on and is
    // marked failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing file reads as empty bytes, which then compare unequal to any expected content.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Log lines need the program's bundle identifier.
class BundleEnvironment : public ::testing::Environment {
public:
    // Installed once as a global environment before any test runs.
    void SetUp() override {
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("/x"), {{QStringLiteral("CFBundleIdentifier"),
                                                                           QStringLiteral("test.safe.controller")}}));
    }
};

// A real safe directory, a key and the doubles, with the controller built on them.
class ControllerFixture : public ::testing::Test {
protected:
    // Captures log lines and crash reports for the whole test; tests search logs.messages() and
    // crashes.events().
    platform::log::ScopedLogCapture logs;
    platform::crash::ScopedCrashRecorder crashes;
    // Removed with everything below it when the fixture is destroyed.
    QTemporaryDir root;
    QString safe, outside, opened;
    // A new key per test, used both to write the safe and to open it.
    SymmetricKey key = SymmetricKey::generate();
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    FakePhone phone;
    std::shared_ptr<FakeBackup> backup = std::make_shared<FakeBackup>();
    // Each call of the factory appends its runner, so tests can count runners and inspect their
    // manifests.
    std::vector<std::shared_ptr<FakeRunner>> runners;
    std::shared_ptr<FakeInteractor> interactor = std::make_shared<FakeInteractor>();
    std::shared_ptr<FakePanels> panels = std::make_shared<FakePanels>();
    std::shared_ptr<QVariantMap> defaults = std::make_shared<QVariantMap>();
    // What the backup-size request returns; reset it to model a backup that gives no figures.
    std::optional<BackupSize> remoteSize;
    int sizeRequests = 0;
    platform::NotificationCenter notifications;
    QStringList openedInApplication;
    // Where disk work runs: inline unless a test wants it on the thread pool.
    std::shared_ptr<WorkRunner> work = std::make_shared<WorkRunner>(true);
    std::shared_ptr<SecureFolderController> controller;

    // Sets up safe and outside only; the opened-files folder is left for the controller to create.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        safe = root.filePath("Documents/user-1");
        outside = root.filePath("outside");
        opened = root.filePath("OpenedFiles");
        QDir().mkpath(safe);
        QDir().mkpath(outside);
        // Restores write into the directory the controller reads archives from.
        backup->userDirectory = safe;
    }

    // The safe's directory; unavailable for one look-up when `unavailableAt` counts down to it.
    std::shared_ptr<int> unavailableAt = std::make_shared<int>(0);
    // Every call builds a new SafeStorage, but all of them share one countdown. With unavailableAt
    // at 2, the first look-up drops it to 1 and returns the folder, the second drops it to 0 and
    // returns nullopt, and later ones see 0 and return the folder: exactly one look-up fails.
    SafeStorage storage() const {
        return SafeStorage::withDirectory([dir = safe, countdown = unavailableAt]() -> std::optional<QString> {
            if (*countdown > 0 && --*countdown == 0) return std::nullopt;
            return dir;
        });
    }

    // The braces fill the Services aggregate in declaration order, so entries must match its
    // fields one for one.
    SecureFolderController::Services services() {
        SecureFolderController::Services s{
            model,
            phone.connection(),
            backup,
            [this](SecureFolderManifestPtr manifest, SymmetricKey) {
                // Each runner shares the manifest pointer it was given rather than holding a copy
                // of its own.
                auto runner = std::make_shared<FakeRunner>();
                runner->manifest = manifest;
                runners.push_back(runner);
                return runner;
            },
            memoryDefaults(defaults),
            [this]() -> QCoro::Task<std::optional<BackupSize>> {
                ++sizeRequests;
                co_return remoteSize;
            },
            panels,
            [this](const QString& path) { openedInApplication << path; },
            storage(),
            opened,
            &notifications,
            work,
        };
        return s;
    }

    // Writes a manifest with these items (and an archive for every file) as the safe on disk.
    void writeSafe(const SecureFolderItemList& items) {
        // A fresh manifest is written with the fixture key, so open() can read it back.
        auto manifest = SecureFolderManifest::make();
        manifest->setItems(items);
        ASSERT_TRUE(storage().writeManifest(*manifest, key));
    }

    void open() {
        // create runs to completion before the model is linked, so the model never points at a
        // controller that is half built.
        controller = finish(SecureFolderController::create(key, interactor, services()));
        model->setController(controller);
    }

    void setSettings(bool saveChanges, bool needToExport, bool openFile) {
        UserSettings settings;
        settings.securitySettings = {saveChanges, needToExport, openFile};
        // Flags go in the order saveChanges, needToExport, openFile, encoded under "userSettings",
        // where the controller reads them.
        defaults->insert("userSettings", settings.encoded());
    }

    // Imports a plain file with this name and content into a folder of the open safe.
    SecureFolderItemPtr importFile(const QString& name, const QByteArray& content, const FolderPtr& into = nullptr) {
        // The source is removed after import, so later snapshots of root do not include it.
        const QString source = root.filePath("drop/" + name);
        writeFile(source, content);
        const auto before = controller->manifest()->items().size();
        EXPECT_TRUE(finish(controller->archiveFiles(source, key, into)));
        QFile::remove(source);
        EXPECT_EQ(controller->manifest()->items().size(), before + 1);
        // Expects archiveFiles to append the new entry last; the size check above fails otherwise.
        return controller->manifest()->items().back();
    }

    FolderPtr makeFolder(const QString& name, const FolderPtr& parent = nullptr) {
        EXPECT_TRUE(controller->createFolder(name, parent));
        // Relies on createFolder appending the folder as the last item.
        return Folder::make(*controller->manifest()->items().back());
    }

    QString archiveOf(const SecureFolderItemPtr& item) const { return safe + "/" + SafeStorage::archiveName(*item); }

    SecureFolderItemList onDisk() const {
        // Reads the manifest back with the fixture key, giving an empty list plus a failure when
        // it cannot be read.
        auto read = storage().readManifest(key);
        EXPECT_TRUE(read);
        return read ? (*read)->items() : SecureFolderItemList{};
    }
};

}  // namespace controllertest

// Readable QStrings in test failure messages.
// Several test support headers offer it; one definition is kept.
#ifndef KORVI_TEST_QSTRING_PRINTTO
#define KORVI_TEST_QSTRING_PRINTTO
// Lets gtest print a QString as quoted text instead of raw bytes; the guard keeps a single
// definition when several support headers share a build.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
#endif
