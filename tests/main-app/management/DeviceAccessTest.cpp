// The device check and logout against the development backend's device list: the five-second
// re-check on the test clock with cancel-in-flight, a Mac no longer listed logged out with the
// exact clean-up of keys and defaults, the logout alert and the lock state.
#include "ManagementTestSupport.h"
#include "common/pairing/DeviceConfig.h"
#include "main-app/management/DeviceAccessReducer.h"
#include "platform/store/testing/TestStore.h"

namespace managementtest {

namespace device_access_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::DeviceAccessReducer;
using cindral::LockState;
using platform::store::TestStore;
using State = DeviceAccessReducer::State;

// These tests drive stores built on DeviceAccessReducer::live(), wired to the test phone's
// connection and the fixture's notification center, through TestStore sends and receives. They
// check outcomes in several places: the backend's recorded GETs on the devices path, the test
// clock's pending timers, the keychain and defaults, and the phone's closed-link count. SetUp
// records the "object" value of each "IsPairedDidChanged" notification, so the logout cases can
// expect exactly one false. The config helper makes a "cindral" entry when no browser is given and
// an "extension" entry otherwise. The pairing item is written with both kinds before a logout and
// read back by key to see which entry survives.
common::DeviceConfig config(const QString& id, std::optional<QString> browser) {
    common::DeviceConfig c;
    c.id = id;
    c.type = browser ? QStringLiteral("extension") : QStringLiteral("cindral");
    c.browser = browser;
    c.name = id;
    c.authenticationToken = QStringLiteral("token-") + id;
    c.localNetworkConfig = common::LocalNetworkConfig{QStringLiteral("Phone"), QStringLiteral("passcode-") + id};
    c.keys.client.ecdsa = {QStringLiteral("cpub"), QStringLiteral("cpriv")};
    c.keys.phone.ecdh.publicKey = QStringLiteral("pdh");
    c.keys.phone.ecdsa.publicKey = QStringLiteral("pds");
    return c;
}

class DeviceAccessTest : public ManagementTest {
protected:
    void SetUp() override {
        ManagementTest::SetUp();
        // Keeping the token in the paired member holds the observer for the fixture's lifetime, so
        // notifications posted during the test body land in pairedChanges.
        paired = notifications.observe(QStringLiteral("IsPairedDidChanged"),
                                       [this](const QString&, const QVariantMap& info) {
                                           pairedChanges.push_back(info.value(QStringLiteral("object")));
                                       });
    }

    DeviceAccessReducer reducer() {
        // Each store gets a fresh live reducer, so its connection and notification center are the
        // fixture's own, and closed links and paired changes can be counted here.
        DeviceAccessReducer r = DeviceAccessReducer::live();
        r.clientConnection = phone.connection();
        r.notifications = &notifications;
        return r;
    }
    std::unique_ptr<TestStore<DeviceAccessReducer>> makeStore() {
        auto store = std::make_unique<TestStore<DeviceAccessReducer>>(State{}, reducer());
        // Ten seconds is longer than the five-second re-check, so a receive that waits through one
        // wait cycle still fits inside the limit.
        store->setTimeout(std::chrono::seconds(10));
        return store;
    }
    // Waits until the check has its answer and waits on the clock.
    void waitForTheWait(TestStore<DeviceAccessReducer>& store) {
        // A single pending timer means the check's answer has arrived and the five-second wait is
        // scheduled. Asserting earlier would see zero timers.
        ASSERT_TRUE(testsupport::waitUntil([&] { return store.clock().pendingTimers() == 1; }));
    }
    std::size_t listRequests() {
        std::size_t count = 0;
        for (const auto& request : backendRequests(QStringLiteral("/api/cindral/devices")))
            count += request.method == QStringLiteral("GET");
        return count;
    }

    void storePairingItem() {
        // Two entries: the Mac app's own under "cindral" and a Chrome extension under
        // "extension-chrome". A logout is expected to leave only the second.
        common::DeviceConfigs configs{
            {QStringLiteral("cindral"), config(QStringLiteral("cindral"), std::nullopt)},
            {QStringLiteral("extension-chrome"), config(QStringLiteral("chrome"), QStringLiteral("chrome"))}};
        ASSERT_TRUE(keychain->set(QStringLiteral("com.dravik.primeQR.pairing"), QStringLiteral("deviceConfigs"),
                                  common::encodeDeviceConfigs(configs)));
    }
    QStringList pairingEntries() {
        auto data = keychain->get(QStringLiteral("com.dravik.primeQR.pairing"), QStringLiteral("deviceConfigs"));
        // Sentinel strings make a missing or undecodable item fail the comparison with a readable
        // value instead of passing as some key list.
        if (!data) return {QStringLiteral("<no item>")};
        auto configs = common::decodeDeviceConfigs(*data, common::PasscodeRule::required);
        if (!configs) return {QStringLiteral("<unreadable>")};
        QStringList keys;
        for (const auto& [key, value] : *configs) keys << key;
        return keys;
    }
    // Every keychain item of Cindral's own, as stored.
    std::map<QString, QByteArray> ownKeychainItems() {
        std::map<QString, QByteArray> items;
        const QList<QPair<QString, QString>> names{
            {QStringLiteral("com.cindral.keychain.device"), QStringLiteral("Current Device Identifier")},
            {QStringLiteral("com.cindral.keychain.security"), QStringLiteral("credentials")},
            {QStringLiteral("com.cindral.keychain.user"), QStringLiteral("users")},
            {QStringLiteral("com.cindral.keychain.drive"), QStringLiteral("drive")},
            {QStringLiteral("com.cindral.keychain.environment"), QStringLiteral("environment")}};
        for (const auto& [service, account] : names)
            if (auto data = keychain->get(service, account)) items[service] = *data;
        return items;
    }

    platform::NotificationCenter::Token paired;
    std::vector<QVariant> pairedChanges;
};

TEST_F(DeviceAccessTest, AListedMacIsCheckedAgainEveryFiveSeconds) {
    // The backend writes the id in lower case: ids are UUIDs, compared whatever their case.
    seedDevices(
        Json::array({Json{{"id", QString::fromLatin1(thisMac).toLower().toStdString()}, {"name", "This Mac"}}}));
    backend->clearRequests();
    auto store = makeStore();
    store->send(DeviceAccessReducer::CheckDeviceAvailability{});
    waitForTheWait(*store);
    EXPECT_EQ(listRequests(), 1u);

    store->advance(std::chrono::milliseconds(4999));
    store->advance(std::chrono::milliseconds(1));
    store->receive(DeviceAccessReducer::CheckDeviceAvailability{});
    waitForTheWait(*store);
    EXPECT_EQ(listRequests(), 2u);

    // The page goes away during the wait: nothing more is sent or asked.
    store->send(DeviceAccessReducer::OnDismiss{});
    // Dismissing during the wait drops the scheduled timer at once, not when it would have fired.
    EXPECT_EQ(store->clock().pendingTimers(), 0u);
    // Running the clock ten seconds past the cancelled wait proves no late check runs. The
    // closed-link count of 0 shows no logout happened either.
    store->advance(std::chrono::seconds(10));
    store->finish();
    EXPECT_EQ(listRequests(), 2u);
    EXPECT_EQ(phone.linksClosed, 0);
}

TEST_F(DeviceAccessTest, ANewCheckCancelsTheOneInFlight) {
    backend->clearRequests();
    auto store = makeStore();
    store->send(DeviceAccessReducer::CheckDeviceAvailability{});
    // Both checks reach the backend, which is why two GETs are awaited, but only the second one's
    // answer may schedule a wait.
    store->send(DeviceAccessReducer::CheckDeviceAvailability{});
    ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests() == 2; }));
    waitForTheWait(*store);
    testsupport::spin(std::chrono::milliseconds(100));  // the first check's answer has arrived and been dropped
    // Still one timer after the first answer has had time to arrive, so the cancelled check
    // scheduled nothing.
    EXPECT_EQ(store->clock().pendingTimers(), 1u);
    store->advance(std::chrono::seconds(5));
    store->receive(DeviceAccessReducer::CheckDeviceAvailability{});  // only once
    waitForTheWait(*store);
    // Dismissing cancels the new wait, so finish sees no effect left running.
    store->send(DeviceAccessReducer::OnDismiss{});
    store->finish();
}

TEST_F(DeviceAccessTest, AFailedListRequestNeitherLogsOutNorChecksAgain) {
    // Every list request answers 500, so the check fails instead of reading a list.
    backend->addRule(Json{{"method", "GET"}, {"path", "/api/cindral/devices"}, {"status", 500}, {"body", "{}"}});
    auto store = makeStore();
    store->send(DeviceAccessReducer::CheckDeviceAvailability{});
    store->finish();
    // With no timer and no closed link, a failed list ends the loop without logging out.
    EXPECT_EQ(store->clock().pendingTimers(), 0u);
    EXPECT_EQ(phone.linksClosed, 0);
    bool reported = false;
    for (const auto& event : crashes.events())
        reported |= event.message.contains(QStringLiteral("Retrieve Available devices failed with: "));
    EXPECT_TRUE(reported);
}

TEST_F(DeviceAccessTest, AMacTheAccountNoLongerListsIsLoggedOut) {
    struct Case {
        const char* what;
        Json devices;
        bool keepDeviceId;
        // Zero means no rule is added and the seeded list is served. 401 and 403 make the account
        // refuse the list even though it names this Mac.
        int refusal = 0;  // the status the account answers the list with instead
    };
    const Case cases[] = {
        {"an empty list", Json::array(), true},
        {"no list at all", Json(), true},
        {"only entries without an id", Json::array({Json{{"name", "Old Mac"}}}), true},
        {"only other devices", Json::array({Json{{"id", otherMac}, {"name", "Other"}}}), true},
        {"no device id stored", Json::array({Json{{"id", thisMac}}}), false},
        {"the account refuses this Mac's session", Json::array({Json{{"id", thisMac}}}), true, 401},
        {"the account forbids this Mac's session", Json::array({Json{{"id", thisMac}}}), true, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting per case keeps one case's refusal rule and devices from leaking into the next.
        backend->reset();
        seedDevices(c.devices);
        if (c.refusal)
            backend->addRule(
                Json{{"method", "GET"}, {"path", "/api/cindral/devices"}, {"status", c.refusal}, {"body", "{}"}});
        cindral::Session session;
        session.authToken = QString::fromLatin1(authToken);
        cindral::SessionService::setSession(session);
        if (c.keepDeviceId)
            storeDeviceId(QString::fromLatin1(thisMac));
        else
            removeDeviceId();
        storePairingItem();
        // Every defaults key gets "value of <key>", so the expected map after logout shows exactly
        // which keys survive.
        for (auto key : cindral::allUserDefaultsKeys())
            storeDefault(cindral::rawValue(key), QStringLiteral("value of ") + cindral::rawValue(key));
        const auto keychainBefore = ownKeychainItems();
        phone.linksClosed = 0;
        pairedChanges.clear();

        auto store = makeStore();
        store->send(DeviceAccessReducer::CheckDeviceAvailability{});
        // The check itself emits LogoutConfirmTapped and then its Delegate, the same two actions
        // the alert test sees after a user confirms.
        store->receive(DeviceAccessReducer::LogoutConfirmTapped{});
        store->receive(DeviceAccessReducer::Delegate{DeviceAccessReducer::LogoutConfirmTapped{}});
        store->finish();

        // Exactly one change notification, carrying false.
        EXPECT_EQ(pairedChanges, std::vector<QVariant>{QVariant(false)});
        EXPECT_EQ(pairingEntries(), QStringList{QStringLiteral("extension-chrome")});
        // Only these three defaults remain. Every other key from allUserDefaultsKeys is removed.
        EXPECT_EQ(storedDefaults(), (QVariantMap{{"isBackupActive", "value of isBackupActive"},
                                                 {"userSettings", "value of userSettings"},
                                                 {"tooltip", "value of tooltip"}}));
        // Cindral's own keychain items come through the logout byte for byte unchanged.
        EXPECT_EQ(ownKeychainItems(), keychainBefore);
        EXPECT_EQ(phone.linksClosed, 1);
        EXPECT_FALSE(cindral::SessionService::session());
        // No re-check is left scheduled after a logout.
        EXPECT_EQ(store->clock().pendingTimers(), 0u);
    }
}

TEST_F(DeviceAccessTest, TheUserConfirmsTheLogoutInTheAlert) {
    auto store = makeStore();
    store->send(DeviceAccessReducer::LogoutAlertTapped{});
    store->receive(DeviceAccessReducer::SetCustomAlert{});
    receivePresent<&State::customAlert, DeviceAccessReducer::CustomAlert>(*store);
    using Modal = uikit::CindralModalAlert;
    store->send(DeviceAccessReducer::CustomAlert{Modal::Dismiss{}},
                [](State& s) { (void)Modal{}.reduce(s.customAlert, Modal::Dismiss{}); });
    receiveDismissal<&State::customAlert, DeviceAccessReducer::CustomAlert>(*store);
    receiveModalReset<&State::customAlert, DeviceAccessReducer::CustomAlert>(*store);
    // The pairing item is written only now, and the confirmation below removes its "cindral"
    // entry.
    storePairingItem();
    store->send(DeviceAccessReducer::LogoutConfirmTapped{});
    store->receive(DeviceAccessReducer::Delegate{DeviceAccessReducer::LogoutConfirmTapped{}});
    store->finish();
    EXPECT_EQ(pairingEntries(), QStringList{QStringLiteral("extension-chrome")});
    EXPECT_EQ(phone.linksClosed, 1);
}

TEST_F(DeviceAccessTest, TheLockStateChangesAloneAndStartsNothing) {
    auto store = makeStore();
    // Both the action and the binding change only lockState, as the expected closures show.
    store->send(DeviceAccessReducer::SetLockState{LockState::locked},
                [](State& s) { s.lockState = LockState::locked; });
    store->send(DeviceAccessReducer::Binding::set(&State::lockState, LockState::unlocking),
                [](State& s) { s.lockState = LockState::unlocking; });
    store->finish();
    // No request of any kind reached the backend, so a lock change starts no check.
    EXPECT_TRUE(backend->requests().empty());
}

}  // namespace

}  // namespace device_access_test
}  // namespace managementtest
