// The screens of safe management rendered on Xvfb with OpenGL into
// <build>/screenshots/management/: the storage section and the backup switch's card, manage your
// safe in its main states with its alert and modals, the Google sign-in card, and the notification
// settings with their popup. Sizes, colours and what a control sends are checked on the way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <memory>

#include "common/uikit/Colors.h"
#include "common/uikit/UiKit.h"
#include "main-app/account/SessionService.h"
#include "main-app/localization/Localization.h"
#include "main-app/management/BackupReducer.h"
#include "main-app/management/BackupToggleModel.h"
#include "main-app/management/ManageYourSafeViewModel.h"
#include "main-app/management/NotificationSettingsReducer.h"
#include "main-app/management/StorageViewModel.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/log/SystemLog.h"
#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

namespace management_views_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace cindral;
using testsupport::ViewHarness;
using R = ManageYourSafeReducer;

// Compares only the red, green and blue channels, so alpha is ignored; each channel may differ by
// up to `tolerance`. For example, (100,200,50) against (103,197,50) passes at 4, while a single
// channel off by 5 fails.
bool near(const QColor& actual, const QColor& expected, int tolerance = 4) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}
// Wraps `near` at a fixed tolerance of 4 so that a failure prints both colours by name. On failure
// both arguments are evaluated again for the message, so they should have no side effects.
#define EXPECT_COLOR(actual, expected)      \
    EXPECT_PRED3(near, actual, expected, 4) \
        << "actual " << (actual).name().toStdString() << ", expected " << (expected).name().toStdString()

// The arguments are given as (name, id, email), the order the aggregate takes them in. An id
// string that is not a UUID yields the null QUuid.
UserDevice device(const char* id, std::optional<QString> name, std::optional<QString> cloudEmail) {
    return UserDevice{std::move(name), QUuid::fromString(QLatin1String(id)), std::move(cloudEmail)};
}
// The default limit of 3 is also what the subtitle check in TheDeviceListInItsShapes expects when
// there is no list at all.
UserDevices devicesOf(std::initializer_list<UserDevice> list, qint64 limit = 3) {
    UserDevices devices;
    devices.deviceLimit = limit;
    devices.devices = QList<UserDevice>(list);
    return devices;
}

// Every test gets a test-mode dependency scope, a notification centre and log and crash capture,
// all held for the fixture's lifetime.
class ManagementViews : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping comes before localization and the bundle are installed, so a skipped test
        // changes no global state.
        if (!testsupport::rendersWithOpenGL()) GTEST_SKIP() << "the screens render under the test command's Xvfb";
        installLocalization();
        // The main bundle is replaced by one with a fixed path, identifier and name, so the
        // screens read the same bundle on every run.
        platform::Bundle::setMain(
            platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"),
                             {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.Cindral")},
                              {QStringLiteral("CFBundleName"), QStringLiteral("Cindral")}}));
    }
    // Registers the UiKit types on each harness's engine before any QML is loaded. The StorageView
    // and Theme imports below depend on this. The caller owns the harness and must destroy it
    // before the objects its QML binds to.
    std::unique_ptr<ViewHarness> open(QSize size) {
        auto view = std::make_unique<ViewHarness>(size);
        uikit::initialize(view->engine());
        return view;
    }
    // Waits until the modal's card has come to rest in place (or gone) after its animation; at rest
    // it is centred to the whole pixel its anchors align it to.
    static bool cardSettled(ViewHarness& view, bool shown) {
        // Polls for up to 20 seconds and returns false on timeout, which is why every caller wraps
        // this in ASSERT_TRUE.
        return view.waitUntil(
            [&] {
                // The card is looked up again on each poll because the modal may not have created
                // it yet.
                QQuickItem* card = view.find(QStringLiteral("alertCard"));
                if (!card) return false;
                // For hiding, only the fade counts: anything below 0.001 opacity is gone, and the
                // position is not checked.
                if (!shown) return card->opacity() < 0.001;
                // For showing, the harness must report the card's animation at rest, and its top
                // must lie within half a pixel of vertical centring. For example, in a root 635
                // high with a card 261 high, y = 187 is expected and anything from 186.5 to 187.5
                // passes.
                return ViewHarness::alertCardAtRest(card->parentItem()) &&
                       std::abs(card->y() - (view.root()->height() - card->height()) / 2) <= 0.5;
            },
            std::chrono::seconds(20));
    }

    // The test mode is used for as long as the fixture lives, so the reducers' dependencies
    // resolve inside this scope.
    platform::DependencyScope scope{platform::DependencyMode::test};
    platform::NotificationCenter notifications;
    platform::log::ScopedLogCapture logs;
    platform::crash::ScopedCrashRecorder crashes;
};

TEST_F(ManagementViews, StorageSectionAndBackupSwitch) {
    struct Case {
        const char* file;
        std::optional<BackupSize> size;
        bool enabled;
        const char* percentage;
        const char* color;
    };
    // The total is 16106127360 bytes, which is 15 × 1024³. Traced through the cases: 1073741824 (1
    // GiB) is 1/15, giving 6.67%; 9663676416 (9 GiB) gives 60%; 14495514624 (13.5 GiB) gives 90%;
    // and three times the total gives 300%.
    auto size = [](quint64 used) { return BackupSize{used, 16106127360ull, {}}; };
    // The cases alternate `enabled`, so that both directions of the switch get flipped. An empty
    // colour name means the fill is expected in black.
    const Case cases[] = {
        {"management/storage/no-size.png", std::nullopt, false, "", ""},
        {"management/storage/1-of-15-gb.png", size(1073741824ull), true, "6.67%", "lightGreen"},
        {"management/storage/60-percent.png", size(9663676416ull), true, "60%", "yellow"},
        {"management/storage/90-percent.png", size(14495514624ull), false, "90%", "red"},
        // More in the safe than the storage allows: the real share, the bar full, in black (no level).
        {"management/storage/over-full.png", size(3 * 16106127360ull), false, "300%", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case gets a fresh store with no pending backup state, so whatever is in backupState
        // after the click comes from the click alone.
        platform::store::Store<BackupReducer> store(BackupReducer::State{{}, c.enabled, std::nullopt},
                                                    BackupReducer::live());
        int tooltipHidden = 0;
        // The third argument counts how often the toggle hides the backup tooltip; the counter
        // lives only for this case.
        BackupToggleModel toggle(store.view(), nullptr, [&] { ++tooltipHidden; });
        StorageViewModel storage(&notifications);
        storage.setBackupSize(c.size);
        auto view = open(QSize(196, 150));
        ASSERT_TRUE(view->load(
            R"(
            import QtQuick
            import Korvi.UiKit
            import Cindral.Management
            Rectangle {
                required property QtObject storage
                required property QtObject toggle
                color: Theme.offWhite
                StorageView { objectName: "section"; x: 16; y: 10; storage: parent.storage; toggle: parent.toggle }
            })",
            {{"storage", QVariant::fromValue<QObject*>(&storage)}, {"toggle", QVariant::fromValue<QObject*>(&toggle)}}))
            << view->errors().toStdString();
        QQuickItem* block = view->find(QStringLiteral("usageBlock"));
        ASSERT_TRUE(block);
        // The block's size is the same in every case, whatever the usage.
        EXPECT_EQ(block->width(), 164);
        EXPECT_EQ(block->height(), 50);
        view->capture(QString::fromLatin1(c.file));
        // Percentage, bar and text are checked only when a size is known; the no-size case is just
        // captured.
        if (c.size) {
            EXPECT_EQ(view->find(QStringLiteral("usagePercentage"))->property("text").toString(),
                      QString::fromLatin1(c.percentage));
            QQuickItem* fill = view->find(QStringLiteral("usageFill"));
            // The fill must be more than 2 px wide so the sample at x = 1 lands inside it; even
            // 6.67% of the track clears that.
            ASSERT_GT(fill->width(), 2);
            EXPECT_LE(fill->width(), view->find(QStringLiteral("usageTrack"))->width()) << "the bar stops at full";
            // The sample is taken one pixel in from the fill's left edge at half its height. For
            // 300% the bar is full and the colour is black.
            EXPECT_COLOR(view->pixelAt(fill, QPointF(1, fill->height() / 2)),
                         *c.color ? uikit::color(QString::fromLatin1(c.color)) : QColor(Qt::black));
            // The view must show the model's own string exactly, so the two cannot drift apart in
            // how they format the value.
            EXPECT_EQ(view->find(QStringLiteral("usageText"))->property("text").toString(), storage.usedStorageText());
        }
        // Flipping the switch asks for confirmation and hides the backup tooltip.
        view->click(view->find(QStringLiteral("backupSwitch")));
        // The card appears only after the store has handled the change, so the test waits instead
        // of checking at once.
        ASSERT_TRUE(view->waitUntil([&] { return toggle.isCardShown(); }));
        // The flag flips right away, and backupState records which direction awaits confirmation.
        // For example, starting from enabled gives turnOff and isBackupEnabled false.
        EXPECT_EQ(store.state().isBackupEnabled, !c.enabled);
        EXPECT_EQ(store.state().backupState, c.enabled ? BackupState::turnOff : BackupState::turnOn);
        EXPECT_EQ(tooltipHidden, 1);
        // Flipping it back while the request waits takes the request (and the card) away.
        view->click(view->find(QStringLiteral("backupSwitch")));
        ASSERT_TRUE(view->waitUntil([&] { return !toggle.isCardShown(); }));
        EXPECT_EQ(store.state().isBackupEnabled, c.enabled);
        // The count stays at 1, so undoing the flip does not hide the tooltip a second time.
        EXPECT_EQ(tooltipHidden, 1);
    }
}

// The app moves the switch too (the stored account's state arriving, a failed change undone):
// that asks nothing, while the user's own flip still does.
TEST_F(ManagementViews, TheSwitchMovedByTheAppAsksNothing) {
    // The store starts off with no pending state, so the first loop pass moves the switch on and
    // the second moves it back off.
    platform::store::Store<BackupReducer> store(BackupReducer::State{{}, false, std::nullopt}, BackupReducer::live());
    int tooltipHidden = 0;
    BackupToggleModel toggle(store.view(), nullptr, [&] { ++tooltipHidden; });
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "moved on" : "moved off");
        // Setting the state through the binding stands for the app moving the switch, as opposed
        // to the user clicking it.
        store.send(BackupReducer::Binding::set(&BackupReducer::State::isBackupEnabled, enabled));
        ASSERT_TRUE(testsupport::waitUntil([&] { return toggle.isBackupEnabled() == enabled; }));
        // Lets any queued reaction to the change run, so a card that appears late would still be
        // caught by the next check.
        QCoreApplication::processEvents();
        EXPECT_FALSE(toggle.isCardShown());
    }
    // Neither move by the app touched the tooltip.
    EXPECT_EQ(tooltipHidden, 0);

    // The setter stands for the user's own flip: it asks for confirmation with turnOn and hides
    // the tooltip exactly once.
    toggle.setBackupEnabled(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return toggle.isCardShown(); }));
    EXPECT_EQ(store.state().backupState, BackupState::turnOn);
    EXPECT_EQ(tooltipHidden, 1);
}

TEST_F(ManagementViews, BackupSwitchConfirmationCards) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "turn on" : "turn off");
        // The state already holds the direction awaiting confirmation, so the card shows the
        // matching title and width.
        platform::store::Store<BackupReducer> store(
            BackupReducer::State{{}, on, on ? BackupState::turnOn : BackupState::turnOff}, BackupReducer::live());
        BackupToggleModel toggle(store.view());
        auto view = open(QSize(640, 420));
        // Each `answered` signal appends to the array, so the test can check both the order and
        // the number of answers.
        ASSERT_TRUE(view->load(R"(
            import QtQuick
            import Cindral.Management
            Item {
                required property QtObject toggle
                property var answers: []
                SwitchBackupView {
                    anchors.fill: parent
                    model: parent.toggle
                    onAnswered: (confirmed) => parent.answers = parent.answers.concat([confirmed])
                }
            })",
                               {{"toggle", QVariant::fromValue<QObject*>(&toggle)}}))
            << view->errors().toStdString();
        QQuickItem* card = view->find(QStringLiteral("switchBackupCard"));
        // The card's width depends on the direction: 345 for turning on, 248 for turning off.
        EXPECT_EQ(card->width(), on ? 345 : 248);
        EXPECT_EQ(
            view->find(QStringLiteral("switchBackupTitle"))->property("text").toString(),
            localized(on ? QStringLiteral("backupState.enable.title") : QStringLiteral("backupState.disable.title")));
        view->capture(on ? QStringLiteral("management/backup/confirm-turn-on.png")
                         : QStringLiteral("management/backup/confirm-turn-off.png"));
        // Cancel answers false; confirm answers true once and disables the card.
        view->click(view->find(QStringLiteral("switchBackupCancel")));
        view->click(view->find(QStringLiteral("switchBackupConfirm")));
        view->click(view->find(QStringLiteral("switchBackupConfirm")));
        EXPECT_EQ(view->root()->property("answers").toList(), (QVariantList{false, true}));
        EXPECT_FALSE(card->isEnabled());
    }
}

// Each show() rebuilds the store, view model and harness, so every state starts from a fresh
// screen.
class ManageYourSafeViews : public ManagementViews {
protected:
    void show(R::State state) {
        view.reset();  // before the model it binds to
        model.reset();
        // The store is replaced only after the old model is gone, because the model holds a view
        // of it.
        store = std::make_unique<platform::store::Store<R>>(std::move(state), R::live());
        // The second argument is nullptr, which the device-list test reads back as the store's
        // interactor after appear.
        model = std::make_unique<ManageYourSafeViewModel>(store->view(), nullptr);
        view = open(QSize(1062, 635));
        ASSERT_TRUE(view->load(R"(
            import QtQuick
            import Cindral.Management
            ManageYourSafeView { required property QtObject screenModel; model: screenModel })",
                               {{"screenModel", QVariant::fromValue<QObject*>(model.get())}}))
            << view->errors().toStdString();
        // Waits for the first rendered frame, so lookups and captures see the laid-out screen.
        ASSERT_TRUE(view->waitForFrame());
    }
    // Starts from the reducer's default state and sets only the devices. A nullopt means the list
    // has not arrived yet.
    R::State withDevices(std::optional<UserDevices> devices) {
        R::State state = R::State::make({});
        state.devices = std::move(devices);
        return state;
    }

    // Releases the view before the model it binds to, and both before the store the model reads.
    void TearDown() override {
        view.reset();
        model.reset();
    }

    std::unique_ptr<platform::store::Store<R>> store;
    std::unique_ptr<ManageYourSafeViewModel> model;
    std::unique_ptr<ViewHarness> view;
};

TEST_F(ManageYourSafeViews, TheDeviceListInItsShapes) {
    struct Case {
        const char* file;
        std::optional<UserDevices> devices;
        bool setupRow;
        int rows;
        int topSpacing;
    };
    // The cases cover: no list (no setup row, spacing 25); an empty list; one device (spacing
    // 125); two devices, one with no email; and three under a limit of 5 (no setup row), including
    // an empty-string email next to a missing one.
    const Case cases[] = {
        {"management/manage/no-list-yet.png", std::nullopt, false, 0, 25},
        {"management/manage/empty-list.png", devicesOf({}), true, 0, 25},
        {"management/manage/one-device.png",
         devicesOf({device("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Ana's MacBook Pro"),
                           QStringLiteral("ana@example.com"))}),
         true, 1, 125},
        {"management/manage/two-devices.png",
         devicesOf({device("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Ana's MacBook Pro"),
                           QStringLiteral("ana@example.com")),
                    device("1B9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Studio"), std::nullopt)}),
         true, 2, 25},
        {"management/manage/three-devices-limit-5.png",
         devicesOf({device("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Ana's MacBook Pro"),
                           QStringLiteral("ana@example.com")),
                    device("1B9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", std::nullopt, QString()),
                    device("2C9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Office"), std::nullopt)},
                   5),
         false, 3, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        show(withDevices(c.devices));
        // This check and the lookups below run right after show(), which has already waited for
        // the first frame.
        EXPECT_TRUE(store->state().interactor == nullptr);  // appear sent the screen's interactor (none here)
        EXPECT_EQ(view->find(QStringLiteral("setupNewSafeRow"))->isVisible(), c.setupRow);
        EXPECT_EQ(view->find(QStringLiteral("topSpacer"))->height(), c.topSpacing);
        for (int i = 0; i < c.rows; ++i) {
            QQuickItem* row = view->find(QStringLiteral("deviceRow%1").arg(i));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->width(), 450);
            EXPECT_EQ(row->height(), 102);
        }
        // A row at index `rows` must not exist, so exactly `rows` rows were made.
        EXPECT_FALSE(view->find(QStringLiteral("deviceRow%1").arg(c.rows)));
        // The subtitle's number is the list's device limit, or 3 when there is no list.
        EXPECT_EQ(
            view->find(QStringLiteral("manageSubtitle"))->property("text").toString(),
            localized(QStringLiteral("manageYourSafeScreen.subtitle")).arg(c.devices ? c.devices->deviceLimit : 3));
        view->capture(QString::fromLatin1(c.file));
    }
}

TEST_F(ManageYourSafeViews, ARowsButtonShowsTheReplaceAlert) {
    const UserDevice chosen = device("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Ana's MacBook Pro"),
                                     QStringLiteral("ana@example.com"));
    show(withDevices(devicesOf({chosen})));
    // Clicking the row's button records that row's device as the current one and raises the system
    // alert.
    view->click(view->find(QStringLiteral("replaceButton")));
    ASSERT_TRUE(view->waitUntil([&] { return view->find(QStringLiteral("systemAlert")) != nullptr; }));
    EXPECT_EQ(store->state().currentDevice, chosen);
    // The alert shows the text the reducer builds for this device, so the view adds no wording of
    // its own.
    EXPECT_EQ(view->find(QStringLiteral("systemAlertMessage"))->property("text").toString(),
              R::replaceAlert(chosen).message);
    view->capture(QStringLiteral("management/manage/replace-alert.png"));
    // Cancel takes it away and starts nothing.
    view->click(view->find(QStringLiteral("systemAlertButton0")));
    ASSERT_TRUE(view->waitUntil([&] { return !store->state().alert; }));

    // The other two alerts are raised straight through the store, without any row.
    store->send(R::ForceReplaceAlertTapped{});
    ASSERT_TRUE(view->waitUntil([&] { return view->find(QStringLiteral("systemAlert")) != nullptr; }));
    view->capture(QStringLiteral("management/manage/force-replace-alert.png"));
    // The force-replace alert is answered with no choice before the replace-failed alert is
    // raised.
    store->send(R::AlertAction{std::nullopt});
    store->send(R::ReplaceFailedAlertTapped{});
    ASSERT_TRUE(view->waitUntil([&] { return view->find(QStringLiteral("systemAlert")) != nullptr; }));
    view->capture(QStringLiteral("management/manage/replace-failed-alert.png"));
}

TEST_F(ManageYourSafeViews, TheModalInItsThreeContents) {
    // A long email shows how the Google contents lay out an address that does not fit easily.
    const UserDevice chosen = device("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Ana's MacBook Pro"),
                                     QStringLiteral("ana.long.address.for.a.backup@example.com"));
    R::State state = withDevices(devicesOf({chosen}));
    show(state);
    // The current device is set first because the Google contents show its email, as the check
    // below reads.
    store->send(R::SetCurrentDevice{chosen});
    store->send(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
    ASSERT_TRUE(cardSettled(*view, true));
    view->capture(QStringLiteral("management/manage/confirm-on-your-phone.png"));
    view->click(view->find(QStringLiteral("closeButton")));
    // The close button dismisses the modal and also clears isPresented in the state.
    ASSERT_TRUE(cardSettled(*view, false));
    EXPECT_FALSE(store->state().customAlert.isPresented);

    // Both Google contents share the same card height of 261 and the same email field, and both
    // are dismissed by googleCancel.
    for (auto [type, file] : {std::pair{R::CustomAlertType::googleSignin, "management/manage/google-signin.png"},
                              std::pair{R::CustomAlertType::wrongEmail, "management/manage/wrong-email.png"}}) {
        SCOPED_TRACE(file);
        store->send(R::SetCustomAlert{type});
        ASSERT_TRUE(cardSettled(*view, true));
        QQuickItem* card = view->find(QStringLiteral("alertCard"));
        EXPECT_EQ(card->height(), 261);
        EXPECT_EQ(view->find(QStringLiteral("googleEmail"))->property("text").toString(), *chosen.cloudEmail);
        view->capture(QString::fromLatin1(file));
        view->click(view->find(QStringLiteral("googleCancel")));
        ASSERT_TRUE(cardSettled(*view, false));
    }
}

TEST_F(ManageYourSafeViews, WhileLoadingOnlyTheProgressViewShows) {
    R::State state = withDevices(
        devicesOf({device("0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D", QStringLiteral("Old Mac"), std::nullopt)}));
    show(state);
    store->send(R::SetCurrentDevice{state.devices->devices->front()});
    store->send(R::SetLoading{true});
    // Once loading starts, the device column leaves the view; the test waits for it to go.
    ASSERT_TRUE(view->waitUntil([&] { return !view->find(QStringLiteral("deviceColumn")); }));
    // The content left, and with it the chosen device.
    EXPECT_FALSE(store->state().currentDevice);
    EXPECT_TRUE(view->find(QStringLiteral("manageProgress"))->isVisible());
    view->capture(QStringLiteral("management/manage/loading.png"));
}

TEST_F(ManagementViews, NotificationSettingsScreen) {
    // The defaults live in one shared map. setData only inserts and ignores a nullopt value, so
    // nothing is ever removed from it.
    auto defaultsStore = std::make_shared<QVariantMap>();
    UserDefaultsClient defaults;
    defaults.dataForKey = [defaultsStore](const QString& key) -> std::optional<QByteArray> {
        if (!defaultsStore->contains(key)) return std::nullopt;
        return defaultsStore->value(key).toByteArray();
    };
    defaults.setData = [defaultsStore](std::optional<QByteArray> value, const QString& key) -> QCoro::Task<> {
        if (value) defaultsStore->insert(key, *value);
        co_return;
    };
    // A shared test clock lets the test fire the popup's 300 ms delay by hand.
    auto clock = std::make_shared<platform::store::TestClock>();
    struct Case {
        const char* file;
        std::optional<QByteArray> stored;
        int optionalRows;
    };
    // With nothing stored, all three optional rows show. With an unreadable record like "{}", none
    // of them show, but the required rows remain.
    for (const Case& c : {Case{"management/settings/nothing-stored.png", std::nullopt, 3},
                          Case{"management/settings/unreadable-record.png", QByteArray("{}"), 0}}) {
        SCOPED_TRACE(c.file);
        // The map is cleared on each pass so the first case's write does not carry over into the
        // second.
        defaultsStore->clear();
        if (c.stored) defaultsStore->insert(QStringLiteral("userSettings"), *c.stored);
        // The model is built only after the map holds this case's record.
        auto model = std::make_unique<NotificationSettingsReducer>(defaults, nullptr, clock);
        auto view = open(QSize(866, 635));
        ASSERT_TRUE(view->load(R"(
            import QtQuick
            import Cindral.Management
            NotificationSettingsView { required property QtObject settings; model: settings })",
                               {{"settings", QVariant::fromValue<QObject*>(model.get())}}))
            << view->errors().toStdString();
        ASSERT_TRUE(view->waitForFrame());
        // There are three required settings whether or not the record could be read.
        EXPECT_EQ(model->requiredSettings().size(), 3u);
        for (const char* type : {"saveChanges", "needToExport", "openFile"})
            EXPECT_EQ(view->find(QStringLiteral("optionalRow_") + QLatin1String(type)) != nullptr, c.optionalRows == 3);
        EXPECT_TRUE(view->find(QStringLiteral("requiredRow_toggleSync")));
        EXPECT_EQ(view->find(QStringLiteral("securityEntry"))->height(), 40);
        view->capture(QString::fromLatin1(c.file));
        // The unreadable-record case has no optional row to flip, so it ends after its capture.
        if (c.optionalRows == 0) continue;

        // Flipping "Open File" stores it; 0.3 s later the popup confirms it.
        view->click(view->find(QStringLiteral("optionalRow_openFile")));
        // Waits until the click has scheduled its timer, then advances the clock exactly the 300
        // ms the popup waits.
        ASSERT_TRUE(view->waitUntil([&] { return clock->pendingTimers() > 0; }));
        clock->advance(std::chrono::milliseconds(300));
        // An opacity above 0.999 means the popup has fully faded in before it is captured.
        ASSERT_TRUE(view->waitUntil([&] { return view->find(QStringLiteral("settingsPopup"))->opacity() > 0.999; }));
        EXPECT_EQ(view->find(QStringLiteral("settingsPopupText"))->property("text").toString(),
                  QStringLiteral("Settings have been successfully updated."));
        const QImage withPopup = view->capture(QStringLiteral("management/settings/open-file-off-with-popup.png"));
        // The popup casts a grey shadow downwards, no outline: just under its lower edge the white
        // screen is darkened; along its side, the popup's edge is the screen's white.
        const QRectF popup = ViewHarness::windowRect(view->find(QStringLiteral("settingsPopup")));
        // Samples 3 px below the popup's lower edge at its centre: lightness under 245 means the
        // shadow darkened the white screen. The left-edge sample above 250 means there is no
        // outline.
        const QColor below = withPopup.pixelColor(int(popup.center().x()), int(popup.bottom()) + 3);
        EXPECT_LT(below.lightness(), 245) << below.name().toStdString();
        const QColor side = withPopup.pixelColor(int(popup.left()), int(popup.center().y()));
        EXPECT_GT(side.lightness(), 250) << side.name().toStdString();
        // Closing hides the popup in the model at once. The shared clock is then moved on 5 s
        // before the next case.
        view->click(view->find(QStringLiteral("settingsPopupClose")));
        EXPECT_FALSE(model->isPopupShown());
        clock->advance(std::chrono::seconds(5));
    }
}

TEST_F(ManagementViews, SettingsEntryOfTheLeftPanel) {
    // On the left panel's "offWhite" at rest, on "veryLightGrey" while the settings show: the rule
    // under the title is "veryLightGrey", so it stands out at rest and merges with the highlight.
    struct Case {
        const char* file;
        const char* ground;
        bool ruleStandsOut;
    };
    for (const Case& c : {Case{"management/settings/left-panel-entry.png", "offWhite", true},
                          Case{"management/settings/left-panel-entry-tapped.png", "veryLightGrey", false}}) {
        SCOPED_TRACE(c.file);
        auto view = open(QSize(220, 60));
        // The case's ground name is spliced into the QML as a Theme property, for example
        // Theme.offWhite.
        ASSERT_TRUE(view->load(QByteArray(R"(
            import QtQuick
            import Korvi.UiKit
            import Cindral.Management
            Rectangle { color: Theme.)") + c.ground + R"(; NotificationSettingsButtonView { objectName: "entry"; x: 12; y: 10 } })"))
            << view->errors().toStdString();
        QQuickItem* entry = view->find(QStringLiteral("entry"));
        // The entry keeps the same 196 × 40 size on both grounds.
        EXPECT_EQ(entry->width(), 196);
        EXPECT_EQ(entry->height(), 40);
        const QImage image = view->capture(QString::fromLatin1(c.file));
        // The rule: 164 long, one row of the rule's colour below the title.
        QQuickItem* rule = view->find(QStringLiteral("settingsRule"));
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->width(), 164);
        const QRectF at = ViewHarness::windowRect(rule);
        // Reads the rule's top row at its horizontal centre. An exact match is required here, not
        // the tolerance used by EXPECT_COLOR.
        const QColor drawn = image.pixelColor(int(at.center().x()), int(at.top()));
        EXPECT_EQ(drawn, uikit::color("veryLightGrey")) << drawn.name().toStdString();
        // The rule stands out only when the ground is not its own colour: true on offWhite, false
        // on veryLightGrey.
        EXPECT_EQ(drawn != uikit::color(QString::fromLatin1(c.ground)), c.ruleStandsOut);
    }
}

}  // namespace

}  // namespace management_views_test
