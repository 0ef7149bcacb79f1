// A real safe (the controller, its manifest and sealed archives on disk) backed up to the fake
// Drive over TLS on 127.0.0.1 with 250 files (three pages of listing), then edited, renamed and
// pruned; restored byte for byte into an empty documents folder; and runs that meet an expired
// token, failing uploads or a dropped connection.
#define BACKUPTEST_NO_QSTRING_PRINTER
#include <QDir>
#include <QFile>
#include <set>

#include "BackupTestSupport.h"
#include "common/network/NetworkAccess.h"
#include "main-app/account/SessionService.h"
#include "main-app/backup/BackupController.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/BackupWorkLock.h"
#include "main-app/backup/DriveBackupStore.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/browser/MainPageViewModel.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"

namespace backuptest {

namespace backup_end_to_end_test {  // this file's own names, apart from its unity batch's
namespace {

using namespace cindral;
using controllertest::FakeInteractor;
using controllertest::FakeModel;
using controllertest::FakePanels;
using controllertest::FakePhone;
using platform::crypto::SymmetricKey;

class BackupEndToEndTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        ASSERT_TRUE(scratch.isValid());
        makeCurrentUser(QStringLiteral("user-1"));
        signInAndStoreTokens();
        ASSERT_TRUE(platform::Dependencies::get<DeviceKeychainKey>().simple->storeData(
            jsonEncoded(Device{QStringLiteral("DEVICE-1")}), QStringLiteral("Current Device Identifier")));
        ASSERT_TRUE(run(BackupService(&drive).prepareDeviceFolder()));
        defaults->insert(QStringLiteral("isBackupActive"), true);
        model->backupActive_ = true;
        ASSERT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
    }
    void TearDown() override {
        if (controller) settle();
        controller.reset();
    }

    // `client`: the Drive client the safe's backup goes through (the fixture's by default).
    SecureFolderController::Services services(GoogleDriveService* client = nullptr) {
        if (!client) client = &drive;
        return SecureFolderController::Services{
            model,
            phone.connection(),
            std::make_shared<DriveBackupStore>(client),
            backupControllerFactory(client),
            controllertest::memoryDefaults(defaults),
            {},
            std::make_shared<FakePanels>(),
            [](const QString&) {},
            SafeStorage::live(),
            scratch.filePath(QStringLiteral("Opened")),
            &notifications,
            std::make_shared<WorkRunner>(true),
        };
    }
    void open() {
        controller = run(SecureFolderController::create(key, std::make_shared<FakeInteractor>(), services()));
        ASSERT_TRUE(controller && controller->manifest());
        model->setController(controller);
    }
    BackupController& runner() { return *std::dynamic_pointer_cast<BackupController>(controller->backupController()); }

    // A new start: Drive empty and answering, a fresh device folder, an empty safe not yet open.
    void startOverWithAnEmptySafe() {
        controller.reset();
        clearDrive();
        google->clearFaults();
        drive.forgetDeviceFolder();
        ASSERT_TRUE(run(BackupService(&drive).prepareDeviceFolder()));
        ASSERT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
    }
    // How many uploads of the manifest at `path` in Drive have been sent.
    int manifestUploadsTo(const QString& path) {
        int count = 0;
        for (const auto& request : driveRequests())
            count += request.method == QStringLiteral("PATCH") && request.path.startsWith(path);
        return count;
    }
    // Waits until no backup run is in progress or waiting.
    void settle() {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !runner().isBackuping() && !BackupWorkLock::shared().isLocked(); }, std::chrono::seconds(60)));
    }
    // One more run, as after any change, and its end.
    void syncAndSettle() {
        controller->syncBackup();
        settle();
    }

    // Plain files to drop into the safe: a folder "docs" with `count` small files.
    QString sourceFolder(int count, const QString& name = QStringLiteral("docs")) {
        const QString folder = scratch.filePath(QStringLiteral("drop/") + name);
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QFile file(folder + QStringLiteral("/file-%1.txt").arg(i, 3, 10, QLatin1Char('0')));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("content of ") + name.toUtf8() + ' ' + QByteArray::number(i) +
                       QByteArray(i % 7 * 100, 'x'));
        }
        return folder;
    }
    void importFolder(int count, const QString& name = QStringLiteral("docs")) {
        ASSERT_TRUE(run(controller->archiveFiles(sourceFolder(count, name), key, nullptr)));
    }

    QString safeDirectory() const { return *SecureFolderService::userDirectory(); }
    static QByteArray read(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Drive's device folder holds the manifest, the settings and exactly one copy of every
    // archive of the safe, byte for byte, under the entry's Drive id; nothing else is anywhere.
    void expectDriveMatchesSafe() {
        const QString folder = *drive.backupFolder()->id;
        QMap<QString, devbackend::testing::DriveItem> remote;
        int elsewhere = 0;
        for (auto& item : google->driveItems()) {
            if (item.isFolder()) continue;
            if (!item.parents.contains(folder) || item.trashed) {
                ++elsewhere;
                continue;
            }
            EXPECT_FALSE(remote.contains(item.name)) << "two copies of " << item.name.toStdString();
            remote.insert(item.name, item);
        }
        EXPECT_EQ(elsewhere, 0);
        QStringList expected{QStringLiteral("manifest.archive"), QStringLiteral("user_settings.json")};
        for (const auto& entry : files(controller->manifest()->items())) {
            const QString name = SecureFolderService::archiveFileName(entry->id());
            expected << name;
            ASSERT_TRUE(remote.contains(name)) << entry->name().toStdString();
            EXPECT_EQ(remote[name].content, read(safeDirectory() + QLatin1Char('/') + name))
                << entry->name().toStdString();
            EXPECT_EQ(entry->remoteId(), remote[name].id);
        }
        expected.sort();
        EXPECT_EQ(remote.keys(), expected);
    }
    // What Drive's folder `folder` holds: each live file's id by its name.
    QMap<QString, QString> filesInById(const QString& folder) {
        QMap<QString, QString> held;
        for (const auto& item : google->driveItems())
            if (item.parents.contains(folder) && !item.trashed) held.insert(item.name, item.id);
        return held;
    }
    // What Drive's folder `folder` holds: each live file's content by its name.
    QMap<QString, QByteArray> filesIn(const QString& folder) {
        QMap<QString, QByteArray> held;
        for (const auto& item : google->driveItems())
            if (item.parents.contains(folder) && !item.trashed) held.insert(item.name, item.content);
        return held;
    }
    // After a run that could not end in this Mac's own folder (`taken` is no longer it), the next
    // change's run shows nothing and backs the whole safe of `count` files up into a new folder of
    // this Mac's name.
    void expectTheNextRunBacksTheWholeSafeUpIntoANewFolder(const QString& taken, std::size_t count) {
        syncAndSettle();  // the next change's run
        syncAndSettle();
        EXPECT_EQ(model->popupState(), PopupState::none());
        ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
        const QString folder = *drive.backupFolder()->id;
        EXPECT_NE(folder, taken);
        EXPECT_EQ(drive.backupFolder()->name, QStringLiteral("DEVICE-1"));
        const auto held = filesIn(folder);
        EXPECT_TRUE(held.contains(QStringLiteral("manifest.archive")));
        ASSERT_EQ(files(controller->manifest()->items()).size(), count);
        for (const auto& entry : files(controller->manifest()->items())) {
            const QString name = SecureFolderService::archiveFileName(entry->id());
            EXPECT_EQ(held.value(name), read(safeDirectory() + QLatin1Char('/') + name)) << entry->name().toStdString();
        }
    }
    // Every entry of the manifest on disk has its sealed archive: nothing was lost locally.
    void expectSafeWhole() {
        auto onDisk = SafeStorage::live().readManifest(key);
        ASSERT_TRUE(onDisk);
        for (const auto& entry : files((*onDisk)->items()))
            EXPECT_TRUE(
                QFile::exists(safeDirectory() + QLatin1Char('/') + SecureFolderService::archiveFileName(entry->id())))
                << entry->name().toStdString();
    }
    SecureFolderItemPtr entryNamed(const QString& name) {
        for (const auto& entry : controller->manifest()->items())
            if (entry->name() == name) return entry;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return nullptr;
    }
    // The file entries the manifest in Drive's folder `folder` names (opened with the safe key).
    std::set<QUuid> namedInDrive(const QString& folder) {
        const QByteArray sealed = filesIn(folder).value(QStringLiteral("manifest.archive"));
        EXPECT_FALSE(sealed.isEmpty()) << "the folder holds a manifest";
        const QString at = *SecureFolderService::remoteManifestURL();
        QFile file(at);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sealed);
        file.close();
        auto opened = SecureFolderService::readManifest(key, true);
        QFile::remove(at);
        EXPECT_TRUE(opened) << "the manifest in Drive opens with the safe key";
        std::set<QUuid> ids;
        if (opened)
            for (const auto& entry : files((*opened)->items())) ids.insert(entry->id());
        return ids;
    }
    // Every file the manifest in Drive's folder `folder` names has its archive there.
    void expectTheManifestInDriveNamesOnlyWhatIsThere(const QString& folder) {
        const auto held = filesIn(folder);
        for (const QUuid& id : namedInDrive(folder))
            EXPECT_TRUE(held.contains(SecureFolderService::archiveFileName(id)))
                << id.toString().toStdString() << " is named, and its archive is not in Drive";
    }
    // The file entries of the safe, by id.
    std::set<QUuid> entriesOfTheSafe() {
        std::set<QUuid> ids;
        for (const auto& entry : files(controller->manifest()->items())) ids.insert(entry->id());
        return ids;
    }
    // How many uploads that create a file Drive has been sent.
    int creatingUploads() {
        int count = 0;
        for (const auto& request : driveRequests())
            count += request.method == QStringLiteral("POST") && request.path.startsWith(QStringLiteral("/upload/"));
        return count;
    }
    int reportsContaining(const QString& text) {
        int count = 0;
        for (const auto& event : crashes.events())
            if (event.message.contains(text)) ++count;
        return count;
    }

    QTemporaryDir scratch;
    SymmetricKey key = SymmetricKey::generate();
    GoogleDriveService drive;
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    FakePhone phone;
    std::shared_ptr<QVariantMap> defaults = std::make_shared<QVariantMap>();
    platform::NotificationCenter notifications;
    std::shared_ptr<SecureFolderController> controller;
};

TEST_F(BackupEndToEndTest, ASafeOfTwoHundredFiftyFilesIsMirroredAndRestoredByteForByte) {
    open();
    importFolder(250);
    settle();
    syncAndSettle();  // the manifest with every Drive id goes up too
    ASSERT_EQ(files(controller->manifest()->items()).size(), 250u);
    expectDriveMatchesSafe();

    // An edit (stored as a new entry), a rename and a delete.
    const auto edited = entryNamed(QStringLiteral("file-007.txt"));
    const auto renamed = entryNamed(QStringLiteral("file-100.txt"));
    const auto deleted = entryNamed(QStringLiteral("file-200.txt"));
    const QString editedCopy = scratch.filePath(QStringLiteral("edit/file-007.txt"));
    QDir().mkpath(QFileInfo(editedCopy).path());
    {
        QFile file(editedCopy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("edited content");
    }
    ASSERT_TRUE(run(controller->saveChanges(editedCopy, edited, CindralMessageType::saveChangesToFile)));
    ASSERT_TRUE(controller->updateItem(renamed, QStringLiteral("renamed.txt")));
    ASSERT_TRUE(controller->deleteFile(deleted));
    settle();
    syncAndSettle();
    ASSERT_EQ(files(controller->manifest()->items()).size(), 249u);
    expectDriveMatchesSafe();
    EXPECT_FALSE(google->driveItems().empty());
    for (const auto& item : google->driveItems()) {
        EXPECT_NE(item.name, SecureFolderService::archiveFileName(edited->id()))
            << "the old copy of the edited file went";
        EXPECT_NE(item.name, SecureFolderService::archiveFileName(deleted->id()));
    }

    // Restore on a Mac with an empty documents folder, as a replaced device would.
    const QString original = safeDirectory();
    const auto originalItems = controller->manifest()->toJson()["items"];
    settle();
    controller.reset();
    QTemporaryDir emptyDocuments;
    const QString folder = emptyDocuments.path();
    scope.set<DocumentsDirectoryKey>([folder]() -> std::optional<QString> { return folder; });
    ASSERT_NE(safeDirectory(), original);
    GoogleDriveService restoringDrive;
    ASSERT_TRUE(run(restoringDrive.loadDeviceFolder(QStringLiteral("DEVICE-1"))));
    BackupService restoring(&restoringDrive);
    auto manifest = run(restoring.downloadManifest(key));
    ASSERT_TRUE(manifest) << manifest.error().toString().toStdString();
    ASSERT_TRUE(SafeStorage::live().writeManifest(**manifest, key));
    auto restored = run(restoring.downloadFiles(*manifest));
    EXPECT_TRUE(restored.failed.empty());
    EXPECT_EQ((*manifest)->toJson()["items"], originalItems);
    const auto before = controllertest::snapshot(original);
    const auto after = controllertest::snapshot(safeDirectory());
    ASSERT_EQ(after.keys(), before.keys());
    for (const QString& name : before.keys())
        if (name != QStringLiteral("manifest.archive")) {
            EXPECT_EQ(after[name], before[name]) << name.toStdString();
        }

    // The restored safe opens with everything in it.
    open();
    EXPECT_EQ(files(controller->manifest()->items()).size(), 249u);
    EXPECT_FALSE(controller->isTampered());
}

TEST_F(BackupEndToEndTest, ARunThatMeetsAnExpiredTokenRefreshesItAndGoesOn) {
    open();
    importFolder(10, QStringLiteral("first"));
    settle();
    // The token expires in the middle of the next run's uploads.
    google->addFault(
        Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"skip", 5}, {"expireTokens", true}});
    importFolder(20, QStringLiteral("second"));
    settle();
    syncAndSettle();
    expectDriveMatchesSafe();
    const auto user = users().currentUser();
    int refreshed = 0;
    const Json issued = google->tokens();
    for (const auto& token : issued["accessTokens"])
        if (user->googleAccessToken == QString::fromStdString(token["token"].get<std::string>()) &&
            !token["expired"].get<bool>())
            ++refreshed;
    EXPECT_EQ(refreshed, 1) << "the stored token is the refreshed one";
    EXPECT_EQ(reportsContaining(QStringLiteral("uploadFilesIfNeeded skips the files")), 0);
}

TEST_F(BackupEndToEndTest, FailedRunsLoseNothingAndTheNextRunCatchesUp) {
    open();
    importFolder(12, QStringLiteral("base"));
    settle();
    syncAndSettle();

    struct Case {
        const char* what;
        Json fault;
        QString report;  // what the failed run reports
    };
    const Case cases[] = {
        {"uploads answered 503",
         Json{{"method", "POST"},
              {"pathPrefix", "/upload/drive/v3/files"},
              {"skip", 2},
              {"times", 3},
              {"status", 503},
              {"body", R"({"error":{"code":503,"message":"Backend Error"}})"}},
         QStringLiteral("uploadFilesIfNeeded skips the files: ")},
        {"an upload whose connection drops",
         Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"skip", 1}, {"drop", true}},
         QStringLiteral("uploadFilesIfNeeded skips the files: ")},
        {"the manifest upload answered 500",
         Json{{"method", "PATCH"}, {"pathPrefix", "/upload/drive/v3/files"}, {"status", 500}},
         QStringLiteral("Cann't upload maifest: Drive answered 500")},
        {"the deletion step's listing drops",
         Json{{"method", "GET"},
              {"pathPrefix", "/drive/v3/files"},
              {"queryContains", "' in parents and trashed=false"},
              {"skip", 1},
              {"drop", true}},
         QStringLiteral("skips in deleteFilesIfNeeded error: Drive request failed: RemoteHostClosedError")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crashes.recorder().clear();
        logs.sink().clear();
        google->addFault(c.fault);
        importFolder(6, QStringLiteral("round-%1").arg(++round));
        settle();
        google->clearFaults();
        const bool reported = reportsContaining(c.report) > 0 || logs.messages().filter(c.report).size() > 0;
        EXPECT_TRUE(reported) << c.report.toStdString();
        for (const auto& event : crashes.events()) EXPECT_FALSE(event.message.contains(QStringLiteral("https://")));
        // A skipped upload is counted; the names of the safe's files never reach the system log.
        for (const QString& line : logs.messages())
            EXPECT_FALSE(line.contains(QStringLiteral("round-")) || line.contains(QStringLiteral(".txt")))
                << line.toStdString();
        EXPECT_FALSE(runner().isBackuping());
        expectSafeWhole();
        syncAndSettle();  // the next change's run
        syncAndSettle();
        expectDriveMatchesSafe();
    }
}

// Another computer's replacement took this Mac's folder over and was abandoned there. The runs
// leave that folder as it is; while Drive refuses to make a new one, the backup shows as failed;
// then the next run makes the new folder and backs the whole safe up into it.
TEST_F(BackupEndToEndTest, ARunThatFindsNoFolderOfItsOwnMakesOneOrShowsTheBackupFailed) {
    open();
    importFolder(4, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString taken = *drive.backupFolder()->id;
    GoogleDriveService another;  // the other computer's client, on the same Google account
    ASSERT_TRUE(run(another.moveDeviceFolder(taken, QStringLiteral("5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A"),
                                             QStringLiteral("DEVICE-1"))));
    const auto left = filesIn(taken);

    google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/drive/v3/files"}, {"status", 500}, {"times", -1}});
    model->setPopupState(PopupState::none());
    importFolder(2, QStringLiteral("later"));
    settle();
    EXPECT_EQ(model->popupState(), PopupState::failed()) << "the backup did not go up, and that is shown";
    EXPECT_EQ(filesIn(taken), left);

    google->clearFaults();
    model->setPopupState(PopupState::none());
    expectTheNextRunBacksTheWholeSafeUpIntoANewFolder(taken, 6);
    EXPECT_EQ(filesIn(taken), left) << "the folder it left is as it was";
}

// A run has the archive of a new file, or the manifest, on its way when another computer's
// replacement renames this Mac's folder and marks it. What is on its way lands there, but the run
// cannot end in a folder of this Mac's own: the backup shows as failed, nothing is deleted from the
// folder taken, and the next run makes the folder and backs the whole safe up into it.
TEST_F(BackupEndToEndTest, ARunWhoseFolderIsTakenWhileItRunsShowsTheBackupFailed) {
    struct Case {
        const char* what;
        bool manifest;  // the manifest is on its way (else the new file's archive)
    };
    const Case cases[] = {{"an archive on its way", false}, {"the manifest on its way", true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller.reset();
        clearDrive();
        drive.forgetDeviceFolder();
        ASSERT_TRUE(run(BackupService(&drive).prepareDeviceFolder()));
        ASSERT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
        open();
        importFolder(4, QStringLiteral("base-%1").arg(round));
        settle();
        syncAndSettle();
        const QString taken = *drive.backupFolder()->id;
        const QString manifestId = filesInById(taken).value(QStringLiteral("manifest.archive"));
        ASSERT_FALSE(manifestId.isEmpty());
        // The request to hold, and the sign that it arrived.
        const Json held = c.manifest
                              ? Json{{"method", "PATCH"},
                                     {"pathPrefix", ("/upload/drive/v3/files/" + manifestId).toStdString()},
                                     {"hold", "taken"}}
                              : Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"hold", "taken"}};
        auto arrivals = [&] {
            int count = 0;
            for (const auto& request : driveRequests())
                count += request.method == QString::fromStdString(held["method"].get<std::string>()) &&
                         request.path.startsWith(QString::fromStdString(held["pathPrefix"].get<std::string>()));
            return count;
        };
        const int before = arrivals();
        google->addFault(held);
        model->setPopupState(PopupState::none());
        importFolder(1, QStringLiteral("later-%1").arg(round++));
        ASSERT_TRUE(testsupport::waitUntil([&] { return arrivals() > before; }, std::chrono::seconds(30)));
        GoogleDriveService another;  // the other computer's client, on the same Google account
        ASSERT_TRUE(run(another.moveDeviceFolder(taken, QStringLiteral("5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A"),
                                                 QStringLiteral("DEVICE-1"))));
        const auto left = filesIn(taken);
        google->release(QStringLiteral("taken"));
        settle();
        EXPECT_EQ(model->popupState(), PopupState::failed()) << "the run did not end in a folder of this Mac's own";
        const auto now = filesIn(taken);
        for (auto it = left.begin(); it != left.end(); ++it)
            EXPECT_TRUE(now.contains(it.key())) << it.key().toStdString() << " was deleted from the folder taken";
        if (c.manifest) {
            EXPECT_EQ(now.size(), left.size()) << "the manifest on its way replaced the one there";
        } else {
            EXPECT_EQ(now.size(), left.size() + 1) << "the archive on its way landed where it was sent";
            EXPECT_EQ(now.value(QStringLiteral("manifest.archive")), left.value(QStringLiteral("manifest.archive")))
                << "nothing more went into the folder taken";
        }

        model->setPopupState(PopupState::none());
        expectTheNextRunBacksTheWholeSafeUpIntoANewFolder(taken, 5);
    }
}

// A file is imported while a run has the archive of another on its way. The manifest that run puts
// in Drive names only archives Drive holds; the run the import asked for puts the new archive up,
// then a manifest that names it.
TEST_F(BackupEndToEndTest, AManifestInDriveNamesOnlyArchivesThatAreThere) {
    open();
    importFolder(3, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString folder = *drive.backupFolder()->id;
    const int before = creatingUploads();
    google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"hold", "first"}});
    importFolder(1, QStringLiteral("first"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return creatingUploads() > before; }, std::chrono::seconds(30)));
    // Meanwhile another file comes in; the next archive upload (the next run's) waits too.
    importFolder(1, QStringLiteral("second"));
    google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"hold", "second"}});
    google->release(QStringLiteral("first"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return creatingUploads() > before + 1; }, std::chrono::seconds(30)));

    // The first run is over: its manifest names the files whose archives it saw go up.
    const std::set<QUuid> named = namedInDrive(folder);
    EXPECT_EQ(named.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(expectTheManifestInDriveNamesOnlyWhatIsThere(folder));

    google->release(QStringLiteral("second"));
    settle();
    EXPECT_EQ(model->popupState(), PopupState::none());
    EXPECT_EQ(namedInDrive(folder), entriesOfTheSafe()) << "the next run named the new file";
    expectDriveMatchesSafe();
}

// A file that is not in Drive yet is deleted while a run uploads another. Nothing failed: the run
// says so, and the run the deletion asked for puts a manifest up that names the safe as it is.
TEST_F(BackupEndToEndTest, AFileDeletedWhileARunUploadsAnotherIsNoFailure) {
    open();
    importFolder(2, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString folder = *drive.backupFolder()->id;
    const int before = creatingUploads();
    google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"hold", "first"}});
    model->setPopupState(PopupState::none());
    importFolder(2, QStringLiteral("new"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return creatingUploads() > before; }, std::chrono::seconds(30)));
    // The last new file, whose turn has not come, is deleted.
    SecureFolderItemPtr deleted;
    for (const auto& entry : files(controller->manifest()->items()))
        if (!entry->remoteId()) deleted = entry;
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(controller->deleteFile(deleted));
    google->release(QStringLiteral("first"));
    settle();
    EXPECT_EQ(model->popupState(), PopupState::none()) << "nothing the user asked for failed";
    EXPECT_EQ(namedInDrive(folder), entriesOfTheSafe()) << "the manifest in Drive names the safe as it is";
    expectDriveMatchesSafe();
}

// A file already in Drive is deleted, or an edited copy is saved over it, while a run has its
// manifest on its way: that manifest names the file. Drive refuses the manifest of the run the
// change asked for, so the manifest in Drive still names the file, and its archive is still there.
// Once a manifest that no longer names it is up, the archive goes.
TEST_F(BackupEndToEndTest, AnArchiveGoesFromDriveOnlyOnceNoManifestThereNamesIt) {
    struct Case {
        const char* what;
        bool edited;  // an edited copy is saved over the file (else it is deleted)
    };
    const Case cases[] = {{"a file deleted", false}, {"an edited copy saved over a file", true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOverWithAnEmptySafe();
        if (HasFatalFailure()) return;
        open();
        importFolder(3, QStringLiteral("base-%1").arg(round++));
        settle();
        syncAndSettle();
        const QString folder = *drive.backupFolder()->id;
        const QString manifestPath =
            QStringLiteral("/upload/drive/v3/files/") + filesInById(folder).value(QStringLiteral("manifest.archive"));
        ASSERT_FALSE(manifestPath.endsWith(QLatin1Char('/')));
        const auto manifestUploads = [&] { return manifestUploadsTo(manifestPath); };
        const int before = manifestUploads();
        google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", manifestPath.toStdString()}, {"hold", "manifest"}});
        model->setPopupState(PopupState::none());
        controller->syncBackup();
        ASSERT_TRUE(testsupport::waitUntil([&] { return manifestUploads() > before; }, std::chrono::seconds(30)));

        const SecureFolderItemPtr changed = files(controller->manifest()->items()).front();
        const QString archive = SecureFolderService::archiveFileName(changed->id());
        ASSERT_TRUE(filesIn(folder).contains(archive));
        if (c.edited) {
            const QString editedCopy = scratch.filePath(QStringLiteral("edit-%1/").arg(round) + changed->name());
            QDir().mkpath(QFileInfo(editedCopy).path());
            QFile file(editedCopy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("edited content");
            file.close();
            ASSERT_TRUE(run(controller->saveChanges(editedCopy, changed, CindralMessageType::saveChangesToFile)));
        } else {
            ASSERT_TRUE(controller->deleteFile(changed));
        }
        // The run the change asked for cannot put its manifest up.
        google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", manifestPath.toStdString()}, {"status", 500}});
        google->release(QStringLiteral("manifest"));
        settle();
        EXPECT_EQ(model->popupState(), PopupState::failed()) << "the manifest of the safe as it is did not go up";
        const auto held = filesIn(folder);
        const std::set<QUuid> named = namedInDrive(folder);
        EXPECT_EQ(named.size(), 3u);
        EXPECT_TRUE(named.count(changed->id())) << "the manifest in Drive names the file as it was";
        for (const QUuid& id : named)
            EXPECT_TRUE(held.contains(SecureFolderService::archiveFileName(id)))
                << id.toString().toStdString() << " is named by the manifest in Drive, and its archive is gone";

        google->clearFaults();
        model->setPopupState(PopupState::none());
        syncAndSettle();
        EXPECT_EQ(model->popupState(), PopupState::none());
        EXPECT_EQ(namedInDrive(folder), entriesOfTheSafe());
        EXPECT_FALSE(filesIn(folder).contains(archive)) << "no manifest in Drive names it any more";
        expectDriveMatchesSafe();
    }
}

// Drive holds a run's manifest upload until the client gave up on it, and applies it only after the
// next run put up a manifest without a deleted file: the archive of that file was kept, so the
// manifest in Drive names only archives that are there, a restart in between included. Once the
// upload can no longer land, a run with nothing changed puts the newest manifest up again and the
// archive goes; after an upload that met a server error, that run comes by itself.
TEST_F(BackupEndToEndTest, AManifestUploadDriveAppliesAfterTheClientGaveUpNeverNamesAGoneArchive) {
    struct Bounds {
        ~Bounds() {
            common::setTransferTimeout(std::chrono::seconds(60));
            ManifestUploadsInDoubt::setLandingBound(std::chrono::hours(1));
        }
    } restoreBounds;
    open();
    importFolder(4, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString folder = *drive.backupFolder()->id;
    const std::string manifestPath =
        "/upload/drive/v3/files/" + filesInById(folder).value(QStringLiteral("manifest.archive")).toStdString();
    ASSERT_EQ(namedInDrive(folder).size(), 4u);

    google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", manifestPath}, {"hold", "late"}});
    common::setTransferTimeout(testsupport::scaled(std::chrono::milliseconds(1000)));
    model->setPopupState(PopupState::none());
    syncAndSettle();
    common::setTransferTimeout(std::chrono::seconds(60));
    EXPECT_EQ(model->popupState(), PopupState::failed()) << "the client gave up on the manifest";
    controller.reset();
    open();  // a restart: its run puts the same manifest up
    settle();

    const SecureFolderItemPtr gone = files(controller->manifest()->items()).front();
    const QString archive = SecureFolderService::archiveFileName(gone->id());
    ASSERT_TRUE(controller->deleteFile(gone));
    settle();
    ASSERT_EQ(namedInDrive(folder), entriesOfTheSafe()) << "the run after the deletion put its manifest up";
    EXPECT_TRUE(filesIn(folder).contains(archive)) << "the upload in doubt names it";

    google->release(QStringLiteral("late"));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return namedInDrive(folder).count(gone->id()) == 1; }, std::chrono::seconds(30)))
        << "Drive applied the upload the client gave up on";
    expectTheManifestInDriveNamesOnlyWhatIsThere(folder);

    // It can no longer land: a run with nothing changed puts the newest manifest up, then deletes.
    ManifestUploadsInDoubt::setLandingBound(std::chrono::milliseconds(1));
    model->setPopupState(PopupState::none());
    syncAndSettle();
    EXPECT_EQ(model->popupState(), PopupState::none());
    EXPECT_EQ(namedInDrive(folder), entriesOfTheSafe());
    EXPECT_FALSE(filesIn(folder).contains(archive));
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty());
    expectDriveMatchesSafe();

    // A server error on the manifest of a deletion: the run that comes once that upload can no
    // longer land puts the newest manifest up.
    ManifestUploadsInDoubt::setLandingBound(testsupport::scaled(std::chrono::milliseconds(500)));
    google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", manifestPath}, {"status", 503}});
    const SecureFolderItemPtr next = files(controller->manifest()->items()).front();
    ASSERT_TRUE(controller->deleteFile(next));
    settle();
    EXPECT_EQ(model->popupState(), PopupState::failed());
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return namedInDrive(folder) == entriesOfTheSafe(); }, std::chrono::seconds(30)))
        << "no run put the newest manifest up";
    settle();
    expectDriveMatchesSafe();
}

// Drive holds a run's manifest upload (U1) until the client gave up on it. 59 minutes later a file
// is deleted, and Drive holds that run's upload (U2) too, then applies U2, then U1, which could still
// land then: the manifest in Drive is U1's, and it names the deleted file. Whether U2's success
// reaches the client before U1's hour is over or after it, U2's run keeps the deleted file's archive,
// a run is due, and after it Drive holds the safe as it is.
TEST_F(BackupEndToEndTest, AnUploadAnsweredOnceAnOlderOneCanNoLongerLandKeepsWhatThatOneNames) {
    struct Case {
        const char* what;
        int answeredAt;  // minutes after U1 failed
    };
    const Case cases[] = {{"U2's success comes within U1's hour", 59}, {"U2's success comes after U1's hour", 61}};
    struct Timeout {
        ~Timeout() { common::setTransferTimeout(std::chrono::seconds(60)); }
    } restoreTimeout;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOverWithAnEmptySafe();
        if (HasFatalFailure()) return;
        RecordClock clock;
        const QDateTime failedAt = clock.now;
        open();
        importFolder(4, QStringLiteral("base-%1").arg(++round));
        settle();
        syncAndSettle();
        const QString folder = *drive.backupFolder()->id;
        const QString manifestPath =
            QStringLiteral("/upload/drive/v3/files/") + filesInById(folder).value(QStringLiteral("manifest.archive"));
        ASSERT_EQ(namedInDrive(folder).size(), 4u);
        const auto manifestUploads = [&] { return manifestUploadsTo(manifestPath); };
        const std::string u1 = "u1-" + std::to_string(round), u2 = "u2-" + std::to_string(round);

        // U1: Drive holds it until the client gives up.
        google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", manifestPath.toStdString()}, {"hold", u1}});
        common::setTransferTimeout(testsupport::scaled(std::chrono::milliseconds(1000)));
        model->setPopupState(PopupState::none());
        syncAndSettle();
        common::setTransferTimeout(std::chrono::seconds(60));
        ASSERT_EQ(model->popupState(), PopupState::failed()) << "the client gave up on U1";

        // 59 minutes on, a file is deleted; Drive holds that run's upload, U2.
        clock.now = failedAt.addSecs(59 * 60);
        const SecureFolderItemPtr gone = files(controller->manifest()->items()).front();
        const QString archive = SecureFolderService::archiveFileName(gone->id());
        const int before = manifestUploads();
        google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", manifestPath.toStdString()}, {"hold", u2}});
        model->setPopupState(PopupState::none());
        ASSERT_TRUE(controller->deleteFile(gone));
        ASSERT_TRUE(testsupport::waitUntil([&] { return manifestUploads() > before; }, std::chrono::seconds(30)));
        // Drive applies U2; its success reaches the client at the case's moment.
        clock.now = failedAt.addSecs(c.answeredAt * 60);
        google->release(QString::fromStdString(u2));
        settle();
        EXPECT_EQ(model->popupState(), PopupState::none());
        ASSERT_EQ(namedInDrive(folder), entriesOfTheSafe()) << "U2 is in Drive";
        // Then Drive applies U1, as it may have done right after U2.
        google->release(QString::fromStdString(u1));
        ASSERT_TRUE(testsupport::waitUntil([&] { return namedInDrive(folder).count(gone->id()) == 1; },
                                           std::chrono::seconds(30)))
            << "Drive applied U1";
        EXPECT_TRUE(filesIn(folder).contains(archive)) << "U2's run deleted the archive U1 names";
        expectTheManifestInDriveNamesOnlyWhatIsThere(folder);
        EXPECT_EQ(ManifestUploadsInDoubt::namedInDoubt().isEmpty(), c.answeredAt > 60)
            << "U1 can no longer land once its hour is over";

        // The manifest in Drive may be an older one than the newest: a run is due, and once it is
        // done Drive holds the safe as it is.
        const std::optional<QDateTime> due = runner().nextRunDue();
        ASSERT_TRUE(due) << "no run is due while the manifest in Drive may be U1's";
        EXPECT_GT(*due, clock.now);
        clock.now = *due;
        syncAndSettle();
        EXPECT_EQ(model->popupState(), PopupState::none());
        EXPECT_EQ(namedInDrive(folder), entriesOfTheSafe());
        EXPECT_FALSE(filesIn(folder).contains(archive)) << "no manifest in Drive names it any more";
        expectDriveMatchesSafe();
        EXPECT_EQ(runner().nextRunDue(), std::nullopt);
    }
}

// Drive refuses every manifest upload (a full Drive answers 403) but answers everything else, for
// many runs: the record of uploads in doubt holds each archive of the safe once, however many runs
// failed. A deleted file's archive stays in it while an upload naming it may land, and goes once
// none can, though no upload ever succeeded; the manifest in Drive is the last one that went up.
TEST_F(BackupEndToEndTest, WhileDriveRefusesTheManifestTheRecordOfUploadsInDoubtStaysTheSizeOfTheSafe) {
    RecordClock clock;
    QDateTime& now = clock.now;
    ASSERT_EQ(ManifestUploadsInDoubt::landingBound(), std::chrono::hours(1));
    open();
    importFolder(12, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString folder = *drive.backupFolder()->id;
    const std::string manifestPath =
        "/upload/drive/v3/files/" + filesInById(folder).value(QStringLiteral("manifest.archive")).toStdString();
    const std::set<QUuid> backedUp = namedInDrive(folder);
    ASSERT_EQ(backedUp.size(), 12u);
    ASSERT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty());
    google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", manifestPath}, {"status", 403}, {"times", -1}});

    // The archives the record's file names, each with how often.
    const auto recorded = [&] {
        std::map<QString, int> count;
        const QByteArray text = read(*ManifestUploadsInDoubt::recordPath());
        for (const QString& id : filesInById(folder))
            if (const int n = int(text.count(id.toUtf8()))) count[id] = n;
        return count;
    };
    const auto archivesOfTheSafe = [&] {
        std::map<QString, int> once;
        for (const auto& entry : files(controller->manifest()->items())) once[*entry->remoteId()] = 1;
        return once;
    };
    std::size_t largest = 0;
    for (int run = 0; run < 15; ++run) {
        now = now.addSecs(60);
        model->setPopupState(PopupState::none());
        syncAndSettle();
        ASSERT_EQ(model->popupState(), PopupState::failed()) << "run " << run;
        auto storing = ManifestUploadsInDoubt::stored();
        storing.waitForFinished();
        ASSERT_EQ(recorded(), archivesOfTheSafe()) << "run " << run;
        largest = std::max<std::size_t>(largest, read(*ManifestUploadsInDoubt::recordPath()).size());
    }
    EXPECT_LT(largest, 12u * 80u) << "the record holds more than each archive once";

    const SecureFolderItemPtr gone = files(controller->manifest()->items()).front();
    const QString goneArchive = *gone->remoteId();
    now = now.addSecs(60);
    ASSERT_TRUE(controller->deleteFile(gone));
    settle();
    EXPECT_EQ(model->popupState(), PopupState::failed());
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().contains(goneArchive)) << "an upload naming it may land";

    // An hour on, no upload that named it can land any more: the next run's look drops it.
    now = now.addSecs(2 * 60 * 60);
    model->setPopupState(PopupState::none());
    syncAndSettle();
    EXPECT_EQ(model->popupState(), PopupState::failed());
    EXPECT_FALSE(ManifestUploadsInDoubt::namedInDoubt().contains(goneArchive));
    auto storing = ManifestUploadsInDoubt::stored();
    storing.waitForFinished();
    EXPECT_EQ(recorded(), archivesOfTheSafe()) << "the record names the safe's archives, each once, and nothing else";
    EXPECT_EQ(namedInDrive(folder), backedUp) << "no manifest upload went through";
    EXPECT_TRUE(filesIn(folder).contains(SecureFolderService::archiveFileName(gone->id())))
        << "the manifest in Drive still names it";
}

// Backup is being turned off while a run is under way, and Drive refuses the turn-off's deletion:
// backup stays on. The run does not end quietly as if it were off: it goes on once the turn-off has
// failed, and the manifest in Drive names the new file.
TEST_F(BackupEndToEndTest, ARunMetByATurnOffThatFailsGoesOnOnceItFailed) {
    struct Case {
        const char* what;
        bool deletionUnderWay;  // the deletion is still waiting for Drive when the run goes on
    };
    const Case cases[] = {
        {"the deletion failed before, then the run's manifest upload fails once", false},
        {"the deletion is under way when the run reaches its manifest", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOverWithAnEmptySafe();
        if (HasFatalFailure()) return;
        open();
        importFolder(3, QStringLiteral("base-%1").arg(round));
        settle();
        syncAndSettle();
        const QString folder = *drive.backupFolder()->id;
        const int before = creatingUploads();
        google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"hold", "run"}});
        model->setPopupState(PopupState::none());
        importFolder(1, QStringLiteral("later-%1").arg(round++));
        ASSERT_TRUE(testsupport::waitUntil([&] { return creatingUploads() > before; }, std::chrono::seconds(30)));

        const Json refused{{"method", "DELETE"}, {"pathPrefix", "/drive/v3/files/"}, {"status", 500}};
        if (!c.deletionUnderWay) {
            google->addFault(refused);
            EXPECT_FALSE(run(drive.deleteFolder())) << "Drive refused the deletion";
            google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", "/upload/drive/v3/files/"}, {"status", 500}});
            google->release(QStringLiteral("run"));
        } else {
            Json held = refused;
            held["hold"] = "off";
            google->addFault(held);
            auto turningOff = drive.deleteFolder();
            auto deletions = [&] {
                int count = 0;
                for (const auto& request : driveRequests()) count += request.method == QStringLiteral("DELETE");
                return count;
            };
            ASSERT_TRUE(testsupport::waitUntil([&] { return deletions() > 0; }, std::chrono::seconds(30)));
            google->release(QStringLiteral("run"));
            // The run reaches its manifest while the deletion waits; then the deletion is refused.
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return !BackupWorkLock::shared().isLocked(); }, std::chrono::seconds(30)));
            google->release(QStringLiteral("off"));
            EXPECT_FALSE(run(std::move(turningOff))) << "Drive refused the deletion";
        }
        settle();
        EXPECT_NE(model->popupState(), PopupState::failed()) << "the run backed the safe up";
        ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
        EXPECT_EQ(*drive.backupFolder()->id, folder) << "backup is on, in the same folder";
        EXPECT_EQ(namedInDrive(folder), entriesOfTheSafe()) << "the manifest in Drive names the new file";
        expectDriveMatchesSafe();
    }
}

// Backup is being turned off: the folder is deleted, and the flag is not cleared yet when a change
// asks for a run. The run makes no folder, and ends quietly.
TEST_F(BackupEndToEndTest, ARunAskedForOnceTheFolderIsDeletedMakesNoFolder) {
    open();
    importFolder(2, QStringLiteral("base"));
    settle();
    syncAndSettle();
    ASSERT_TRUE(run(drive.deleteFolder()));
    model->setPopupState(PopupState::none());
    importFolder(1, QStringLiteral("later"));
    settle();
    EXPECT_NE(model->popupState(), PopupState::failed());
    for (const auto& item : google->driveItems())
        EXPECT_FALSE(item.isFolder() && item.name == QStringLiteral("DEVICE-1") && !item.trashed)
            << "a folder was made after the turn-off";
}

TEST_F(BackupEndToEndTest, AManifestLostOnTheMacComesBackFromDriveAndSoDoArchives) {
    open();
    importFolder(5);
    settle();
    syncAndSettle();
    const QByteArray manifestBefore = QByteArray::fromStdString(controller->manifest()->toJson()["items"].dump());
    const auto missing = files(controller->manifest()->items()).front();
    const QString archive = safeDirectory() + QLatin1Char('/') + SecureFolderService::archiveFileName(missing->id());
    const QByteArray sealed = read(archive);
    controller.reset();
    ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));
    ASSERT_TRUE(QFile::remove(archive));

    open();  // backup is on: the manifest is taken from Drive and stored on the Mac
    EXPECT_EQ(QByteArray::fromStdString(controller->manifest()->toJson()["items"].dump()), manifestBefore);
    EXPECT_TRUE(QFile::exists(*SecureFolderService::manifestURL()));
    SecureFolderItemPtr entry;
    for (const auto& item : controller->manifest()->items())
        if (item->id() == missing->id()) entry = item;
    ASSERT_TRUE(entry);
    ASSERT_TRUE(run(controller->restoreItemIfNeeded(entry)));
    EXPECT_EQ(read(archive), sealed);
}

// The manifest on the Mac is lost, and Cindral starts while Drive does not answer. That says nothing
// about the backup: the safe is left as it is with no manifest open, the user is told, and nothing
// backs up over Drive's copy. The next start that Drive answers brings the whole safe back, and
// its runs delete nothing.
TEST_F(BackupEndToEndTest, AStartWhileDriveDoesNotAnswerLeavesTheSafeAndItsBackupForTheNextStart) {
    open();
    importFolder(4);
    settle();
    syncAndSettle();
    const QString folder = *drive.backupFolder()->id;
    const QString documents = QFileInfo(safeDirectory()).path();
    struct Case {
        const char* what;
        bool drop;  // the connection drops, else Drive answers 500
    };
    for (const Case& c :
         {Case{"every Drive request answered 500", false}, Case{"every Drive connection dropped", true}}) {
        SCOPED_TRACE(c.what);
        const auto held = filesIn(folder);
        ASSERT_EQ(held.size(), 6);  // the manifest, the settings and the 4 archives
        settle();
        controller.reset();
        ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));
        const auto before = controllertest::snapshot(documents);
        for (const char* prefix : {"/drive/v3/", "/upload/drive/v3/"}) {
            Json fault{{"pathPrefix", prefix}, {"times", -1}};
            if (c.drop)
                fault["drop"] = true;
            else
                fault["status"] = 500;
            google->addFault(fault);
        }
        // The entry flow's interactor empties the user directory before it writes a new safe.
        auto interactor = std::make_shared<FakeInteractor>();
        interactor->onCreate = [&] {
            (void)SecureFolderService::clearUserDirectory();
            EXPECT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
        };

        controller = run(SecureFolderController::create(key, interactor, services()));
        ASSERT_TRUE(controller);
        EXPECT_FALSE(controller->manifest()) << "no safe is opened in its place";
        EXPECT_EQ(interactor->creations, 0);
        EXPECT_TRUE(controller->movedAsideFolder().isEmpty());
        EXPECT_TRUE(controllertest::snapshot(documents) == before) << "nothing on the Mac was moved aside or emptied";
        // The screen tells the user the safe could not be read just now, and why.
        MainPageViewModel screen{MainPageViewModel::Services{}};
        screen.setController(controller);
        EXPECT_EQ(screen.safeNotice(), MainPageViewModel::SafeNotice::startFailed);
        EXPECT_TRUE(screen.safeNoticeText().contains(QStringLiteral("Drive"))) << screen.safeNoticeText().toStdString();
        // Nothing that follows backs anything up: not the switch's record, not a change.
        notifications.post(QStringLiteral("isBackupActiveChanged"));
        controller->syncBackup();
        EXPECT_FALSE(controller->backupController());
        if (controller->backupController()) settle();
        google->clearFaults();
        EXPECT_TRUE(filesIn(folder) == held) << "Drive's backup is as it was";

        // The next start, Drive answering: the whole safe comes back and nothing is deleted.
        controller.reset();
        open();
        EXPECT_EQ(files(controller->manifest()->items()).size(), 4u);
        EXPECT_FALSE(controller->isTampered());
        settle();
        syncAndSettle();
        const auto after = filesIn(folder);
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it.key() != QStringLiteral("manifest.archive")) {
                EXPECT_TRUE(after.value(it.key()) == it.value()) << it.key().toStdString() << " is gone or changed";
            }
        expectDriveMatchesSafe();
    }
}

// The same start, with Drive answering that it holds no backup of this Mac: the safe that cannot
// be opened is kept aside and a new, empty one starts, as without a backup.
TEST_F(BackupEndToEndTest, AStartThatDriveAnswersWithNoBackupKeepsTheSafeAsideAndStartsANewOne) {
    struct Case {
        const char* what;
        bool byThisMac;  // this Mac's turn-off deleted the folder, and a restart cut it short
    };
    const Case cases[] = {
        {"the folder deleted by another client of the account", false},
        {"the folder deleted by this Mac's turn-off, before it cleared the flag", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (controller) settle();
        controller.reset();
        clearDrive();
        drive.forgetDeviceFolder();
        ASSERT_TRUE(run(BackupService(&drive).prepareDeviceFolder()));
        ASSERT_TRUE(SecureFolderService::clearUserDirectory());
        ASSERT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
        open();
        importFolder(2);
        settle();
        syncAndSettle();
        settle();
        controller.reset();
        std::unique_ptr<GoogleDriveService> restarted;
        if (c.byThisMac) {
            ASSERT_TRUE(run(drive.deleteFolder()));
            restarted = std::make_unique<GoogleDriveService>();
            ASSERT_TRUE(run(restarted->loadDeviceFolder(QStringLiteral("DEVICE-1"))));  // as the entry flow does
        } else {
            GoogleDriveService another;
            ASSERT_TRUE(run(another.deleteFolder()));
        }
        ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));
        auto interactor = std::make_shared<FakeInteractor>();
        interactor->onCreate = [&] {
            (void)SecureFolderService::clearUserDirectory();
            EXPECT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
        };

        controller = run(SecureFolderController::create(key, interactor, services(restarted.get())));
        ASSERT_TRUE(controller && controller->manifest());
        EXPECT_TRUE(controller->manifest()->items().empty());
        EXPECT_EQ(interactor->creations, 1);
        EXPECT_FALSE(controller->movedAsideFolder().isEmpty());
        EXPECT_FALSE(controller->hasStartError()) << controller->startErrorText().toStdString();
        settle();
        controller.reset();
    }
}

// Four files backed up; one archive went missing from Drive, and the manifest on the Mac is lost.
// Cindral starts again, and the entry flow's look-up of its folder met a 503: no folder is in use.
// The start looks this Mac's folder up itself and restores the safe from it, the run putting the
// missing archive back; where Drive does not answer that look-up either, the safe stays as it is,
// with the notice, and the next start restores it. The safe is never moved aside, nor an archive
// deleted.
TEST_F(BackupEndToEndTest, AStartWhoseFolderWasNotLookedUpNeverGivesTheBackupUp) {
    struct Case {
        const char* what;
        bool lookUpFails;  // Drive answers 503 to the start's own look-up too
    };
    const Case cases[] = {{"the start's look-up answered", false}, {"the start's look-up answered 503", true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (controller) settle();
        controller.reset();
        clearDrive();
        google->clearFaults();
        drive.forgetDeviceFolder();
        ASSERT_TRUE(run(BackupService(&drive).prepareDeviceFolder()));
        ASSERT_TRUE(SecureFolderService::clearUserDirectory());
        ASSERT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
        open();
        importFolder(4, QStringLiteral("base-%1").arg(round++));
        settle();
        syncAndSettle();
        settle();
        const QString folder = *drive.backupFolder()->id;
        const QString lost = SecureFolderService::archiveFileName(files(controller->manifest()->items()).front()->id());
        ASSERT_TRUE(filesInById(folder).contains(lost));
        google->remove(filesInById(folder).value(lost));
        const auto held = filesIn(folder);
        ASSERT_EQ(held.size(), 5);  // the manifest, the settings and 3 of the 4 archives
        controller.reset();
        ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));
        const QString documents = QFileInfo(safeDirectory()).path();
        const auto before = controllertest::snapshot(documents);

        // A new process, whose entry flow could not look the folder up.
        GoogleDriveService restarted;
        google->addFault(Json{{"pathPrefix", "/drive/v3/"}, {"status", 503}, {"times", -1}});
        EXPECT_FALSE(run(restarted.loadDeviceFolder(QStringLiteral("DEVICE-1"))));
        google->clearFaults();
        ASSERT_FALSE(restarted.folderInUse());
        if (c.lookUpFails) google->addFault(Json{{"pathPrefix", "/drive/v3/"}, {"status", 503}, {"times", -1}});
        auto interactor = std::make_shared<FakeInteractor>();
        interactor->onCreate = [&] {
            (void)SecureFolderService::clearUserDirectory();
            EXPECT_TRUE(SafeStorage::live().writeManifest(*SecureFolderManifest::make(), key));
        };
        controller = run(SecureFolderController::create(key, interactor, services(&restarted)));
        ASSERT_TRUE(controller);
        EXPECT_EQ(interactor->creations, 0) << "no new safe";
        EXPECT_TRUE(controller->movedAsideFolder().isEmpty()) << "the safe is not moved aside";
        if (c.lookUpFails) {
            EXPECT_FALSE(controller->manifest());
            EXPECT_TRUE(controllertest::snapshot(documents) == before) << "nothing on the Mac was moved or emptied";
            MainPageViewModel screen{MainPageViewModel::Services{}};
            screen.setController(controller);
            EXPECT_EQ(screen.safeNotice(), MainPageViewModel::SafeNotice::startFailed);
            EXPECT_TRUE(screen.safeNoticeText().contains(QStringLiteral("503")))
                << screen.safeNoticeText().toStdString();
            google->clearFaults();
            EXPECT_TRUE(filesIn(folder) == held) << "Drive's backup is as it was";
            // The next start, Drive answering (its entry flow's look-up failed again).
            controller.reset();
            controller = run(SecureFolderController::create(key, interactor, services(&restarted)));
            ASSERT_TRUE(controller);
            EXPECT_EQ(interactor->creations, 0);
            EXPECT_TRUE(controller->movedAsideFolder().isEmpty());
        }
        ASSERT_TRUE(controller->manifest()) << "the safe is restored";
        EXPECT_EQ(files(controller->manifest()->items()).size(), 4u);
        EXPECT_FALSE(controller->hasStartError()) << controller->startErrorText().toStdString();
        model->setController(controller);
        settle();
        syncAndSettle();
        const auto after = filesIn(folder);
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it.key() != QStringLiteral("manifest.archive")) {
                EXPECT_TRUE(after.value(it.key()) == it.value()) << it.key().toStdString() << " is gone or changed";
            }
        EXPECT_TRUE(after.contains(lost)) << "the run put the missing archive back";
        ASSERT_TRUE(restarted.backupFolder() && restarted.backupFolder()->id);
        EXPECT_EQ(*restarted.backupFolder()->id, folder) << "the runs go into this Mac's folder";
        EXPECT_EQ(namedInDrive(folder), entriesOfTheSafe());
    }
}

// The manifest on the Mac is lost, and this Mac's folder carries another device's mark, so whose
// it is depends on the account's device list, which cannot be read. The safe stays as it is, and
// the notice says why in words.
TEST_F(BackupEndToEndTest, AStartThatCannotReadTheDeviceListSaysSoInWords) {
    open();
    importFolder(2);
    settle();
    syncAndSettle();
    settle();
    const QString folder = *drive.backupFolder()->id;
    controller.reset();
    GoogleDriveService another;  // another computer's client, on the same Google account
    ASSERT_TRUE(run(another.moveDeviceFolder(folder, QStringLiteral("DEVICE-1"),
                                             QStringLiteral("5D3C2B1A-0F9E-4D8C-B7A6-958473625140"))));
    ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));
    // This Mac is signed in to the account; the backend fails to give its list of devices.
    backend->seedAccount(
        Json{{"token", "token-1"}, {"userId", "user-1"}, {"deviceLimit", 3}, {"devices", Json::array()}});
    ASSERT_TRUE(platform::Dependencies::get<EnvironmentKeychainKey>().simple->storeData(
        jsonEncoded(URLEnvironment{backend->host()}), QStringLiteral("environment")));
    Session session;
    session.authToken = QStringLiteral("token-1");
    session.deviceId = QStringLiteral("DEVICE-1");
    SessionService::setSession(session);
    backend->addRule(Json{{"method", "GET"}, {"path", "/api/cindral/devices"}, {"status", 500}, {"body", "{}"}});

    GoogleDriveService restarted;
    auto interactor = std::make_shared<FakeInteractor>();
    controller = run(SecureFolderController::create(key, interactor, services(&restarted)));
    SessionService::clear();
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->manifest());
    EXPECT_EQ(interactor->creations, 0);
    EXPECT_TRUE(controller->movedAsideFolder().isEmpty());
    MainPageViewModel screen{MainPageViewModel::Services{}};
    screen.setController(controller);
    EXPECT_EQ(screen.safeNotice(), MainPageViewModel::SafeNotice::startFailed);
    const QString text = screen.safeNoticeText();
    EXPECT_TRUE(text.contains(QStringLiteral("(the account's list of devices could not be read)")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("deviceListUnavailable"))) << text.toStdString();
    controller.reset();
}

// This Mac's folder was marked with its own id, so its next run kept it aside and made a new one,
// which Drive then refused to fill. The manifest on the Mac is lost: the safe comes back from the
// newest whole backup, the one kept aside, never from the new folder that holds nothing whole yet.
TEST_F(BackupEndToEndTest, AManifestLostOnTheMacComesBackFromTheNewestWholeBackupKeptAside) {
    open();
    importFolder(4, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString kept = *drive.backupFolder()->id;
    const QByteArray manifestBefore = QByteArray::fromStdString(controller->manifest()->toJson()["items"].dump());
    GoogleDriveService another;  // another computer's client, on the same Google account
    ASSERT_TRUE(run(another.moveDeviceFolder(kept, QStringLiteral("DEVICE-1"), QStringLiteral("DEVICE-1"))));
    google->addFault(
        Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"status", 500}, {"times", -1}});
    importFolder(1, QStringLiteral("later"));
    settle();
    google->clearFaults();
    ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
    ASSERT_NE(*drive.backupFolder()->id, kept) << "the run made a new folder";
    controller.reset();
    ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));

    // Backup is on: the manifest is taken from Drive and stored on the Mac.
    ASSERT_NO_FATAL_FAILURE(open()) << "the safe opens from its newest whole backup";
    EXPECT_EQ(QByteArray::fromStdString(controller->manifest()->toJson()["items"].dump()), manifestBefore);
    EXPECT_TRUE(QFile::exists(*SecureFolderService::manifestURL()));
}

// This Mac's folder was kept aside (it carried this Mac's own id as a mark) holding four files; the
// folder the next runs made holds a newer safe, whose manifest names two archives that never went
// up. The manifest on the Mac is lost: the safe comes back from the whole backup kept aside, and
// that folder is the one backed up into from then on. The newer folder keeps all it holds.
TEST_F(BackupEndToEndTest, ASafeRestoredFromAnOlderBackupNeverLeadsARunToDeleteANewerOne) {
    open();
    importFolder(4, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString kept = *drive.backupFolder()->id;
    const auto older = entriesOfTheSafe();
    GoogleDriveService another;  // another computer's client, on the same Google account
    ASSERT_TRUE(run(another.moveDeviceFolder(kept, QStringLiteral("DEVICE-1"), QStringLiteral("DEVICE-1"))));
    importFolder(3, QStringLiteral("more"));
    settle();
    syncAndSettle();
    ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
    const QString newer = *drive.backupFolder()->id;
    ASSERT_NE(newer, kept) << "the run made a new folder";
    // Two more files whose archives Drive refuses, and a manifest that names them all the same.
    google->addFault(
        Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"status", 500}, {"times", -1}});
    importFolder(2, QStringLiteral("refused"));
    settle();
    google->clearFaults();
    ASSERT_TRUE(run(drive.uploadManifest({})));
    const auto newerHeld = filesIn(newer);
    ASSERT_EQ(newerHeld.keys().filter(QStringLiteral(".archive")).size(), 8) << "seven archives and the manifest";
    QStringList notInTheOlder;  // the files the newer backup names and the older one lacks
    for (const auto& entry : files(controller->manifest()->items()))
        if (!older.count(entry->id())) notInTheOlder << entry->name();
    ASSERT_EQ(notInTheOlder.size(), 5);
    controller.reset();
    ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));

    // Backup is on: the manifest is taken from the newest whole backup, the one kept aside.
    open();
    EXPECT_EQ(entriesOfTheSafe(), older);
    // The start says so: the safe is as that backup holds it, and the newer one's files that did
    // not come back are named.
    ASSERT_TRUE(controller->restoredFromOlderBackup());
    EXPECT_TRUE(controller->restoredFromOlderBackup()->asOf);
    QStringList told = controller->restoredFromOlderBackup()->notBroughtBack;
    told.sort();
    notInTheOlder.sort();
    EXPECT_EQ(told, notInTheOlder);
    {
        MainPageViewModel screen{MainPageViewModel::Services{}};
        screen.setController(controller);
        EXPECT_EQ(screen.safeNotice(), MainPageViewModel::SafeNotice::restoredFromOlderBackup);
        const QString text = screen.safeNoticeText();
        EXPECT_TRUE(screen.safeNoticeTitle().contains(QStringLiteral("older backup")));
        EXPECT_TRUE(text.contains(QStringLiteral("could not be brought back"))) << text.toStdString();
        for (const QString& name : notInTheOlder) EXPECT_TRUE(text.contains(name)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("%"))) << text.toStdString();
    }
    settle();
    syncAndSettle();
    syncAndSettle();
    EXPECT_EQ(filesIn(newer), newerHeld) << "nothing of the newer backup is deleted";
    ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
    EXPECT_EQ(*drive.backupFolder()->id, kept) << "the folder restored from is the one backed up into";
    EXPECT_EQ(drive.backupFolder()->name, QStringLiteral("DEVICE-1"));
    EXPECT_EQ(namedInDrive(kept), older);
    const auto held = filesIn(kept);
    for (const auto& entry : files(controller->manifest()->items()))
        EXPECT_EQ(held.value(SecureFolderService::archiveFileName(entry->id())),
                  read(safeDirectory() + QLatin1Char('/') + SecureFolderService::archiveFileName(entry->id())));
}

// Two live folders of this Mac, as a folder creation or rename that Drive applied late leaves them:
// the older holds a whole backup of two files, the newer names four and one of its archives is
// gone. The manifest on the Mac is lost: the safe comes back from the older, and the newer is kept
// aside for this Mac, so that the next start's look-up of this Mac's folder finds only the one
// restored from and no run deletes anything of the newer.
TEST_F(BackupEndToEndTest, ARestoreFromTheOlderOfTwoLiveFoldersKeepsTheNewerAside) {
    open();
    importFolder(2, QStringLiteral("base"));
    settle();
    syncAndSettle();
    const QString older = *drive.backupFolder()->id;
    const auto olderEntries = entriesOfTheSafe();
    GoogleDriveService another;  // another computer's client, on the same Google account
    ASSERT_TRUE(run(another.moveDeviceFolder(older, QStringLiteral("DEVICE-1"), QStringLiteral("DEVICE-1"))));
    importFolder(2, QStringLiteral("more"));
    settle();
    syncAndSettle();
    const QString newer = *drive.backupFolder()->id;
    ASSERT_NE(newer, older) << "the run made a new folder";
    ASSERT_EQ(namedInDrive(newer).size(), 4u);
    ASSERT_TRUE(run(another.moveDeviceFolder(older, QStringLiteral("DEVICE-1"), std::nullopt)))
        << "the older is this Mac's live folder again";
    SecureFolderItemPtr lost;  // a file only the newer backup holds
    for (const auto& entry : files(controller->manifest()->items()))
        if (!olderEntries.count(entry->id())) lost = entry;
    ASSERT_TRUE(lost);
    google->remove(filesInById(newer).value(SecureFolderService::archiveFileName(lost->id())));
    const auto newerHeld = filesIn(newer);
    controller.reset();
    drive.forgetDeviceFolder();
    ASSERT_TRUE(QFile::remove(*SecureFolderService::manifestURL()));

    // The start restores, and its runs cannot put anything up.
    google->addFault(
        Json{{"method", "PATCH"}, {"pathPrefix", "/upload/drive/v3/files/"}, {"status", 503}, {"times", -1}});
    open();
    EXPECT_EQ(entriesOfTheSafe(), olderEntries);
    EXPECT_TRUE(controller->restoredFromOlderBackup());
    settle();
    google->clearFaults();
    std::optional<devbackend::testing::DriveItem> kept;
    for (const auto& item : google->driveItems())
        if (item.id == newer) kept = item;
    ASSERT_TRUE(kept && !kept->trashed);
    EXPECT_TRUE(kept->name.startsWith(QStringLiteral("DEVICE-1.kept-"))) << kept->name.toStdString();
    EXPECT_EQ(kept->appProperties.value(QStringLiteral("kept_from")), QStringLiteral("DEVICE-1"));
    GoogleDriveService nextStart;
    ASSERT_TRUE(run(nextStart.loadDeviceFolder(QStringLiteral("DEVICE-1"))));
    ASSERT_TRUE(nextStart.backupFolder() && nextStart.backupFolder()->id);
    EXPECT_EQ(*nextStart.backupFolder()->id, older) << "the next start's look-up finds the folder restored from";

    // The next start, as its entry flow loads this Mac's folder, and its runs.
    settle();
    controller.reset();
    drive.forgetDeviceFolder();
    ASSERT_TRUE(run(drive.loadDeviceFolder(QStringLiteral("DEVICE-1"))));
    open();
    settle();
    syncAndSettle();
    EXPECT_EQ(filesIn(newer).keys(), newerHeld.keys()) << "nothing of the newer backup is deleted";
    EXPECT_EQ(*drive.backupFolder()->id, older);
    EXPECT_EQ(namedInDrive(older), olderEntries);
}

}  // namespace

}  // namespace backup_end_to_end_test
}  // namespace backuptest
