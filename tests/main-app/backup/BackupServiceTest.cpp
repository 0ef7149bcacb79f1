// The backup service against the fake Drive: which archives go up, which Drive files are deleted,
// and restores of the manifest and of the archives.
#include <QDir>
#include <QFile>

#include "BackupTestSupport.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/safe/controller/SafeStorage.h"

namespace backuptest {

namespace backup_service_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::BackupService;
using cindral::SecureFolderItem;
using cindral::SecureFolderItemList;
using cindral::SecureFolderItemPtr;
using cindral::SecureFolderManifest;
using cindral::ServiceFileError;
using platform::crypto::SymmetricKey;

// Each test starts with user-1 signed in, DEVICE-1 stored as the device id and its Drive device
// folder already made. It also has the safe folder's path and a cleared request log, so counts of
// uploads and requests cover only the test's own calls.
class BackupServiceTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        makeCurrentUser(QStringLiteral("user-1"));
        signInAndStoreTokens();
        // prepareDeviceFolder reads the device id from this keychain entry, so it must be stored
        // before the call below.
        ASSERT_TRUE(platform::Dependencies::get<cindral::DeviceKeychainKey>().simple->storeData(
            cindral::jsonEncoded(cindral::Device{QStringLiteral("DEVICE-1")}),
            QStringLiteral("Current Device Identifier")));
        ASSERT_TRUE(run(service.prepareDeviceFolder()));
        ASSERT_TRUE(drive.backupFolder());
        safe = *cindral::SecureFolderService::userDirectory();
        // Clearing here keeps set-up's listings and folder creation out of every count the tests
        // make.
        backend->clearRequests();
    }

    // A file item whose size matches its archive, with the archive written where the service reads
    // it. Each call takes a fresh uuid, so names may repeat without two items sharing an archive.
    SecureFolderItemPtr file(const QString& name, const QByteArray& archive) {
        auto item = SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, QString(), std::nullopt,
                                           quint64(archive.size()), QDateTime::currentDateTime(), std::nullopt,
                                           std::nullopt, false);
        writeFile(archivePath(item), archive);
        return item;
    }
    // A folder item has no archive on disk, and the services must skip it.
    SecureFolderItemPtr folder(const QString& name) {
        return SecureFolderItem::make(QUuid::createUuid(), QStringLiteral("ignored"), name, QString(), std::nullopt, 0,
                                      QDateTime::currentDateTime(), std::nullopt, std::nullopt, true);
    }
    cindral::SecureFolderManifestPtr manifestOf(const SecureFolderItemList& items) {
        auto manifest = SecureFolderManifest::make();
        manifest->setItems(items);
        return manifest;
    }
    // The local archive path is the safe folder plus the archive file name derived from the item's
    // id.
    QString archivePath(const SecureFolderItemPtr& item) const {
        return safe + QLatin1Char('/') + cindral::SecureFolderService::archiveFileName(item->id());
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    static QByteArray readFile(const QString& path) {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }
    // The app's files in the device folder, by name.
    QMap<QString, devbackend::testing::DriveItem> deviceFolder() {
        QMap<QString, devbackend::testing::DriveItem> found;
        // Only untrashed items whose parents include the device folder count. Keyed by name, a
        // second file with the same name would replace the first in the map.
        for (auto& item : google->driveItems())
            if (item.parents.contains(*drive.backupFolder()->id) && !item.trashed) found.insert(item.name, item);
        return found;
    }
    int uploads() {
        int count = 0;
        // Any path under /upload/ counts, so a new file and an update in place both add one.
        for (const auto& request : driveRequests())
            if (request.path.startsWith(QStringLiteral("/upload/"))) ++count;
        return count;
    }

    cindral::GoogleDriveService drive;
    BackupService service{&drive};
    QString safe;
};

// With no device id stored, preparing succeeds and sends nothing to Drive.
TEST_F(BackupServiceTest, WithoutADeviceIdNothingIsPrepared) {
    ASSERT_TRUE(platform::Dependencies::get<cindral::DeviceKeychainKey>().simple->removeItem(
        QStringLiteral("Current Device Identifier")));
    EXPECT_TRUE(run(service.prepareDeviceFolder()));
    EXPECT_TRUE(driveRequests().empty());
}

TEST_F(BackupServiceTest, OnlyArchivesDriveLacksAreUploaded) {
    // Folders only: one listing, no upload.
    auto onlyFolders = manifestOf({folder(QStringLiteral("A")), folder(QStringLiteral("B"))});
    // A manifest of folders only gives an empty list of skipped names and no upload.
    auto skipped = run(service.uploadFilesIfNeeded(onlyFolders));
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->isEmpty());
    EXPECT_EQ(uploads(), 0);

    // Five files, two of whose archives are gone: their names come back in manifest order.
    SecureFolderItemList five;
    for (const char* name : {"one", "two", "three", "four", "five"})
        five.push_back(file(QString::fromLatin1(name), name));
    // The archives of "two" and "four" (indexes 1 and 3) are removed, so those two items cannot be
    // read.
    QFile::remove(archivePath(five[1]));
    QFile::remove(archivePath(five[3]));
    auto manifest = manifestOf(five);
    skipped = run(service.uploadFilesIfNeeded(manifest));
    ASSERT_TRUE(skipped);
    // The three readable files get remote ids and land in the device folder: 5 files minus 2
    // missing leaves 3 uploads.
    EXPECT_EQ(*skipped, (QStringList{QStringLiteral("two"), QStringLiteral("four")}));
    for (int i : {0, 2, 4}) EXPECT_TRUE(five[i]->remoteId());
    for (int i : {1, 3}) EXPECT_FALSE(five[i]->remoteId());
    EXPECT_EQ(deviceFolder().size(), 3);

    // An entry Drive holds is not uploaded again, even with a newer archive on the Mac.
    writeFile(archivePath(five[0]), "changed on the Mac");
    // From here, only the requests of the next run are counted.
    backend->clearRequests();
    // All three entries hold remote ids that Drive still lists, so nothing goes up even though one
    // archive changed.
    skipped = run(service.uploadFilesIfNeeded(manifestOf({five[0], five[2], five[4]})));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(uploads(), 0);

    // An entry whose Drive copy was deleted in Drive goes up again with a new id.
    const QString lost = *five[2]->remoteId();
    // The fake Drive forgets the file, so the next listing lacks its id and exactly that one entry
    // is uploaded again.
    google->remove(lost);
    skipped = run(service.uploadFilesIfNeeded(manifestOf({five[0], five[2], five[4]})));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(uploads(), 1);
    ASSERT_TRUE(five[2]->remoteId());
    EXPECT_NE(*five[2]->remoteId(), lost);

    // The listing fails: nothing is uploaded and the error comes back.
    google->addFault(Json{{"method", "GET"}, {"pathPrefix", "/drive/v3/files"}, {"status", 500}, {"times", -1}});
    backend->clearRequests();
    // A new file would need uploading, but the failed listing stops the run before any upload and
    // yields an error.
    EXPECT_FALSE(run(service.uploadFilesIfNeeded(manifestOf({file(QStringLiteral("new"), "new")}))));
    EXPECT_EQ(uploads(), 0);
}

// After set-up the device folder holds four files: two item archives, user_settings.json and
// manifest.archive.
TEST_F(BackupServiceTest, OrphansAreDeletedButNeverTheReservedFiles) {
    auto kept = file(QStringLiteral("kept"), "kept");
    auto dropped = file(QStringLiteral("dropped"), "dropped");
    auto manifest = manifestOf({kept, dropped});
    ASSERT_TRUE(run(service.uploadFiles(manifest)));
    ASSERT_TRUE(run(drive.uploadUserSettingsToDrive("{}", QStringLiteral("user_settings.json"), {})));
    // uploadManifest sends the local manifest file, so one must exist first.
    writeFile(*cindral::SecureFolderService::manifestURL(), "sealed manifest");
    ASSERT_TRUE(run(drive.uploadManifest({})));
    ASSERT_EQ(deviceFolder().size(), 4);

    // A failed deletion leaves the orphan for the next run.
    manifest->setItems({kept});
    // A single DELETE is answered 503. The run still reports success and all four files remain;
    // the second run deletes the orphan.
    google->addFault(Json{{"method", "DELETE"}, {"pathPrefix", "/drive/v3/files/"}, {"status", 503}});
    ASSERT_TRUE(run(service.deleteFilesIfNeeded(manifest, {})));
    EXPECT_EQ(deviceFolder().size(), 4);
    ASSERT_TRUE(run(service.deleteFilesIfNeeded(manifest, {})));
    // QMap keys come back sorted, so the expected list is given in that order.
    EXPECT_EQ(deviceFolder().keys(),
              (QStringList{cindral::SecureFolderService::archiveFileName(kept->id()),
                           QStringLiteral("manifest.archive"), QStringLiteral("user_settings.json")}));

    // A manifest without file entries: every item file goes, the reserved files stay.
    ASSERT_TRUE(run(service.deleteFilesIfNeeded(manifestOf({folder(QStringLiteral("A"))}), {})));
    EXPECT_EQ(deviceFolder().keys(),
              (QStringList{QStringLiteral("manifest.archive"), QStringLiteral("user_settings.json")}));
}

TEST_F(BackupServiceTest, RestoresTheArchivesAndCollectsFailures) {
    // Archive a is 70,000 bytes, and it must come back byte for byte; b and c are a few bytes
    // each.
    auto a = file(QStringLiteral("a"), QByteArray(70'000, 'a'));
    auto b = file(QStringLiteral("b"), "bb");
    auto c = file(QStringLiteral("c"), "ccc");
    auto dir = folder(QStringLiteral("dir"));
    ASSERT_TRUE(run(service.uploadFiles(manifestOf({a, b, c, dir}))));
    // b's Drive copy is removed, so its download fails.
    google->remove(*b->remoteId());
    // The safe folder is emptied, so any archive found afterwards came from Drive.
    QDir(safe).removeRecursively();
    QDir().mkpath(safe);
    logs.sink().clear();
    backend->clearRequests();

    // The manifest order is a, b, dir, c. The restored list keeps that order minus the failure (a,
    // dir, c), and the folder comes back without a remote id.
    auto result = run(service.downloadFiles(manifestOf({a, b, dir, c})));
    ASSERT_EQ(result.restored.size(), 3u);
    EXPECT_EQ(result.restored[0], a);
    EXPECT_EQ(result.restored[2], c);
    EXPECT_TRUE(result.restored[1]->isFolder());
    EXPECT_EQ(result.restored[1]->id(), dir->id());
    EXPECT_FALSE(result.restored[1]->remoteId());
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0], b);
    EXPECT_EQ(readFile(archivePath(a)), QByteArray(70'000, 'a'));
    EXPECT_EQ(readFile(archivePath(c)), QByteArray("ccc"));
    EXPECT_FALSE(QFile::exists(archivePath(b)));
    // Exactly one warning line is logged: b's failed download.
    int lines = 0;
    for (const QString& line : logs.messages())
        if (line.startsWith(QStringLiteral("⚠️ - downloadFiles error: "))) ++lines;
    EXPECT_EQ(lines, 1);

    // A download cut short leaves the archive on the Mac as it was.
    google->addFault(
        Json{{"method", "GET"}, {"pathPrefix", "/drive/v3/files/" + a->remoteId()->toStdString()}, {"drop", true}});
    // The local archive now differs from Drive's, so a cut download can be told apart from a
    // finished one.
    writeFile(archivePath(a), "the Mac's copy");
    // The first download is cut and fails, leaving the local bytes untouched; the retry then
    // succeeds and writes Drive's 70,000 bytes.
    EXPECT_FALSE(run(service.downloadItemArchive(a)));
    EXPECT_EQ(readFile(archivePath(a)), QByteArray("the Mac's copy"));
    EXPECT_TRUE(run(service.downloadItemArchive(a)));
    EXPECT_EQ(readFile(archivePath(a)), QByteArray(70'000, 'a'));
    // Only a's and c's archives are in the folder, so the cut download left no partial file
    // behind.
    EXPECT_EQ(QDir(safe).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary left behind";
}

TEST_F(BackupServiceTest, TheManifestIsRestoredWithTheSafeKey) {
    const SymmetricKey key = SymmetricKey::generate();
    auto original = manifestOf({file(QStringLiteral("a"), "a"), folder(QStringLiteral("dir"))});
    const cindral::SafeStorage storage = cindral::SafeStorage::live();
    // The sealed manifest is written locally with the key, ready for uploadManifest below.
    ASSERT_TRUE(storage.writeManifest(*original, key));

    // Before any upload Drive has no manifest, and the download reports fileNameDoesNotExist.
    auto missing = run(service.downloadManifest(key));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error() == ServiceFileError::fileNameDoesNotExist);

    ASSERT_TRUE(run(drive.uploadManifest({})));
    const QString remote = *cindral::SecureFolderService::remoteManifestURL();
    // With a wrong key the download arrives but cannot be opened. The error is a manifest error,
    // and the downloaded copy stays at remoteManifestURL.
    auto wrongKey = run(service.downloadManifest(SymmetricKey::generate()));
    ASSERT_FALSE(wrongKey);
    EXPECT_TRUE(wrongKey.error().manifestError());
    EXPECT_TRUE(QFile::exists(remote)) << "left until the next download replaces it";

    // With the right key the items match the original's, and the downloaded copy is removed.
    auto restored = run(service.downloadManifest(key));
    ASSERT_TRUE(restored) << restored.error().toString().toStdString();
    EXPECT_TRUE(cindral::sameItems((*restored)->items(), original->items()));
    EXPECT_FALSE(QFile::exists(remote));
}

TEST_F(BackupServiceTest, UploadFilesStopsAtTheFirstFailure) {
    auto a = file(QStringLiteral("a"), "a");
    auto b = file(QStringLiteral("b"), "b");
    auto c = file(QStringLiteral("c"), "c");
    // b's archive is removed, so the upload of b must fail with unableToReadFile.
    QFile::remove(archivePath(b));
    // Order is a, dir, b, c. a uploads, dir is skipped and b fails, so c is never tried: one file
    // on Drive and no remote id for c.
    auto uploaded = run(service.uploadFiles(manifestOf({a, folder(QStringLiteral("dir")), b, c})));
    ASSERT_FALSE(uploaded);
    EXPECT_TRUE(uploaded.error() == ServiceFileError::unableToReadFile);
    EXPECT_TRUE(a->remoteId());
    EXPECT_FALSE(c->remoteId());
    EXPECT_EQ(deviceFolder().size(), 1);
    // Any progress line must carry the info prefix and read as a count "x of y".
    for (const QString& line : logs.messages())
        if (line.contains(QStringLiteral("Progress: "))) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("ℹ️ - Progress: "))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral(" of "))) << line.toStdString();
        }
}

}  // namespace

}  // namespace backup_service_test
}  // namespace backuptest
