// The Drive client against the fake Drive over TLS on 127.0.0.1: the folder layout and its
// queries, the stored record, uploads that create then update, listings over several pages,
// the layout check, failures without a device folder, and an expired access token.
#include <QFile>
#include <QUrlQuery>

#include "BackupTestSupport.h"
#include "main-app/account/SessionService.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/safe/SecureFolderItem.h"

namespace backuptest {

namespace drive_client_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::DriveFile;
using cindral::GoogleDriveModel;
using cindral::GoogleDriveService;
using cindral::ServiceFileError;
using devbackend::testing::DriveItem;
using devbackend::testing::RecordedRequest;

// The tag clause that the app's queries end with. It limits matches to files carrying
// uploaded_by_app=true, so untagged files with the same name never match.
const QString appProperty = QStringLiteral("appProperties has { key='uploaded_by_app' and value='true' }");

// Each test signs user-1 in and keeps its tokens, to check Authorization headers and token refresh
// later. The request log is then cleared, so indexes into it start at the test's first Drive call.
class DriveClientTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        makeCurrentUser(QStringLiteral("user-1"));
        tokens = signInAndStoreTokens();
        backend->clearRequests();
    }

    // The q parameter is read fully decoded, so tests compare Drive's query language and not its
    // percent-encoding.
    static QString q(const RecordedRequest& request) {
        return QUrlQuery(request.query).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    }
    // Items with exactly this name, trashed ones included; callers that care filter on trashed
    // themselves.
    std::vector<DriveItem> items(const QString& name) {
        std::vector<DriveItem> found;
        for (auto& item : google->driveItems())
            if (item.name == name) found.push_back(std::move(item));
        return found;
    }
    // The Drive record kept in the keychain under the service "com.cindral.keychain.drive" and the
    // account "drive". A missing or undecodable entry both read as no record.
    std::optional<GoogleDriveModel> record() {
        auto data = keychain->get(QStringLiteral("com.cindral.keychain.drive"), QStringLiteral("drive"));
        if (!data) return std::nullopt;
        auto model = cindral::jsonDecoded<GoogleDriveModel>(*data);
        return model ? std::optional<GoogleDriveModel>(*model) : std::nullopt;
    }
    void storeRecord(const GoogleDriveModel& model) {
        ASSERT_TRUE(keychain->set(QStringLiteral("com.cindral.keychain.drive"), QStringLiteral("drive"),
                                  cindral::jsonEncoded(model)));
    }
    // An item of the safe with an archive of these bytes in the safe folder.
    cindral::SecureFolderItemPtr archived(const QByteArray& bytes) {
        // The item is a file, not a folder, whose size equals the byte count written.
        auto item = cindral::SecureFolderItem::make(QUuid::createUuid(), std::nullopt, QStringLiteral("notes.txt"),
                                                    QString(), std::nullopt, quint64(bytes.size()),
                                                    QDateTime::currentDateTime(), std::nullopt, std::nullopt, false);
        writeArchive(item, bytes);
        return item;
    }
    void writeArchive(const cindral::SecureFolderItemPtr& item, const QByteArray& bytes) {
        // The archive goes where the Drive client reads it, so that path must resolve for an
        // upload to find it.
        auto path = cindral::SecureFolderService::itemArchiveURL(*item);
        ASSERT_TRUE(path);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // This Mac signs in to an account on the backend that lists `devices`.
    void signInToTheAccount(const Json& devices) {
        // The backend account lists only the given devices. With the environment pointing at this
        // backend and a session as DEVICE-1 with token-1, the app's account requests reach this
        // account.
        backend->seedAccount(
            Json{{"token", "token-1"}, {"userId", "user-1"}, {"deviceLimit", 3}, {"devices", devices}});
        ASSERT_TRUE(platform::Dependencies::get<cindral::EnvironmentKeychainKey>().simple->storeData(
            cindral::jsonEncoded(cindral::URLEnvironment{backend->host()}), QStringLiteral("environment")));
        cindral::Session session;
        session.authToken = QStringLiteral("token-1");
        session.deviceId = QStringLiteral("DEVICE-1");
        cindral::SessionService::setSession(session);
    }
    // The session is cleared after each test so none carries into the next.
    void TearDown() override { cindral::SessionService::clear(); }

    GoogleDriveService drive;
    cindral::GoogleUser tokens;
};

TEST_F(DriveClientTest, TheLayoutIsMadeWithExactQueries) {
    // Creating the layout makes the root "Cindral-user-1" under appDataFolder and the folder
    // "DEVICE-1" inside it, both tagged by the app.
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());

    const auto roots = items(QStringLiteral("Cindral-user-1"));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].parents, QStringList{QStringLiteral("appDataFolder")});
    EXPECT_TRUE(roots[0].isFolder());
    EXPECT_EQ(roots[0].appProperties.value(QStringLiteral("uploaded_by_app")), QStringLiteral("true"));
    const auto devices = items(QStringLiteral("DEVICE-1"));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].parents, QStringList{roots[0].id});
    EXPECT_EQ(drive.rootFolderId(), roots[0].id);
    ASSERT_TRUE(drive.backupFolder());
    EXPECT_EQ(drive.backupFolder()->id, devices[0].id);
    EXPECT_EQ(drive.backupFolder()->name, QStringLiteral("DEVICE-1"));
    // The record holds the root's id and the whole device folder, equal to what the service keeps
    // in memory.
    EXPECT_EQ(record(), (GoogleDriveModel{roots[0].id, drive.backupFolder()}));

    const auto requests = driveRequests();
    // At least four requests: root look-up, root creation, device folder look-up, device folder
    // creation.
    ASSERT_GE(requests.size(), 4u);
    // The root is looked up (and then made), then the device folder under it.
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    // The root is searched only in the appDataFolder space, by folder type, name, untrashed and
    // tag.
    EXPECT_EQ(QUrlQuery(requests[0].query).queryItemValue(QStringLiteral("spaces")), QStringLiteral("appDataFolder"));
    EXPECT_EQ(q(requests[0]),
              QStringLiteral("mimeType='application/vnd.google-apps.folder' and name='Cindral-user-1' and "
                             "trashed=false and ") +
                  appProperty);
    EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
    // The device folder query is the root's query with its own name plus a clause on the root's id
    // as parent.
    EXPECT_EQ(q(requests[2]), QStringLiteral("mimeType='application/vnd.google-apps.folder' and name='DEVICE-1' and "
                                             "trashed=false and ") +
                                  appProperty + QStringLiteral(" and '") + roots[0].id +
                                  QStringLiteral("' in parents"));
    // Every Drive request carries the access token from sign-in as a bearer token.
    for (const auto& request : requests)
        EXPECT_EQ(request.header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + tokens.accessToken);

    // A file look-up asks for the name in the device folder.
    backend->clearRequests();
    // No manifest has been uploaded, so the look-up succeeds with no file.
    EXPECT_FALSE(run(drive.getBackupFile(QStringLiteral("manifest.archive"))).value());
    const auto lookups = driveRequests();
    ASSERT_FALSE(lookups.empty());
    // A file look-up names the device folder as parent first and writes its comparisons with
    // spaces around "=". The folder queries write them without spaces.
    EXPECT_EQ(q(lookups.back()), QStringLiteral("'") + devices[0].id +
                                     QStringLiteral("' in parents and name = 'manifest.archive' and "
                                                    "trashed = false and ") +
                                     appProperty);
}

TEST_F(DriveClientTest, QuotesAndBackslashesInNamesAreEscaped) {
    // A user id with a quote, a backslash and URL-special characters; it names both the root and
    // the device folder.
    const QString odd = QStringLiteral("o'brien\\x + &=#%");
    makeCurrentUser(odd);
    signInAndStoreTokens();
    ASSERT_TRUE(run(drive.createDeviceFolder(odd)).value());
    // The second creation must find the root again rather than make a second one, and it replaces
    // the device folder it finds.
    ASSERT_TRUE(run(drive.createDeviceFolder(odd)).value());
    EXPECT_EQ(items(QStringLiteral("Cindral-") + odd).size(), 1u) << "the root was found again, not made twice";
    EXPECT_EQ(items(odd).size(), 1u) << "the old device folder was found and replaced";
    bool escaped = false;
    for (const auto& request : driveRequests())
        if (q(request).contains(QStringLiteral("name='Cindral-o\\'brien\\\\x + &=#%'"))) escaped = true;
    EXPECT_TRUE(escaped);
}

TEST_F(DriveClientTest, ANewDeviceFolderKeepsWhatTheOneInItsWayHolds) {
    struct Case {
        const char* what;
        bool withFile;
        QString replacedDevice;  // the folder was taken over by a replacement of this device
        QString keptUnder;       // the name the old folder has afterwards; empty: it is gone
    };
    // Per case: whether the first folder holds a file, and whether a replacement device took it
    // over. keptUnder is the prefix the old folder's name must start with afterwards; if empty,
    // the old folder must be gone.
    const Case cases[] = {
        {"an empty folder", false, {}, {}},
        {"a folder with a backup", true, {}, QStringLiteral("DEVICE-1.kept-")},
        {"a replaced device's backup", true, QStringLiteral("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D"),
         QStringLiteral("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty Drive, so folders from earlier cases cannot be found.
        clearDrive();
        ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());
        const QString first = *drive.backupFolder()->id;
        if (c.withFile) {
            ASSERT_TRUE(run(drive.uploadItem(archived("content"), {})).value());
        }
        if (!c.replacedDevice.isEmpty()) {
            // Marks the folder as taken over by the replacement device before this Mac asks for
            // its own folder again.
            ASSERT_TRUE(run(drive.moveDeviceFolder(first, QStringLiteral("DEVICE-1"), c.replacedDevice)));
            // The account still lists the replaced device, not this one: the replacement did not go
            // through, and the folder holds that device's backup.
            signInToTheAccount(Json::array({Json{{"id", c.replacedDevice.toStdString()}, {"name", "Old Mac"}}}));
        }

        // The second creation always yields a new folder, and exactly one folder named DEVICE-1
        // exists.
        ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());
        EXPECT_NE(drive.backupFolder()->id, first);
        EXPECT_EQ(items(QStringLiteral("DEVICE-1")).size(), 1u);
        std::optional<devbackend::testing::DriveItem> old;
        std::size_t inOld = 0;
        for (const auto& item : google->driveItems()) {
            // The old folder is found by its id, and the files whose parent it is are counted.
            if (item.id == first) old = item;
            inOld += item.parents.contains(first);
        }
        // An empty old folder is deleted outright.
        if (c.keptUnder.isEmpty()) {
            EXPECT_FALSE(old);
            continue;
        }
        ASSERT_TRUE(old);
        // A kept folder is renamed with the prefix keptUnder, loses its replaced_device mark, and
        // still holds its one file.
        EXPECT_TRUE(old->name.startsWith(c.keptUnder)) << old->name.toStdString();
        EXPECT_FALSE(old->appProperties.contains(QStringLiteral("replaced_device")));
        EXPECT_EQ(inOld, 1u) << "the file stays in it";
        if (c.replacedDevice.isEmpty()) {
            // Only a folder kept for this Mac's own backup records kept_from=DEVICE-1.
            EXPECT_EQ(old->appProperties.value(QStringLiteral("kept_from")), QStringLiteral("DEVICE-1"))
                << "kept for the device whose backup it holds";
        }
        // The session set for the replaced-device case is cleared, so the next case runs without
        // one.
        cindral::SessionService::clear();
    }
}

TEST_F(DriveClientTest, NothingOfThisMacIsWrittenIntoAnotherDevicesFolder) {
    ASSERT_TRUE(platform::Dependencies::get<cindral::DeviceKeychainKey>().simple->storeData(
        cindral::jsonEncoded(cindral::Device{QStringLiteral("DEVICE-1")}),
        QStringLiteral("Current Device Identifier")));
    // The untrashed files under a folder, by name with their bytes, used to prove the folder's
    // contents unchanged.
    auto theFolderHolds = [&](const QString& folderId) {
        std::map<QString, QByteArray> files;
        for (const auto& item : google->driveItems())
            if (item.parents.contains(folderId) && !item.trashed) files[item.name] = item.content;
        return files;
    };

    // A replacement took the folder over and the account has not said yet that it went through.
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());
    const QString marked = *drive.backupFolder()->id;
    ASSERT_TRUE(run(drive.uploadItem(archived("the old device's"), {})).value());
    // After the move the folder is marked as OLD-MAC's, and held snapshots its contents.
    ASSERT_TRUE(run(drive.moveDeviceFolder(marked, QStringLiteral("DEVICE-1"), QStringLiteral("OLD-MAC"))));
    const auto held = theFolderHolds(marked);
    // A new service has only the keychain record to go on, which still names the marked folder.
    GoogleDriveService fresh;  // knows nothing but the record
    // Refused as another device's folder, or (once Drive said so and the record went) for want of
    // a folder of this Mac's.
    const auto refusedWith = [](const auto& result) {
        return !result && (result.error() == ServiceFileError::folderOfAnotherDevice ||
                           result.error() == ServiceFileError::folderIdRequired);
    };
    // An item upload and a settings upload must both be refused, with either of the two errors
    // allowed above.
    EXPECT_TRUE(refusedWith(run(fresh.uploadItem(archived("this Mac's"), {}))));
    EXPECT_TRUE(refusedWith(run(fresh.uploadUserSettingsToDrive("{}", QStringLiteral("user_settings.json"), {}))));
    for (const auto& [name, bytes] : held) {
        (void)bytes;
        // Deleting any file in the marked folder is refused as well.
        EXPECT_TRUE(refusedWith(run(fresh.deleteBackupFile(items(name).front().id))));
    }
    // deleteFolder reports false and leaves the marked folder alone.
    EXPECT_FALSE(run(fresh.deleteFolder()).value()) << "turning backup off deletes this Mac's folder only";
    EXPECT_EQ(theFolderHolds(marked), held);
    // After the refusals the record is gone, and the folder's contents equal the snapshot.
    EXPECT_FALSE(record()) << "a record of a folder a replacement marks is no longer used";
    EXPECT_EQ(items(QStringLiteral("DEVICE-1")).size(), 1u);

    // A record that names another device's folder (left by an older version) is dropped.
    clearDrive();
    // The record now names a folder made for OLD-MAC, while the keychain's device id is still
    // DEVICE-1.
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("OLD-MAC"))).value());
    const QString other = *drive.backupFolder()->id;
    ASSERT_TRUE(record());
    GoogleDriveService next;
    // Another service refuses the upload, drops the record and writes nothing into OLD-MAC's
    // folder.
    EXPECT_FALSE(run(next.uploadItem(archived("this Mac's"), {})));
    EXPECT_FALSE(record());
    EXPECT_TRUE(theFolderHolds(other).empty());
}

TEST_F(DriveClientTest, LoadRenameAndDeleteTheDeviceFolder) {
    // Nothing to load: nothing changes, nothing fails.
    ASSERT_TRUE(run(drive.loadDeviceFolder(QStringLiteral("DEVICE-1"))));
    EXPECT_FALSE(drive.backupFolder());
    EXPECT_FALSE(record());

    // Rename without a root: nothing more is sent.
    backend->clearRequests();
    // Resetting the fake Google empties Drive and drops the grant, so the user signs in again for
    // fresh tokens.
    google->reset();
    google->settings(Json{{"clientId", clientId}});
    tokens = signInAndStoreTokens();
    backend->clearRequests();
    EXPECT_FALSE(run(drive.renameFolderInDrive(QStringLiteral("OLD"), QStringLiteral("NEW"), {})).value());
    // The one request is the root look-up; it finds no root, so the rename stops there and reports
    // false.
    EXPECT_EQ(driveRequests().size(), 1u);

    // Rename of a missing folder is reported.
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("OLD-MAC"))).value());
    // Cleared so that the rename below must report exactly one event.
    crashes.recorder().clear();
    // Renaming a folder that does not exist reports false and records one crash event, "File not
    // exist".
    EXPECT_FALSE(run(drive.renameFolderInDrive(QStringLiteral("MISSING"), QStringLiteral("NEW"), {})).value());
    ASSERT_EQ(crashes.events().size(), 1u);
    EXPECT_EQ(crashes.events()[0].message, QStringLiteral("File not exist"));

    // The replaced Mac's folder becomes this Mac's.
    GoogleDriveService other;
    // A service without a remembered folder renames OLD-MAC to NEW-MAC and adopts it: same id, new
    // name, and the record is updated.
    auto renamed = run(other.renameFolderInDrive(QStringLiteral("OLD-MAC"), QStringLiteral("NEW-MAC"), {}));
    ASSERT_TRUE(renamed && *renamed);
    EXPECT_EQ(other.backupFolder()->name, QStringLiteral("NEW-MAC"));
    EXPECT_EQ(other.backupFolder()->id, drive.backupFolder()->id);
    EXPECT_EQ(items(QStringLiteral("NEW-MAC")).size(), 1u);
    EXPECT_EQ(record()->backupFolder->name, QStringLiteral("NEW-MAC"));

    // A load finds it by name.
    GoogleDriveService loaded;
    // Loading finds the renamed folder by name, equal to the one the renaming service holds.
    ASSERT_TRUE(run(loaded.loadDeviceFolder(QStringLiteral("NEW-MAC"))));
    EXPECT_EQ(loaded.backupFolder(), other.backupFolder());

    // Delete: the folder and the record go; the remembered values stay.
    EXPECT_TRUE(run(loaded.deleteFolder()).value());
    EXPECT_TRUE(items(QStringLiteral("NEW-MAC")).empty());
    EXPECT_FALSE(record());
    EXPECT_TRUE(loaded.backupFolder());

    // A folder the user already deleted in Drive counts as deleted; another failure keeps the record.
    GoogleDriveService gone;
    ASSERT_TRUE(run(gone.createDeviceFolder(QStringLiteral("GONE"))).value());
    // A DELETE answered 503 fails and keeps the record. Once the folder is gone from Drive,
    // deleting counts as done and drops the record.
    google->addFault(Json{{"method", "DELETE"}, {"pathPrefix", "/drive/v3/files/"}, {"status", 503}});
    EXPECT_FALSE(run(gone.deleteFolder()));
    EXPECT_TRUE(record());
    google->remove(*gone.backupFolder()->id);
    EXPECT_TRUE(run(gone.deleteFolder()).value());
    EXPECT_FALSE(record());

    // Without a remembered folder: no request, the record goes, false.
    storeRecord(GoogleDriveModel{QStringLiteral("root"),
                                 DriveFile{std::nullopt, QStringLiteral("x"), QStringLiteral("X"), std::nullopt}});
    backend->clearRequests();
    GoogleDriveService fresh;
    // A fresh service deletes nothing: no request is sent, the record is dropped and the result is
    // false.
    EXPECT_FALSE(run(fresh.deleteFolder()).value());
    EXPECT_TRUE(driveRequests().empty());
    EXPECT_FALSE(record());
}

TEST_F(DriveClientTest, TheLayoutCheckRepairsAMovedOrMissingFolder) {
    // No record: nothing is asked.
    EXPECT_TRUE(run(drive.ensureBackupFolder()));
    EXPECT_TRUE(driveRequests().empty());

    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());

    struct Case {
        const char* what;
        std::function<void()> change;
        bool recreated;
    };
    // Each case changes Drive or the record, then a fresh service checks the layout. recreated
    // says whether the device folder id must differ afterwards.
    const Case cases[] = {
        {"all in place", [] {}, false},
        {"the folder was trashed", [&] { google->trash(*record()->backupFolder->id); }, true},
        {"the folder was deleted", [&] { google->remove(*record()->backupFolder->id); }, true},
        {"the stored root differs (another account, say)",
         [&] {
             auto model = *record();
             model.rootFolderId = QStringLiteral("another-root");
             storeRecord(model);
         },
         true},
        {"the record has no root",
         [&] {
             auto model = *record();
             model.rootFolderId.reset();
             storeRecord(model);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device folder id before the change, for comparison with the fresh service's.
        const QString before = *record()->backupFolder->id;
        c.change();
        GoogleDriveService fresh;  // knows nothing but the record
        ASSERT_TRUE(run(fresh.ensureBackupFolder()));
        ASSERT_TRUE(fresh.backupFolder());
        // The id changes exactly when the case expects a new folder; a trashed or deleted folder,
        // or a root that differs or is missing, all force one.
        EXPECT_EQ(*fresh.backupFolder()->id != before, c.recreated);
        // The record follows the folder the fresh service settled on.
        EXPECT_EQ(record()->backupFolder, fresh.backupFolder());
        const auto live = items(QStringLiteral("DEVICE-1"));
        bool present = false;
        // The settled folder is a live, untrashed item named DEVICE-1.
        for (const auto& item : live)
            if (item.id == *fresh.backupFolder()->id && !item.trashed) present = true;
        EXPECT_TRUE(present);
    }
}

TEST_F(DriveClientTest, UploadsCreateOnceThenUpdateTheSameFile) {
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());
    const QString folder = *drive.backupFolder()->id;
    auto item = archived("first");
    std::vector<cindral::UploadProgressRecord> progress;
    // The progress callback must fire at least once, and its last report must have completed equal
    // to total.
    ASSERT_TRUE(
        run(drive.uploadItem(item, [&](const cindral::UploadProgressRecord& p) { progress.push_back(p); })).value());
    ASSERT_TRUE(item->remoteId());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().completed, progress.back().total);
    // The Drive file is named by the archive file name of the item's id, and must be the item's
    // one file there.
    const QString name = cindral::SecureFolderService::archiveFileName(item->id());
    auto stored = items(name);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, *item->remoteId());
    EXPECT_EQ(stored[0].content, QByteArray("first"));
    EXPECT_EQ(stored[0].parents, QStringList{folder});
    // The file sits in the device folder, holds the bytes uploaded, and carries the app's tag.
    EXPECT_EQ(stored[0].appProperties.value(QStringLiteral("uploaded_by_app")), QStringLiteral("true"));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("File uploaded successfully.")));

    // The same archive again: the Drive file is updated in place.
    writeArchive(item, "second");
    // With its remote id cleared, the item is found by name, and the Drive file is updated in
    // place under the same id.
    item->setRemoteId(std::nullopt);
    ASSERT_TRUE(run(drive.uploadItem(item, {})).value());
    EXPECT_EQ(item->remoteId(), stored[0].id);
    stored = items(name);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, QByteArray("second"));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("File updated successfully.")));

    // A trashed copy, or one that another app put there, is not the app's file: a new one is made.
    google->trash(stored[0].id);
    ASSERT_TRUE(run(drive.uploadItem(item, {})).value());
    EXPECT_NE(item->remoteId(), stored[0].id);
    // An untagged file with the settings name, put in the device folder as if by another app.
    const QString foreign = google->addDriveItem(Json{{"owner", "backup.user@example.com"},
                                                      {"name", "user_settings.json"},
                                                      {"parents", Json::array({folder.toStdString()})}});
    ASSERT_TRUE(run(drive.uploadUserSettingsToDrive("{\"a\":1}", QStringLiteral("user_settings.json"), {})));
    ASSERT_TRUE(run(drive.uploadUserSettingsToDrive("{\"a\":2}", QStringLiteral("user_settings.json"), {})));
    const auto settings = items(QStringLiteral("user_settings.json"));
    // Two uploads give one app file, made once and then updated to {"a":2}; the foreign file is
    // neither matched nor changed.
    ASSERT_EQ(settings.size(), 2u) << "the foreign file and the app's own, made once and then updated";
    for (const auto& file : settings)
        if (file.id != foreign) {
            EXPECT_EQ(file.content, QByteArray("{\"a\":2}"));
        }

    // The steady state of an upload: the layout checked twice, the name looked up, the upload.
    backend->clearRequests();
    ASSERT_TRUE(run(drive.uploadItem(item, {})).value());
    const auto requests = driveRequests();
    // Six requests in steady state: five GETs, then a PATCH to the item's known id under /upload/.
    ASSERT_EQ(requests.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(requests[i].method, QStringLiteral("GET"));
    EXPECT_EQ(requests[5].method, QStringLiteral("PATCH"));
    EXPECT_EQ(requests[5].path, QStringLiteral("/upload/drive/v3/files/") + *item->remoteId());
}

TEST_F(DriveClientTest, ListingsReadEveryPage) {
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());
    const std::string folder = drive.backupFolder()->id->toStdString();
    // The fake Drive answers two items a page, so listings have to follow page tokens.
    google->settings(Json{{"pageSize", 2}});
    QStringList expected;
    for (const char* name :
         {"a.archive", "manifest.archive", "b.archive", "user_settings.json", "Manifest.archive", "c.archive"}) {
        const QString id = google->addDriveItem(Json{{"owner", "backup.user@example.com"},
                                                     {"name", name},
                                                     {"parents", Json::array({folder})},
                                                     {"appProperties", {{"uploaded_by_app", "true"}}}});
        // The two reserved names, passed as exclusions below, are not expected. "Manifest.archive"
        // differs in case and is expected.
        if (QString::fromLatin1(name) != QStringLiteral("manifest.archive") &&
            QString::fromLatin1(name) != QStringLiteral("user_settings.json"))
            expected << id;
    }
    // Not listed: in the trash, untagged, elsewhere.
    google->addDriveItem(Json{{"owner", "backup.user@example.com"},
                              {"name", "t.archive"},
                              {"trashed", true},
                              {"parents", Json::array({folder})},
                              {"appProperties", {{"uploaded_by_app", "true"}}}});
    google->addDriveItem(
        Json{{"owner", "backup.user@example.com"}, {"name", "u.archive"}, {"parents", Json::array({folder})}});
    google->addDriveItem(Json{
        {"owner", "backup.user@example.com"}, {"name", "v.archive"}, {"appProperties", {{"uploaded_by_app", "true"}}}});

    backend->clearRequests();
    auto ids = run(drive.getRemoteFileIds({QStringLiteral("manifest.archive"), QStringLiteral("user_settings.json")}));
    ASSERT_TRUE(ids);
    // The ids come back in the order the files were added, across every page.
    EXPECT_EQ(QStringList(ids->begin(), ids->end()), expected);
    int pages = 0;
    for (const auto& request : driveRequests())
        if (q(request).startsWith(QStringLiteral("'") + QString::fromStdString(folder))) ++pages;
    // Six files match the query at two a page, which makes three page requests.
    EXPECT_EQ(pages, 3) << "six files, two a page";
}

TEST_F(DriveClientTest, WithoutADeviceFolderNothingIsSent) {
    auto item = archived("x");
    struct Case {
        const char* what;
        // Each call's error, or none, compared with the expected ServiceFileError.
        std::function<std::optional<cindral::DriveServiceError>()> call;
        ServiceFileError expected;
    };
    auto errorOf = [](auto result) -> std::optional<cindral::DriveServiceError> {
        if (result) return std::nullopt;
        return result.error();
    };
    const Case cases[] = {
        {"item upload", [&] { return errorOf(run(drive.uploadItem(item, {}))); }, ServiceFileError::folderIdRequired},
        {"manifest upload", [&] { return errorOf(run(drive.uploadManifest({}))); }, ServiceFileError::folderIdRequired},
        {"settings upload",
         [&] { return errorOf(run(drive.uploadUserSettingsToDrive("{}", QStringLiteral("user_settings.json"), {}))); },
         ServiceFileError::folderIdRequired},
        {"file by name", [&] { return errorOf(run(drive.getBackupFile(QStringLiteral("a")))); },
         ServiceFileError::folderIdRequired},
        {"listing", [&] { return errorOf(run(drive.getRemoteFileIds({}))); }, ServiceFileError::folderIdRequired},
        {"download without id",
         [&] {
             // A resource with a name but no id cannot be downloaded and yields fileIdIsNil.
             return errorOf(run(drive.getDataFrom(Json{{"name", "a"}})));
         },
         ServiceFileError::fileIdIsNil},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = c.call();
        ASSERT_TRUE(error);
        EXPECT_TRUE(*error == c.expected) << error->toString().toStdString();
    }
    // No Drive folder exists yet, and none of these calls sent anything to Drive.
    EXPECT_TRUE(driveRequests().empty());

    // With a device folder, a missing local archive is unableToReadFile.
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());
    // The folder now exists but the local archive is gone, so the upload fails before sending it.
    QFile::remove(*cindral::SecureFolderService::itemArchiveURL(*item));
    auto missing = run(drive.uploadItem(item, {}));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error() == ServiceFileError::unableToReadFile);
}

TEST_F(DriveClientTest, AnExpiredTokenIsRefreshedOnceAndTheRequestSentAgain) {
    ASSERT_TRUE(run(drive.createDeviceFolder(QStringLiteral("DEVICE-1"))).value());
    // The stored access token stops working, so the upload's first request is refused and the
    // token is refreshed.
    google->expireTokens();
    backend->clearRequests();
    auto item = archived("after expiry");
    ASSERT_TRUE(run(drive.uploadItem(item, {})).value());
    const auto stored = users().currentUser();
    ASSERT_TRUE(stored && stored->googleAccessToken);
    // The refreshed access token replaces the old one for the current user, the refresh token is
    // kept, and /token is asked once.
    EXPECT_NE(*stored->googleAccessToken, tokens.accessToken) << "the new token is stored for the current user";
    EXPECT_EQ(stored->googleRefreshToken, tokens.refreshToken);
    int refreshes = 0;
    for (const auto& request : backend->requests())
        if (request.path == QStringLiteral("/token")) ++refreshes;
    EXPECT_EQ(refreshes, 1);

    // A grant Google no longer knows cannot be refreshed: the request fails with Drive's 401 and
    // is not sent again.
    google->reset();
    google->settings(Json{{"clientId", clientId}});
    backend->clearRequests();
    crashes.recorder().clear();
    auto refused = run(drive.getBackupFile(QStringLiteral("manifest.archive")));
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().requestError());
    EXPECT_EQ(refused.error().requestError()->status, 401);
    EXPECT_EQ(refused.error().requestError()->reason, QStringLiteral("authError"));
    EXPECT_TRUE(refused.error().isAccessRevoked()) << "the grant is gone: no request can succeed";
    EXPECT_EQ(refused.error().toString(), QStringLiteral("Drive answered 401 (authError), access revoked"));
    int tries = 0, tokenRequests = 0;
    for (const auto& request : backend->requests()) {
        if (request.path.startsWith(QStringLiteral("/drive/"))) ++tries;
        if (request.path == QStringLiteral("/token")) ++tokenRequests;
    }
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(tokenRequests, 1);
    // No crash event may contain the refresh token or any https URL.
    for (const auto& event : crashes.events()) {
        EXPECT_FALSE(event.message.contains(tokens.refreshToken));
        EXPECT_FALSE(event.message.contains(QStringLiteral("https://")));
    }
}

TEST_F(DriveClientTest, MalformedQueriesAreRefusedByDrive) {
    // Queries go straight to the fake's list endpoint with an authorized client, so what is tested
    // is the fake's own query parsing.
    cindral::DriveApi api = drive.authorizedDriveService();
    const char* refused[] = {
        "name = 'a' or name = 'b'",
        "name = 'unclosed",
        "name = 'bad \\x escape'",
        "size > 3",
        "'id' in owners",
        "trashed = maybe",
        "(name = 'a'",
        "name = 'a' and",
        "appProperties has { key='k' value='v' }",
    };
    // Each malformed query is answered 400: or, an unclosed quote, a bad escape, an unknown field
    // or operator, an unbalanced parenthesis, a dangling and, a tag clause missing its and.
    for (const char* q : refused) {
        auto listed = run(api.list(QStringLiteral("appDataFolder"), QString::fromLatin1(q)));
        ASSERT_FALSE(listed) << q;
        EXPECT_EQ(listed.error().status, 400) << q;
    }
    // Grouping, an escaped quote, != and contains are accepted.
    const char* accepted[] = {"(name = 'a\\'b' and trashed = false)", "name != 'x' and mimeType != 'y'",
                              "name contains 'z'"};
    for (const char* q : accepted)
        EXPECT_TRUE(run(api.list(QStringLiteral("appDataFolder"), QString::fromLatin1(q)))) << q;
}

}  // namespace

}  // namespace drive_client_test
}  // namespace backuptest
