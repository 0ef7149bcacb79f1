// Replacing a device and setting up a new safe, against the development backend's device list and
// its fake Google and Drive: no backup, a backup restored, the wrong Google account, a missing
// Drive folder followed by the force replace, a restore that fails half way (the old safe is back
// byte for byte), the backend refusing the take-over, the new safe, and the alerts' texts.
#include <signal.h>

#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTimeZone>
#include <QUuid>

#include "ManagementTestSupport.h"
#include "main-app/backup/BackupController.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/DriveBackupStore.h"
#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/localization/Localization.h"
#include "main-app/management/BackupReducer.h"
#include "main-app/management/ManageYourSafeReducer.h"
#include "main-app/management/ReplaceDevice.h"
#include "main-app/management/SafeFolderSwap.h"
#include "main-app/safe/SecureFolderService.h"
#include "main-app/safe/controller/SafeStorage.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "platform/crypto/Random.h"
#include "platform/store/testing/TestStore.h"

namespace managementtest {

namespace manage_your_safe_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::CindralMessageType;
using cindral::LockState;
using Modal = uikit::CindralModalAlert;
using cindral::UserDevice;
using cindral::UserDevices;
using R = cindral::ManageYourSafeReducer;
using State = R::State;
using cindral::BackupReducer;
using platform::store::TestStore;

constexpr const char* account = "ana@example.com";

UserDevice device(const char* id, std::optional<QString> name, std::optional<QString> cloudEmail) {
    return UserDevice{std::move(name), id ? std::optional<QUuid>(QUuid::fromString(QLatin1String(id))) : std::nullopt,
                      std::move(cloudEmail)};
}

void receivePresent(TestStore<R>& store) { managementtest::receivePresent<&State::customAlert, R::CustomAlert>(store); }
void receiveDismiss(TestStore<R>& store) { managementtest::receiveDismiss<&State::customAlert, R::CustomAlert>(store); }
void receiveModalReset(TestStore<R>& store) {
    managementtest::receiveModalReset<&State::customAlert, R::CustomAlert>(store);
}
// The screen closes the modal (a close or cancel button).
void sendDismiss(TestStore<R>& store) {
    store.send(R::CustomAlert{Modal::Dismiss{}},
               [](State& s) { (void)Modal{}.reduce(s.customAlert, Modal::Dismiss{}); });
    receiveDismissal<&State::customAlert, R::CustomAlert>(store);
}

using Files = std::map<QString, QByteArray>;

class ManageYourSafeTest : public ManagementTest {
protected:
    // A case of its own, as this computer: Drive empty and without faults, no folder in use, the
    // current user without Google tokens.
    Computer startCaseAsThisComputer() {
        clearDrive();
        google->clearFaults();
        Computer self = thisComputer();
        actAs(self);
        drive.forgetDeviceFolder();
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        return self;
    }
    // The account lists these computers (by id), each with the same Google account.
    void seedComputers(const QStringList& ids) {
        Json entries = Json::array();
        for (const QString& id : ids)
            entries.push_back(Json{{"id", id.toStdString()}, {"name", "Mac"}, {"cloudEmail", account}});
        seedDevices(entries);
    }
    void SetUp() override {
        ManagementTest::SetUp();
        cindral::WelcomeInteractor::Services services;
        services.clientConnection = phone.clientConnection();
        services.userKeychain = users();
        services.userDefaults = defaults;
        interactor = std::make_shared<cindral::WelcomeInteractor>(services);
        google->settings(Json{{"email", account}});
    }

    R reducer() {
        R r = R::live();
        r.drive = &drive;
        return r;
    }
    std::unique_ptr<TestStore<R>> makeStore() {
        State state = State::make({});
        state.interactor = interactor;
        auto store = std::make_unique<TestStore<R>>(state, reducer());
        store->setTimeout(std::chrono::seconds(30));
        return store;
    }
    void waitForClock(TestStore<R>& store) {
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return store.clock().pendingTimers() > 0; }, std::chrono::seconds(30)));
    }

    // The user picks the device's row and confirms the replace alert; the phone approves. The
    // closed modal's return to its start waits on the clock until `resetNow` (or the test) moves it.
    void chooseAndApprove(TestStore<R>& store, const UserDevice& chosen, bool resetNow = true) {
        store.send(R::SetCurrentDevice{chosen}, [&](State& s) { s.currentDevice = chosen; });
        store.send(R::ReplaceAlertButtonTapped{}, [&](State& s) { s.alert = R::replaceAlert(chosen); });
        store.send(R::AlertAction{R::Alert::replaceAlertTapped}, [](State& s) { s.alert.reset(); });
        store.receive(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
        receivePresent(store);
        receiveDismiss(store);
        if (resetNow) receiveModalReset(store);
    }
    // From the Google sign-in modal to the Drive step.
    // The replacement went through: the window hears of the new device entry and stops loading.
    static void receiveReplaced(TestStore<R>& store) {
        store.receive(R::Delegate{R::UserDeviceUpdated{}});
        store.receive(R::SetLoading{false}, [](State& s) { s.isLoading = false; });
        store.finish();
    }
    // It stopped on the failure alert, which offers to try again.
    static void receiveFailedAlert(TestStore<R>& store) {
        store.receive(R::SetLoading{false}, [](State& s) { s.isLoading = false; });
        store.receive(R::ReplaceFailedAlertTapped{}, [](State& s) { s.alert = R::replaceFailedAlert(); });
        store.finish();
    }
    // It stopped on the alert that offers to replace without the backup.
    static void receiveForceReplaceAlert(TestStore<R>& store) {
        store.receive(R::SetLoading{false}, [](State& s) { s.isLoading = false; });
        store.receive(R::ForceReplaceAlertTapped{}, [](State& s) { s.alert = R::forceReplaceAlert(); });
    }
    void signInFromTheModal(TestStore<R>& store, const UserDevice& chosen) {
        waitForClock(store);
        store.advance(std::chrono::seconds(2));
        store.receive(R::SetCustomAlert{R::CustomAlertType::googleSignin},
                      [](State& s) { s.customAlertType = R::CustomAlertType::googleSignin; });
        receivePresent(store);
        sendDismiss(store);
        receiveModalReset(store);
        store.send(R::ForceGoogleLogin{});
        store.receive(R::SetLoading{true}, [](State& s) { s.isLoading = true; });
        store.receive(R::User{storedTokens()});
        waitForClock(store);
        store.advance(std::chrono::milliseconds(500));
        // The screen's content left for the progress view meanwhile; the step sets the device again.
        store.receive(R::SetCurrentDevice{chosen});
        store.receive(R::ReplaceDeviceInGoogleDrive{});
    }

    QString safeFolder() { return *cindral::SecureFolderService::userDirectory(); }
    // Every file under the user's safe folder, by relative path, with its bytes.
    Files safeFiles() {
        Files files;
        const QDir root(safeFolder());
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files[root.relativeFilePath(path)] = file.readAll();
        }
        return files;
    }
    // Folders beside the safe folder (a safe moved aside and left behind would show here).
    QStringList besideTheSafe() {
        QDir documents(safeFolder());
        documents.cdUp();
        return documents.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The old safe of this Mac: files the replacement must not lose.
    Files writeOldSafe() {
        QDir(safeFolder()).removeRecursively();
        writeFile(safeFolder() + QStringLiteral("/manifest.archive"), *platform::crypto::randomBytes(700));
        writeFile(safeFolder() + QStringLiteral("/0B7D2E4A-1C3F-4A5B-8D9E-0F1A2B3C4D5E.archive"),
                  *platform::crypto::randomBytes(5000));
        writeFile(safeFolder() + QStringLiteral("/.TemporaryItems/leftover"), "bytes");
        return safeFiles();
    }
    // A fresh local safe of `count` files sealed with the phone's key, archive i holding `size` + i
    // random bytes: its manifest, and its entries with their archives' bytes.
    std::pair<cindral::SecureFolderManifestPtr, std::vector<std::pair<cindral::SecureFolderItemPtr, QByteArray>>>
    writeLocalSafe(int count, int size) {
        QDir(safeFolder()).removeRecursively();
        std::vector<std::pair<cindral::SecureFolderItemPtr, QByteArray>> entries;
        cindral::SecureFolderItemList items;
        for (int i = 0; i < count; ++i) {
            auto item = cindral::SecureFolderItem::make(
                QUuid::createUuid(), std::nullopt, QStringLiteral("file-%1.txt").arg(i), std::nullopt, std::nullopt,
                100, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, false);
            const QByteArray bytes = *platform::crypto::randomBytes(size + i);
            writeFile(*cindral::SecureFolderService::itemArchiveURL(*item), bytes);
            items.push_back(item);
            entries.emplace_back(item, bytes);
        }
        auto manifest = cindral::SecureFolderManifest::make();
        manifest->setItems(items);
        EXPECT_TRUE(cindral::SecureFolderService::writeManifest(*manifest, phone.key, false));
        return {manifest, entries};
    }
    // The replaced device's backup in Drive: a manifest of `count` files sealed with the phone's
    // key and their archives, in a device folder named by `deviceId`. Returns the manifest's
    // entries with their archives' bytes.
    std::vector<std::pair<cindral::SecureFolderItemPtr, QByteArray>> writeRemoteBackup(const char* deviceId,
                                                                                       int count) {
        auto [manifest, entries] = writeLocalSafe(count, 2000);
        signInAndStoreTokens();
        // That device backs its safe up, with its own id.
        storeDeviceId(QString::fromLatin1(deviceId));
        EXPECT_TRUE(run(drive.createDeviceFolder(QString::fromLatin1(deviceId))));
        EXPECT_TRUE(run(drive.uploadManifest({})));
        cindral::BackupService service(&drive);
        EXPECT_TRUE(run(service.uploadFiles(manifest)));
        storeDeviceId(QString::fromLatin1(thisMac));
        drive.forgetDeviceFolder();
        // The Mac forgets the account again; the flow signs in afresh.
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        QDir(safeFolder()).removeRecursively();
        return entries;
    }
    QStringList driveFolders() {
        QStringList names;
        for (const auto& item : google->driveItems())
            if (item.isFolder() && !item.trashed && !item.name.startsWith(QStringLiteral("Cindral-")))
                names << item.name;
        names.sort();
        return names;
    }
    std::size_t driveFilesIn(const char* folderName) {
        QString id;
        auto items = google->driveItems();
        for (const auto& item : items)
            if (item.isFolder() && !item.trashed && item.name == QLatin1String(folderName)) id = item.id;
        std::size_t count = 0;
        for (const auto& item : items) count += !id.isEmpty() && item.parents.contains(id) && !item.trashed;
        return count;
    }
    // The replaced device a live folder of that name is marked with ("" when none, "<no folder>").
    QString markOf(const QString& folderName) {
        for (const auto& item : google->driveItems())
            if (item.isFolder() && !item.trashed && item.name == folderName)
                return item.appProperties.value(QStringLiteral("replaced_device"));
        return QStringLiteral("<no folder>");
    }
    // The live folder kept aside for `deviceId` ("<id>.kept-<time>"); empty when there is none.
    QString keptFolder(const char* deviceId) {
        for (const QString& name : driveFolders())
            if (name.startsWith(QLatin1String(deviceId) + QStringLiteral(".kept-"))) return name;
        return {};
    }
    std::size_t driveFilesIn(const QString& folderName) { return driveFilesIn(folderName.toUtf8().constData()); }
    // The Drive folder the stored record names ("" without one).
    QString recordedFolder() {
        auto model = platform::Dependencies::get<cindral::GoogleDriveKeychainKey>()
                         .simple->getDecodedData<cindral::GoogleDriveModel>(QStringLiteral("drive"));
        return model && model->backupFolder ? model->backupFolder->name : QString();
    }
    Json entryOnBackend(const char* id) {
        for (const auto& entry : devicesOnBackend())
            if (entry.value("id", "") == id) return entry;
        return Json();
    }
    QVariant backupFlag() { return storedDefaults().value(QStringLiteral("isBackupActive")); }
    // The safe on the Mac is the backup's: its manifest opens with the key and holds the backup's
    // entries, each with the archive Drive kept.
    void expectTheSafeFromDrive(const std::vector<std::pair<cindral::SecureFolderItemPtr, QByteArray>>& remote) {
        auto manifest = cindral::SecureFolderService::readManifest(phone.key, false);
        ASSERT_TRUE(manifest) << manifest.error().toString().toStdString();
        EXPECT_EQ((*manifest)->items().size(), remote.size());
        const Files files = safeFiles();
        for (const auto& [item, bytes] : remote) {
            const auto archive = files.find(cindral::SecureFolderService::archiveFileName(item->id()));
            ASSERT_NE(archive, files.end());
            EXPECT_EQ(archive->second, bytes);
        }
    }

    // ---- Two computers on one account ----

    // The manage-your-safe screen of `computer` (the registry points at it), with an interactor of
    // its own.
    std::unique_ptr<TestStore<R>> makeStoreOn(const Computer& computer) {
        cindral::WelcomeInteractor::Services services;
        services.clientConnection = phone.clientConnection();
        services.userKeychain = users();
        services.userDefaults = computer.defaults;
        State state = State::make({});
        state.interactor = std::make_shared<cindral::WelcomeInteractor>(services);
        R r = R::live();
        r.drive = computer.drive;
        auto store = std::make_unique<TestStore<R>>(state, r);
        store->setTimeout(std::chrono::seconds(30));
        return store;
    }
    // `computer` (the registry points at it) replaces `replaced` with its backup, as the user
    // does on its manage-your-safe screen; the replacement hands over.
    void replaceOn(const Computer& computer, const UserDevice& replaced) {
        auto store = makeStoreOn(computer);
        chooseAndApprove(*store, replaced);
        signInFromTheModal(*store, replaced);
        receiveReplaced(*store);
    }
    // The computer the registry points at keeps a safe of `count` files sealed with the phone's
    // key and backs it up under its own id with `client`, as turning backup on does: a fresh
    // folder, the manifest, every archive, and the manifest again with the archives' Drive ids.
    std::vector<std::pair<cindral::SecureFolderItemPtr, QByteArray>> backUpHere(cindral::GoogleDriveService& client,
                                                                                int count) {
        auto [manifest, entries] = writeLocalSafe(count, 3000);
        signInAndStoreTokens();
        cindral::BackupService service(&client);
        auto done = [](const char* step, const auto& result) {
            EXPECT_TRUE(result) << step << ": " << (result ? std::string() : result.error().toString().toStdString());
        };
        done("the folder", run(service.prepareDeviceFolder()));
        done("the manifest", run(client.uploadManifest({})));
        done("the archives", run(service.uploadFiles(manifest)));
        EXPECT_TRUE(cindral::SecureFolderService::writeManifest(*manifest, phone.key, false));
        done("the manifest with the archives' ids", run(client.uploadManifest({})));
        return entries;
    }
    // The live files of the live folder `folderName`, by name, with their content.
    Files filesIn(const QString& folderName) {
        QString id;
        for (const auto& item : google->driveItems())
            if (item.isFolder() && !item.trashed && item.name == folderName) id = item.id;
        return filesOf(id);
    }
    // The live files of the folder `folderId`, by name, with their content.
    Files filesOf(const QString& folderId) {
        Files files;
        for (const auto& item : google->driveItems())
            if (!folderId.isEmpty() && item.parents.contains(folderId) && !item.trashed)
                files[item.name] = item.content;
        return files;
    }
    // The folder `folderId` as Drive has it now (none when it is gone).
    std::optional<devbackend::testing::DriveItem> folderWithId(const QString& folderId) {
        for (auto& item : google->driveItems())
            if (item.id == folderId && !item.trashed) return std::move(item);
        return std::nullopt;
    }
    // The entries a manifest names, by id (a sealed manifest is opened with the phone's key).
    static std::set<QUuid> entriesOf(const cindral::SecureFolderManifest& manifest) {
        std::set<QUuid> ids;
        for (const auto& entry : manifest.items()) ids.insert(entry->id());
        return ids;
    }
    std::set<QUuid> entriesOf(const QByteArray& sealed) {
        const QString at = *cindral::SecureFolderService::remoteManifestURL();
        QFile file(at);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sealed);
        file.close();
        auto opened = cindral::SecureFolderService::readManifest(phone.key, true);
        QFile::remove(at);
        EXPECT_TRUE(opened) << "the manifest in Drive opens with the key";
        return opened ? entriesOf(**opened) : std::set<QUuid>{};
    }
    QByteArray localFile(const QString& name) {
        QFile file(safeFolder() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }
    // The folder `folderName` holds what the safe on the computer the registry points at lists:
    // its manifest, and each entry's archive as the safe holds it.
    void expectTheFolderHoldsTheSafe(const QString& folderName) { expectTheSafeIn(filesIn(folderName)); }
    void expectTheSafeIn(const Files& held) {
        auto manifest = cindral::SecureFolderService::readManifest(phone.key, false);
        ASSERT_TRUE(manifest) << manifest.error().toString().toStdString();
        ASSERT_TRUE(held.count(QStringLiteral("manifest.archive")));
        EXPECT_EQ(entriesOf(held.at(QStringLiteral("manifest.archive"))), entriesOf(**manifest))
            << "the manifest in Drive is this safe's own";
        for (const auto& entry : cindral::files((*manifest)->items())) {
            const QString name = cindral::SecureFolderService::archiveFileName(entry->id());
            ASSERT_TRUE(held.count(name)) << name.toStdString();
            EXPECT_EQ(held.at(name), localFile(name)) << name.toStdString();
        }
    }

    // The computer the registry points at adds a file to its safe: the file's archive, then the
    // manifest that lists it. Returns the manifest.
    cindral::SecureFolderManifestPtr addAFile() {
        auto manifest = cindral::SecureFolderService::readManifest(phone.key, false);
        EXPECT_TRUE(manifest);
        if (!manifest) return cindral::SecureFolderManifest::make();
        auto added = cindral::SecureFolderItem::make(QUuid::createUuid(), std::nullopt, QStringLiteral("added.txt"),
                                                     std::nullopt, std::nullopt, 100, QDateTime::currentDateTimeUtc(),
                                                     std::nullopt, std::nullopt, false);
        writeFile(*cindral::SecureFolderService::itemArchiveURL(*added), *platform::crypto::randomBytes(1500));
        auto items = (*manifest)->items();
        items.push_back(added);
        (*manifest)->setItems(items);
        EXPECT_TRUE(cindral::SecureFolderService::writeManifest(**manifest, phone.key, false));
        return *manifest;
    }
    // `count` backup runs of `client` over the safe on the computer the registry points at, as
    // its safe controller drives them: after each run the manifest is saved with the Drive ids the
    // run set, and the next run takes it up.
    void backUpRuns(cindral::GoogleDriveService& client, const cindral::SecureFolderManifestPtr& manifest, int count) {
        cindral::BackupController controller(manifest, phone.key, &client);
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                EXPECT_TRUE(cindral::SecureFolderService::writeManifest(*manifest, phone.key, false));
            }
            run(controller.runBackup());
        }
    }
    // The computer the registry points at starts again with a Drive client that knows only what
    // its keychain holds, as the entry flow does once the account's list names it: a folder under
    // its id that a replacement marked is settled by that list, then its folder is loaded.
    void startAgain(cindral::GoogleDriveService& client, const QString& id, const QStringList& listed) {
        QList<cindral::UserDeviceResponse> entries;
        for (const QString& device : listed)
            entries.append({QStringLiteral("Mac"), QUuid::fromString(device), QString::fromLatin1(account)});
        const auto settled = run(cindral::replace::settleDeviceFolder(client, id, UserDevices(3, entries)));
        EXPECT_TRUE(settled) << settled.error().toString().toStdString();
        EXPECT_TRUE(run(client.loadDeviceFolder(id)));
    }
    // A folder named `name` made beside any other of that name, as Drive allows; its id.
    QString anotherFolderNamed(cindral::GoogleDriveService& client, const QString& name) {
        const auto root = run(client.getRootFolderId());
        EXPECT_TRUE(root && *root);
        if (!root || !*root) return {};
        const auto made = run(client.createFolder(name, **root));
        EXPECT_TRUE(made && made->id);
        return made && made->id ? *made->id : QString();
    }
    // The computer the registry points at keeps a safe of `count` files and backs it up with
    // `client` into its folder `folderId` (named by its id), as its backup runs would.
    std::vector<std::pair<cindral::SecureFolderItemPtr, QByteArray>> backUpInto(cindral::GoogleDriveService& client,
                                                                                const QString& folderId, int count) {
        auto [manifest, entries] = writeLocalSafe(count, 2500);
        const auto device =
            platform::Dependencies::get<cindral::DeviceKeychainKey>().simple->getDecodedData<cindral::Device>(
                QStringLiteral("Current Device Identifier"));
        client.keepDeviceFolder(Json{{"id", folderId.toStdString()}, {"name", device->deviceId.toStdString()}});
        cindral::BackupService service(&client);
        EXPECT_TRUE(run(client.uploadManifest({})));
        EXPECT_TRUE(run(service.uploadFiles(manifest)));
        EXPECT_TRUE(cindral::SecureFolderService::writeManifest(*manifest, phone.key, false));
        EXPECT_TRUE(run(client.uploadManifest({})));
        return entries;
    }

    std::shared_ptr<cindral::WelcomeInteractor> interactor;
};

TEST_F(ManageYourSafeTest, ReplacingADeviceWithoutABackupTakesOverItsEntry) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), std::nullopt);
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}}}));
    const Files before = writeOldSafe();
    auto store = makeStore();
    store->send(R::ReceivedDevices{UserDevices(
                    3, QList<cindral::UserDeviceResponse>{{QStringLiteral("Old Mac"), old.id, std::nullopt}})},
                [&](State& s) {
                    s.devices = UserDevices(
                        3, QList<cindral::UserDeviceResponse>{{QStringLiteral("Old Mac"), old.id, std::nullopt}});
                });
    chooseAndApprove(*store, old);
    // The hand-over waits for the backend, then pauses two seconds.
    waitForClock(*store);
    EXPECT_EQ(entryOnBackend(thisMac).value("name", ""), "studio");
    EXPECT_FALSE(entryOnBackend(thisMac).contains("cloudEmail"));
    EXPECT_TRUE(entryOnBackend(otherMac).is_null());
    store->advance(std::chrono::seconds(2));
    store->receive(R::Delegate{R::UserDeviceUpdated{}});
    store->finish();

    EXPECT_EQ(phone.asked, std::vector<CindralMessageType>{CindralMessageType::replaceSafe});
    EXPECT_EQ(backupFlag(), QVariant(false));
    EXPECT_TRUE(interactor->isReady());
    EXPECT_TRUE(interactor->canUnlock());
    EXPECT_EQ(interactor->lockState(), LockState::initial);
    EXPECT_EQ(safeFiles(), before);
    EXPECT_TRUE(driveRequests().empty());
}

TEST_F(ManageYourSafeTest, ReplacingADeviceWithABackupRestoresItsSafe) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    auto remote = writeRemoteBackup(otherMac, 3);
    // One archive Drive no longer has: the entry is listed as not restored, the rest comes back.
    for (const auto& item : google->driveItems())
        if (item.name == cindral::SecureFolderService::archiveFileName(remote[1].first->id())) google->remove(item.id);
    writeOldSafe();

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveReplaced(*store);

    // The safe is the one kept in Drive, and nothing of the old one is left anywhere.
    auto manifest = cindral::SecureFolderService::readManifest(phone.key, false);
    ASSERT_TRUE(manifest) << manifest.error().toString().toStdString();
    ASSERT_EQ((*manifest)->items().size(), 3u);
    Files expected{{QStringLiteral("manifest.archive"), safeFiles()[QStringLiteral("manifest.archive")]}};
    for (const auto& [item, bytes] : {remote[0], remote[2]})
        expected[cindral::SecureFolderService::archiveFileName(item->id())] = bytes;
    EXPECT_EQ(safeFiles(), expected);
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    ASSERT_EQ(interactor->failedRestoreRemoteFiles().size(), 1u);
    EXPECT_EQ(interactor->failedRestoreRemoteFiles().front()->id(), remote[1].first->id());

    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(entryOnBackend(thisMac).value("cloudEmail", ""), account);
    EXPECT_TRUE(entryOnBackend(otherMac).is_null());
    EXPECT_EQ(backupFlag(), QVariant(true));
    EXPECT_TRUE(users().currentUser()->googleRefreshToken);
}

TEST_F(ManageYourSafeTest, AnotherGoogleAccountIsSignedOutAndToldSo) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"cloudEmail", account}}}));
    // The same address in other letters is another account.
    google->settings(Json{{"email", "Ana@example.com"}});
    auto store = makeStore();
    store->send(R::SetCurrentDevice{old}, [&](State& s) { s.currentDevice = old; });
    store->send(R::ForceGoogleLogin{});
    store->receive(R::SetCustomAlert{R::CustomAlertType::wrongEmail},
                   [](State& s) { s.customAlertType = R::CustomAlertType::wrongEmail; });
    receivePresent(*store);
    store->finish();
    EXPECT_FALSE(users().currentUser()->googleRefreshToken);
    EXPECT_FALSE(signIn->currentUser());
    EXPECT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);
    EXPECT_TRUE(driveFolders().isEmpty());
}

TEST_F(ManageYourSafeTest, WithoutAFolderToTakeOverTheForceReplaceGivesANewOne) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    const Files before = writeOldSafe();
    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveForceReplaceAlert(*store);
    EXPECT_EQ(safeFiles(), before);
    EXPECT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);

    store->send(R::AlertAction{R::Alert::forceReplaceConfirmTapped}, [](State& s) { s.alert.reset(); });
    store->receive(R::CreateDeviceInGoogleDrive{});
    store->receive(R::SetLoading{true}, [](State& s) { s.isLoading = true; });
    store->receive(R::SetCurrentDevice{old});
    waitForClock(*store);
    store->advance(std::chrono::seconds(2));
    receiveReplaced(*store);

    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(driveFilesIn(thisMac), 0u);
    EXPECT_EQ(entryOnBackend(thisMac).value("cloudEmail", ""), account);
    EXPECT_EQ(backupFlag(), QVariant(true));
    EXPECT_EQ(safeFiles(), before);
}

TEST_F(ManageYourSafeTest, ARestoreThatFailsHalfWayPutsTheOldSafeBack) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    writeRemoteBackup(otherMac, 4);
    const Files before = writeOldSafe();
    // The manifest and two archives arrive; the third archive's download fails.
    google->addFault(Json{{"method", "GET"},
                          {"pathPrefix", "/drive/v3/files/"},
                          {"queryContains", "alt=media"},
                          {"skip", 3},
                          {"status", 500}});

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveFailedAlert(*store);

    EXPECT_EQ(safeFiles(), before);
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    // The backup keeps its folder and its name, and the backend still lists the old device.
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(otherMac)});
    EXPECT_EQ(driveFilesIn(otherMac), 5u);
    EXPECT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);
    EXPECT_TRUE(entryOnBackend(thisMac).is_null());
    EXPECT_FALSE(storedDefaults().contains(QStringLiteral("isBackupActive")));
}

TEST_F(ManageYourSafeTest, ABackupAlreadyUnderThisMacsIdIsRestoredNotReplaced) {
    // A replacement that stopped after the rename left the backup under this Mac's id, marked with
    // the old device, while the account still lists the old device.
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    auto remote = writeRemoteBackup(thisMac, 3);
    QString renamed;
    for (const auto& item : google->driveItems())
        if (item.isFolder() && !item.trashed && item.name == QLatin1String(thisMac)) renamed = item.id;
    signInAndStoreTokens();
    ASSERT_TRUE(run(drive.moveDeviceFolder(renamed, QString::fromLatin1(thisMac), QString::fromLatin1(otherMac))));
    users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
    writeOldSafe();

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveReplaced(*store);

    ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(remote));
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(driveFilesIn(thisMac), 4u);
    EXPECT_EQ(entryOnBackend(thisMac).value("cloudEmail", ""), account);
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
}

// This Mac keeps an older backup of its own in an unmarked folder under its id, and a newer safe
// on the Mac; the device it replaces has no backup anywhere. That folder holds this Mac's backup,
// not the device's: the replacement stops on the force-replace alert, and the safe on the Mac and
// the folder stay as they are.
TEST_F(ManageYourSafeTest, AReplacementNeverTakesThisMacsOwnFolderForTheReplacedDevicesBackup) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    writeRemoteBackup(thisMac, 2);
    const Files heldInDrive = filesIn(QString::fromLatin1(thisMac));
    ASSERT_EQ(heldInDrive.size(), 3u) << "the manifest and two archives";
    writeLocalSafe(3, 1000);
    const Files before = safeFiles();

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveForceReplaceAlert(*store);
    store->finish();

    EXPECT_EQ(safeFiles(), before) << "the safe on the Mac is untouched";
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(filesIn(QString::fromLatin1(thisMac)), heldInDrive);
    EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString());
    EXPECT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);
    EXPECT_TRUE(entryOnBackend(thisMac).is_null());
}

// The replaced device's newest folder names five files and lacks the archive of one; a whole,
// older backup of two of them is kept aside for it. The replacement hands that older safe over,
// and once the safe opens the user is told, in the words a start that restored one uses: the safe
// is as the backup of that date holds it, and the newer backup's three files it lacks (the one
// whose archive is missing and two whose archives are in Drive) did not come back. Told once.
TEST_F(ManageYourSafeTest, AReplacementFromAnOlderWholeBackupTellsTheUserWhatDidNotComeBack) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    const QString replaced = QString::fromLatin1(otherMac);
    // The device's older backup, whole: two files, kept aside for it.
    auto [manifest, older] = writeLocalSafe(2, 2000);
    const QDateTime asOf(QDate(2026, 3, 14), QTime(9, 26), QTimeZone::utc());
    manifest->setModified(asOf);
    ASSERT_TRUE(cindral::SecureFolderService::writeManifest(*manifest, phone.key, false));
    signInAndStoreTokens();
    storeDeviceId(replaced);
    cindral::BackupService service(&drive);
    ASSERT_TRUE(run(drive.createDeviceFolder(replaced)));
    ASSERT_TRUE(run(service.uploadFiles(manifest)));
    ASSERT_TRUE(run(drive.uploadManifest({})));
    ASSERT_TRUE(run(drive.moveAsideDeviceFolder(replaced)));
    ASSERT_FALSE(keptFolder(otherMac).isEmpty());
    // Its newer backup: the same two files and three more; the first of those never went up.
    QStringList notBroughtBack;
    cindral::SecureFolderItemList items = manifest->items();
    for (int i = 0; i < 3; ++i) {
        auto item = cindral::SecureFolderItem::make(
            QUuid::createUuid(), std::nullopt, QStringLiteral("later-%1.txt").arg(i), std::nullopt, std::nullopt, 100,
            QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, false);
        writeFile(*cindral::SecureFolderService::itemArchiveURL(*item), *platform::crypto::randomBytes(1200 + i));
        items.push_back(item);
        notBroughtBack << item->name();
    }
    manifest->setItems(items);
    manifest->setModified(asOf.addDays(3));
    ASSERT_TRUE(cindral::SecureFolderService::writeManifest(*manifest, phone.key, false));
    ASSERT_TRUE(run(drive.createDeviceFolder(replaced)));
    ASSERT_TRUE(run(service.uploadFiles(manifest)));
    ASSERT_TRUE(run(drive.uploadManifest({})));
    for (const auto& item : google->driveItems())
        if (item.name == cindral::SecureFolderService::archiveFileName(items[2]->id())) google->remove(item.id);
    ASSERT_EQ(filesIn(replaced).size(), 5u) << "the manifest and four of the five archives";
    storeDeviceId(QString::fromLatin1(thisMac));
    drive.forgetDeviceFolder();
    users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
    writeOldSafe();

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveReplaced(*store);
    ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(older)) << "the older whole backup is the safe handed over";

    // The safe opens on the main screen with the app's interactor, as after every hand-over.
    auto screen = std::make_shared<cindral::MainPageViewModel>(cindral::MainPageViewModel::Services{});
    auto open = [&] {
        cindral::SecureFolderController::Services services{
            screen,
            cindral::ClientConnection{},
            std::make_shared<cindral::DriveBackupStore>(&drive),
            cindral::backupControllerFactory(&drive),
            defaults,
            {},
            nullptr,
            {},
            cindral::SafeStorage::live(),
            documents.filePath(QStringLiteral("Opened")),
            nullptr,
            std::make_shared<cindral::WorkRunner>(true),
        };
        return run(cindral::SecureFolderController::create(phone.key, interactor, std::move(services)));
    };
    auto controller = open();
    ASSERT_TRUE(controller && controller->manifest());
    screen->setController(controller);
    EXPECT_EQ(screen->safeNotice(), cindral::MainPageViewModel::SafeNotice::restoredFromOlderBackup);
    EXPECT_EQ(screen->safeNoticeTitle(), cindral::localized(QStringLiteral("safeRestoredFromOlderBackup.alert.title")));
    ASSERT_TRUE(controller->restoredFromOlderBackup());
    EXPECT_EQ(controller->restoredFromOlderBackup()->asOf, asOf);
    EXPECT_EQ(controller->restoredFromOlderBackup()->notBroughtBack, notBroughtBack);
    const QString text = screen->safeNoticeText();
    EXPECT_TRUE(text.contains(QLocale().toString(asOf.toLocalTime(), QLocale::ShortFormat))) << text.toStdString();
    EXPECT_TRUE(text.contains(cindral::browserText(QStringLiteral("safeRestoredFromOlderBackup.alert.filesLost"),
                                                   notBroughtBack.join(QStringLiteral(", ")))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("file-0.txt"))) << text.toStdString();

    // Locked and opened again: nothing more is said of it.
    controller->lock();
    controller.reset();
    controller = open();
    ASSERT_TRUE(controller && controller->manifest());
    EXPECT_FALSE(controller->restoredFromOlderBackup());
}

TEST_F(ManageYourSafeTest, AManifestThatDoesNotArriveIsTriedAgainNeverReplaced) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    writeRemoteBackup(otherMac, 4);
    const Files before = writeOldSafe();
    // The first media download of the step is the manifest's.
    auto media = [](Json more) {
        Json fault{{"method", "GET"}, {"pathPrefix", "/drive/v3/files/"}, {"queryContains", "alt=media"}};
        fault.update(more);
        return fault;
    };
    struct Case {
        const char* what;
        Json fault;
    };
    const Case cases[] = {
        {"the connection drops while the manifest downloads", media(Json{{"drop", true}})},
        {"the manifest's download answers 503", media(Json{{"status", 503}})},
        {"looking the manifest up answers 500", Json{{"method", "GET"},
                                                     {"pathPrefix", "/drive/v3/files"},
                                                     {"queryContains", "name = 'manifest.archive'"},
                                                     {"status", 500}}},
        {"the manifest's download answers 401 and the token cannot be renewed",
         media(Json{{"status", 401}, {"times", 2}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        google->clearFaults();
        google->addFault(c.fault);
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        auto store = makeStore();
        chooseAndApprove(*store, old);
        signInFromTheModal(*store, old);
        // The failure alert: try again. Nothing changed anywhere.
        receiveFailedAlert(*store);
        EXPECT_EQ(safeFiles(), before);
        EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
        EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(otherMac)});
        EXPECT_EQ(driveFilesIn(otherMac), 5u);
        EXPECT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);
        EXPECT_FALSE(storedDefaults().contains(QStringLiteral("isBackupActive")));
    }

    // Trying again once Drive answers restores the backup.
    google->clearFaults();
    users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveReplaced(*store);
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(driveFilesIn(thisMac), 5u);
    EXPECT_EQ(entryOnBackend(thisMac).value("cloudEmail", ""), account);
}

TEST_F(ManageYourSafeTest, AManifestThatDoesNotOpenOffersANewFolderAndLeavesTheBackupAlone) {
    struct Case {
        const char* what;
        const char* backupUnder;
    };
    // Under this Mac's id the backup was left by an earlier replacement that stopped.
    for (const Case& c : {Case{"under the device's id", otherMac}, Case{"under this Mac's id", thisMac}}) {
        SCOPED_TRACE(c.what);
        clearDrive();
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
        const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
        const platform::crypto::SymmetricKey sealedUnder = phone.key;
        writeRemoteBackup(c.backupUnder, 3);
        phone.key = platform::crypto::SymmetricKey::generate();  // the backup was sealed under another key
        const Files before = writeOldSafe();

        auto store = makeStore();
        chooseAndApprove(*store, old);
        signInFromTheModal(*store, old);
        receiveForceReplaceAlert(*store);
        EXPECT_EQ(safeFiles(), before);
        EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(c.backupUnder)});

        store->send(R::AlertAction{R::Alert::forceReplaceConfirmTapped}, [](State& s) { s.alert.reset(); });
        store->receive(R::CreateDeviceInGoogleDrive{});
        store->receive(R::SetLoading{true}, [](State& s) { s.isLoading = true; });
        store->receive(R::SetCurrentDevice{old});
        waitForClock(*store);
        store->advance(std::chrono::seconds(2));
        receiveReplaced(*store);

        // This Mac starts a fresh backup; the one it could not read stays in Drive, whole, under
        // the device's id or kept aside under a name that says whose folder it was.
        const bool underItsOwnId = QLatin1String(c.backupUnder) == QLatin1String(otherMac);
        const QString keptAs = underItsOwnId ? QString::fromLatin1(otherMac) : keptFolder(thisMac);
        ASSERT_FALSE(keptAs.isEmpty()) << driveFolders().join(QLatin1Char(' ')).toStdString();
        QStringList expected{keptAs, QString::fromLatin1(thisMac)};
        expected.sort();
        EXPECT_EQ(driveFolders(), expected);
        EXPECT_EQ(driveFilesIn(keptAs), 4u);
        EXPECT_EQ(driveFilesIn(thisMac), 0u);
        EXPECT_EQ(safeFiles(), before);
        phone.key = sealedUnder;
    }
}

TEST_F(ManageYourSafeTest, ATakeOverTheBackendRefusesLeavesEverythingAsItWas) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    writeRemoteBackup(otherMac, 2);
    const Files before = writeOldSafe();
    backend->addRule(Json{
        {"method", "PUT"}, {"path", std::string("/api/cindral/devices/") + otherMac}, {"status", 500}, {"body", "{}"}});

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveFailedAlert(*store);

    EXPECT_EQ(safeFiles(), before);
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(otherMac)});
    EXPECT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);
    EXPECT_FALSE(storedDefaults().contains(QStringLiteral("isBackupActive")));
}

TEST_F(ManageYourSafeTest, ATakeOverWhoseAnswerIsLostIsSettledByTheAccountsList) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    auto remote = writeRemoteBackup(otherMac, 4);
    writeOldSafe();
    // The backend takes the device over, and its answer never arrives (nor that of a request sent
    // again).
    backend->addRule(
        Json{{"method", "PUT"}, {"path", std::string("/api/cindral/devices/") + otherMac}, {"dropAnswer", true}});

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    // The account's list names this Mac in the device's place: the replacement went through.
    receiveReplaced(*store);
    std::vector<QString> asked;
    for (const auto& request : backendRequests(QStringLiteral("/api/cindral/devices"))) asked.push_back(request.method);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), QStringLiteral("PUT"));
    EXPECT_EQ(asked.back(), QStringLiteral("GET")) << "the account's list was read after the lost answer";

    ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(remote));
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    EXPECT_FALSE(QFileInfo::exists(cindral::SafeFolderSwap::journalPath(safeFolder())));
    // The backup is this Mac's: under its id, unmarked, and the folder its backups go to.
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(driveFilesIn(thisMac), 5u);
    EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString());
    EXPECT_EQ(recordedFolder(), QString::fromLatin1(thisMac));
    EXPECT_EQ(entryOnBackend(thisMac).value("cloudEmail", ""), account);
    EXPECT_EQ(backupFlag(), QVariant(true));
}

TEST_F(ManageYourSafeTest, AnUnansweredTakeOverWaitsForTheAccountsListAndTryingAgainFinishesIt) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    auto remote = writeRemoteBackup(otherMac, 4);
    const Files before = writeOldSafe();
    // The take-over is made but its answer is lost, and the account's list cannot be read either.
    backend->addRule(
        Json{{"method", "PUT"}, {"path", std::string("/api/cindral/devices/") + otherMac}, {"dropAnswer", true}});
    backend->addRule(
        Json{{"method", "GET"}, {"path", "/api/cindral/devices"}, {"status", 503}, {"body", "{}"}, {"times", 1}});

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveFailedAlert(*store);
    // Nothing is decided on a guess: the restored safe waits with the old one beside it, and the
    // backup stays under this Mac's id, marked with the device it came from.
    EXPECT_TRUE(QFileInfo::exists(cindral::SafeFolderSwap::journalPath(safeFolder())));
    EXPECT_EQ(besideTheSafe().size(), 2);
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(driveFilesIn(thisMac), 5u);
    EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString::fromLatin1(otherMac));
    EXPECT_NE(recordedFolder(), QString::fromLatin1(otherMac));

    // The user tries again: the account's list now says this Mac took the device's place.
    users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
    auto again = makeStore();
    chooseAndApprove(*again, old);
    signInFromTheModal(*again, old);
    receiveReplaced(*again);
    ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(remote));
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    EXPECT_FALSE(QFileInfo::exists(cindral::SafeFolderSwap::journalPath(safeFolder())));
    EXPECT_EQ(driveFilesIn(thisMac), 5u);
    EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString());
    EXPECT_EQ(recordedFolder(), QString::fromLatin1(thisMac));
}

TEST_F(ManageYourSafeTest, ABackupLeftUnderThisMacsIdIsKeptWhenANewSafeIsSetUp) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    writeRemoteBackup(otherMac, 4);
    const Files before = writeOldSafe();
    // The backend refuses the take-over, and Drive refuses once to give the folder its name back.
    backend->addRule(Json{
        {"method", "PUT"}, {"path", std::string("/api/cindral/devices/") + otherMac}, {"status", 500}, {"body", "{}"}});
    google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", "/drive/v3/files/"}, {"skip", 1}, {"status", 503}});

    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveFailedAlert(*store);
    EXPECT_EQ(safeFiles(), before);
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(driveFilesIn(thisMac), 5u);
    EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString::fromLatin1(otherMac));

    // The user sets up a new safe instead; its backup asks for a fresh folder under this Mac's id,
    // with the Google tokens the replacement's sign-in stored.
    ASSERT_TRUE(users().currentUser()->googleRefreshToken);
    ASSERT_TRUE(run(cindral::BackupService(&drive).prepareDeviceFolder()));
    // The old device's backup is whole and back under its own id; the new safe's folder is empty.
    EXPECT_EQ(driveFolders(), (QStringList{QString::fromLatin1(otherMac), QString::fromLatin1(thisMac)}));
    EXPECT_EQ(driveFilesIn(otherMac), 5u);
    EXPECT_EQ(markOf(QString::fromLatin1(otherMac)), QString());
    EXPECT_EQ(driveFilesIn(thisMac), 0u);
    EXPECT_EQ(entryOnBackend(otherMac).value("cloudEmail", ""), account);
}

TEST_F(ManageYourSafeTest, AFailedReplacementLeavesNoRecordALaterBackupCouldWriteInto) {
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
    writeRemoteBackup(otherMac, 4);
    writeOldSafe();
    const auto backupBefore = google->driveItems();
    // The manifest's download answers 503: try again.
    google->addFault(
        Json{{"method", "GET"}, {"pathPrefix", "/drive/v3/files/"}, {"queryContains", "alt=media"}, {"status", 503}});
    auto store = makeStore();
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveFailedAlert(*store);
    EXPECT_NE(recordedFolder(), QString::fromLatin1(otherMac));

    // The user sets up a new safe; Drive refuses its new folder once.
    google->clearFaults();
    google->addFault(Json{{"method", "POST"}, {"pathPrefix", "/drive/v3/files"}, {"status", 500}});
    EXPECT_FALSE(run(cindral::BackupService(&drive).prepareDeviceFolder()));

    // The next start: a new Drive client with what the keychain holds loads this Mac's folder,
    // and the new, empty safe is backed up.
    QDir(safeFolder()).removeRecursively();
    auto empty = cindral::SecureFolderManifest::make();
    ASSERT_TRUE(cindral::SecureFolderService::writeManifest(*empty, phone.key, false));
    cindral::GoogleDriveService nextStart;
    ASSERT_TRUE(run(nextStart.loadDeviceFolder(QString::fromLatin1(thisMac))));
    cindral::BackupController controller(empty, phone.key, &nextStart);
    run(controller.runBackup());

    // Nothing of the old device's backup was written over or deleted.
    auto same = [](const devbackend::testing::DriveItem& a, const devbackend::testing::DriveItem& b) {
        return a.id == b.id && a.name == b.name && a.content == b.content && a.parents == b.parents;
    };
    for (const auto& item : backupBefore) {
        if (item.name.startsWith(QStringLiteral("Cindral-"))) continue;
        bool kept = false;
        for (const auto& now : google->driveItems()) kept |= same(item, now) && !now.trashed;
        EXPECT_TRUE(kept) << item.name.toStdString();
    }
    EXPECT_EQ(driveFilesIn(otherMac), 5u);
}

TEST_F(ManageYourSafeTest, WithoutABackendAnswerThereIsNoHandOver) {
    struct Case {
        const char* what;
        bool storedId;
        const char* replacedId;
    };
    for (const Case& c :
         {Case{"the backend has no such device", true, otherMac}, Case{"this Mac has no device id", false, otherMac},
          Case{"the device has no id", true, nullptr}}) {
        SCOPED_TRACE(c.what);
        seedDevices(Json::array({Json{{"id", thisMac}}}));
        if (c.storedId)
            storeDeviceId(QString::fromLatin1(thisMac));
        else
            removeDeviceId();
        const UserDevice chosen = device(c.replacedId, QStringLiteral("Old Mac"), std::nullopt);
        auto store = makeStore();
        chooseAndApprove(*store, chosen, false);
        store->receive(R::ReplaceFailedAlertTapped{}, [](State& s) { s.alert = R::replaceFailedAlert(); });
        receiveModalReset(*store);
        store->finish();
        EXPECT_EQ(devicesOnBackend(), Json::array({Json{{"id", thisMac}}}));
        EXPECT_FALSE(storedDefaults().contains(QStringLiteral("isBackupActive")));
    }
}

TEST_F(ManageYourSafeTest, ANewSafeNeedsThePhonesApproval) {
    storeDefault(QStringLiteral("isBackupActive"), true);
    for (bool approves : {false, true}) {
        SCOPED_TRACE(approves ? "approved" : "declined");
        phone.mode = approves ? Phone::Mode::approve : Phone::Mode::decline;
        auto store = makeStore();
        store->send(R::SetupNewSafeTapped{});
        store->receive(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
        receivePresent(*store);
        receiveDismiss(*store);
        if (approves) store->receive(R::Delegate{R::SetupNewSafeTapped{}});
        receiveModalReset(*store);
        store->finish();
        EXPECT_EQ(backupFlag(), QVariant(!approves));
    }
    EXPECT_EQ(phone.asked, (std::vector<CindralMessageType>{CindralMessageType::connectCindral,
                                                            CindralMessageType::connectCindral}));
}

TEST_F(ManageYourSafeTest, ClosingTheModalDoesNotStopTheRequest) {
    phone.mode = Phone::Mode::hold;
    auto store = makeStore();
    store->send(R::SetupNewSafeTapped{});
    store->receive(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
    receivePresent(*store);
    ASSERT_TRUE(testsupport::waitUntil([&] { return phone.waiting() == 1; }));
    sendDismiss(*store);
    receiveModalReset(*store);
    phone.answer(true);
    receiveDismiss(*store);
    store->receive(R::Delegate{R::SetupNewSafeTapped{}});
    receiveModalReset(*store);
    store->finish();
}

TEST_F(ManageYourSafeTest, WithoutAnInteractorTheModalClosesAtOnce) {
    State state = State::make({});
    TestStore<R> store(state, reducer());
    store.send(R::SetupNewSafeTapped{});
    store.receive(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
    receivePresent(store);
    receiveDismiss(store);
    receiveModalReset(store);
    store.finish();
    EXPECT_TRUE(phone.asked.empty());
}

TEST_F(ManageYourSafeTest, TheDriveStepNeedsTheKey) {
    State state = State::make({});
    state.currentDevice = device(otherMac, std::nullopt, QString::fromLatin1(account));
    state.isLoading = true;
    TestStore<R> store(state, reducer());
    store.send(R::ReplaceDeviceInGoogleDrive{});
    store.receive(R::SetLoading{false}, [](State& s) { s.isLoading = false; });
    store.finish();
    bool logged = false;
    for (const QString& line : logs.messages()) logged |= line == QStringLiteral("Key is required.");
    EXPECT_TRUE(logged);
    EXPECT_TRUE(driveRequests().empty());
}

TEST_F(ManageYourSafeTest, TheAlertsNameTheDevice) {
    auto text = [](const char* key) { return cindral::localized(QString::fromLatin1(key)); };
    const QString backedUp = text("replaceScreen.alert.replace.detail.firstPart") + QStringLiteral(" \"Old Mac\" ") +
                             text("replaceScreen.alert.replace.detail.secondPart") + QStringLiteral(" \"Old Mac\".");
    auto notBackedUp = [&](const QString& name) {
        return text("replaceScreen.alert.replace.syncDisabled.detail.firstPart") + QStringLiteral(" \"") + name +
               QStringLiteral("\" ") + text("replaceScreen.alert.replace.syncDisabled.detail.secondPart");
    };
    struct Case {
        const char* what;
        std::optional<UserDevice> chosen;
        QString message;
    };
    const Case cases[] = {
        {"a backed-up device", device(otherMac, QStringLiteral("Old Mac"), QStringLiteral("a@b.c")), backedUp},
        {"an empty address still counts as a backup", device(otherMac, QStringLiteral("Old Mac"), QString()), backedUp},
        {"no backup", device(otherMac, QStringLiteral("Old Mac"), std::nullopt),
         notBackedUp(QStringLiteral("Old Mac"))},
        {"no name", device(otherMac, std::nullopt, std::nullopt), notBackedUp(QString())},
        {"no device", std::nullopt, notBackedUp(QString())},
    };
    EXPECT_NE(text("replaceScreen.alert.title"), QStringLiteral("replaceScreen.alert.title")) << "the texts are there";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const R::AlertState alert = R::replaceAlert(c.chosen);
        EXPECT_EQ(alert.title, text("replaceScreen.alert.title"));
        EXPECT_EQ(alert.message, c.message);
        ASSERT_EQ(alert.buttons.size(), 2u);
        EXPECT_EQ(alert.buttons[0].role, R::AlertState::Button::Role::cancel);
        EXPECT_FALSE(alert.buttons[0].action);
        EXPECT_EQ(alert.buttons[1].action, R::Alert::replaceAlertTapped);
    }
    const R::AlertState force = R::forceReplaceAlert();
    ASSERT_EQ(force.buttons.size(), 2u);
    EXPECT_EQ(force.buttons[1].action, R::Alert::forceReplaceConfirmTapped);
}

TEST_F(ManageYourSafeTest, TheScreensEventsOnlyChangeTheState) {
    auto store = makeStore();
    const UserDevices none(5, std::nullopt);
    store->send(R::ReceivedDevices{none}, [&](State& s) { s.devices = none; });
    store->send(R::SetLoading{true}, [](State& s) { s.isLoading = true; });
    store->send(R::SetCurrentDevice{std::nullopt});
    store->send(R::SetEnvironment{nullptr}, [](State& s) { s.interactor.reset(); });
    store->send(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
    receivePresent(*store);
    store->send(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
    receivePresent(*store);
    store->send(R::AlertAction{std::nullopt});
    store->finish();
}

// ---- Two computers on one account ----
// Each computer has its own keychain, documents and defaults folders, Google sign-in and Drive
// client, against the one development backend; the registry points at the one acting.

// The replaced Mac, still on its main page, turns backup off once this Mac has taken its folder
// over (and this Mac does, once the old Mac has taken the folder back): nothing of the backup goes.
TEST_F(ManageYourSafeTest, AMacWhoseFolderWasTakenOverDeletesNothingWhenItTurnsBackupOff) {
    struct Case {
        const char* what;
        bool takenBack;  // the old Mac replaces this Mac in turn; this Mac turns backup off
    };
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const Case& c) {
        clearDrive();
        const Computer self = thisComputer();
        actAs(self);
        drive.forgetDeviceFolder();
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        auto old = makeComputer(otherMac, QStringLiteral("Old Mac"));
        actAs(*old);
        backUpHere(old->ownDrive, 4);
        seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));

        actAs(self);
        writeOldSafe();
        replaceOn(self, device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account)));
        const Computer* turningOff = old.get();
        QString owner = QString::fromLatin1(thisMac);
        if (c.takenBack) {
            actAs(*old);
            replaceOn(*old, device(thisMac, QStringLiteral("studio"), QString::fromLatin1(account)));
            turningOff = &self;
            owner = QString::fromLatin1(otherMac);
        }
        ASSERT_EQ(driveFolders(), QStringList{owner});
        const Files backup = filesIn(owner);
        ASSERT_EQ(backup.size(), 5u);

        // The Mac whose folder it was turns backup off, and the phone approves.
        actAs(*turningOff);
        BackupReducer backupSwitch = BackupReducer::live();
        backupSwitch.clientConnection = phone.connection();
        backupSwitch.viewModel = viewModel.client();
        backupSwitch.drive = turningOff->drive;
        backupSwitch.notifications = &notifications;
        TestStore<BackupReducer> store(BackupReducer::State{{}, true, std::nullopt}, backupSwitch);
        store.setTimeout(std::chrono::seconds(30));
        store.send(BackupReducer::EnableDisableBackupTapped{false, nullptr});
        store.receive(BackupReducer::SetBackupActive{false, std::nullopt, false, nullptr});
        store.receive(BackupReducer::UpdateEmailForDevice{std::nullopt});
        store.receive(BackupReducer::User{cindral::UserReducer::DeleteGoogleTokens{}});
        store.receive(BackupReducer::UpdateBackupActive{false, false, nullptr});
        store.finish();

        EXPECT_EQ(driveFolders(), QStringList{owner});
        EXPECT_EQ(filesIn(owner), backup) << "the backup is whole, with the Mac that took it over";
        actAs(self);
    };
    for (const Case& c :
         {Case{"the replaced Mac", false}, Case{"this Mac, once the old Mac took the folder back", true}}) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// This Mac once backed up and was logged out; its stored record still names the folder of that
// backup. It then replaces another computer: only the folder the replacement chose is restored
// from, and the next start's backup run leaves all of it in place.
TEST_F(ManageYourSafeTest, AStoredRecordIsNoChoiceOverTheFolderAReplacementRestoresFrom) {
    struct Case {
        const char* what;
        bool takenOverSince;  // a third computer has taken the recorded folder over since
    };
    constexpr const char* thirdMac = "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A";
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const Case& c) {
        clearDrive();
        const Computer self = thisComputer();
        actAs(self);
        drive.forgetDeviceFolder();
        QString earlierName = QString::fromLatin1(thisMac);
        {
            cindral::GoogleDriveService earlier;  // gone with the process that logged out
            backUpHere(earlier, 2);
            ASSERT_EQ(recordedFolder(), QString::fromLatin1(thisMac));
            if (c.takenOverSince) {
                earlierName = QString::fromLatin1(thirdMac);
                ASSERT_TRUE(run(earlier.moveDeviceFolder(*earlier.backupFolder()->id, earlierName, std::nullopt)));
            }
        }
        const Files earlierBackup = filesIn(earlierName);
        ASSERT_EQ(earlierBackup.size(), 3u);
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});

        auto replaced = makeComputer(otherMac, QStringLiteral("Old Mac"));
        actAs(*replaced);
        auto remote = backUpHere(replaced->ownDrive, 4);
        const Files theirs = filesIn(QString::fromLatin1(otherMac));
        seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));

        actAs(self);
        replaceOn(self, device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account)));
        ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(remote)) << "the safe is the replaced computer's";

        // The next start: a Drive client with what the keychain holds loads this Mac's folder, and
        // a backup run of the restored safe follows.
        cindral::GoogleDriveService nextStart;
        ASSERT_TRUE(run(nextStart.loadDeviceFolder(QString::fromLatin1(thisMac))));
        auto manifest = cindral::SecureFolderService::readManifest(phone.key, false);
        ASSERT_TRUE(manifest);
        cindral::BackupController controller(*manifest, phone.key, &nextStart);
        run(controller.runBackup());

        ASSERT_NO_FATAL_FAILURE(expectTheFolderHoldsTheSafe(QString::fromLatin1(thisMac)));
        Files held = filesIn(QString::fromLatin1(thisMac));
        held.erase(QStringLiteral("manifest.archive"));  // the folder holds the safe's own (above)
        Files expected = theirs;
        expected.erase(QStringLiteral("manifest.archive"));
        EXPECT_EQ(held, expected) << "every archive of the backup is kept";
        // The earlier backup is whole: kept aside, or with the computer that took it over.
        const QString earlierNow = c.takenOverSince ? earlierName : keptFolder(thisMac);
        ASSERT_FALSE(earlierNow.isEmpty()) << driveFolders().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(filesIn(earlierNow), earlierBackup);
        EXPECT_EQ(driveFolders().size(), 2) << driveFolders().join(QLatin1Char(' ')).toStdString();
    };
    for (const Case& c : {Case{"the record names this Mac's own earlier backup", false},
                          Case{"the record names a folder a third computer has taken over since", true}}) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// A first attempt finds no manifest; "Replace anyway" makes a new folder, and the account then
// refuses the take-over. Trying again once the backup opens restores it, whatever record the
// failed attempt left.
TEST_F(ManageYourSafeTest, ARetriedReplacementFindsTheBackupWhateverAFailedAttemptStored) {
    struct Case {
        const char* what;
        bool folderGone;  // the new folder the record names is no longer in Drive
    };
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const Case& c) {
        const Computer self = startCaseAsThisComputer();
        backend->clearRules();
        auto replaced = makeComputer(otherMac, QStringLiteral("Old Mac"));
        actAs(*replaced);
        auto remote = backUpHere(replaced->ownDrive, 4);
        const Files theirs = filesIn(QString::fromLatin1(otherMac));
        seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
        const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));

        actAs(self);
        const Files before = writeOldSafe();
        // Drive does not list the manifest during this attempt: the backup cannot be found or opened.
        google->addFault(Json{{"method", "GET"},
                              {"pathPrefix", "/drive/v3/files"},
                              {"queryContains", "name = 'manifest.archive'"},
                              {"status", 200},
                              {"times", -1},
                              {"body", Json{{"files", Json::array()}}}});
        // The account refuses the take-over of "Replace anyway".
        backend->addRule(Json{{"method", "PUT"},
                              {"path", std::string("/api/cindral/devices/") + otherMac},
                              {"status", 500},
                              {"body", "{}"},
                              {"times", 1}});
        {
            auto store = makeStore();
            chooseAndApprove(*store, old);
            signInFromTheModal(*store, old);
            receiveForceReplaceAlert(*store);
            store->send(R::AlertAction{R::Alert::forceReplaceConfirmTapped}, [](State& s) { s.alert.reset(); });
            store->receive(R::CreateDeviceInGoogleDrive{});
            store->receive(R::SetLoading{true}, [](State& s) { s.isLoading = true; });
            store->receive(R::SetCurrentDevice{old});
            receiveFailedAlert(*store);
        }
        ASSERT_EQ(recordedFolder(), QString::fromLatin1(thisMac));
        ASSERT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);
        if (c.folderGone) {
            for (const auto& item : google->driveItems())
                if (item.isFolder() && item.name == QLatin1String(thisMac)) google->remove(item.id);
        }
        EXPECT_EQ(safeFiles(), before);

        // The user tries again, and the backup opens now.
        google->clearFaults();
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        replaceOn(self, old);
        ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(remote));
        EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
        EXPECT_EQ(filesIn(QString::fromLatin1(thisMac)), theirs);
        EXPECT_EQ(recordedFolder(), QString::fromLatin1(thisMac));
        EXPECT_EQ(entryOnBackend(thisMac).value("cloudEmail", ""), account);
    };
    for (const Case& c : {Case{"the record names the new, empty folder", false},
                          Case{"the record names a folder Drive no longer has", true}}) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// The old Mac, still backing up, has a request of its backup run on its way while this Mac takes
// its folder over: the manifest goes up only into a folder Drive has just called the old Mac's,
// nothing later of that run goes in, and this Mac's first run makes the folder hold what its own
// manifest lists, deleting nothing the old Mac put there.
TEST_F(ManageYourSafeTest, ABackupRunOfTheReplacedMacEndsOutsideTheFolderTakenOver) {
    struct Case {
        const char* what;
        Json oldMacWaits;    // the old Mac's request that waits while the folder changes hands
        Json thisMacWaits;   // this Mac's restore waits first, until the old Mac's request is out
        bool oldManifestIn;  // the old Mac's manifest is the one in the folder in the end
        bool oldArchiveIn;   // the old Mac's new archive is in the folder in the end
    };
    const Json media{{"method", "GET"}, {"pathPrefix", "/drive/v3/files/"}, {"queryContains", "alt=media"}};
    const Case cases[] = {
        {"its look-up before the manifest upload, its new archive already up",
         Json{{"method", "GET"},
              {"pathPrefix", "/drive/v3/files"},
              {"queryContains", "name = 'manifest.archive'"},
              {"hold", "old"}},
         Json(), false, true},
        {"its manifest upload, its new archive already up",
         Json{{"method", "PATCH"}, {"pathPrefix", "/upload/drive/v3/files/"}, {"hold", "old"}}, Json(), true, true},
        {"its new archive's upload, once this Mac has read the manifest",
         Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"hold", "old"}},
         Json{{"method", "GET"},
              {"pathPrefix", "/drive/v3/files/"},
              {"queryContains", "alt=media"},
              {"skip", 1},
              {"hold", "this"}},
         false, true},
    };
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const Case& c) {
        clearDrive();
        google->clearFaults();
        google->release(QStringLiteral("this"));  // whatever a case before left waiting
        google->release(QStringLiteral("old"));
        const Computer self = thisComputer();
        actAs(self);
        drive.forgetDeviceFolder();
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        auto old = makeComputer(otherMac, QStringLiteral("Old Mac"));
        actAs(*old);
        auto remote = backUpHere(old->ownDrive, 4);
        seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
        const Files backedUp = filesIn(QString::fromLatin1(otherMac));
        // Meanwhile on the old Mac, its first file is deleted and a new one is added.
        auto changed = *cindral::SecureFolderService::readManifest(phone.key, false);
        const QString deletedName = cindral::SecureFolderService::archiveFileName(remote[0].first->id());
        auto added = cindral::SecureFolderItem::make(QUuid::createUuid(), std::nullopt, QStringLiteral("new.txt"),
                                                     std::nullopt, std::nullopt, 100, QDateTime::currentDateTimeUtc(),
                                                     std::nullopt, std::nullopt, false);
        const QString addedName = cindral::SecureFolderService::archiveFileName(added->id());
        writeFile(*cindral::SecureFolderService::itemArchiveURL(*added), *platform::crypto::randomBytes(1234));
        cindral::SecureFolderItemList items;
        for (const auto& item : changed->items())
            if (item->id() != remote[0].first->id()) items.push_back(item);
        items.push_back(added);
        changed->setItems(items);
        QFile::remove(safeFolder() + QLatin1Char('/') + deletedName);
        ASSERT_TRUE(cindral::SecureFolderService::writeManifest(*changed, phone.key, false));
        cindral::BackupController oldRuns(changed, phone.key, &old->ownDrive);

        auto count = [&](const Json& fault) {
            int n = 0;
            for (const auto& request : driveRequests())
                n += request.method == QString::fromStdString(fault.at("method").get<std::string>()) &&
                     request.path.startsWith(QString::fromStdString(fault.at("pathPrefix").get<std::string>())) &&
                     QUrl::fromPercentEncoding(request.query.toUtf8())
                         .contains(QString::fromStdString(fault.value("queryContains", std::string())));
            return n;
        };
        actAs(self);
        writeOldSafe();
        auto store = makeStore();
        const UserDevice oldDevice = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
        if (!c.thisMacWaits.is_null()) {
            // This Mac's replacement runs until it has read the manifest.
            google->addFault(c.thisMacWaits);
            const int before = count(media);
            chooseAndApprove(*store, oldDevice);
            signInFromTheModal(*store, oldDevice);
            ASSERT_TRUE(testsupport::waitUntil([&] { return count(media) >= before + 2; }, std::chrono::seconds(30)));
        }
        // The old Mac's backup run, until its request is on its way.
        actAs(*old);
        google->addFault(c.oldMacWaits);
        const int sent = count(c.oldMacWaits);
        auto oldRun = oldRuns.runBackup();
        ASSERT_TRUE(testsupport::waitUntil([&] { return count(c.oldMacWaits) > sent; }, std::chrono::seconds(30)));
        // This Mac takes the folder over meanwhile.
        actAs(self);
        if (c.thisMacWaits.is_null()) {
            chooseAndApprove(*store, oldDevice);
            signInFromTheModal(*store, oldDevice);
        } else {
            google->release(QStringLiteral("this"));
        }
        receiveReplaced(*store);
        ASSERT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
        // The old Mac's request goes on, and its run ends.
        actAs(*old);
        google->release(QStringLiteral("old"));
        EXPECT_FALSE(run(std::move(oldRun))) << "the old Mac's run did not end in a folder of its own";

        actAs(self);
        Files now = filesIn(QString::fromLatin1(thisMac));
        EXPECT_EQ(entriesOf(now[QStringLiteral("manifest.archive")]),
                  c.oldManifestIn ? entriesOf(*changed) : entriesOf(backedUp.at(QStringLiteral("manifest.archive"))));
        EXPECT_EQ(now.count(addedName), c.oldArchiveIn ? 1u : 0u) << "the old Mac's new archive";
        EXPECT_EQ(now[deletedName], backedUp.at(deletedName)) << "an archive this Mac lists is not deleted";

        // This Mac's first backup run into the folder.
        auto manifest = cindral::SecureFolderService::readManifest(phone.key, false);
        ASSERT_TRUE(manifest);
        cindral::BackupController firstRun(*manifest, phone.key, &drive);
        run(firstRun.runBackup());
        ASSERT_NO_FATAL_FAILURE(expectTheFolderHoldsTheSafe(QString::fromLatin1(thisMac)));
        EXPECT_EQ(filesIn(QString::fromLatin1(thisMac)).count(addedName), c.oldArchiveIn ? 1u : 0u)
            << "what the old Mac put there stays";
        EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// A replacement mark that is no device id, on a folder under this Mac's id while the account
// does not list this Mac: the folder is never named after it, and the reason is logged.
TEST_F(ManageYourSafeTest, AMarkThatIsNoDeviceIdIsNeverActedOn) {
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const char* mark) {
        clearDrive();
        drive.forgetDeviceFolder();
        logs.sink().clear();
        writeRemoteBackup(thisMac, 2);
        signInAndStoreTokens();
        ASSERT_TRUE(run(drive.openDeviceFolder(QString::fromLatin1(thisMac))));
        ASSERT_TRUE(run(drive.moveDeviceFolder(*drive.backupFolder()->id, QString::fromLatin1(thisMac),
                                               QString::fromLatin1(mark))));
        drive.forgetDeviceFolder();
        const Files backup = filesIn(QString::fromLatin1(thisMac));
        ASSERT_EQ(backup.size(), 3u);
        seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));

        // The account's list shows on the manage-your-safe screen.
        auto store = makeStore();
        const UserDevices listed(3, QList<cindral::UserDeviceResponse>{{QStringLiteral("Old Mac"),
                                                                        QUuid::fromString(QLatin1String(otherMac)),
                                                                        QString::fromLatin1(account)}});
        store->send(R::ReceivedDevices{listed}, [&](State& s) { s.devices = listed; });
        store->finish();
        EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
        EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString::fromLatin1(mark));
        EXPECT_EQ(filesIn(QString::fromLatin1(thisMac)), backup);
        const QString why = QStringLiteral(
            "⚠️ - The device folder's replacement mark is no device id; the folder is left as it is.");
        EXPECT_TRUE(logs.messages().contains(why));

        // A new safe's folder takes its place; what it holds is kept under this Mac's id.
        ASSERT_TRUE(run(cindral::BackupService(&drive).prepareDeviceFolder()));
        const QString kept = keptFolder(thisMac);
        ASSERT_FALSE(kept.isEmpty()) << driveFolders().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(filesIn(kept), backup);
        EXPECT_TRUE(filesIn(QString::fromLatin1(thisMac)).empty());
        EXPECT_EQ(driveFolders().size(), 2);
    };
    for (const char* mark : {"garbage", "{0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D}", "../0A9B8C7D"}) {
        SCOPED_TRACE(mark);
        check(mark);
    }
}

// A computer with backup on whose folder is no longer its own in Drive leaves that folder as it is
// and backs its whole safe up into a new folder under its own id, as a new computer would; its
// later changes go there, before and after it starts again. No computer of the account takes the
// folder it left for its own.
TEST_F(ManageYourSafeTest, AComputerWhoseFolderIsNoLongerItsOwnBacksUpIntoANewOneOfItsOwn) {
    constexpr const char* thirdMac = "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A";
    const QString self = QString::fromLatin1(thisMac);
    const QString other = QString::fromLatin1(otherMac);
    enum class Change {
        takenByAnAbandonedReplacement,  // a third computer's replacement renamed it and never went on
        markedWithItsOwnId,
        markedWithAListedComputer,  // the mark names the other computer, which the account lists too
        replacedWhileRunning,       // the other computer replaced this one, which still runs
    };
    struct Case {
        const char* what;
        Change change;
        bool startsFirst;  // it starts again before its next backup run
        QString leftAs;    // the name (or how it begins) the folder it left has in the end
    };
    const Case cases[] = {
        {"a third computer's replacement took it over and was abandoned", Change::takenByAnAbandonedReplacement, false,
         QString::fromLatin1(thirdMac)},
        {"it carries this computer's own id as its mark, found at the next start", Change::markedWithItsOwnId, true,
         self + QStringLiteral(".kept-")},
        {"its mark names another computer of the account", Change::markedWithAListedComputer, false,
         self + QStringLiteral(".kept-")},
        {"its mark names another computer of the account, found at the next start", Change::markedWithAListedComputer,
         true, self + QStringLiteral(".kept-")},
        {"the other computer replaced it while it still runs", Change::replacedWhileRunning, false, other},
    };
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const Case& c) {
        const Computer me = startCaseAsThisComputer();
        backUpHere(drive, 3);
        const QString folderId = *drive.backupFolder()->id;
        const QStringList listed =
            c.change == Change::markedWithAListedComputer ? QStringList{self, other} : QStringList{self};
        seedComputers(listed);

        auto otherComputer = makeComputer(otherMac, QStringLiteral("Other Mac"));
        cindral::GoogleDriveService elsewhere;  // another computer's client, on the same Google account
        switch (c.change) {
            case Change::takenByAnAbandonedReplacement:
                ASSERT_TRUE(run(elsewhere.moveDeviceFolder(folderId, QString::fromLatin1(thirdMac), self)));
                break;
            case Change::markedWithItsOwnId:
                ASSERT_TRUE(run(elsewhere.moveDeviceFolder(folderId, self, self)));
                break;
            case Change::markedWithAListedComputer:
                ASSERT_TRUE(run(elsewhere.moveDeviceFolder(folderId, self, other)));
                break;
            case Change::replacedWhileRunning:
                actAs(*otherComputer);
                writeOldSafe();
                replaceOn(*otherComputer, device(thisMac, QStringLiteral("studio"), QString::fromLatin1(account)));
                actAs(me);
                break;
        }
        const Files left = filesOf(folderId);
        ASSERT_EQ(left.size(), 4u);
        const bool stillListed = c.change != Change::replacedWhileRunning;

        // It adds a file, and its backup runs go on; it starts again where the case says.
        cindral::GoogleDriveService nextStart;
        if (c.startsFirst) {
            startAgain(nextStart, self, listed);
            backUpRuns(nextStart, addAFile(), 2);
        } else {
            backUpRuns(drive, addAFile(), 2);
        }
        EXPECT_NO_FATAL_FAILURE(expectTheFolderHoldsTheSafe(self)) << "its whole safe is in a folder of its own";
        if (!c.startsFirst && stillListed) {
            startAgain(nextStart, self, listed);
            backUpRuns(nextStart, addAFile(), 2);
            EXPECT_NO_FATAL_FAILURE(expectTheFolderHoldsTheSafe(self)) << "and stays there after a start";
        }
        EXPECT_EQ(markOf(self), QString());

        if (c.change == Change::markedWithAListedComputer) {
            // The computer the mark names starts with no folder of its own, and backs its safe up.
            actAs(*otherComputer);
            signInAndStoreTokens();
            const auto theirs = writeLocalSafe(2, 2500).first;
            startAgain(otherComputer->ownDrive, other, listed);
            backUpRuns(otherComputer->ownDrive, theirs, 2);
            EXPECT_NO_FATAL_FAILURE(expectTheFolderHoldsTheSafe(other)) << "it backs up into a folder of its own";
            actAs(me);
            EXPECT_NO_FATAL_FAILURE(expectTheFolderHoldsTheSafe(self));
        }

        // The folder it left is as it was, under a name no computer takes for its own folder.
        const auto now = folderWithId(folderId);
        ASSERT_TRUE(now) << "the folder it left is not deleted";
        EXPECT_TRUE(now->name.startsWith(c.leftAs)) << now->name.toStdString();
        EXPECT_EQ(filesOf(folderId), left);
        EXPECT_EQ(driveFolders().size(), c.change == Change::markedWithAListedComputer ? 3 : 2)
            << driveFolders().join(QLatin1Char(' ')).toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// X backs up three files; its folder then stops being its own, in one of three ways. X adds a file
// and its next run makes a new folder, which the run cannot fill (Drive refuses its uploads), or
// which is left with a manifest whose archives never went up; then X is not heard from again. A
// replacement of X restores X's newest whole backup, wherever Drive holds it: the new folder,
// empty or unfinished, never stands in for it. Nothing of the folder holding it is deleted.
TEST_F(ManageYourSafeTest, AReplacementRestoresTheNewestWholeBackupNeverAnEmptyOrUnfinishedFolderBesideIt) {
    constexpr const char* thirdMac = "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A";
    constexpr const char* fourthMac = "7E6D5C4B-3A29-4817-9F0E-1D2C3B4A5968";
    const QString self = QString::fromLatin1(thisMac);
    const QString other = QString::fromLatin1(otherMac);
    enum class Change {
        markedWithItsOwnId,
        markedWithAListedComputer,      // the mark names another computer, which the account lists too
        takenByAnAbandonedReplacement,  // a third computer's replacement renamed it and never went on
    };
    enum class Run {
        none,                      // X's run never came
        everyUploadRefused,        // Drive refuses every upload of the run
        onlyTheFirstUploadWentUp,  // Drive takes the run's first upload and refuses the rest
        aManifestWithoutArchives,  // the new folder holds a manifest whose archives never went up
    };
    struct Case {
        Change change;
        Run run;
        const char* replacer;  // the computer that replaces X
    };
    std::vector<Case> cases;
    const std::pair<const char*, Change> changes[] = {
        {"marked with its own id", Change::markedWithItsOwnId},
        {"marked with a listed computer", Change::markedWithAListedComputer},
        {"taken by an abandoned replacement", Change::takenByAnAbandonedReplacement},
    };
    const std::pair<const char*, Run> runs[] = {
        {"no run", Run::none},
        {"every upload refused", Run::everyUploadRefused},
        {"only the first upload went up", Run::onlyTheFirstUploadWentUp},
        {"a manifest without its archives", Run::aManifestWithoutArchives},
    };
    for (const auto& [changeName, change] : changes)
        for (const auto& [runName, how] : runs) {
            cases.push_back({change, how, fourthMac});
            if (change == Change::takenByAnAbandonedReplacement) cases.push_back({change, how, thirdMac});
        }
    std::vector<std::string> names;
    for (Case& c : cases) {
        std::string name;
        for (const auto& [changeName, change] : changes)
            if (change == c.change) name = changeName;
        for (const auto& [runName, how] : runs)
            if (how == c.run) name += std::string(", ") + runName;
        name += QLatin1String(c.replacer) == QLatin1String(thirdMac) ? ", the third computer retries"
                                                                     : ", a fourth computer replaces it";
        names.push_back(name);
    }
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const Case& c) {
        const Computer me = startCaseAsThisComputer();
        const auto older = backUpHere(drive, 3);
        const QString folderId = *drive.backupFolder()->id;
        const QStringList listed =
            c.change == Change::markedWithAListedComputer ? QStringList{self, other} : QStringList{self};
        seedComputers(listed);
        cindral::GoogleDriveService elsewhere;  // another computer's client, on the same Google account
        switch (c.change) {
            case Change::markedWithItsOwnId:
                ASSERT_TRUE(run(elsewhere.moveDeviceFolder(folderId, self, self)));
                break;
            case Change::markedWithAListedComputer:
                ASSERT_TRUE(run(elsewhere.moveDeviceFolder(folderId, self, other)));
                break;
            case Change::takenByAnAbandonedReplacement:
                ASSERT_TRUE(run(elsewhere.moveDeviceFolder(folderId, QString::fromLatin1(thirdMac), self)));
                break;
        }
        const Files whole = filesOf(folderId);
        ASSERT_EQ(whole.size(), 4u);

        // X adds a file, and its run meets Drive as the case says.
        const auto manifest = addAFile();
        const Json refused{
            {"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"status", 500}, {"times", -1}};
        switch (c.run) {
            case Run::none:
                break;
            case Run::everyUploadRefused:
            case Run::aManifestWithoutArchives:
                google->addFault(refused);
                backUpRuns(drive, manifest, 1);
                break;
            case Run::onlyTheFirstUploadWentUp: {
                Json fault = refused;
                fault["skip"] = 1;
                google->addFault(fault);
                backUpRuns(drive, manifest, 1);
                break;
            }
        }
        google->clearFaults();
        if (c.run == Run::aManifestWithoutArchives) {
            ASSERT_TRUE(run(drive.uploadManifest({})));
            ASSERT_EQ(filesIn(self).count(QStringLiteral("manifest.archive")), 1u);
        }
        if (c.run != Run::none) {
            ASSERT_TRUE(drive.backupFolder() && drive.backupFolder()->id);
            ASSERT_NE(*drive.backupFolder()->id, folderId) << "the run made a new folder";
        }
        EXPECT_EQ(filesOf(folderId), whole) << "nothing of the whole backup changed";

        // X is not heard from again; another computer replaces it.
        auto replacer = makeComputer(c.replacer, QStringLiteral("New Mac"));
        actAs(*replacer);
        writeOldSafe();
        replaceOn(*replacer, device(thisMac, QStringLiteral("studio"), QString::fromLatin1(account)));
        ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(older)) << "X's newest whole backup is the safe restored";
        const auto taken = folderWithId(folderId);
        ASSERT_TRUE(taken) << "the folder that held it is not deleted";
        EXPECT_EQ(taken->name, QString::fromLatin1(c.replacer)) << "it is the folder taken over";
        EXPECT_EQ(filesOf(folderId), whole);
        actAs(me);
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(names[i]);
        check(cases[i]);
    }
}

// Whose backup a folder holds is one rule, whoever asks: a folder named by a device is that
// device's, unless a replacement marked it with another device and the account does not list the
// device of the name (the replacement has not gone through); a folder kept aside is the device's
// its "kept_from" names. A stale mark, a mark that is no device id, a name a folder no longer has
// and a kept folder that does not say count for no one.
TEST_F(ManageYourSafeTest, WhoseBackupAFolderHoldsIsDecidedByOneRule) {
    constexpr const char* thirdMac = "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A";
    const QString x = QString::fromLatin1(thisMac), y = QString::fromLatin1(otherMac), z = QString::fromLatin1(thirdMac);
    const QString keptX = x + QStringLiteral(".kept-20261201-101010-000");
    const QString keptY = y + QStringLiteral(".kept-20261201-101010-000");
    struct Case {
        const char* what;
        QString name;
        QString mark;      // "replaced_device" ("" none)
        QString keptFrom;  // "kept_from" ("" none)
        QStringList listed;
        QString owner;  // "" no one's
    };
    const Case cases[] = {
        {"named by its device", x, {}, {}, {x}, x},
        {"named by a device the account does not list", x, {}, {}, {y}, x},
        {"marked with a listed device while its name's is listed too", x, y, {}, {x, y}, x},
        {"marked with the replaced device, the replacement not gone through", x, y, {}, {y}, y},
        {"marked with the replaced device, which the account no longer lists", x, y, {}, {x}, x},
        {"an abandoned replacement's folder, its replacer not listed", z, x, {}, {x}, x},
        {"an abandoned replacement's folder, its replacer listed since", z, x, {}, {x, z}, z},
        {"marked with its own id", x, x, {}, {x}, x},
        {"a mark that is no device id", x, QStringLiteral("DEVICE-1"), {}, {x}, x},
        {"kept aside for its device", keptX, {}, x, {x, y}, x},
        {"kept aside for another device than its name says", keptY, {}, x, {x, y}, x},
        {"kept aside without saying for whom", keptX, {}, {}, {x}, {}},
        {"taken over from a folder kept aside, still saying for whom it was kept", z, {}, x, {x, z}, z},
    };
    auto check = [&](const Case& c) {
        startCaseAsThisComputer();
        signInAndStoreTokens();
        seedComputers(c.listed);
        const auto root = run(drive.getRootFolderId());
        ASSERT_TRUE(root && *root);
        Json properties{{"uploaded_by_app", "true"}};
        if (!c.mark.isEmpty()) properties["replaced_device"] = c.mark.toStdString();
        if (!c.keptFrom.isEmpty()) properties["kept_from"] = c.keptFrom.toStdString();
        const QString folder = google->addDriveItem(Json{{"owner", account},
                                                         {"name", c.name.toStdString()},
                                                         {"mimeType", "application/vnd.google-apps.folder"},
                                                         {"parents", Json::array({(*root)->toStdString()})},
                                                         {"appProperties", properties}});
        google->addDriveItem(Json{{"owner", account},
                                  {"name", "manifest.archive"},
                                  {"parents", Json::array({folder.toStdString()})},
                                  {"appProperties", Json{{"uploaded_by_app", "true"}}},
                                  {"contentBase64", "AAAA"}});
        for (const QString& device : {x, y, z}) {
            const auto found = run(drive.foldersWithBackupsOf(device));
            ASSERT_TRUE(found) << found.error().toString().toStdString();
            const bool holds = std::any_of(found->begin(), found->end(),
                                           [&](const auto& each) { return cindral::driveIdOf(each) == folder; });
            EXPECT_EQ(holds, device == c.owner) << "for " << device.toStdString();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// X and Y are computers of the account, each with a backup of its own; X's folder then carries a
// mark naming Y, and X's next run may keep it aside. A fourth computer replacing Y restores Y's
// own safe, never X's, and leaves X's backup where it is. And a folder a third computer's
// abandoned replacement of X left under its id, which its own run kept aside, is kept for X: a
// replacement of that third computer does not hand X's safe over.
TEST_F(ManageYourSafeTest, AReplacementRestoresTheReplacedComputersOwnBackupNeverAnotherComputersFolder) {
    constexpr const char* thirdMac = "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A";
    constexpr const char* fourthMac = "7E6D5C4B-3A29-4817-9F0E-1D2C3B4A5968";
    const QString x = QString::fromLatin1(thisMac), y = QString::fromLatin1(otherMac);
    enum class Then { nothing, aRunKeepsItAside, aRefusedRunKeepsItAside };
    const std::pair<const char*, Then> cases[] = {
        {"X's folder stays as it is", Then::nothing},
        {"X's next run keeps it aside and backs up into a new folder", Then::aRunKeepsItAside},
        {"X's next run keeps it aside and Drive refuses its uploads", Then::aRefusedRunKeepsItAside},
    };
    auto check = [&](Then then) {
        const Computer me = startCaseAsThisComputer();
        seedComputers({x, y});
        auto other = makeComputer(otherMac, QStringLiteral("Other Mac"));
        actAs(*other);
        const auto theirs = backUpHere(other->ownDrive, 2);
        actAs(me);
        backUpHere(drive, 3);
        const QString mine = *drive.backupFolder()->id;
        cindral::GoogleDriveService elsewhere;  // another computer's client, on the same Google account
        ASSERT_TRUE(run(elsewhere.moveDeviceFolder(mine, x, y)));
        if (then != Then::nothing) {
            if (then == Then::aRefusedRunKeepsItAside)
                google->addFault(Json{
                    {"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"status", 500}, {"times", -1}});
            backUpRuns(drive, addAFile(), 1);
            google->clearFaults();
            const auto now = folderWithId(mine);
            ASSERT_TRUE(now);
            EXPECT_EQ(now->name, keptFolder(thisMac)) << "kept aside for X, whose backup it holds";
            EXPECT_EQ(now->appProperties.value(QStringLiteral("kept_from")), x);
        }
        const Files held = filesOf(mine);
        const QString name = folderWithId(mine)->name;

        auto replacer = makeComputer(fourthMac, QStringLiteral("New Mac"));
        actAs(*replacer);
        writeOldSafe();
        replaceOn(*replacer, device(otherMac, QStringLiteral("Other Mac"), QString::fromLatin1(account)));
        ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(theirs)) << "Y's own safe is the one restored";
        const auto left = folderWithId(mine);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->name, name) << "X's backup stays where it was";
        EXPECT_EQ(filesOf(mine), held);
        actAs(me);
    };
    for (const auto& [what, then] : cases) {
        SCOPED_TRACE(what);
        check(then);
    }

    // A third computer Z's replacement of X renamed X's folder and was abandoned; Z's own run,
    // which Drive refuses, keeps that folder aside. It is kept for X.
    const Computer me = startCaseAsThisComputer();
    seedComputers({x});
    const auto older = backUpHere(drive, 3);
    const QString folderId = *drive.backupFolder()->id;
    auto third = makeComputer(thirdMac, QStringLiteral("Third Mac"));
    actAs(*third);
    signInAndStoreTokens();
    ASSERT_TRUE(run(third->ownDrive.moveDeviceFolder(folderId, QString::fromLatin1(thirdMac), x)));
    const Files whole = filesOf(folderId);
    const auto theirs = writeLocalSafe(2, 2500).first;
    google->addFault(
        Json{{"method", "POST"}, {"pathPrefix", "/upload/drive/v3/files"}, {"status", 500}, {"times", -1}});
    backUpRuns(third->ownDrive, theirs, 1);
    google->clearFaults();
    const auto kept = folderWithId(folderId);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->appProperties.value(QStringLiteral("kept_from")), x) << kept->name.toStdString();
    EXPECT_TRUE(kept->name.startsWith(x + QStringLiteral(".kept-"))) << kept->name.toStdString();
    EXPECT_EQ(filesOf(folderId), whole);

    // Z is on the account now; a fourth computer replaces it. Z has no whole backup of its own.
    seedComputers({x, QString::fromLatin1(thirdMac)});
    auto replacer = makeComputer(fourthMac, QStringLiteral("New Mac"));
    actAs(*replacer);
    writeOldSafe();
    const UserDevice replaced = device(thirdMac, QStringLiteral("Third Mac"), QString::fromLatin1(account));
    auto store = makeStoreOn(*replacer);
    chooseAndApprove(*store, replaced);
    signInFromTheModal(*store, replaced);
    receiveForceReplaceAlert(*store);
    store->finish();
    const auto stays = folderWithId(folderId);
    ASSERT_TRUE(stays) << "X's backup is not handed over";
    EXPECT_EQ(stays->name, kept->name);
    EXPECT_EQ(filesOf(folderId), whole);
    actAs(me);
    ASSERT_NO_FATAL_FAILURE(expectTheSafeIn(filesOf(folderId))) << "it still holds X's whole safe";
    (void)older;
}

// Drive allows several folders of one name (one made again after the answer to its creation was
// lost, say). Where a device's name finds several, the one that holds that device's backup is the
// one used, whoever looks: a replacement of the device, or the device itself at its start. None
// of them is deleted, and the others are left as they are.
TEST_F(ManageYourSafeTest, OfSeveralFoldersOfADevicesNameTheOneHoldingItsBackupIsUsed) {
    const QString self = QString::fromLatin1(thisMac);
    const QString other = QString::fromLatin1(otherMac);
    struct Case {
        const char* what;
        bool replacement;  // the other computer is replaced by this one; else this one starts again
        int firstHolds;    // files of an older safe, sealed with the same key, in the folder listed first
    };
    const Case cases[] = {
        {"a replacement, the folder listed first empty", true, 0},
        {"a replacement, the folder listed first holding an older safe", true, 2},
        {"a start, the folder listed first empty", false, 0},
        {"a start, the folder listed first holding an older safe", false, 2},
    };
    // Each case on its own: one that fails does not keep the others from running.
    auto check = [&](const Case& c) {
        const Computer me = startCaseAsThisComputer();
        // The device whose folders they are.
        auto replaced = makeComputer(otherMac, QStringLiteral("Old Mac"));
        const QString name = c.replacement ? other : self;
        cindral::GoogleDriveService& client = c.replacement ? replaced->ownDrive : drive;
        if (c.replacement) actAs(*replaced);
        signInAndStoreTokens();
        ASSERT_TRUE(run(client.createDeviceFolder(name)));
        const QString first = *client.backupFolder()->id;
        if (c.firstHolds > 0) backUpInto(client, first, c.firstHolds);
        const QString second = anotherFolderNamed(client, name);
        const auto backup = backUpInto(client, second, 4);
        client.forgetDeviceFolder();
        const Files inFirst = filesOf(first);
        const Files inSecond = filesOf(second);
        ASSERT_EQ(inSecond.size(), 5u);
        ASSERT_EQ(driveFolders(), (QStringList{name, name}));

        if (c.replacement) {
            seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
            actAs(me);
            writeOldSafe();
            replaceOn(me, device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account)));
            ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(backup)) << "the device's backup is the safe restored";
            const auto taken = folderWithId(second);
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->name, self) << "the folder taken over is the one that holds the backup";
            EXPECT_EQ(filesOf(second), inSecond);
        } else {
            // It starts again with a Drive client that knows only its keychain, and backs up a change.
            cindral::GoogleDriveService nextStart;
            ASSERT_TRUE(run(nextStart.loadDeviceFolder(self)));
            backUpRuns(nextStart, addAFile(), 2);
            ASSERT_NO_FATAL_FAILURE(expectTheSafeIn(filesOf(second))) << "the change went into its backup";
        }
        const auto untouched = folderWithId(first);
        ASSERT_TRUE(untouched) << "no folder is deleted";
        EXPECT_EQ(untouched->name, name);
        EXPECT_EQ(filesOf(first), inFirst);
        EXPECT_EQ(driveFolders().size(), 2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// Where the replacement's process is killed: the request it is waiting for when SIGKILL comes.
struct KillPoint {
    const char* name;
    Json googleFault;       // stalls a Drive request (empty: none)
    Json backendRule;       // stalls the account's take-over (empty: none)
    const char* until;      // the request that must have arrived: "media:<n>", "PATCH" or "PUT"
    bool accountTakesOver;  // the stalled take-over is made after the process died
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

// The replacement of a device with a six-file backup, run in a helper process that is killed
// with SIGKILL at a chosen step; then Cindral starts again.
class ReplaceInAHelperTest : public ManageYourSafeTest {
protected:
    int mediaDownloads() {
        int count = 0;
        for (const auto& request : driveRequests())
            count += request.method == QStringLiteral("GET") && request.query.contains(QStringLiteral("alt=media"));
        return count;
    }
    bool arrived(const QString& until) {
        if (until.startsWith(QStringLiteral("media:"))) return mediaDownloads() >= until.mid(6).toInt();
        for (const auto& request : backend->requests())
            if (request.method == until) return true;
        return false;
    }
    // The helper's input: what this process holds in memory, and where the files are.
    QString writeHelperConfig(const UserDevice& chosen, const cindral::User& signedIn) {
        QJsonObject config{
            {QStringLiteral("documents"), documents.path()},
            {QStringLiteral("defaults"), defaultsFolder.path()},
            {QStringLiteral("caFile"), backend->caFile()},
            {QStringLiteral("backendHost"), backend->host()},
            {QStringLiteral("info"), QJsonObject::fromVariantMap(platform::Bundle::main().info())},
            {QStringLiteral("authToken"), QString::fromLatin1(authToken)},
            {QStringLiteral("deviceId"), QString::fromLatin1(thisMac)},
            {QStringLiteral("userId"), signedIn.userId},
            {QStringLiteral("refreshToken"), signedIn.googleRefreshToken.value_or(QString())},
            {QStringLiteral("accessToken"), signedIn.googleAccessToken.value_or(QString())},
            {QStringLiteral("keyHex"), QString::fromLatin1(phone.key.bytes().toByteArray().toHex())},
            {QStringLiteral("hostName"), QStringLiteral("studio")},
            {QStringLiteral("device"),
             QJsonObject{{QStringLiteral("id"), chosen.id->toString(QUuid::WithoutBraces).toUpper()},
                         {QStringLiteral("name"), *chosen.name},
                         {QStringLiteral("cloudEmail"), *chosen.cloudEmail}}},
        };
        const QString path = helperFolder.filePath(QStringLiteral("config.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        return path;
    }
    // Every Drive file of the backup's folders other than the folders themselves, by name.
    std::map<QString, QByteArray> backupInDrive() {
        std::map<QString, QByteArray> files;
        for (const auto& item : google->driveItems())
            if (!item.isFolder() && !item.trashed) files[item.name] = item.content;
        return files;
    }
    bool journalLeft() { return QFileInfo::exists(cindral::SafeFolderSwap::journalPath(safeFolder())); }

    // The old device's six-file backup in Drive and the old safe on this Mac; the replacement of
    // that device runs in the helper until the request `point.until` arrives, and the helper is
    // killed with SIGKILL then. Returns the backup's entries; `signedIn` is the account the
    // replacement signed in with (this process's keychain has forgotten it again).
    std::vector<std::pair<cindral::SecureFolderItemPtr, QByteArray>> killReplacementAt(const KillPoint& point,
                                                                                       const UserDevice& old,
                                                                                       cindral::User* signedIn) {
        seedDevices(Json::array({Json{{"id", otherMac}, {"name", "Old Mac"}, {"cloudEmail", account}}}));
        auto remote = writeRemoteBackup(otherMac, 6);
        inDrive = backupInDrive();
        EXPECT_EQ(inDrive.size(), 7u);
        before = writeOldSafe();
        // The replacement runs with the account the user signed in with.
        signInAndStoreTokens();
        *signedIn = *users().currentUser();
        users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});

        if (!point.googleFault.is_null()) google->addFault(point.googleFault);
        if (!point.backendRule.is_null()) backend->addRule(point.backendRule);
        backend->clearRequests();
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(testsupport::binaryPath(QStringLiteral("tests/main-app/management/replace_device_helper")),
                     {writeHelperConfig(old, *signedIn)});
        EXPECT_TRUE(helper.waitForStarted());
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return arrived(QString::fromLatin1(point.until)) || helper.state() == QProcess::NotRunning; },
            std::chrono::seconds(60)));
        const qint64 pid = helper.processId();
        if (helper.state() != QProcess::Running || pid <= 0) {
            ADD_FAILURE() << "the replacement ended before it was killed: "
                          << helper.readAllStandardOutput().toStdString();
            return remote;
        }
        ::kill(pid_t(pid), SIGKILL);
        EXPECT_TRUE(helper.waitForFinished());
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
        return remote;
    }

    QTemporaryDir helperFolder;
    std::map<QString, QByteArray> inDrive;  // the backup's files as Drive held them
    Files before;                           // the old safe
};

class ReplaceCrashTest : public ReplaceInAHelperTest, public testing::WithParamInterface<KillPoint> {};

TEST_P(ReplaceCrashTest, AKilledReplacementLosesNothingAndTheRetryFindsTheBackup) {
    const KillPoint& point = GetParam();
    const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
    cindral::User signedIn;
    auto remote = killReplacementAt(point, old, &signedIn);
    if (HasFailure()) return;
    // A stalled request the server still makes: wait for its outcome before starting again.
    if (QLatin1String(point.until) == QLatin1String("PATCH")) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return driveFolders() == QStringList{QString::fromLatin1(thisMac)}; },
                                           std::chrono::seconds(30)));
    }
    if (point.accountTakesOver) {
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return !entryOnBackend(thisMac).is_null(); }, std::chrono::seconds(30)));
    }
    google->clearFaults();
    backend->clearRules();

    // Cindral starts again: the unfinished replacement is put right before anything else.
    cindral::SafeFolderSwap::recover(documents.path());
    EXPECT_EQ(backupInDrive(), inDrive) << "Drive keeps every file of the backup";

    if (point.accountTakesOver) {
        // The account lists this Mac: the restored safe is the one in place, whole.
        ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(remote));
        // The main page's device check finds this Mac listed and lets the old safe go.
        cindral::SafeFolderSwap::settle(true);
        EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
        EXPECT_FALSE(journalLeft());
        EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
        // The next start reads the account's list: the folder is this Mac's, its mark goes.
        EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString::fromLatin1(otherMac));
        users().updateUser(signedIn);
        const auto listed = run(cindral::UserAccountService().availableDevices());
        ASSERT_TRUE(listed);
        ASSERT_TRUE(run(cindral::replace::settleDeviceFolder(drive, QString::fromLatin1(thisMac),
                                                             UserDevices(listed->deviceLimit, listed->devices))));
        EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString());
        EXPECT_EQ(backupInDrive(), inDrive);
        return;
    }
    // The account still lists the old device; once its list is on the screen, the old safe is
    // back byte for byte.
    auto store = makeStore();
    const UserDevices listed(3,
                             QList<cindral::UserDeviceResponse>{{QStringLiteral("Old Mac"), old.id, old.cloudEmail}});
    store->send(R::ReceivedDevices{listed}, [&](State& s) { s.devices = listed; });
    EXPECT_EQ(safeFiles(), before);
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(entryOnBackend(otherMac).value("id", ""), otherMac);

    // The user presses Replace again: the backup is found under either id and restored.
    chooseAndApprove(*store, old);
    signInFromTheModal(*store, old);
    receiveReplaced(*store);
    ASSERT_NO_FATAL_FAILURE(expectTheSafeFromDrive(remote));
    EXPECT_EQ(besideTheSafe(), QStringList{QStringLiteral("user-1")});
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(thisMac)});
    EXPECT_EQ(backupInDrive(), inDrive);
    EXPECT_EQ(entryOnBackend(thisMac).value("cloudEmail", ""), account);
}

Json stalledMedia(int skip) {
    return Json{{"method", "GET"},
                {"pathPrefix", "/drive/v3/files/"},
                {"queryContains", "alt=media"},
                {"skip", skip},
                {"delayMs", 60000}};
}
Json stalledTakeOver(bool refused) {
    Json rule{
        {"method", "PUT"}, {"path", std::string("/api/cindral/devices/") + otherMac}, {"delayMs", 1500}, {"times", 1}};
    if (refused) rule.update(Json{{"status", 500}, {"body", "{}"}});
    return rule;
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, ReplaceCrashTest,
    testing::Values(KillPoint{"WhileTheManifestDownloads", stalledMedia(0), Json(), "media:1", false},
                    KillPoint{"WhileTheThirdArchiveDownloads", stalledMedia(3), Json(), "media:4", false},
                    KillPoint{"WhileTheFolderIsRenamed",
                              Json{{"method", "PATCH"}, {"pathPrefix", "/drive/v3/files/"}, {"delayMs", 1500}}, Json(),
                              "PATCH", false},
                    KillPoint{"BeforeTheAccountAnswersTheTakeOver", Json(), stalledTakeOver(false), "PUT", true},
                    KillPoint{"BeforeTheAccountRefusesTheTakeOver", Json(), stalledTakeOver(true), "PUT", false}),
    [](const testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

TEST_F(ReplaceInAHelperTest, ABackupAKilledReplacementLeftUnderThisMacsIdIsKeptForTheOldDevice) {
    struct Case {
        const char* what;
        bool driveAnswersAtTheList;  // Drive settles the folder when the device list shows
    };
    for (const Case& c :
         {Case{"settled when the device list shows", true}, Case{"settled by the new safe's folder", false}}) {
        SCOPED_TRACE(c.what);
        clearDrive();
        QDir(documents.path()).removeRecursively();
        QDir().mkpath(documents.path());
        // Killed after the folder took this Mac's name, while the account answers the take-over
        // (with a refusal, once the process is gone).
        const UserDevice old = device(otherMac, QStringLiteral("Old Mac"), QString::fromLatin1(account));
        cindral::User signedIn;
        killReplacementAt(KillPoint{"AfterTheRename", Json(), stalledTakeOver(true), "PUT", false}, old, &signedIn);
        if (HasFailure()) return;
        EXPECT_EQ(markOf(QString::fromLatin1(thisMac)), QString::fromLatin1(otherMac));

        // Cindral starts again with the Google tokens that sign-in stored; the account still lists
        // the old device only.
        users().updateUser(signedIn);
        cindral::SafeFolderSwap::recover(documents.path());
        if (!c.driveAnswersAtTheList)
            google->addFault(Json{{"method", "PATCH"}, {"pathPrefix", "/drive/v3/files/"}, {"status", 503}});
        auto store = makeStore();
        const UserDevices listed(
            3, QList<cindral::UserDeviceResponse>{{QStringLiteral("Old Mac"), old.id, old.cloudEmail}});
        store->send(R::ReceivedDevices{listed}, [&](State& s) { s.devices = listed; });
        store->finish();
        EXPECT_EQ(safeFiles(), before);
        EXPECT_EQ(driveFolders(), QStringList{QString::fromLatin1(c.driveAnswersAtTheList ? otherMac : thisMac)});

        // The user sets up a new safe; its backup asks for a fresh folder under this Mac's id.
        google->clearFaults();
        ASSERT_TRUE(run(cindral::BackupService(&drive).prepareDeviceFolder()));
        EXPECT_EQ(driveFolders(), (QStringList{QString::fromLatin1(otherMac), QString::fromLatin1(thisMac)}));
        EXPECT_EQ(driveFilesIn(otherMac), 7u);
        EXPECT_EQ(markOf(QString::fromLatin1(otherMac)), QString());
        EXPECT_EQ(driveFilesIn(thisMac), 0u);
        EXPECT_EQ(entryOnBackend(otherMac).value("cloudEmail", ""), account);
    }
}

}  // namespace

}  // namespace manage_your_safe_test
}  // namespace managementtest
