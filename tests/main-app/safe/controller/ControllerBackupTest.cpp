// The backup hooks: which passes run after changes, when the manifest is saved around them, the
// published storage figures, and the two copies of the user's settings.

#include "tests/main-app/safe/controller/ControllerDoubles.h"
#include "tests/support/TestSupport.h"

namespace controllertest {

namespace controller_backup_test {  // this file's own names, apart from its unity batch's
namespace {

class ControllerBackupTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        writeSafe({});
    }
};

TEST_F(ControllerBackupTest, EachSaveWritesTheTimeStampedAfterTheSaveBeforeIt) {
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1700000000);
    auto stored = SecureFolderManifest::make();
    stored->setModified(old);
    ASSERT_TRUE(storage().writeManifest(*stored, key));
    open();
    auto modifiedOnDisk = [&] {
        auto read = storage().readManifest(key);
        EXPECT_TRUE(read);
        return read ? (*read)->modified().value_or(QDateTime()).toSecsSinceEpoch() : 0;
    };

    // Two saves in one turn of the main thread both carry the time of the save before them.
    makeFolder("One");
    EXPECT_EQ(modifiedOnDisk(), old.toSecsSinceEpoch());
    makeFolder("Two");
    EXPECT_EQ(modifiedOnDisk(), old.toSecsSinceEpoch());

    // Once the turn is over the new time is stamped, and the next save writes it.
    QCoreApplication::processEvents();
    const auto stamped = controller->manifest()->modified();
    ASSERT_TRUE(stamped);
    EXPECT_GT(stamped->toSecsSinceEpoch(), old.toSecsSinceEpoch());
    makeFolder("Three");
    EXPECT_EQ(modifiedOnDisk(), stamped->toSecsSinceEpoch());
}

TEST_F(ControllerBackupTest, TwoQuickChangesGiveOneRepeatedPassAndASaveAfterEachCall) {
    model->backupActive_ = true;
    open();
    ASSERT_EQ(runners.size(), 1u);
    auto runner = runners[0];
    runner->holdPasses = true;

    auto first = makeFolder("One");   // starts a pass that waits
    auto second = makeFolder("Two");  // asks the running pass to repeat and returns at once
    EXPECT_EQ(runner->calls, 3);      // the start's pass, and one per change
    EXPECT_EQ(runner->passes, 2);
    EXPECT_TRUE(runner->recheck);
    // The call that returned at once has had its manifest save; the pass it asked for has not run.
    QCoreApplication::processEvents();
    EXPECT_EQ(runner->returned, 2);

    runner->endPass();  // the first pass ends and repeats
    ASSERT_TRUE(testsupport::waitUntil([&] { return runner->held.size() == 1; }));
    EXPECT_EQ(runner->passes, 3);
    runner->endPass();
    ASSERT_TRUE(testsupport::waitUntil([&] { return runner->returned == 3; }));
    EXPECT_EQ(runner->calls, 3);
    EXPECT_EQ(runner->passes, 3);
    // What the last pass wrote into the shared manifest was saved after it returned.
    QCoreApplication::processEvents();
    for (const auto& item : onDisk()) EXPECT_EQ(item->remoteId(), std::optional<QString>("drive-3"));
}

TEST_F(ControllerBackupTest, WithBackupOffAChangeOnlyRefreshesTheFigures) {
    remoteSize = BackupSize{0, 100, {}};
    open();
    const int requests = sizeRequests;
    ASSERT_EQ(runners.size(), 1u);
    const int calls = runners[0]->calls;
    makeFolder("One");
    EXPECT_EQ(runners[0]->calls, calls);
    EXPECT_EQ(sizeRequests, requests + 1);
}

TEST_F(ControllerBackupTest, FiguresArePublishedOnlyAfterAReplyAndCountOnlyFiles) {
    std::vector<BackupSize> posted;
    auto token = notifications.observe("isBackupSizeChanged", [&](const QString&, const QVariantMap& info) {
        posted.push_back(info.value("backupSize").value<BackupSize>());
    });
    open();
    makeFolder("Only folders");
    makeFolder("count nothing");
    EXPECT_TRUE(posted.empty());  // no reply yet

    remoteSize = BackupSize{12345, 1000, {BackupFolder{"f1", QString("Mac"), 12345}}};
    finish(controller->refreshBackupSize());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].size, 0u);  // folders never count; the backend's figure is not used
    EXPECT_EQ(posted[0].capacity, 1000u);
    ASSERT_EQ(posted[0].folders.size(), 1);

    // A failed request keeps the old figures and publishes the local size again.
    remoteSize.reset();
    importFile("f.bin", QByteArray(100, 'x'));
    model->setItems(controller->manifest()->items());
    finish(controller->refreshBackupSize());
    EXPECT_EQ(posted.back().capacity, 1000u);
    EXPECT_EQ(posted.back().size, controller->manifest()->items().back()->size());
}

TEST_F(ControllerBackupTest, TheReadableDriveCopyOfTheSettingsWins) {
    UserSettings off;
    off.securitySettings = {false, false, false};
    UserSettings on;

    struct Case {
        const char* name;
        std::optional<QByteArray> drive;  // none: no such file
        bool reachable;
        std::optional<QByteArray> local;
        QByteArray expectedLocal;
        bool uploaded;
    };
    const std::vector<Case> cases = {
        {"drive copy replaces local", off.encoded(), true, on.encoded(), off.encoded(), false},
        {"unreadable drive copy: local kept and pushed", QByteArray("{broken"), true, off.encoded(), off.encoded(), true},
        {"no drive copy: local pushed", std::nullopt, true, off.encoded(), off.encoded(), true},
        {"nothing anywhere: default stored and pushed", std::nullopt, true, std::nullopt, on.encoded(), true},
        {"drive unreachable: local kept, upload tried", off.encoded(), false, off.encoded(), off.encoded(), true},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backup->files.clear();
        if (c.drive) backup->files.insert("user_settings.json", *c.drive);
        backup->reachable = c.reachable;
        if (c.local) defaults->insert("userSettings", *c.local);
        else defaults->remove("userSettings");
        const int uploads = backup->settingsUploads;
        finish(controller->syncUserSettings());
        EXPECT_EQ(defaults->value("userSettings").toByteArray(), c.expectedLocal);
        EXPECT_EQ(backup->settingsUploads, uploads + (c.uploaded ? 1 : 0));
        if (c.uploaded && c.reachable) {
            EXPECT_EQ(backup->files.value("user_settings.json"), c.expectedLocal);
        }
    }
}

}  // namespace

}  // namespace controller_backup_test
}  // namespace controllertest
