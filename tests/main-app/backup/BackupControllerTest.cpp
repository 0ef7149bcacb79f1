// The backup controller's runs over a Drive kept in memory, whose answers the test holds and
// fails at will: one run at a time, the one extra run, and what each failing step does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <future>
#include <set>

#include "common/phone/Async.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/backup/BackupController.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TestSupport.h"

namespace backup_controller_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace cindral;
using platform::unexpected;

// A Drive kept in memory, as a list of id and name pairs. It counts each call, and it can fail a
// call or hold it. A held call pushes a pending turn onto `held` and waits until a test resolves
// it through releaseOne.
class MemoryDrive : public UserFileBackup {
public:
    struct File {
        QString id, name;
    };
    std::vector<File> files;
    // Tests compare these totals across whole runs. `nextId` numbers new files "drive-1",
    // "drive-2" and so on.
    int manifestUploads = 0, listings = 0, itemUploads = 0, deletions = 0, nextId = 0;
    bool failManifest = false;
    // The count runs across all of this drive's runs. Each run lists twice, once in its upload
    // step and once in its deletion step, so {2} fails the first run's deletion step.
    std::set<int> failListings;  // by the listing's number, from 1
    // Names of items whose upload fails. The fixture's items are "a" and "b".
    std::set<QString> failUploads;
    // When set, every manifest or item upload waits in `held` until it is released.
    bool holdManifest = false, holdItems = false;
    QByteArray manifestBytes;                // the sealed manifest last uploaded
    std::function<void()> onManifestUpload;  // called as a manifest upload starts
    // Turns are resolved in the order the calls were held.
    std::deque<common::Pending<bool>> held;

    // Waits until some call is held, then lets the oldest one go on. If nothing is held in time,
    // the ASSERT ends this function and fails the test.
    void releaseOne() {
        ASSERT_TRUE(testsupport::waitUntil([&] { return !held.empty(); }));
        auto next = held.front();
        held.pop_front();
        next.resolve(true);
    }
    QStringList names() const {
        QStringList list;
        for (const auto& file : files) list << file.name;
        return list;
    }

    QCoro::Task<DriveResult<void>> prepareBackupRun() override { co_return DriveResult<void>{}; }
    // Passes an empty path, so `manifestBytes` is left as it was.
    QCoro::Task<DriveResult<bool>> uploadManifest(ProgressHandler progress) override {
        auto uploading = uploadManifestFrom({}, std::move(progress));
        co_return co_await std::move(uploading);
    }
    // The count and the hook come first, then the hold, then the failure. A failing manifest is
    // therefore counted and can be held before it fails, which the failed-manifest test relies on.
    QCoro::Task<DriveResult<bool>> uploadManifestFrom(QString path, ProgressHandler) override {
        ++manifestUploads;
        if (onManifestUpload) onManifestUpload();
        if (holdManifest) {
            common::Pending<bool> turn;
            held.push_back(turn);
            co_await turn;
        }
        if (failManifest)
            co_return unexpected(DriveServiceError(DriveRequestError{500, QStringLiteral("backendError")}));
        // put finds the existing "manifest.archive", so later uploads keep one file under one id.
        put(QStringLiteral("manifest.archive"));
        if (!path.isEmpty()) {
            QFile sealed(path);
            if (sealed.open(QIODevice::ReadOnly)) manifestBytes = sealed.readAll();
        }
        co_return true;
    }
    // Counted even when the upload then fails. On success, the item takes the Drive id of a file
    // named after its uuid in upper case with ".archive" added.
    QCoro::Task<DriveResult<bool>> uploadItem(SecureFolderItemPtr item, ProgressHandler) override {
        ++itemUploads;
        if (holdItems) {
            common::Pending<bool> turn;
            held.push_back(turn);
            co_await turn;
        }
        if (failUploads.count(item->name()))
            co_return unexpected(DriveServiceError(ServiceFileError::unableToReadFile));
        item->setRemoteId(put(item->id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".archive")));
        co_return true;
    }
    // Returns the ids of the files whose names are not in `excluding`. The count goes up before
    // the failure check, so a failed listing still counts.
    QCoro::Task<DriveResult<std::vector<QString>>> getRemoteFileIds(QStringList excluding) override {
        ++listings;
        if (failListings.count(listings))
            co_return unexpected(DriveServiceError(DriveRequestError{0, {}, QNetworkReply::TimeoutError}));
        std::vector<QString> ids;
        for (const auto& file : files)
            if (!excluding.contains(file.name)) ids.push_back(file.id);
        co_return ids;
    }
    // Always succeeds. An unknown id removes nothing.
    QCoro::Task<DriveResult<void>> deleteBackupFile(QString id) override {
        ++deletions;
        std::erase_if(files, [&](const File& file) { return file.id == id; });
        co_return DriveResult<void>{};
    }

    // Not used by the runs.
    QCoro::Task<DriveResult<bool>> createDeviceFolder(QString) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<void>> loadDeviceFolder(QString) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> openDeviceFolder(QString) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> findDeviceFolder(QString) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<DriveFileResource>> moveDeviceFolder(QString, QString, std::optional<QString>) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<void>> moveAsideDeviceFolder(QString, std::optional<QString>) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<std::vector<DriveFileResource>>> foldersWithBackupsOf(QString) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    void readFrom(const DriveFileResource&) override {}
    std::optional<DriveFileResource> folderInUse() const override { return std::nullopt; }
    QCoro::Task<DriveResult<QStringList>> getBackupFileNames() override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    void keepDeviceFolder(const DriveFileResource&) override {}
    void forgetDeviceFolder() override {}
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> renameFolderInDrive(QString, QString,
                                                                                   ProgressHandler) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<bool>> deleteFolder() override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<void>> uploadUserSettingsToDrive(QByteArray, QString, ProgressHandler) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<std::optional<DriveFileResource>>> getBackupFile(QString) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<QByteArray>> getDataFrom(DriveFileResource) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }
    QCoro::Task<DriveResult<void>> downloadFile(DriveFileResource, QString) override {
        co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    }

private:
    // Returns the id of a file already held under `name`; otherwise it adds one. Example: the
    // first new name gets "drive-1" (nextId goes from 0 to 1), and a second put of the same name
    // returns "drive-1" again.
    QString put(const QString& name) {
        for (const auto& file : files)
            if (file.name == name) return file.id;
        files.push_back({QStringLiteral("drive-%1").arg(++nextId), name});
        return files.back().id;
    }
};

// Members are built in declaration order: the dependency scope and keychain come first, and the
// controller comes last, over the manifest, a new key and `drive`. Destruction runs in reverse, so
// the drive outlives the controller that points to it.
class BackupControllerTest : public ::testing::Test {
protected:
    // Sets the main bundle, points the documents key at the temporary folder, saves a current user
    // and fills the manifest with two items, "a" and "b".
    void SetUp() override {
        platform::Bundle::setMain(platform::Bundle(
            QStringLiteral("/x"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.backup")}}));
        // The safe's folder, where a run seals the manifest it uploads.
        ASSERT_TRUE(documents.isValid());
        scope.set<KeychainBackendKey>(keychain);
        const QString folder = documents.path();
        scope.set<DocumentsDirectoryKey>([folder]() -> std::optional<QString> { return folder; });
        platform::Dependencies::get<UserKeychainKey>().saveCurrentUser(
            User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        for (const char* name : {"a", "b"}) items.push_back(file(QString::fromLatin1(name)));
        manifest->setItems(items);
    }
    // A new item with a fresh uuid. The other arguments are the same for every item.
    static SecureFolderItemPtr file(const QString& name) {
        return SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, QString(), std::nullopt, 1,
                                      QDateTime::currentDateTime(), std::nullopt, std::nullopt, false);
    }
    // Runs the task until it finishes, through QCoro::waitFor. The overload below does the same
    // for tasks that return nothing.
    template <class T>
    static T finish(QCoro::Task<T>&& task) {
        return QCoro::waitFor(std::move(task));
    }
    static void finish(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }
    // True when some crash report's message holds "Message: " followed by `start`.
    bool reported(const QString& start) {
        for (const auto& event : crashes.events())
            if (event.message.contains(QStringLiteral("Message: ") + start)) return true;
        return false;
    }

    platform::log::ScopedLogCapture logs;
    platform::crash::ScopedCrashRecorder crashes;
    platform::DependencyScope scope{platform::DependencyMode::test};
    std::shared_ptr<platform::keychain::InMemoryKeychain> keychain =
        std::make_shared<platform::keychain::InMemoryKeychain>();
    QTemporaryDir documents;
    MemoryDrive drive;
    SecureFolderItemList items;
    SecureFolderManifestPtr manifest = SecureFolderManifest::make();
    BackupController controller{manifest, platform::crypto::SymmetricKey::generate(), &drive};
};

// The first run waits at its manifest upload while ten more calls come in. They lead to one more
// run, not ten. Each run uploads the manifest once and lists twice, so the total is 2 manifest
// uploads and 4 listings. The second run sees both remote ids and uploads no items.
TEST_F(BackupControllerTest, CallsDuringARunLeadToExactlyOneMore) {
    drive.holdManifest = true;
    auto first = controller.runBackup();
    // Waits until the first run's manifest upload is held.
    ASSERT_TRUE(testsupport::waitUntil([&] { return drive.held.size() == 1; }));
    EXPECT_TRUE(controller.isBackuping());
    for (int i = 0; i < 10; ++i) finish(controller.runBackup());  // each returns at once
    EXPECT_TRUE(controller.recheck());
    EXPECT_EQ(drive.manifestUploads, 1);

    // Releases the first run's manifest. The one more run then holds its own manifest, which the
    // second call releases once it is held.
    drive.releaseOne();  // the first run goes on, then the one more
    drive.releaseOne();
    finish(std::move(first));
    EXPECT_EQ(drive.manifestUploads, 2);
    EXPECT_EQ(drive.listings, 4) << "steps 4 and 5 of each run";
    EXPECT_EQ(drive.itemUploads, 2) << "the second run finds both archives";
    EXPECT_FALSE(controller.isBackuping());
    EXPECT_FALSE(controller.recheck());
    for (const auto& item : items) EXPECT_TRUE(item->remoteId());
}

// The manifest upload is held and then fails. The call made meanwhile brings no extra run, and the
// run stops before its deletion step, so only its first listing took place and the orphan stays.
TEST_F(BackupControllerTest, AFailedManifestUploadEndsTheRunWithoutTheOneMore) {
    // An archive no entry claims: the manifest in Drive may still name it.
    drive.files.push_back({QStringLiteral("orphan"), QStringLiteral("OLD.archive")});
    drive.holdManifest = true;
    drive.failManifest = true;
    auto first = controller.runBackup();
    ASSERT_TRUE(testsupport::waitUntil([&] { return drive.held.size() == 1; }));
    EXPECT_EQ(drive.itemUploads, 2) << "the archives go up before the manifest that names them";
    finish(controller.runBackup());
    drive.releaseOne();
    // A failed run returns false.
    EXPECT_FALSE(finish(std::move(first)));
    EXPECT_EQ(drive.manifestUploads, 1);
    EXPECT_EQ(drive.listings, 1);
    EXPECT_EQ(drive.deletions, 0) << "nothing the manifest in Drive names goes before a newer one is up";
    EXPECT_FALSE(controller.isBackuping());
    // The crash report carries Drive's status and reason.
    EXPECT_TRUE(reported(QStringLiteral("Cann't upload maifest: Drive answered 500 (backendError)")));

    // The next call starts a run of its own.
    drive.holdManifest = false;
    drive.failManifest = false;
    // This run lists twice (total 3). It finds both archives up and deletes the orphan once its
    // manifest is in place.
    EXPECT_TRUE(finish(controller.runBackup()));
    EXPECT_EQ(drive.manifestUploads, 2);
    EXPECT_EQ(drive.listings, 3);
    EXPECT_EQ(drive.itemUploads, 2) << "nothing uploaded twice";
    EXPECT_EQ(drive.names().count(QStringLiteral("OLD.archive")), 0) << "the orphan goes once the manifest is up";
}

// The second listing is the first run's deletion step. That run ends and clears the flag, and the
// next run still uploads the manifest and lists twice more (3 and 4).
TEST_F(BackupControllerTest, AFailedDeletionStepClearsTheFlag) {
    drive.failListings = {2};
    finish(controller.runBackup());
    EXPECT_FALSE(controller.isBackuping());
    EXPECT_TRUE(reported(QStringLiteral("skips in deleteFilesIfNeeded error: Drive request failed: TimeoutError")));
    finish(controller.runBackup());
    EXPECT_EQ(drive.manifestUploads, 2);
    EXPECT_EQ(drive.listings, 4);
}

// A run whose archives did not all go up leaves the manifest in Drive as it was, and with it every
// archive that manifest names: the backup in Drive stays whole, and the run says it failed.
TEST_F(BackupControllerTest, ARunWhoseArchivesDidNotAllGoUpLeavesTheManifestInDriveAndWhatItNames) {
    // Each case has its own drive holding an old manifest and an orphan. Whether the listing fails
    // or some uploads fail, the run must upload no manifest, delete nothing and return false.
    struct Case {
        const char* what;
        std::set<int> failListings;
        std::set<QString> failUploads;
        const char* reportedOrLogged;
    };
    const Case cases[] = {
        {"the listing fails",
         {1},
         {},
         "uploadFilesIfNeeded skips the files error: Drive request failed: TimeoutError)"},
        {"every upload fails",
         {},
         {QStringLiteral("a"), QStringLiteral("b")},
         "uploadFilesIfNeeded skips the files: 2)."},
        {"one upload fails", {}, {QStringLiteral("b")}, "uploadFilesIfNeeded skips the files: 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDrive memory;
        memory.files.push_back({QStringLiteral("old-manifest"), QStringLiteral("manifest.archive")});
        memory.files.push_back({QStringLiteral("orphan"), QStringLiteral("OLD.archive")});
        memory.failListings = c.failListings;
        memory.failUploads = c.failUploads;
        // The items belong to the fixture's shared manifest. Their remote ids are cleared so that
        // a previous case's uploads do not let this case skip them.
        for (const auto& item : items) item->setRemoteId(std::nullopt);
        BackupController runner{manifest, platform::crypto::SymmetricKey::generate(), &memory};
        EXPECT_FALSE(finish(runner.runBackup()));
        // The text may go either to a crash report or to the log, with the log's info prefix.
        // Either one counts.
        EXPECT_TRUE(reported(QString::fromUtf8(c.reportedOrLogged)) ||
                    logs.messages().contains(QStringLiteral("ℹ️ - ") + QString::fromUtf8(c.reportedOrLogged)));
        EXPECT_EQ(memory.manifestUploads, 0) << "no manifest names an archive Drive does not hold";
        EXPECT_EQ(memory.deletions, 0);
        EXPECT_TRUE(memory.names().contains(QStringLiteral("OLD.archive")));
        EXPECT_FALSE(runner.isBackuping());
    }
    // The safe's file names stay out of the system log.
    for (const QString& line : logs.messages())
        EXPECT_FALSE(line.contains(QStringLiteral("\"a\""))) << line.toStdString();
}

// The first run uploads both items. The counters are then reset, apart from item uploads. The
// second run uploads one manifest, lists twice, uploads no item again and deletes nothing.
TEST_F(BackupControllerTest, ARunWithNothingToDoOnlyUploadsTheManifest) {
    finish(controller.runBackup());
    const int uploads = drive.itemUploads;
    drive.manifestUploads = drive.listings = drive.deletions = 0;
    finish(controller.runBackup());
    EXPECT_EQ(drive.manifestUploads, 1);
    EXPECT_EQ(drive.listings, 2);
    EXPECT_EQ(drive.itemUploads, uploads);
    EXPECT_EQ(drive.deletions, 0);
}

// The service's upload of the files holds its first item upload, and the controller's run waits
// for it to finish. The run then finds both archives up, so no item goes up twice and nothing is
// deleted.
TEST_F(BackupControllerTest, ARunWaitsForTheUploadOfEveryFile) {
    drive.holdItems = true;
    BackupService service(&drive);
    auto uploading = service.uploadFiles(manifest);
    ASSERT_TRUE(testsupport::waitUntil([&] { return drive.held.size() == 1; }));
    auto backup = controller.runBackup();  // with a free lock it would have uploaded the manifest by now
    EXPECT_EQ(drive.manifestUploads, 0) << "the run waits for its turn";
    EXPECT_TRUE(controller.isBackuping());
    // Cleared before the release, so the second item's upload does not hold too.
    drive.holdItems = false;
    drive.releaseOne();
    EXPECT_TRUE(finish(std::move(uploading)));
    finish(std::move(backup));
    EXPECT_EQ(drive.manifestUploads, 1);
    EXPECT_EQ(drive.itemUploads, 2) << "nothing uploaded twice";
    EXPECT_EQ(drive.deletions, 0) << "nothing the upload made was taken for an orphan";
}

// The record of manifest uploads in doubt names what a manifest names on disk before that manifest
// goes, so that a crash while it is on its way still finds it in doubt. Here each write of the
// record waits until the main thread has run its events once more: a manifest sent in the same
// stretch of the main thread as the record's write was asked for would go before the record names it.
TEST_F(BackupControllerTest, AManifestGoesOnlyOnceTheRecordOnDiskNamesWhatItNames) {
    // While `held` lives, each write of the record blocks its thread. It waits until a call queued
    // to the main thread has run, or for ten scaled seconds. The destructor waits for the last
    // stored write to finish, then removes the hook.
    struct HeldWrites {
        HeldWrites() {
            ManifestUploadsInDoubt::setWriteHook([] {
                // Shared, so the promise outlives a wait that timed out while the queued call is
                // still pending.
                auto released = std::make_shared<std::promise<void>>();
                auto ran = released->get_future();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [released] { released->set_value(); }, Qt::QueuedConnection);
                (void)ran.wait_for(testsupport::scaled(std::chrono::seconds(10)));
            });
        }
        ~HeldWrites() {
            // The last write may still wait for the main thread.
            auto storing = ManifestUploadsInDoubt::stored();
            (void)testsupport::waitUntil([&] { return storing.isFinished(); });
            ManifestUploadsInDoubt::setWriteHook({});
        }
    } held;
    QByteArray onDisk;
    bool started = false;
    // Takes a copy of the record file at the moment the manifest upload starts.
    drive.onManifestUpload = [&] {
        started = true;
        QFile record(*ManifestUploadsInDoubt::recordPath());
        if (record.open(QIODevice::ReadOnly)) onDisk = record.readAll();
    };
    EXPECT_TRUE(finish(controller.runBackup()));
    ASSERT_TRUE(started);
    // Each item's remote id, in quotes (e.g. "drive-1"), must already be in that copy.
    for (const auto& item : items) {
        ASSERT_TRUE(item->remoteId());
        EXPECT_TRUE(onDisk.contains('"' + item->remoteId()->toUtf8() + '"'))
            << "the manifest went before the record on disk named " << item->remoteId()->toStdString();
    }
}

}  // namespace

}  // namespace backup_controller_test
