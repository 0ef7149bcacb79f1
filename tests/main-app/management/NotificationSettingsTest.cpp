// The notification settings: the rows as stored, a flip stored and confirmed by the popup on the
// test clock, an unreadable record, the upload to Drive when the screen closes, and the approval
// gate of the safe controller reading what the screen stored.
#define BACKUPTEST_NO_QSTRING_PRINTER
#include "ManagementTestSupport.h"
#include "main-app/account/UserSettings.h"
#include "main-app/backup/BackupController.h"
#include "main-app/backup/DriveBackupStore.h"
#include "main-app/management/NotificationSettingsReducer.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"

namespace managementtest {

namespace notification_settings_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::CindralMessageType;
using cindral::NotificationSettingsReducer;
using cindral::NotificationSettingsRow;
using cindral::PopupState;
using cindral::SettingsRowType;
using Rows = std::vector<NotificationSettingsRow>;

// The three rows every test expects from requiredSettings(), each shown on. They come back the
// same with no record stored, after a refused change, and after an unreadable record.
const Rows required{{SettingsRowType::deleteFileFolders, true},
                    {SettingsRowType::replaceFile, true},
                    {SettingsRowType::toggleSync, true}};

// Each test builds its reducer over the fixture's defaults and Drive and over a test clock. The
// popup's delays and hides fire only when a test advances that clock.
class NotificationSettingsTest : public ManagementTest {
protected:
    void SetUp() override {
        ManagementTest::SetUp();
        // scratch gives the controller its "Opened" path in openController(), so a temporary
        // directory that could not be made would stop the test here.
        ASSERT_TRUE(scratch.isValid());
    }
    std::unique_ptr<NotificationSettingsReducer> makeModel() {
        // Every call makes a fresh reducer over the same defaults, so a record that one model
        // stored is what the next model reads.
        return std::make_unique<NotificationSettingsReducer>(defaults, &drive, clock);
    }
    void storeSettings(std::optional<QByteArray> bytes) {
        // Passing std::nullopt clears the key. The controller cases rely on this: each case that
        // stores nothing starts again from every setting on, not from the last case's flips.
        run(defaults.setData(std::move(bytes), QStringLiteral("userSettings")));
    }
    std::optional<QByteArray> stored() { return defaults.dataForKey(QStringLiteral("userSettings")); }
    // Encodes the record the way UserSettings does, so stored bytes can be compared whole. The
    // three flags go in the order saveChanges, needToExport, openFile.
    static QByteArray record(bool saveChanges, bool needToExport, bool openFile) {
        cindral::UserSettings settings;
        settings.securitySettings = {saveChanges, needToExport, openFile};
        return settings.encoded();
    }
    // Waits until the model's task has stored the record and waits on the clock.
    void waitForTheStore() {
        // The model's task schedules its popup delay only after it has written the record, so a
        // pending timer is the sign that the write is done.
        ASSERT_TRUE(testsupport::waitUntil([&] { return clock->pendingTimers() > 0; }));
    }

    // Writes a fresh manifest under a new key to the live safe storage, then creates a controller
    // over the same defaults the screen writes to. This is how the controller's approvals see what
    // the screen stored.
    std::shared_ptr<cindral::SecureFolderController> openController() {
        using namespace controllertest;
        const auto key = platform::crypto::SymmetricKey::generate();
        // The manifest has to exist under this key before create() can open the safe with it.
        EXPECT_TRUE(cindral::SafeStorage::live().writeManifest(*cindral::SecureFolderManifest::make(), key));
        cindral::SecureFolderController::Services services{
            std::make_shared<FakeModel>(),
            phone.clientConnection(),
            std::make_shared<cindral::DriveBackupStore>(&drive),
            cindral::backupControllerFactory(&drive),
            defaults,
            {},
            std::make_shared<FakePanels>(),
            [](const QString&) {},
            cindral::SafeStorage::live(),
            scratch.filePath(QStringLiteral("Opened")),
            &notifications,
            std::make_shared<cindral::WorkRunner>(true),
        };
        // run() waits for the creating coroutine and hands back its result. A failed open returns
        // nothing, which the test checks before using the controller.
        return run(cindral::SecureFolderController::create(key, std::make_shared<FakeInteractor>(), services));
    }

    // Shared with every reducer made here, so advance() fires that model's popup timers at once
    // and in order.
    std::shared_ptr<platform::store::TestClock> clock = std::make_shared<platform::store::TestClock>();
    QTemporaryDir scratch;
};

// Before OnAppear there are no optional rows. With no record stored, each optional row shows on,
// and appearing writes nothing and shows no popup.
TEST_F(NotificationSettingsTest, NothingStoredShowsEveryOptionalRowOn) {
    auto model = makeModel();
    EXPECT_TRUE(model->optionalSettings().empty());
    model->send(NotificationSettingsReducer::OnAppear{});
    EXPECT_EQ(model->optionalSettings(), (Rows{{SettingsRowType::saveChanges, true},
                                               {SettingsRowType::needToExport, true},
                                               {SettingsRowType::openFile, true}}));
    EXPECT_EQ(model->requiredSettings(), required);
    EXPECT_FALSE(stored());
    EXPECT_FALSE(model->isPopupShown());
    // optionalSettingsList() is the view's form of the rows: one map per row with its display
    // label and its type's raw name.
    const QVariantMap first = model->optionalSettingsList().front().toMap();
    EXPECT_EQ(first.value(QStringLiteral("label")).toString(), QStringLiteral("Save changes made to File"));
    EXPECT_EQ(first.value(QStringLiteral("type")).toString(), QStringLiteral("saveChanges"));
}

// The stored flags map one for one onto the rows. The record (false, true, false) shows
// saveChanges off, needToExport on and openFile off.
TEST_F(NotificationSettingsTest, AStoredRecordIsShownAsItIs) {
    storeSettings(record(false, true, false));
    auto model = makeModel();
    model->send(NotificationSettingsReducer::OnAppear{});
    EXPECT_EQ(model->optionalSettings(), (Rows{{SettingsRowType::saveChanges, false},
                                               {SettingsRowType::needToExport, true},
                                               {SettingsRowType::openFile, false}}));
}

// The row changes at once, the write happens on the model's task, and the popup follows 300 ms
// after the write. A second flip hides it and shows it again, while the first showing's hide keeps
// its own time.
TEST_F(NotificationSettingsTest, AFlipIsStoredAndConfirmedAMomentLater) {
    auto model = makeModel();
    model->send(NotificationSettingsReducer::OnAppear{});
    model->update(QStringLiteral("openFile"), false);
    EXPECT_EQ(model->optionalSettings()[2], (NotificationSettingsRow{SettingsRowType::openFile, false}));
    waitForTheStore();
    // Flipping openFile off from the default of all on stores exactly (true, true, false). The
    // bytes match, and so does their decoded form.
    EXPECT_EQ(stored(), record(true, true, false));
    EXPECT_EQ(cindral::UserSettings::decode(*stored())->securitySettings,
              (cindral::SecuritySettings{true, true, false}));

    // At 299 ms the popup is still none and at 300 ms it shows, so the delay runs 300 ms from when
    // the write set it.
    clock->advance(std::chrono::milliseconds(299));
    EXPECT_EQ(model->state().popupState, PopupState::none());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model->state().popupState, PopupState::settingsUpdated());
    EXPECT_EQ(model->popupMessage(), QStringLiteral("Settings have been successfully updated."));
    EXPECT_EQ(model->popupIcon(), QStringLiteral("upload_success"));
    EXPECT_EQ(model->popupColor(), QStringLiteral("lightGreen"));

    // A second flip while it shows hides it, and it comes back once the new value is stored.
    clock->advance(std::chrono::seconds(1));
    model->update(QStringLiteral("needToExport"), false);
    EXPECT_FALSE(model->isPopupShown());
    waitForTheStore();
    EXPECT_EQ(stored(), record(true, false, false));
    clock->advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(model->isPopupShown());
    // The first showing's hide still comes, 5 s after it showed.
    clock->advance(std::chrono::milliseconds(3700));
    EXPECT_FALSE(model->isPopupShown());
    model.reset();  // the screen goes; its pending hide finds nothing to hide
    // Lets the timers that are still pending fire with no model left. The test passes if that does
    // nothing.
    clock->advance(std::chrono::seconds(5));
}

// An Update for a required row is ignored. The rows stay as they were, nothing is written and no
// timer starts.
TEST_F(NotificationSettingsTest, OnlyOptionalRowsCanBeChanged) {
    auto model = makeModel();
    model->send(NotificationSettingsReducer::OnAppear{});
    // The message is sent directly here, because update() takes a row's raw name rather than a
    // row.
    model->send(NotificationSettingsReducer::Update{{SettingsRowType::replaceFile, true}, false});
    EXPECT_EQ(model->requiredSettings(), required);
    EXPECT_FALSE(stored());
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

// This record has no openFile. Decoding it fails, so no optional rows are offered, the required
// rows still show, and the failure goes to the crash log under "UserSettings - ".
TEST_F(NotificationSettingsTest, AnUnreadableRecordOffersNothingToSwitch) {
    storeSettings(QByteArray(R"({"securitySettings":{"saveChanges":true,"needToExport":true}})"));
    auto model = makeModel();
    model->send(NotificationSettingsReducer::OnAppear{});
    EXPECT_TRUE(model->optionalSettings().empty());
    EXPECT_EQ(model->requiredSettings(), required);
    bool reported = false;
    for (const auto& event : crashes.events()) reported |= event.message.contains(QStringLiteral("UserSettings - "));
    EXPECT_TRUE(reported);
    // With no optional rows to change, update() starts no store and no popup.
    model->update(QStringLiteral("openFile"), false);
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

// On OnDisappear the stored record goes up to the device's Drive folder as user_settings.json.
// Only a readable record is uploaded, and the upload outlives the model.
TEST_F(NotificationSettingsTest, ClosingTheScreenUploadsTheStoredRecord) {
    signInAndStoreTokens();
    // The device folder is created first, because the upload goes into it.
    ASSERT_TRUE(run(drive.createDeviceFolder(QString::fromLatin1(thisMac))));
    auto settingsFiles = [&] {
        std::vector<devbackend::testing::DriveItem> found;
        // Trashed copies are left out, so only a live settings file counts.
        for (auto& item : google->driveItems())
            if (item.name == QStringLiteral("user_settings.json") && !item.trashed) found.push_back(item);
        return found;
    };
    struct Case {
        const char* what;
        std::optional<QByteArray> record;
        bool uploaded;
    };
    const QByteArray off = record(true, false, true);
    // The uploading case runs last, so its file cannot show up in the earlier cases' checks for no
    // file.
    for (const Case& c :
         {Case{"nothing stored", std::nullopt, false},
          Case{"an unreadable record", QByteArray("{\"securitySettings\":{}}"), false}, Case{"a record", off, true}}) {
        SCOPED_TRACE(c.what);
        storeSettings(c.record);
        // Clears the backend's log of requests, so driveRequests() holds only this case's traffic.
        backend->clearRequests();
        auto model = makeModel();
        model->send(NotificationSettingsReducer::OnDisappear{});
        model.reset();  // the screen goes at once; the upload goes on
        if (c.uploaded) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !settingsFiles().empty(); }));
            // The uploaded content is byte for byte the stored record.
            EXPECT_EQ(settingsFiles().front().content, off);
        } else {
            // An upload is not wanted here, so the test waits 200 ms to give a stray one time to
            // show. It then checks that no file appeared and that no Drive request was made at
            // all.
            testsupport::spin(std::chrono::milliseconds(200));
            EXPECT_TRUE(settingsFiles().empty());
            EXPECT_TRUE(driveRequests().empty());
        }
    }
}

// One controller, opened before the cases, answers each case from whatever that case leaves
// stored. saveChangesToFile follows saveChanges, downloadFile follows needToExport and openFile
// follows openFile, while every kind in alwaysAsked asks every time.
TEST_F(NotificationSettingsTest, TheControllerAsksThePhoneAsTheSettingsSay) {
    auto controller = openController();
    ASSERT_TRUE(controller);
    const CindralMessageType alwaysAsked[] = {CindralMessageType::downloadFolder, CindralMessageType::downloadItems,
                                              CindralMessageType::deleteFile,     CindralMessageType::deleteFolder,
                                              CindralMessageType::deleteItems,    CindralMessageType::replaceFile,
                                              CindralMessageType::replaceFolder,  CindralMessageType::enableBackup,
                                              CindralMessageType::disableBackup,  CindralMessageType::unlock};
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, bool>> flips;  // made on the screen, in order
        std::optional<QByteArray> stored;                 // or stored as it is
        bool saveChanges;
        bool downloadFile;
        bool openFile;
    };
    // Flips apply in order, so in "all off, then open on again" the last flip leaves openFile on.
    // A record missing a field, or holding 0 for a Boolean, reads like nothing stored, and every
    // setting asks.
    const Case cases[] = {
        {"nothing stored", {}, std::nullopt, true, true, true},
        {"\"Open File\" off", {{"openFile", false}}, {}, true, true, false},
        {"\"Export (Download) File\" off", {{"needToExport", false}}, {}, true, false, true},
        {"\"Save changes made to File\" off", {{"saveChanges", false}}, {}, false, true, true},
        {"all off, then open on again",
         {{"saveChanges", false}, {"needToExport", false}, {"openFile", false}, {"openFile", true}},
         {},
         false,
         false,
         true},
        {"a record without openFile",
         {},
         QByteArray(R"({"securitySettings":{"saveChanges":false,"needToExport":false}})"),
         true,
         true,
         true},
        {"a value that is no Boolean",
         {},
         QByteArray(R"({"securitySettings":{"saveChanges":0,"needToExport":false,"openFile":false}})"),
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeSettings(c.stored);
        auto model = makeModel();
        // The record is loaded before any flip, because update() changes rows that only exist
        // after loading.
        model->onAppear();
        for (const auto& [type, isOn] : c.flips) {
            model->update(QString::fromLatin1(type), isOn);
            waitForTheStore();
            // Six seconds covers the 300 ms popup delay and its 5 s hide. No timer is left over to
            // make the next waitForTheStore() return early.
            clock->advance(std::chrono::seconds(6));
        }
        EXPECT_EQ(controller->requiresApproval(CindralMessageType::saveChangesToFile), c.saveChanges);
        EXPECT_EQ(controller->requiresApproval(CindralMessageType::downloadFile), c.downloadFile);
        EXPECT_EQ(controller->requiresApproval(CindralMessageType::openFile), c.openFile);
        for (auto kind : alwaysAsked)
            EXPECT_TRUE(controller->requiresApproval(kind)) << cindral::rawValue(kind).toStdString();
    }
}

}  // namespace

}  // namespace notification_settings_test
}  // namespace managementtest
