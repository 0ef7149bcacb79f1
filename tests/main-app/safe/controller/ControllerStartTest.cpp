// Opening a safe: where the manifest comes from, new safes, unreadable safes, unrestored items and
// isTampered, and the backup hooks set up at the start.

#include <QSignalSpy>

#include "main-app/account/KeychainClients.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/deps/Dependencies.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"

namespace controllertest {

namespace controller_start_test {  // this file's own names, apart from its unity batch's

const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new BundleEnvironment);

namespace {

SecureFolderItemPtr fileEntry(const QString& name, std::optional<QUuid> parent = std::nullopt) {
    return SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, name, parent, 10,
                                  QDateTime::currentDateTime(), std::nullopt, std::nullopt, false);
}

using ControllerStartTest = ControllerFixture;

TEST_F(ControllerStartTest, AnExistingSafeOpensWithItsManifestAndTheBackupHooks) {
    auto a = fileEntry("a.txt"), b = fileEntry("b.txt");
    writeSafe({a, b});
    model->backupActive_ = true;
    remoteSize = BackupSize{999, 1000, {}};
    std::vector<QVariantMap> posted;
    auto token = notifications.observe("isBackupSizeChanged", [&](const QString&, const QVariantMap& info) { posted.push_back(info); });

    open();

    ASSERT_TRUE(controller->manifest());
    EXPECT_EQ(names(controller->manifest()->items()), (QStringList{"a.txt", "b.txt"}));
    EXPECT_FALSE(controller->isTampered());
    EXPECT_EQ(model->allItems().size(), 2u);  // the re-read manifest is shown
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0]->manifest, controller->manifest());  // one object shared with the runner
    EXPECT_EQ(runners[0]->calls, 1);
    // The figures: the backend's capacity with the safe's own used size (10 + 10 bytes).
    ASSERT_TRUE(controller->backupSize());
    EXPECT_EQ(controller->backupSize()->size, 20u);
    EXPECT_EQ(controller->backupSize()->capacity, 1000u);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().value("backupSize").value<BackupSize>().size, 20u);
}

TEST_F(ControllerStartTest, UnrestoredItemsAreDroppedSavedAndMakeTheSafeTampered) {
    auto a = fileEntry("a"), b = fileEntry("b"), c = fileEntry("c"), d = fileEntry("d");
    writeSafe({a, b, c, d});
    // The interactor's records are other objects with the same ids.
    interactor->unrestored = {fileEntry("x"), fileEntry("y"), fileEntry("z")};
    interactor->unrestored[0]->setId(a->id());
    interactor->unrestored[1]->setId(c->id());
    interactor->unrestored[2]->setId(d->id());

    open();

    EXPECT_TRUE(controller->isTampered());
    EXPECT_EQ(controller->failedToDownloadItems().size(), 3u);
    EXPECT_EQ(names(controller->manifest()->items()), QStringList{"b"});
    EXPECT_EQ(names(onDisk()), QStringList{"b"});
    EXPECT_EQ(names(model->allItems()), QStringList{"b"});
}

TEST_F(ControllerStartTest, ANewSafeIsCreatedAndNeverTampered) {
    interactor->createNew = true;
    interactor->unrestored = {fileEntry("lost")};
    interactor->onCreate = [this] { writeSafe({}); };

    open();

    EXPECT_EQ(interactor->creations, 1);
    ASSERT_TRUE(controller->manifest());
    EXPECT_TRUE(controller->manifest()->items().empty());
    EXPECT_FALSE(controller->isTampered());
    EXPECT_TRUE(controller->failedToDownloadItems().empty());
}

TEST_F(ControllerStartTest, TheBackupsManifestIsUsedWhenTheLocalOneIsMissing) {
    defaults->insert("isBackupActive", true);

    struct Case {
        const char* name;
        std::deque<bool> restores;
    };
    // The first load restores, or only the second does (the first attempt at the backup fails).
    for (const Case& c : {Case{"first load", {true}}, Case{"second load", {false, true}}}) {
        SCOPED_TRACE(c.name);
        auto remote = SecureFolderManifest::make();
        auto lost = fileEntry("lost");
        remote->setItems({fileEntry("from-drive"), lost});
        backup->remoteManifest = remote;
        interactor->unrestored = {lost};
        QFile::remove(safe + "/manifest.archive");
        backup->manifestRestores = c.restores;
        interactor->creations = 0;
        open();
        EXPECT_EQ(interactor->creations, 0);
        EXPECT_EQ(names(controller->manifest()->items()), QStringList{"from-drive"});
        EXPECT_EQ(names(onDisk()), QStringList{"from-drive"});
        EXPECT_TRUE(controller->isTampered());
        controller.reset();
    }
}

TEST_F(ControllerStartTest, WithBackupOffAMissingManifestIsNotRestored) {
    auto remote = SecureFolderManifest::make();
    remote->setItems({fileEntry("from-drive")});
    backup->remoteManifest = remote;
    backup->manifestRestores = {true, true};
    interactor->onCreate = [this] { writeSafe({}); };

    open();

    EXPECT_EQ(interactor->creations, 1);  // started again empty
    EXPECT_TRUE(controller->manifest()->items().empty());
}

TEST_F(ControllerStartTest, AnUnreadableSafeIsMovedAsideNeverDeletedAndTheMoveIsTold) {
    const QString documents = root.filePath("Documents");
    struct Case {
        const char* name;
        std::function<void()> damage;  // makes the manifest unreadable under the key
    };
    const Case cases[] = {
        {"damaged manifest", [&] { writeFile(safe + "/manifest.archive", "not an archive"); }},
        {"manifest of another key",
         [&] {
             auto manifest = SecureFolderManifest::make();
             manifest->add(fileEntry("theirs"));
             ASSERT_TRUE(storage().writeManifest(*manifest, SymmetricKey::generate()));
         }},
        {"manifest gone, its archives still there", [&] { QFile::remove(safe + "/manifest.archive"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        QDir(documents).removeRecursively();
        QDir().mkpath(safe);
        interactor->creations = 0;
        // An item archive that belongs to the old manifest, and something hidden.
        writeFile(safe + "/11111111-1111-1111-1111-111111111111.archive", "sealed bytes");
        writeFile(safe + "/.hidden", "kept too");
        c.damage();
        const auto before = snapshot(safe);
        interactor->onCreate = [this] {
            // The entry flow empties the user directory before it writes the new safe.
            for (const QString& name : QDir(safe).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(safe + "/" + name);
            writeSafe({});
        };

        open();

        ASSERT_TRUE(controller->manifest());
        EXPECT_TRUE(controller->manifest()->items().empty());
        EXPECT_EQ(interactor->creations, 1);
        const QStringList aside = QDir(documents).entryList({"user-1.unreadable-*"}, QDir::Dirs);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(snapshot(documents + "/" + aside.first()), before);
        // The screen learns where the old safe went.
        EXPECT_EQ(controller->movedAsideFolder(), documents + "/" + aside.first());
        EXPECT_EQ(controller->property("movedAsideFolder").toString(), controller->movedAsideFolder());
        EXPECT_FALSE(controller->startError());
    }
}

TEST_F(ControllerStartTest, ASafeTheMachineCannotReadIsLeftAsItIs) {
    const QString documents = root.filePath("Documents");
    const QStringList temporaryAreas{documents + "/.TemporaryItems", safe + "/.TemporaryItems"};
    struct Case {
        const char* name;
        bool backupOn;
        std::function<void()> failMachine;
    };
    const Case cases[] = {
        {"no room for temporary files", false,
         [&] {
             for (const QString& area : temporaryAreas) {
                 QDir(area).removeRecursively();
                 writeFile(area, "not a folder");
             }
         }},
        {"a manifest that cannot be read as a file, with a backup to restore", true,
         [&] {
             QFile::remove(safe + "/manifest.archive");
             writeFile(safe + "/manifest.archive/inside", "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        QDir(documents).removeRecursively();
        QDir().mkpath(safe);
        interactor->creations = 0;
        defaults->insert("isBackupActive", c.backupOn);
        auto remote = SecureFolderManifest::make();
        remote->setItems({fileEntry("from-drive")});
        backup->remoteManifest = remote;
        backup->manifestRestores = {true, true, true};
        writeSafe({fileEntry("a"), fileEntry("b")});
        c.failMachine();
        const auto before = snapshot(documents);
        logs.sink().clear();

        open();

        EXPECT_EQ(interactor->creations, 0) << "no new safe over the old one";
        EXPECT_FALSE(controller->manifest());
        EXPECT_EQ(snapshot(documents), before) << "nothing moved, removed or restored over";
        EXPECT_TRUE(QDir(documents).entryList({"user-1.unreadable-*"}, QDir::Dirs).isEmpty());
        EXPECT_TRUE(controller->movedAsideFolder().isEmpty());
        ASSERT_TRUE(controller->startError());
        EXPECT_FALSE(controller->startError()->isDamagedContent());
        EXPECT_FALSE(controller->property("startError").toString().isEmpty());
        EXPECT_GE(logs.messages().filter("The safe could not be read and was left as it is").size(), 1);

        // Once the machine is well again the same safe opens.
        controller.reset();
        for (const QString& area : temporaryAreas) QFile::remove(area);
        if (QFileInfo(safe + "/manifest.archive").isDir()) continue;
        open();
        ASSERT_TRUE(controller->manifest());
        EXPECT_EQ(names(controller->manifest()->items()), (QStringList{"a", "b"}));
    }
}

TEST_F(ControllerStartTest, SettingsAreSyncedBeforeTheRunnerIsMade) {
    auto a = fileEntry("a");
    writeSafe({a});
    open();
    EXPECT_EQ(backup->settingsUploads, 1);
    EXPECT_TRUE(backup->files.contains("user_settings.json"));
    EXPECT_TRUE(defaults->contains("userSettings"));
}

TEST_F(ControllerStartTest, TheSwitchNotificationStartsABackupPass) {
    writeSafe({fileEntry("a")});
    open();
    ASSERT_EQ(runners.size(), 1u);
    const int before = runners[0]->calls;
    model->backupActive_ = true;
    notifications.post("isBackupActiveChanged");
    EXPECT_EQ(runners[0]->calls, before + 1);
}

}  // namespace

}  // namespace controller_start_test
}  // namespace controllertest

namespace controllertest {
namespace {

TEST(ControllerLiveStorage, TheCurrentUsersSafeIsReadAndWrittenThroughTheSafeService) {
    QTemporaryDir documents;
    platform::DependencyScope scope(platform::DependencyMode::test);
    scope.set<DocumentsDirectoryKey>([path = documents.path()] { return std::optional<QString>(path); });
    const auto storage = SafeStorage::live();
    EXPECT_FALSE(storage.userDirectory());  // no current user yet
    platform::Dependencies::get<UserKeychainKey>().saveCurrentUser(User{"user-7", true, {}, {}});

    const auto key = SymmetricKey::generate();
    auto manifest = SecureFolderManifest::make();
    manifest->add(SecureFolderItem::make(QUuid::createUuid(), std::nullopt, "a", "a", std::nullopt, 1,
                                         QDateTime::currentDateTime(), std::nullopt, std::nullopt, false));
    ASSERT_TRUE(storage.writeManifest(*manifest, key));
    EXPECT_TRUE(QFileInfo::exists(documents.filePath("user-7/manifest.archive")));
    auto read = storage.readManifest(key);
    ASSERT_TRUE(read);
    EXPECT_EQ(names((*read)->items()), QStringList{"a"});
    EXPECT_FALSE(storage.readManifest(SymmetricKey::generate()));
}

}  // namespace
}  // namespace controllertest
