// The backup switch against the development backend's fake Google, Drive and device list: the
// switch read from the stored token, turning on with and without an open safe, turning off, the
// phone declining, sign-in and Drive failures putting the switch back, and the flag's record.
#define BACKUPTEST_NO_QSTRING_PRINTER
#include <QDir>
#include <QFile>
#include <functional>

#include "ManagementTestSupport.h"
#include "main-app/backup/BackupController.h"
#include "main-app/backup/BackupWorkLock.h"
#include "main-app/backup/DriveBackupStore.h"
#include "main-app/management/BackupReducer.h"
#include "platform/store/testing/TestStore.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"

namespace managementtest {

namespace backup_switch_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::BackupReducer;
using cindral::BackupState;
using cindral::CindralMessageType;
using cindral::PopupState;
using cindral::User;
using cindral::UserReducer;
using platform::store::TestStore;
using State = BackupReducer::State;

constexpr const char* account = "ana@example.com";

class BackupSwitchTest : public ManagementTest {
protected:
    void SetUp() override {
        ManagementTest::SetUp();
        ASSERT_TRUE(scratch.isValid());
        google->settings(Json{{"email", account}});
        changes = notifications.observe(QStringLiteral("isBackupActiveChanged"),
                                        [this](const QString&, const QVariantMap&) { ++posted; });
    }
    void TearDown() override {
        controller.reset();
        ManagementTest::TearDown();
    }

    BackupReducer reducer() {
        BackupReducer r = BackupReducer::live();
        r.clientConnection = phone.connection();
        r.viewModel = viewModel.client();
        r.drive = &drive;
        r.notifications = &notifications;
        return r;
    }
    std::unique_ptr<TestStore<BackupReducer>> makeStore(bool enabled) {
        auto store = std::make_unique<TestStore<BackupReducer>>(State{{}, enabled, std::nullopt}, reducer());
        store->setTimeout(std::chrono::seconds(30));
        return store;
    }

    // An open safe holding `count` files, as the main screen hands it to the switch.
    void openSafe(int count) {
        using namespace controllertest;
        ASSERT_TRUE(cindral::SafeStorage::live().writeManifest(*cindral::SecureFolderManifest::make(), safeKey));
        cindral::SecureFolderController::Services services{
            safeModel,
            phone.clientConnection(),
            std::make_shared<cindral::DriveBackupStore>(&drive),
            cindral::backupControllerFactory(&drive),
            defaults,
            {},
            std::make_shared<FakePanels>(),
            [](const QString&) {},
            cindral::SafeStorage::live(),
            scratch.filePath(QStringLiteral("Opened")),
            &controllerNotifications,
            std::make_shared<cindral::WorkRunner>(true),
        };
        controller =
            run(cindral::SecureFolderController::create(safeKey, std::make_shared<FakeInteractor>(), services));
        ASSERT_TRUE(controller && controller->manifest());
        const QString folder = scratch.filePath(QStringLiteral("drop/docs"));
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QFile file(folder + QStringLiteral("/file-%1.txt").arg(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("content " + QByteArray::number(i));
        }
        ASSERT_TRUE(run(controller->archiveFiles(folder, safeKey, nullptr)));
    }

    BackupReducer::Action tokensStored() { return BackupReducer::User{storedTokens()}; }
    // The same action, with the tokens of the one sign-in so far as Google issued them: where a
    // failure right after the sign-in deletes them again, they may be gone from the store before the
    // test looks.
    BackupReducer::Action tokensIssued() {
        Json issued;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                issued = google->tokens();
                return issued["refreshTokens"].size() == 1 && issued["accessTokens"].size() == 1;
            },
            std::chrono::seconds(30)))
            << issued.dump();
        if (issued["refreshTokens"].size() != 1 || issued["accessTokens"].size() != 1) return tokensStored();
        return BackupReducer::User{UserReducer::StoreGoogleTokens{
            QString::fromStdString(issued["refreshTokens"][0]["token"].get<std::string>()),
            QString::fromStdString(issued["accessTokens"][0]["token"].get<std::string>())}};
    }

    // Turns the backup on through the switch with the open safe of three files, signed out of
    // Google as after a turn-off: the switch signs in afresh and backs the safe up into a new folder.
    void turnOnWithTheSafe() {
        ASSERT_TRUE(keychain->set(QStringLiteral("com.cindral.keychain.user"), QStringLiteral("users"),
                                  cindral::jsonEncoded(cindral::UserList{
                                      {User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt}}})));
        auto store = makeStore(true);
        turnOn(*store, controller);
        store->finish();
        EXPECT_EQ(deviceFolderFiles().size(), 4) << "the manifest and three archives";
    }

    // Turns the backup on through the switch, with the open safe `safe` or without one.
    void turnOn(TestStore<BackupReducer>& store,
                const std::shared_ptr<cindral::SecureFolderController>& safe = nullptr) {
        store.send(BackupReducer::EnableDisableBackupTapped{true, safe});
        store.receive(tokensStored());
        store.receive(BackupReducer::SetBackupActive{true, QString::fromLatin1(account), true, safe});
        store.receive(BackupReducer::UpdateEmailForDevice{QString::fromLatin1(account)});
        store.receive(BackupReducer::UpdateBackupActive{true, true, safe});
        ASSERT_TRUE(testsupport::waitUntil([&] { return deviceEntry().contains("cloudEmail"); }));
    }

    // Turns the backup off through the switch: approved, the account's address removed, the
    // tokens forgotten and the flag cleared.
    void turnOff(TestStore<BackupReducer>& store) {
        store.send(BackupReducer::EnableDisableBackupTapped{false, nullptr});
        store.receive(BackupReducer::SetBackupActive{false, std::nullopt, false, nullptr});
        store.receive(BackupReducer::UpdateEmailForDevice{std::nullopt});
        store.receive(BackupReducer::User{UserReducer::DeleteGoogleTokens{}});
        store.receive(BackupReducer::UpdateBackupActive{false, false, nullptr});
    }

    Json deviceEntry() {
        for (const auto& device : devicesOnBackend())
            if (device.value("id", "") == thisMac) return device;
        return Json::object();
    }
    std::vector<devbackend::testing::RecordedRequest> deviceUpdates() {
        return backendRequests(QStringLiteral("/api/cindral/devices/"));
    }
    // The files of this Mac's device folder in Drive, by name.
    QStringList deviceFolderFiles() {
        QString folderId;
        auto items = google->driveItems();
        for (const auto& item : items)
            if (item.isFolder() && item.name == QLatin1String(thisMac) && !item.trashed) folderId = item.id;
        QStringList names;
        for (const auto& item : items)
            if (!folderId.isEmpty() && item.parents.contains(folderId) && !item.trashed) names << item.name;
        names.sort();
        return names;
    }
    bool hasDeviceFolder() {
        for (const auto& item : google->driveItems())
            if (item.isFolder() && item.name == QLatin1String(thisMac) && !item.trashed) return true;
        return false;
    }
    bool grantRevoked() {
        auto tokens = google->tokens();
        if (tokens["refreshTokens"].empty()) return false;
        for (const auto& token : tokens["refreshTokens"])
            if (!token.value("revoked", false)) return false;
        return true;
    }
    bool hasLogLine(const QString& start) {
        for (const QString& line : logs.messages())
            if (line.startsWith(start)) return true;
        return false;
    }

    QTemporaryDir scratch;
    platform::crypto::SymmetricKey safeKey = platform::crypto::SymmetricKey::generate();
    platform::NotificationCenter controllerNotifications;
    std::shared_ptr<controllertest::FakeModel> safeModel = std::make_shared<controllertest::FakeModel>();
    std::shared_ptr<cindral::SecureFolderController> controller;
    platform::NotificationCenter::Token changes;
    int posted = 0;
};

TEST_F(BackupSwitchTest, SetupReadsTheSwitchFromTheStoredRefreshToken) {
    struct Case {
        const char* what;
        QList<User> stored;
        bool before;
        bool after;
    };
    const User withToken{QStringLiteral("user-1"), true, QStringLiteral("refresh"), QStringLiteral("access")};
    const User withoutToken{QStringLiteral("user-1"), true, std::nullopt, std::nullopt};
    const User notCurrent{QStringLiteral("user-1"), false, QStringLiteral("refresh"), std::nullopt};
    const Case cases[] = {
        {"a refresh token turns the switch on", {withToken}, false, true},
        {"no refresh token turns it off", {withoutToken}, true, false},
        {"no current user leaves it as it was", {notCurrent}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(keychain->set(QStringLiteral("com.cindral.keychain.user"), QStringLiteral("users"),
                                  cindral::jsonEncoded(cindral::UserList{c.stored})));
        auto store = makeStore(c.before);
        store->send(BackupReducer::Setup{});
        store->receive(BackupReducer::User{UserReducer::CurrentUser{}});
        const std::optional<User> current =
            c.stored.front().isCurrent ? std::optional<User>(c.stored.front()) : std::nullopt;
        store->receive(BackupReducer::User{UserReducer::Delegate{UserReducer::DelegateCurrentUser{current}}},
                       [&](State& s) { s.isBackupEnabled = c.after; });
    }
}

TEST_F(BackupSwitchTest, SettingTheSwitchAsksForConfirmation) {
    auto store = makeStore(false);
    store->send(BackupReducer::SetBackupEnabled{true}, [](State& s) {
        s.isBackupEnabled = true;
        s.backupState = BackupState::turnOn;
    });
    store->send(BackupReducer::SetBackupEnabled{false}, [](State& s) {
        s.isBackupEnabled = false;
        s.backupState = BackupState::turnOff;
    });
    store->send(BackupReducer::Binding::set(&State::backupState, std::optional<BackupState>()),
                [](State& s) { s.backupState.reset(); });
}

TEST_F(BackupSwitchTest, APhoneThatDoesNotApprovePutsTheSwitchBackAndTouchesNothing) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "turning on" : "turning off");
        phone.mode = Phone::Mode::decline;
        phone.asked.clear();
        viewModel.popups.clear();
        backend->clearRequests();
        auto store = makeStore(on);
        store->send(BackupReducer::EnableDisableBackupTapped{on, nullptr});
        store->receive(BackupReducer::SetBackupEnabled{!on}, [&](State& s) {
            s.isBackupEnabled = !on;
            s.backupState = on ? BackupState::turnOff : BackupState::turnOn;
        });
        store->finish();
        EXPECT_EQ(phone.asked, std::vector<CindralMessageType>{on ? CindralMessageType::enableBackup
                                                                  : CindralMessageType::disableBackup});
        EXPECT_EQ(viewModel.popups, std::vector<PopupState>{PopupState::failed()});
        EXPECT_TRUE(driveRequests().empty());
        EXPECT_TRUE(deviceUpdates().empty());
        EXPECT_FALSE(storedDefaults().contains(QStringLiteral("isBackupActive")));
        EXPECT_EQ(posted, 0);
    }
}

TEST_F(BackupSwitchTest, TurningOnWithAnOpenSafeUploadsItAndRecordsTheAccount) {
    openSafe(3);
    backend->clearRequests();
    auto store = makeStore(true);
    turnOn(*store, controller);
    store->finish();

    QStringList expected{QStringLiteral("manifest.archive")};
    for (const auto& entry : cindral::files(controller->manifest()->items()))
        expected << cindral::SecureFolderService::archiveFileName(entry->id());
    expected.sort();
    EXPECT_EQ(deviceFolderFiles(), expected);
    EXPECT_EQ(expected.size(), 4);

    const Json entry = deviceEntry();
    EXPECT_EQ(entry.value("cloudEmail", ""), account);
    EXPECT_EQ(entry.value("name", ""), "studio");
    // The manifest reached Drive before the device entry named the account.
    auto requests = backend->requests();
    std::optional<std::size_t> manifestUpload, update;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!manifestUpload && requests[i].path.startsWith(QStringLiteral("/upload/")) &&
            requests[i].body.contains("manifest.archive"))
            manifestUpload = i;
        if (!update && requests[i].method == QStringLiteral("PUT") &&
            requests[i].path.startsWith(QStringLiteral("/api/cindral/devices/")))
            update = i;
    }
    ASSERT_TRUE(manifestUpload && update);
    EXPECT_LT(*manifestUpload, *update);
    // Every archive reached Drive before the manifest that names them: the new folder never holds
    // a manifest whose files are not all there.
    std::size_t archives = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!requests[i].path.startsWith(QStringLiteral("/upload/"))) continue;
        for (const auto& entry : cindral::files(controller->manifest()->items()))
            if (requests[i].body.contains(cindral::SecureFolderService::archiveFileName(entry->id()).toUtf8())) {
                ++archives;
                EXPECT_LT(i, *manifestUpload) << "an archive went up after the manifest";
            }
    }
    EXPECT_EQ(archives, 3u) << "each archive went up once";

    EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(true));
    EXPECT_TRUE(viewModel.isBackupActive);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(viewModel.popups.empty());
    // The address stays out of the log; the line says one was there.
    EXPECT_TRUE(hasLogLine(QStringLiteral("email: <private>")));
    for (const QString& line : logs.messages())
        EXPECT_FALSE(line.contains(QLatin1String(account))) << line.toStdString();
    for (const auto& record : logs.records())
        if (record.message.startsWith(QStringLiteral("email: "))) {
            EXPECT_EQ(record.category, QStringLiteral("BackupReducer"));
        }
}

// This Mac backed up three files; another computer's client then marked its folder with a second
// computer of the account, which has no folder. The account lists this Mac, so the folder still
// holds this Mac's backup: turning backup on again keeps it aside for this Mac, and the computer
// the mark names finds no backup of its own there.
TEST_F(BackupSwitchTest, TurningOnAgainKeepsAFolderMarkedWithAnotherListedComputerForThisMac) {
    const QString self = QString::fromLatin1(thisMac);
    const QString other = QString::fromLatin1(otherMac);
    seedDevices(Json::array(
        {Json{{"id", thisMac}, {"name", "This Mac"}}, Json{{"id", otherMac}, {"name", "Other Mac"}}}));
    openSafe(3);
    ASSERT_NO_FATAL_FAILURE(turnOnWithTheSafe());
    ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
    const QString folderId = *drive.backupFolder()->id;
    cindral::GoogleDriveService elsewhere;  // another computer's client, on the same Google account
    ASSERT_TRUE(run(elsewhere.moveDeviceFolder(folderId, self, other)));

    ASSERT_NO_FATAL_FAILURE(turnOnWithTheSafe());
    ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
    EXPECT_NE(*drive.backupFolder()->id, folderId) << "a new folder of this Mac's own";
    std::optional<devbackend::testing::DriveItem> kept;
    int inside = 0;
    for (const auto& item : google->driveItems()) {
        if (item.id == folderId) kept = item;
        inside += item.parents.contains(folderId) && !item.trashed;
    }
    ASSERT_TRUE(kept && !kept->trashed) << "the folder is not deleted";
    EXPECT_TRUE(kept->name.startsWith(self + QStringLiteral(".kept-"))) << kept->name.toStdString();
    EXPECT_EQ(kept->appProperties.value(QStringLiteral("kept_from")), self);
    EXPECT_FALSE(kept->appProperties.contains(QStringLiteral("replaced_device")));
    EXPECT_EQ(inside, 4) << "it holds what it held";

    const auto mine = run(drive.foldersWithBackupsOf(self));
    ASSERT_TRUE(mine);
    EXPECT_TRUE(std::any_of(mine->begin(), mine->end(), [&](const auto& folder) {
        return cindral::driveIdOf(folder) == folderId;
    })) << "it is found among this Mac's backups";
    const auto theirs = run(drive.foldersWithBackupsOf(other));
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(theirs->empty()) << "the computer the mark named has no backup";
}

// Turning on again kept this Mac's earlier folder aside; a folder kept aside for it without a
// manifest and another computer's folders are there too. Turning off deletes every folder that
// holds this Mac's backup, its own and those kept for it, and none of the other computer's.
TEST_F(BackupSwitchTest, TurningOffDeletesEveryFolderOfThisMacsBackupAndNoOtherComputers) {
    const std::string self = thisMac, other = otherMac;
    seedDevices(
        Json::array({Json{{"id", thisMac}, {"name", "This Mac"}}, Json{{"id", otherMac}, {"name", "Other Mac"}}}));
    openSafe(3);
    ASSERT_NO_FATAL_FAILURE(turnOnWithTheSafe());
    const QString first = *drive.backupFolder()->id;
    ASSERT_NO_FATAL_FAILURE(turnOnWithTheSafe());
    const QString live = *drive.backupFolder()->id;
    ASSERT_NE(live, first) << "the earlier folder was kept aside";
    const auto root = run(drive.getRootFolderId());
    ASSERT_TRUE(root && *root);
    auto folder = [&](const std::string& name, Json properties) {
        properties["uploaded_by_app"] = "true";
        return google->addDriveItem(Json{{"owner", account},
                                         {"name", name},
                                         {"mimeType", "application/vnd.google-apps.folder"},
                                         {"parents", Json::array({(*root)->toStdString()})},
                                         {"appProperties", properties}});
    };
    const QString keptEmpty = folder(self + ".kept-20260101T000000Z", Json{{"kept_from", self}});
    // The other computer's: its own, one kept for it, and one it took over from this Mac's backup.
    const QStringList others{folder(other, Json::object()),
                             folder(other + ".kept-20260101T000000Z", Json{{"kept_from", other}}),
                             folder(other, Json{{"replaced_device", self}})};
    google->addDriveItem(Json{{"owner", account},
                              {"name", "manifest.archive"},
                              {"parents", Json::array({others.front().toStdString()})},
                              {"appProperties", Json{{"uploaded_by_app", "true"}}},
                              {"contentBase64", "AAAA"}});

    auto store = makeStore(true);
    turnOff(*store);
    store->finish();
    EXPECT_FALSE(viewModel.isBackupActive);
    QStringList left;
    for (const auto& item : google->driveItems())
        if (item.isFolder() && !item.trashed) left << item.id;
    for (const QString& id : {first, live, keptEmpty})
        EXPECT_FALSE(left.contains(id)) << "a folder of this Mac's backup is left";
    for (const QString& id : others) EXPECT_TRUE(left.contains(id)) << "another computer's folder went";
}

TEST_F(BackupSwitchTest, TurningOnWithoutAnOpenSafeOnlyPreparesTheFolder) {
    auto store = makeStore(true);
    turnOn(*store);
    store->finish();
    EXPECT_TRUE(hasDeviceFolder());
    EXPECT_TRUE(deviceFolderFiles().isEmpty());
    EXPECT_EQ(deviceEntry().value("cloudEmail", ""), account);
    EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(true));
    EXPECT_TRUE(viewModel.isBackupActive);
}

TEST_F(BackupSwitchTest, ASignInWithoutAnAddressTurnsTheSwitchOffAndKeepsNothing) {
    struct Case {
        const char* what;
        Json google;
        bool granted;  // Google granted access, which is given back
    };
    const Case cases[] = {
        {"the user refused the access", Json{{"authorizationError", "access_denied"}}, false},
        {"the account has no address", Json{{"authorizationError", nullptr}, {"email", ""}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        google->settings(c.google);
        auto store = makeStore(true);
        store->send(BackupReducer::EnableDisableBackupTapped{true, nullptr});
        store->receive(BackupReducer::SetBackupEnabled{false}, [](State& s) {
            s.isBackupEnabled = false;
            s.backupState = BackupState::turnOff;
        });
        store->finish();
        if (c.granted) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return grantRevoked(); }));
        } else {
            EXPECT_TRUE(hasLogLine(QStringLiteral(".authError state: ")));
        }
        EXPECT_FALSE(hasDeviceFolder());
        EXPECT_TRUE(deviceUpdates().empty());
        // Nothing read at the next start would turn the switch on.
        EXPECT_FALSE(users().currentUser()->googleRefreshToken);
        EXPECT_FALSE(users().currentUser()->googleAccessToken);
        EXPECT_FALSE(storedDefaults().contains(QStringLiteral("isBackupActive")));
    }
}

TEST_F(BackupSwitchTest, AFolderThatCannotBeMadeLeavesTheBackupOff) {
    google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/drive/v3/files"}, {"status", 500}, {"times", -1}});
    auto store = makeStore(true);
    store->send(BackupReducer::EnableDisableBackupTapped{true, nullptr});
    store->receive(tokensIssued());
    store->receive(BackupReducer::SetBackupActive{true, QString::fromLatin1(account), true, nullptr});
    store->receive(BackupReducer::User{UserReducer::DeleteGoogleTokens{}});
    store->receive(BackupReducer::SetBackupEnabled{false}, [](State& s) {
        s.isBackupEnabled = false;
        s.backupState = BackupState::turnOff;
    });
    store->finish();
    EXPECT_EQ(viewModel.popups, std::vector<PopupState>{PopupState::failed()});
    EXPECT_FALSE(users().currentUser()->googleRefreshToken);
    // The access the sign-in granted is given back, as turning off does.
    EXPECT_TRUE(testsupport::waitUntil([&] { return grantRevoked(); }));
    EXPECT_TRUE(deviceUpdates().empty());
    EXPECT_FALSE(storedDefaults().contains(QStringLiteral("isBackupActive")));
    EXPECT_FALSE(viewModel.isBackupActive);
}

TEST_F(BackupSwitchTest, TurningOffDeletesTheFolderThenDisconnectsTheAccount) {
    auto store = makeStore(true);
    turnOn(*store);
    backend->clearRequests();
    turnOff(*store);
    store->finish();
    ASSERT_TRUE(testsupport::waitUntil([&] { return grantRevoked(); }));

    EXPECT_EQ(phone.asked,
              (std::vector<CindralMessageType>{CindralMessageType::enableBackup, CindralMessageType::disableBackup}));
    EXPECT_FALSE(hasDeviceFolder());
    const auto updates = deviceUpdates();
    ASSERT_EQ(updates.size(), 1u);
    const Json body = Json::parse(updates.front().body.toStdString());
    EXPECT_FALSE(body.contains("cloudEmail"));
    EXPECT_EQ(body.value("id", ""), thisMac);
    EXPECT_FALSE(deviceEntry().contains("cloudEmail"));
    const auto user = users().currentUser();
    EXPECT_FALSE(user->googleRefreshToken);
    EXPECT_FALSE(user->googleAccessToken);
    EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(false));
    EXPECT_FALSE(viewModel.isBackupActive);
    EXPECT_EQ(posted, 2);
}

// Failures that may pass: turning off fails and changes nothing.
struct MayPass {
    const char* name;
    bool tokensExpired;
    Json fault;
};
void PrintTo(const MayPass& c, std::ostream* os) { *os << c.name; }
class BackupSwitchFailure : public BackupSwitchTest, public ::testing::WithParamInterface<MayPass> {};

TEST_P(BackupSwitchFailure, ThatMayPassKeepsTheBackupOn) {
    auto store = makeStore(true);
    turnOn(*store);
    backend->clearRequests();
    if (GetParam().tokensExpired) google->expireTokens();
    google->addFault(GetParam().fault);
    store->send(BackupReducer::EnableDisableBackupTapped{false, nullptr});
    store->receive(BackupReducer::SetBackupActive{false, std::nullopt, false, nullptr});
    store->receive(BackupReducer::SetBackupEnabled{true}, [](State& s) { s.backupState = BackupState::turnOn; });
    store->finish();

    EXPECT_EQ(viewModel.popups, std::vector<PopupState>{PopupState::failed()});
    EXPECT_TRUE(hasDeviceFolder());
    EXPECT_TRUE(deviceUpdates().empty());
    EXPECT_EQ(deviceEntry().value("cloudEmail", ""), account);
    EXPECT_TRUE(users().currentUser()->googleRefreshToken);
    EXPECT_FALSE(grantRevoked());
    EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(true));
    EXPECT_TRUE(viewModel.isBackupActive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupSwitchFailure,
    ::testing::Values(
        // Drive keeps refusing to delete the folder.
        MayPass{"FolderNotDeleted", false,
                Json{{"method", "DELETE"}, {"pathPrefix", "/drive/v3/files/"}, {"status", 500}, {"times", -1}}},
        // Google does not answer the renewal: that is no proof the access is gone.
        MayPass{"RenewalUnanswered", true,
                Json{{"method", "POST"}, {"pathPrefix", "/token"}, {"status", 503}, {"times", -1}}}),
    [](const ::testing::TestParamInfo<MayPass>& info) { return std::string(info.param.name); });

// At its last start this Mac could not look its folder up (Drive answered 500 once), so no folder
// is in use. Turning backup off still deletes this Mac's own folder, found from the stored record
// or else by its name. Where Drive does not answer, the switch goes back on with the failure
// shown and what a later try needs is kept; the try that Drive answers deletes the folder.
TEST_F(BackupSwitchTest, TurningOffAfterAStartThatFoundNoFolderDeletesThisMacsOwn) {
    struct Case {
        const char* what;
        bool recordKept;
        bool driveAnswers;
    };
    const Case cases[] = {
        {"the stored record names the folder", true, true},
        {"no record is left: the folder is found by its name", false, true},
        {"Drive does not answer the first try", true, false},
    };
    const auto recorded = [] {
        return platform::Dependencies::get<cindral::GoogleDriveKeychainKey>()
            .simple->getDecodedData<cindral::GoogleDriveModel>(QStringLiteral("drive"))
            .has_value();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        google->clearFaults();
        clearDrive();
        drive.forgetDeviceFolder();
        viewModel.popups.clear();
        {
            auto on = makeStore(true);
            turnOn(*on);
            on->finish();
        }
        ASSERT_TRUE(hasDeviceFolder());
        ASSERT_TRUE(recorded());

        // The next start: the folder's look-up meets a server error.
        cindral::GoogleDriveService nextStart;
        google->addFault(Json{{"method", "GET"}, {"pathPrefix", "/drive/v3/files"}, {"status", 500}});
        ASSERT_FALSE(run(nextStart.loadDeviceFolder(QString::fromLatin1(thisMac))));
        ASSERT_FALSE(nextStart.backupFolder());
        if (!c.recordKept) {
            ASSERT_TRUE(platform::Dependencies::get<cindral::GoogleDriveKeychainKey>().simple->removeItem(
                QStringLiteral("drive")));
        }

        BackupReducer turningOff = reducer();
        turningOff.drive = &nextStart;
        if (!c.driveAnswers) {
            google->addFault(
                Json{{"method", "GET"}, {"pathPrefix", "/drive/v3/files"}, {"status", 500}, {"times", -1}});
            TestStore<BackupReducer> failing(State{{}, true, std::nullopt}, turningOff);
            failing.setTimeout(std::chrono::seconds(30));
            failing.send(BackupReducer::EnableDisableBackupTapped{false, nullptr});
            failing.receive(BackupReducer::SetBackupActive{false, std::nullopt, false, nullptr});
            failing.receive(BackupReducer::SetBackupEnabled{true},
                            [](State& s) { s.backupState = BackupState::turnOn; });
            failing.finish();
            EXPECT_EQ(viewModel.popups, std::vector<PopupState>{PopupState::failed()}) << "the user sees it failed";
            EXPECT_TRUE(hasDeviceFolder());
            EXPECT_TRUE(recorded()) << "what the next try needs is kept";
            EXPECT_TRUE(users().currentUser()->googleRefreshToken);
            EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(true));
            google->clearFaults();
        }
        TestStore<BackupReducer> store(State{{}, true, std::nullopt}, turningOff);
        store.setTimeout(std::chrono::seconds(30));
        store.send(BackupReducer::EnableDisableBackupTapped{false, nullptr});
        store.receive(BackupReducer::SetBackupActive{false, std::nullopt, false, nullptr});
        store.receive(BackupReducer::UpdateEmailForDevice{std::nullopt});
        store.receive(BackupReducer::User{UserReducer::DeleteGoogleTokens{}});
        store.receive(BackupReducer::UpdateBackupActive{false, false, nullptr});
        store.finish();
        EXPECT_FALSE(hasDeviceFolder()) << "this Mac's folder is deleted with its backup";
        EXPECT_FALSE(recorded());
        EXPECT_FALSE(users().currentUser()->googleRefreshToken);
        EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(false));
    }
}

// Backup is on with a safe open; an import's backup run has its archive on its way to Drive, and
// one more run is asked for, when the user turns backup off. The turn-off's steps (the folder
// deleted, the tokens forgotten, the flag cleared) are taken as the switch takes them, and the run
// goes on after any of them: it ends quietly, since nothing the user asked for failed, and no
// folder is made after the turn-off.
TEST_F(BackupSwitchTest, ARunThatBackupWasTurnedOffUnderEndsQuietlyAndMakesNoFolder) {
    struct Case {
        const char* what;
        int stepsFirst;  // the turn-off's steps taken before the run goes on
    };
    const Case cases[] = {
        {"the folder deleted", 1},
        {"the folder deleted and the tokens forgotten", 2},
        {"backup wholly off", 3},
    };
    auto check = [&](const Case& c) {
        controller.reset();
        clearDrive();
        google->clearFaults();
        drive.forgetDeviceFolder();
        users().updateUser(User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        auto store = makeStore(true);
        turnOn(*store);
        safeModel = std::make_shared<controllertest::FakeModel>();
        safeModel->backupActive_ = true;
        openSafe(1);
        auto runner = [&] {
            return std::dynamic_pointer_cast<cindral::BackupController>(controller->backupController());
        };
        auto settled = [&] { return !runner()->isBackuping() && !cindral::BackupWorkLock::shared().isLocked(); };
        ASSERT_TRUE(testsupport::waitUntil(settled, std::chrono::seconds(30)));
        ASSERT_TRUE(hasDeviceFolder());

        auto uploads = [&] {
            int count = 0;
            for (const auto& request : backend->requests())
                count +=
                    request.method == QStringLiteral("POST") && request.path.startsWith(QStringLiteral("/upload/"));
            return count;
        };
        const int before = uploads();
        google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"hold", "run"}});
        safeModel->setPopupState(PopupState::none());
        const QString later = scratch.filePath(QStringLiteral("drop/later"));
        QDir().mkpath(later);
        {
            QFile file(later + QStringLiteral("/added.txt"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("added");
        }
        ASSERT_TRUE(run(controller->archiveFiles(later, safeKey, nullptr)));
        ASSERT_TRUE(testsupport::waitUntil([&] { return uploads() > before; }, std::chrono::seconds(30)));
        controller->syncBackup();  // one more run, asked for meanwhile

        // The turn-off's steps, in the switch's order.
        const std::function<void()> steps[] = {
            [&] { EXPECT_TRUE(run(drive.deleteFolder())); },
            [&] {
                users().updateUser(User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
            },
            [&] {
                storeDefault(QStringLiteral("isBackupActive"), false);
                safeModel->backupActive_ = false;
            },
        };
        for (int i = 0; i < c.stepsFirst; ++i) steps[i]();
        google->release(QStringLiteral("run"));
        ASSERT_TRUE(testsupport::waitUntil(settled, std::chrono::seconds(30)));
        for (int i = c.stepsFirst; i < 3; ++i) steps[i]();

        EXPECT_NE(safeModel->popupState(), PopupState::failed()) << "nothing the user asked for failed";
        EXPECT_FALSE(hasDeviceFolder()) << "no folder is made after the turn-off";
        controller.reset();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

TEST_F(BackupSwitchTest, AfterTheUserRevokedGooglesAccessBackupStillTurnsOff) {
    auto store = makeStore(true);
    turnOn(*store);
    // The user takes the app's access away at Google: every Drive call answers 401 and the
    // refresh token is refused ("invalid_grant").
    bool revoked = false;
    signIn->disconnect([&](std::optional<cindral::GoogleSignInError>) { revoked = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return revoked && grantRevoked(); }));
    backend->clearRequests();
    logs.sink().clear();

    turnOff(*store);
    store->finish();

    // Off on this Mac: tokens, the account's address and the connection are gone.
    EXPECT_TRUE(viewModel.popups.empty());
    const auto user = users().currentUser();
    EXPECT_FALSE(user->googleRefreshToken);
    EXPECT_FALSE(user->googleAccessToken);
    EXPECT_FALSE(deviceEntry().contains("cloudEmail"));
    EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(false));
    EXPECT_FALSE(viewModel.isBackupActive);
    // The folder could not be deleted: that is said in the log, and it is left in Drive.
    EXPECT_TRUE(hasLogLine(
        QStringLiteral("⚠️ - Backup is turned off without deleting its Drive folder: Drive answered 401")));
    EXPECT_TRUE(hasDeviceFolder());
    bool refreshRefused = false;
    for (const auto& request : backend->requests()) refreshRefused |= request.path == QStringLiteral("/token");
    EXPECT_TRUE(refreshRefused) << "the token was asked for once more before giving up";
}

TEST_F(BackupSwitchTest, TheRecordPostsOnlyWhenTheFlagChanges) {
    struct Case {
        bool before;
        bool active;
        int posts;
    };
    for (const Case& c : {Case{false, true, 1}, Case{true, true, 0}, Case{true, false, 1}, Case{false, false, 0}}) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.active);
        posted = 0;
        viewModel.isBackupActive = c.before;
        storeDefault(QStringLiteral("isBackupActive"), !c.active);
        auto store = makeStore(false);
        store->send(BackupReducer::UpdateBackupActive{c.active, false, nullptr});
        store->finish();
        EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(c.active));
        EXPECT_EQ(viewModel.isBackupActive, c.active);
        EXPECT_EQ(posted, c.posts);
    }
}

TEST_F(BackupSwitchTest, TheDeviceEntryNamesTheHostAndNeedsADeviceId) {
    hostName.reset();
    auto store = makeStore(true);
    store->send(BackupReducer::UpdateEmailForDevice{QStringLiteral("bo@example.com")});
    store->finish();
    EXPECT_EQ(deviceEntry().value("name", ""), "NONE");
    EXPECT_EQ(deviceEntry().value("cloudEmail", ""), "bo@example.com");
    EXPECT_TRUE(hasLogLine(QStringLiteral("✅ - Email successfully updated via API")));

    removeDeviceId();
    backend->clearRequests();
    auto again = makeStore(true);
    again->send(BackupReducer::UpdateEmailForDevice{std::nullopt});
    again->finish();
    EXPECT_TRUE(deviceUpdates().empty());
    bool reported = false;
    for (const auto& event : crashes.events()) reported |= event.message == QStringLiteral("Device Id is nil");
    EXPECT_TRUE(reported);
}

}  // namespace

}  // namespace backup_switch_test
}  // namespace managementtest
