// The entry flow step by step: the real entry reducer and its children, the real welcome
// interactor over an in-memory keychain and app-group suite and a documents folder of its own,
// and the account and device services against the development backend over TLS on 127.0.0.1.
// Only the phone (its key answers), the Drive folder look-up and the Bonjour browser's restart
// are test doubles.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <deque>

#include "common/phone/Async.h"
#include "main-app/account/NetworkAccess.h"
#include "main-app/shell/EntryPointReducer.h"
#include "platform/store/testing/TestStore.h"
#include "tests/main-app/shell/LatePort.h"
#include "tests/main-app/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace entry_point_reducer_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using devbackend::testing::DevBackend;
using platform::crypto::SymmetricKey;
using platform::store::TestStore;
using R = EntryPointReducer;
using shelltest::safeKey;
using shelltest::thisMac;
using namespace std::chrono_literals;

namespace {

// Drives one EntryPointReducer per test through a TestStore and checks the exact order of the
// actions it receives, with their state changes, and then the effects outside the store: the
// backend's request log, the app-group flags, keychain items, log lines and crash reports. A
// suite-wide backend is started once and reset before every test, and SessionService is cleared on
// both sides of each test so no session carries over. The retry lists, `network` and
// `folderFailure` are read through `reducer()`, which runs inside `makeStore`, so tests must set
// them before making a store. The two subclasses share longer prologues: a start from the
// installer's record and a start with the backend out of reach. `otherMac` is the id of the
// account's other device.
const QString otherMac = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

// The phone: answers each key request at once with the next scripted answer, or, when holding,
// when the test releases it.
struct Phone {
    // Scripted answers, taken from the front one per request; once the list is empty, every
    // further request is answered with no key.
    std::deque<std::optional<SymmetricKey>> answers;
    // When set, requests take no scripted answer; each one waits until the test resolves its entry
    // in `held`.
    bool holding = false;
    // The waiting requests, in the order they were made; tests resolve `held[0]` to let the first
    // one finish.
    std::vector<common::Pending<std::optional<SymmetricKey>>> held;
    // Every request kind, whether answered or held, so a test can count how often the phone was
    // asked.
    std::vector<CindralMessageType> requests;
};

// Records the request before anything else, so a held request that is never resolved is still
// counted in `requests`.
QCoro::Task<std::optional<SymmetricKey>> askPhone(std::shared_ptr<Phone> phone, CindralMessageType kind) {
    phone->requests.push_back(kind);
    if (phone->holding) {
        common::Pending<std::optional<SymmetricKey>> answer;
        phone->held.push_back(answer);
        // Suspends until the test resolves the entry it just pushed into `held`; the resolved
        // value becomes the answer.
        co_return co_await answer;
    }
    // An empty script means the phone gives no key, which the connect step treats as a refusal
    // (see the scan-QR tests).
    if (phone->answers.empty()) co_return std::nullopt;
    auto next = phone->answers.front();
    phone->answers.pop_front();
    co_return next;
}

// A task that completes at once with the given outcome; `std::nullopt` stands for a folder call
// that did not fail.
QCoro::Task<std::optional<platform::crash::ReportedError>> folderAnswer(
    std::optional<platform::crash::ReportedError> failure) {
    co_return failure;
}

// One device entry as the backend lists it; tests expect it to come back as a device named "A Mac"
// with this id.
nlohmann::json device(const QString& id) { return {{"id", id.toStdString()}, {"name", "A Mac"}}; }

class EntryPointReducerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new DevBackend;
        QString error;
        ASSERT_TRUE(backend->start(&error)) << error.toStdString();
        setExtraCaCertificateFiles({backend->caFile()});
    }
    // Undoes `SetUpTestSuite`, including the extra CA list, so later suites start without it.
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
        setExtraCaCertificateFiles({});
    }
    // Resetting the backend empties its request log, which is why tests can expect `requests()` to
    // be empty. The stored environment points the services at this backend before the interactor
    // is built.
    void SetUp() override {
        ASSERT_NE(backend, nullptr);
        backend->reset();
        SessionService::clear();
        ASSERT_TRUE(env.client<EnvironmentKeychain>().simple->storeData(jsonEncoded(URLEnvironment{backend->host()}),
                                                                        "environment"));
        interactor = std::make_shared<WelcomeInteractor>(interactorServices());
    }
    // Clears a session loaded during the test, such as the one the paired-start test expects.
    void TearDown() override { SessionService::clear(); }

    // The phone lambda captures the `shared_ptr`, so a second interactor built from these services
    // shares the same phone and its `held` list. A new backup always succeeds, and disabling
    // backup only records an event.
    WelcomeInteractor::Services interactorServices() {
        WelcomeInteractor::Services services;
        services.clientConnection.requestKey = [phone = phone](CindralMessageType kind) {
            return askPhone(phone, kind);
        };
        services.userKeychain = env.client<UserKeychain>();
        services.userDefaults = env.defaults();
        services.disableBackup = [this] { events.push_back("disableBackup"); };
        services.createNewBackup = [] { return folderAnswer(std::nullopt); };
        return services;
    }

    // Builds a fresh reducer for each store. Fields such as the retry lists and `network` are
    // copied here, so changing them after `makeStore` has no effect on that store.
    R reducer() {
        R made;
        made.userAccountService = std::make_shared<UserAccountService>();
        made.deviceKeychain = env.client<DeviceKeychain>();
        made.accountService = std::make_shared<AccountService>();
        made.restartBonjourBrowser = [this] {
            events.push_back("restartBonjourBrowser");
            // The log's size at the moment of the restart, so the test can read the line logged
            // just before it at index `linesBeforeRestart - 1`.
            linesBeforeRestart = env.log.records().size();
        };
        made.userDefaults = env.defaults();
        made.loadDeviceFolder = [this](QString id, UserDevices) {
            events.push_back("loadDeviceFolder " + id);
            // Reads `folderFailure` when the effect runs, not when the reducer is built, and
            // records the device id first.
            return folderAnswer(folderFailure);
        };
        made.setReportedUser = [](const QString& id) { platform::crash::current().setUser(id); };
        // A fixed host name, which shows up as the device name in the registration body:
        // `{"id":…,"name":"Ana's Mac"}`.
        made.hostName = [] { return std::optional<QString>(QStringLiteral("Ana's Mac")); };
        // With the default {1s, 2s}, a failing device list is tried 3 times in all (the first try
        // plus two retries), which is the count the offline and 503 tests expect.
        made.devicesRetryDelays = retryDelays;
        made.connectionRetryPauses = connectionPauses;
        made.network = network;
        // The setup child uses the same in-memory keychain clients and defaults as the parent, so
        // a pairing stored by `pair()` is what it finds.
        made.appSetup = AppSetupReducer{env.client<PrimeQRKeychain>(),
                                        env.client<DeviceKeychain>(),
                                        env.client<UserKeychain>(),
                                        pairingService(),
                                        env.defaults(),
                                        env.opener()};
        made.scanQR = ScanQRReducer{pairingService(), env.defaults(), env.client<DeviceKeychain>()};
        made.user = UserReducer::live();
        // The main page's own logout, with its clean-up.
        made.mainPage.device.primeQRKeychain = env.client<PrimeQRKeychain>();
        made.mainPage.device.userDefaults = env.defaults();
        return made;
    }
    // A new service for each call, but over the same keychain clients, so all of them see the same
    // pairing.
    PairingService pairingService() const {
        return PairingService::make(env.client<DeviceKeychain>(), env.client<SecurityCredentialsKeychain>());
    }
    // This Mac paired with the account whose token is "token-1" (as the installer's record would leave it).
    void pair() const { pairingService().setUpFromPrimeQRConfig(shelltest::installerRecord("token-1")); }
    // `std::nullopt` seeds a JSON null, which the check treats differently from an empty array:
    // null leads to registering this Mac, while an empty array leads to asking the phone or,
    // behind a 503, to retries. The device limit of 3 comes back in `UserDevices`.
    void seedAccount(const std::optional<nlohmann::json>& devices) const {
        nlohmann::json account{{"token", "token-1"}, {"userId", "user-1"}, {"displayName", "Ana"}, {"deviceLimit", 3}};
        account["devices"] = devices ? *devices : nlohmann::json(nullptr);
        backend->seedAccount(account);
    }
    // The state once the root view has handed over the interactor.
    R::State withInteractor() const {
        // Puts the interactor in directly, in place of sending `SetEnvironment`, for tests that
        // begin after the hand-over.
        R::State state = R::State::initial();
        state.interactor = interactor;
        return state;
    }
    // Because `reducer()` runs here, the fixture's retry and network settings at this moment are
    // the ones the store uses.
    std::unique_ptr<TestStore<R>> makeStore(R::State state) {
        auto store = std::make_unique<TestStore<R>>(std::move(state), reducer());
        store->setTimeout(10s);
        return store;
    }
    // Each entry is "METHOD body". A GET has an empty body, so it reads "GET " with a trailing
    // space.
    std::vector<std::string> requestsTo(const QString& path) const {
        std::vector<std::string> seen;
        for (const auto& request : backend->requests())
            if (request.path == path) seen.push_back(request.method.toStdString() + " " + request.body.toStdString());
        return seen;
    }
    // A missing key and a stored false look the same here, so tests check `contains` where the
    // difference matters.
    bool flag(UserDefaultsKey key) const { return env.suite->boolValue(rawValue(key)); }
    // An exact match against whole messages, not a substring search.
    bool logged(const QString& line) const { return env.log.messages().contains(line); }

    // The action the reducer forwards to the main page's device child when a connect succeeds; it
    // resets the lock state.
    static R::Action setLockStateInitial() {
        return R::MainPage{MainPageReducer::Device{DeviceAccessReducer::SetLockState{LockState::initial}}};
    }
    // Sets all five screen flags at once, so an expectation states the whole screen picture. For
    // example, `onlyScreen(s, true, false, false, false)` expects only the scan-QR screen, with
    // the connection error cleared by default.
    static void onlyScreen(R::State& s, bool scanQR, bool confirm, bool main, bool manage,
                           bool connectionError = false) {
        s.shouldOpenScanQRScreen = scanQR;
        s.shouldOpenConfirmOnYourPhoneScren = confirm;
        s.shouldOpenMainScreen = main;
        s.shouldOpenManageYourSafeScreen = manage;
        s.shouldOpenConnectionErrorScreen = connectionError;
    }
    // The device check met a refusal: the main page's logout runs and the scan-QR screen opens.
    static void receiveLogout(TestStore<R>& store) {
        // A refusal first stops the progress view, then routes a logout tap to the device child,
        // then its delegate, and only then opens scan-QR. The middle two actions change none of
        // this reducer's state.
        store.receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
        store.receive(R::MainPage{MainPageReducer::Device{DeviceAccessReducer::LogoutConfirmTapped{}}});
        store.receive(R::MainPage{
            MainPageReducer::Device{DeviceAccessReducer::Delegate{DeviceAccessReducer::LogoutConfirmTapped{}}}});
        store.receive(R::OpenScanQRScreen{}, [](R::State& s) { onlyScreen(s, true, false, false, false); });
    }
    // The reports of failed device-list requests so far.
    std::size_t devicesListFailures() const {
        // Each failed device-list request leaves one crash event with this text. The boolean from
        // `contains` adds 0 or 1.
        std::size_t n = 0;
        for (const auto& event : env.crashes.events())
            n += event.message.contains("Retrieve Available devices failed with: ");
        return n;
    }

    // A per-test keychain, app-group suite, documents folder, log and crash recorder.
    shelltest::ShellEnvironment env;
    // gtest builds a new fixture for each test, so every test starts with an empty script and no
    // held requests.
    std::shared_ptr<Phone> phone = std::make_shared<Phone>();
    std::shared_ptr<WelcomeInteractor> interactor;
    // The calls to the doubles, in the order they happened.
    std::vector<QString> events;
    // Left empty, the Drive folder look-up succeeds.
    std::optional<platform::crash::ReportedError> folderFailure;
    std::vector<std::chrono::milliseconds> retryDelays{1s, 2s};
    std::vector<std::chrono::milliseconds> connectionPauses;  // none: no quiet tries
    std::shared_ptr<NetworkReachability> network;            // none: no news of the network
    // Set by the Bonjour double; it stays 0 until a restart happens.
    std::size_t linesBeforeRestart = 0;
    // Shared across the suite and set by `SetUpTestSuite`, so every test talks to the same
    // process, reset in between.
    static DevBackend* backend;
};

DevBackend* EntryPointReducerTest::backend = nullptr;

// ---- Start ----

TEST_F(EntryPointReducerTest, AFreshInstallOpensTheScanQRScreen) {
    // With nothing paired, the setup path is scan-QR, no double is called, and the backend is
    // never asked.
    auto store = makeStore(R::State::initial());
    // Hands over the interactor the way the root view does; a state change is expected only for
    // `interactor`.
    store->send(R::SetEnvironment{interactor}, [&](R::State& s) { s.interactor = interactor; });
    EXPECT_EQ(store->state().interactor, interactor);
    store->send(R::SetupAppDefaultScreen{});
    store->receive(R::AppSetup{AppSetupReducer::Initialize{}}, [](R::State& s) { s.appSetup.isInitializing = true; });
    store->receive(R::AppSetup{AppSetupReducer::DetermineSetupPath{}},
                   [](R::State& s) { s.appSetup.setupPath = SetupPath::scanQR; });
    store->receive(R::AppSetup{AppSetupReducer::Delegate{AppSetupReducer::OpenScanQRScreen{}}});
    store->receive(R::OpenScanQRScreen{}, [](R::State& s) { s.shouldOpenScanQRScreen = true; });
    store->finish();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(backend->requests().empty());
}

// The pairing, the current user and both flags lead to the main-screen path. The session must be
// loaded and the browser restarted by the time the delegate arrives, before `OpenMainScreen`.
TEST_F(EntryPointReducerTest, APairedMacWithItsSafeOpensTheMainScreenAfterLoadingTheSession) {
    pair();
    env.storeCurrentUser("user-1");
    env.suite->setValue("paired", true);
    env.suite->setValue("manageYourSafeScreen", true);
    SessionService::clear();
    auto store = makeStore(withInteractor());
    store->send(R::SetupAppDefaultScreen{});
    store->receive(R::AppSetup{AppSetupReducer::Initialize{}}, [](R::State& s) { s.appSetup.isInitializing = true; });
    store->receive(R::AppSetup{AppSetupReducer::DetermineSetupPath{}},
                   [](R::State& s) { s.appSetup.setupPath = SetupPath::mainScreen; });
    store->receive(R::AppSetup{AppSetupReducer::Delegate{AppSetupReducer::OpenMainScreen{}}});
    EXPECT_TRUE(SessionService::session()) << "loaded before the main screen opens";
    EXPECT_EQ(events, std::vector<QString>{"restartBonjourBrowser"});
    store->receive(R::OpenMainScreen{}, [](R::State& s) { s.shouldOpenMainScreen = true; });
}

// ---- The installer's record, the new user and the device check ----

class InstallerEntryTest : public EntryPointReducerTest {
protected:
    // From the root view's first appearance to the device check's request for the account's devices.
    std::unique_ptr<TestStore<R>> startFromInstallersRecord() {
        // Leaves the installer's record in the shared item, which makes the setup path prime-QR.
        // The record holds the token the seeded account is found under.
        env.storeInstallerRecords({{"cindral", shelltest::installerRecord("token-1")}});
        auto store = makeStore(R::State::initial());
        store->send(R::SetEnvironment{interactor}, [&](R::State& s) { s.interactor = interactor; });
        store->send(R::SetupAppDefaultScreen{});
        store->receive(R::AppSetup{AppSetupReducer::Initialize{}},
                       [](R::State& s) { s.appSetup.isInitializing = true; });
        store->receive(R::AppSetup{AppSetupReducer::DetermineSetupPath{}},
                       [](R::State& s) { s.appSetup.setupPath = SetupPath::primeQR; });
        store->receive(R::AppSetup{AppSetupReducer::Delegate{AppSetupReducer::SetLoading{true}}});
        store->receive(R::SetLoading{true}, [](R::State& s) { s.isLoading = true; });
        store->receive(R::AppSetup{AppSetupReducer::Delegate{AppSetupReducer::SetNewUser{}}});
        store->receive(R::SetNewUser{});
        store->receive(R::AppSetup{AppSetupReducer::SetupCompleted{SetupPath::primeQR}},
                       [](R::State& s) { s.appSetup.isInitializing = false; });
        // The new user: the account's name and id from the backend under the record's token.
        store->receive(R::User{UserReducer::SwitchUser{"user-1"}});
        // `SwitchUser` has already stored the user, set the account name under "newAccount" and
        // set the crash reporter's user.
        EXPECT_EQ(env.client<UserKeychain>().currentUser()->userId, "user-1");
        EXPECT_EQ(env.suite->value("newAccount"), QVariant("Ana"));
        EXPECT_EQ(env.crashes.recorder().user(), "user-1");
        EXPECT_TRUE(interactor->isReady()) << "the manifest was looked up";
        // After the new user, the order is: load the session, rebrowse, then check the devices,
        // which starts loading again with no state change, because loading is already true.
        store->receive(R::LoadKeychainData{});
        store->receive(R::TriggerLocalConnectionRebrowse{});
        store->receive(R::CheckAvailableDevices{});
        store->receive(R::SetLoading{true});
        EXPECT_TRUE(logged("✅ - Bonjour Browser Restarted."));
        // The device check may have gone on already.
        EXPECT_EQ(events.empty() ? QString() : events.front(), "restartBonjourBrowser");
        EXPECT_EQ(std::count(events.begin(), events.end(), "restartBonjourBrowser"), 1);
        // The record is consumed from the shared item once it has been used.
        EXPECT_EQ(env.installerRecords(), common::DeviceConfigs{}) << "the record left the shared item";
        return store;
    }
};

// A null device list makes the check register this Mac with a POST after its GET, then ask the
// phone to connect. The safe key from the phone sets both flags, opens the main screen and leaves
// the interactor with a new storage that can be unlocked.
TEST_F(InstallerEntryTest, AnAccountWithoutDevicesRegistersThisMacAndAsksThePhone) {
    seedAccount(std::nullopt);
    phone->answers = {safeKey()};
    auto store = startFromInstallersRecord();
    // The progress view stays while the phone is asked.
    store->receive(R::NeedToSendRequestToPhone{});
    EXPECT_EQ(
        requestsTo("/api/cindral/devices"),
        (std::vector<std::string>{"GET ", "POST {\"id\":\"" + thisMac.toStdString() + "\",\"name\":\"Ana's Mac\"}"}));
    EXPECT_TRUE(logged("✅ - Device successfully added."));
    store->receive(setLockStateInitial());
    EXPECT_TRUE(flag(UserDefaultsKey::paired));
    EXPECT_TRUE(flag(UserDefaultsKey::manageYourSafeScreen));
    store->receive(R::OpenMainScreen{}, [](R::State& s) { s.shouldOpenMainScreen = true; });
    store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    EXPECT_EQ(phone->requests, std::vector<CindralMessageType>{CindralMessageType::connectCindral});
    EXPECT_EQ(interactor->key(), safeKey());
    EXPECT_TRUE(interactor->canUnlock());
    EXPECT_TRUE(interactor->isNewStorage());
    EXPECT_EQ(interactor->lockState(), LockState::initial);
}

// With this Mac on the account and the phone held, the confirm screen opens, and the Drive folder
// for this Mac is looked up before the phone is asked. `manageYourSafeScreen` is set but `paired`
// waits for the key, and only the GET is sent.
TEST_F(InstallerEntryTest, ThisMacOnTheAccountShowsTheConfirmScreenWhileThePhoneIsAsked) {
    // The backend may write the id in lower case; it is the same device.
    seedAccount(nlohmann::json::array({device(otherMac), device(thisMac.toLower())}));
    phone->holding = true;
    auto store = startFromInstallersRecord();
    store->receive(R::OpenConfirmOnYourPhoneScreen{}, [](R::State& s) { onlyScreen(s, false, true, false, false); });
    EXPECT_EQ(events.back(), "loadDeviceFolder " + thisMac);
    store->receive(R::NeedToSendRequestToPhone{});
    store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    EXPECT_TRUE(flag(UserDefaultsKey::manageYourSafeScreen));
    EXPECT_FALSE(flag(UserDefaultsKey::paired));
    EXPECT_EQ(requestsTo("/api/cindral/devices").size(), 1u) << "nothing registered";

    // The phone approves.
    ASSERT_EQ(phone->held.size(), 1u);
    // Resolving the held request lets the waiting connect go on, as if the phone had answered just
    // now.
    phone->held[0].resolve(safeKey());
    store->receive(setLockStateInitial());
    store->receive(R::OpenMainScreen{}, [](R::State& s) { onlyScreen(s, false, false, true, false); });
    // A second stop of the progress view, with no state change because loading is already false.
    store->receive(R::SetLoading{false});
    EXPECT_TRUE(flag(UserDefaultsKey::paired));
}

// A failed folder look-up is reported but does not stop the confirm screen. The phone then gives
// no key, so the flow falls back to scan-QR. The report begins with the failure's reason, then the
// "Could not set backup folder" message.
TEST_F(InstallerEntryTest, ADriveFolderThatCannotBeLoadedStillOpensTheConfirmScreen) {
    seedAccount(nlohmann::json::array({device(thisMac)}));
    folderFailure = platform::crash::ReportedError{"DriveError", "unexpectedWebResponse"};
    phone->holding = true;
    auto store = startFromInstallersRecord();
    store->receive(R::OpenConfirmOnYourPhoneScreen{}, [](R::State& s) { onlyScreen(s, false, true, false, false); });
    store->receive(R::NeedToSendRequestToPhone{});
    store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    ASSERT_EQ(phone->held.size(), 1u);
    phone->held[0].resolve(std::nullopt);
    store->receive(R::OpenScanQRScreen{}, [](R::State& s) { onlyScreen(s, true, false, false, false); });  // no key
    store->receive(R::SetLoading{false});
    bool reported = false;
    for (const auto& event : env.crashes.events())
        reported |= event.message.startsWith("unexpectedWebResponse\nMessage: Could not set backup folder\n");
    EXPECT_TRUE(reported);
}

// Only other devices on the account: the manage-your-safe screen opens with the account's devices,
// `paired` is set and `manageYourSafeScreen` is written as false rather than left absent. The
// phone is never asked.
TEST_F(InstallerEntryTest, OtherDevicesOnlyOpenManageYourSafeWithTheAccountsDevices) {
    // A device without id is not this Mac either.
    auto devices = nlohmann::json::array({device(otherMac), {{"name", "no id"}}});
    seedAccount(devices);
    auto store = startFromInstallersRecord();
    store->receive(R::OpenManageYourSafeScreen{}, [](R::State& s) { onlyScreen(s, false, false, false, true); });
    EXPECT_TRUE(flag(UserDefaultsKey::paired));
    EXPECT_FALSE(flag(UserDefaultsKey::manageYourSafeScreen));
    EXPECT_TRUE(env.suite->contains("manageYourSafeScreen"));
    // The JSON entries become devices: an id string becomes a `QUuid`, a missing id becomes
    // `std::nullopt`, and the device limit 3 comes from the seeded account.
    const UserDevices expected(3, QList<UserDeviceResponse>{{QString("A Mac"), QUuid(otherMac), std::nullopt},
                                                            {QString("no id"), std::nullopt, std::nullopt}});
    store->receive(R::ManageYourSafe{ManageYourSafeReducer::ReceivedDevices{expected}},
                   [&](R::State& s) { s.manageYourSafe.devices = expected; });
    EXPECT_EQ(store->state().manageYourSafe.devices->deviceLimit, 3);
    store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    EXPECT_TRUE(phone->requests.empty());
}

// Each GET gets a 503. The check waits 1000 ms, then 2000 ms, and each retry is shown not to fire
// 1 ms early. After the third failure the connection error screen opens, with 3 requests in all.
TEST_F(InstallerEntryTest, WithoutTheAccountsDevicesTheCheckTriesTwiceMoreThenShowsTheConnectionError) {
    seedAccount(nlohmann::json::array());
    backend->addRule({{"method", "GET"}, {"path", "/api/cindral/devices"}, {"status", 503}});
    auto store = startFromInstallersRecord();
    for (auto pause : {1000ms, 2000ms}) {
        // The failed request completes on its own, so the test polls until the retry timer has
        // been scheduled before it moves the clock.
        ASSERT_TRUE(testsupport::waitUntil([&] { return store->clock().pendingTimers() == 1; }));
        store->advance(pause - 1ms);
        EXPECT_EQ(store->clock().pendingTimers(), 1u);
        store->advance(1ms);
    }
    store->receive(R::OpenConnectionErrorScreen{}, [](R::State& s) { s.shouldOpenConnectionErrorScreen = true; });
    store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    EXPECT_EQ(requestsTo("/api/cindral/devices").size(), 3u);
    // Nothing of the pairing is undone.
    EXPECT_TRUE(flag(UserDefaultsKey::paired) || !env.suite->contains("paired"));
    EXPECT_TRUE(env.client<DeviceKeychain>().simple->getDecodedData<Device>("Current Device Identifier"));
}

// A 401 is not retried. It runs the main page's logout, which clears both flags, while the safe's
// sealed manifest in the documents folder and the stored device id stay as they were.
TEST_F(EntryPointReducerTest, ARefusedSessionLogsThisMacOutToPairAgainAndKeepsItsSafe) {
    // The backend answers but no longer knows this Mac's session (the device was removed from the
    // account, say): no network fault to wait out.
    pair();
    env.storeCurrentUser("user-1");
    env.suite->setValue("paired", true);
    env.suite->setValue("manageYourSafeScreen", true);
    seedAccount(nlohmann::json::array({device(thisMac)}));
    backend->addRule({{"method", "GET"}, {"path", "/api/cindral/devices"}, {"status", 401}, {"body", "{}"}});
    // The safe's manifest lives under the user's folder in the documents folder.
    const QString manifest = env.documents.filePath("user-1/manifest.archive");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(manifest).path()));
    {
        QFile file(manifest);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the sealed manifest");
    }

    auto store = makeStore(withInteractor());
    store->send(R::CheckAvailableDevices{});
    store->receive(R::SetLoading{true}, [](R::State& s) { s.isLoading = true; });
    receiveLogout(*store);
    store->finish();

    EXPECT_EQ(requestsTo("/api/cindral/devices").size(), 1u) << "a refusal is not asked again";
    EXPECT_FALSE(flag(UserDefaultsKey::paired));
    EXPECT_FALSE(flag(UserDefaultsKey::manageYourSafeScreen));
    QFile file(manifest);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the sealed manifest");
    EXPECT_TRUE(env.client<DeviceKeychain>().simple->getDecodedData<Device>("Current Device Identifier"));
}

// A Mac paired before whose backend is out of reach when it starts (its port refuses), then comes
// up at the same address.
class OfflineStartTest : public EntryPointReducerTest {
protected:
    // The base `SetUp` runs first so the backend is reset. Then the pairing, the user and `paired`
    // are stored, with no `manageYourSafeScreen`, which makes the setup path a device check. The
    // account is seeded on the real backend, which the stored address reaches only after
    // `bringTheBackendUp`.
    void SetUp() override {
        EntryPointReducerTest::SetUp();
        pair();
        env.storeCurrentUser("user-1");
        env.suite->setValue("paired", true);
        ASSERT_NO_FATAL_FAILURE(takeTheBackendDown());
        // The account knows another Mac only.
        seedAccount(nlohmann::json::array({device(otherMac)}));
    }

    // The stored backend is now an address that refuses until opened.
    void takeTheBackendDown() {
        // A new late port on each call; assigning it releases the previous one, so a loop can take
        // the backend down again.
        late = std::make_unique<shelltest::LatePort>();
        ASSERT_TRUE(env.client<EnvironmentKeychain>().simple->storeData(jsonEncoded(URLEnvironment{late->host()}),
                                                                        "environment"));
    }
    // After this, the stored address reaches the backend's port, so the next request is answered.
    void bringTheBackendUp() { ASSERT_TRUE(late->open(quint16(backend->port()))); }

    // From the root view's first appearance to the connection error.
    std::unique_ptr<TestStore<R>> startOffline() {
        // With the backend down, the first check and one retry after each pause in `retryDelays`
        // all fail, giving 3 failures with the default delays. Each pause is advanced in full once
        // its timer exists.
        auto store = makeStore(withInteractor());
        store->send(R::SetupAppDefaultScreen{});
        store->receive(R::AppSetup{AppSetupReducer::Initialize{}},
                       [](R::State& s) { s.appSetup.isInitializing = true; });
        store->receive(R::AppSetup{AppSetupReducer::DetermineSetupPath{}},
                       [](R::State& s) { s.appSetup.setupPath = SetupPath::checkDevices; });
        store->receive(R::AppSetup{AppSetupReducer::Delegate{AppSetupReducer::SetLoading{true}}});
        store->receive(R::SetLoading{true}, [](R::State& s) { s.isLoading = true; });
        store->receive(R::AppSetup{AppSetupReducer::Delegate{AppSetupReducer::CheckAvailableDevices{}}});
        store->receive(R::CheckAvailableDevices{});
        store->receive(R::SetLoading{true});
        for (auto pause : retryDelays) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return store->clock().pendingTimers() == 1; }));
            store->advance(pause);
        }
        store->receive(R::OpenConnectionErrorScreen{}, [](R::State& s) { s.shouldOpenConnectionErrorScreen = true; });
        store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
        EXPECT_EQ(devicesListFailures(), 3u);
        return store;
    }

    // The device check that runs once the backend answers: this Mac is not on the account.
    void receiveManageYourSafe(TestStore<R>& store) {
        store.receive(R::CheckAvailableDevices{});
        store.receive(R::SetLoading{true}, [](R::State& s) { s.isLoading = true; });
        store.receive(R::OpenManageYourSafeScreen{}, [](R::State& s) {
            s.shouldOpenConnectionErrorScreen = false;
            s.shouldOpenManageYourSafeScreen = true;
        });
        const UserDevices devices(3, QList<UserDeviceResponse>{{QString("A Mac"), QUuid(otherMac), std::nullopt}});
        store.receive(R::ManageYourSafe{ManageYourSafeReducer::ReceivedDevices{devices}},
                      [&](R::State& s) { s.manageYourSafe.devices = devices; });
        store.receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    }

    std::unique_ptr<shelltest::LatePort> late;
};

// With pauses {5s, 15s, 30s}, quiet tries follow at those pauses, and the last pause repeats: the
// fourth is again 30s. Each quiet try adds exactly one failure report and no action, so the
// connection error screen stays.
TEST_F(OfflineStartTest, ThePairingIsKeptAndQuietTriesAfterGrowingPausesGoOnOnceTheBackendAnswers) {
    connectionPauses = {5s, 15s, 30s};
    auto store = startOffline();
    EXPECT_FALSE(store->state().shouldOpenScanQRScreen);
    EXPECT_TRUE(flag(UserDefaultsKey::paired));

    // Still out of reach: each pause ends in one quiet try, and the screen stays.
    for (auto pause : {5s, 15s, 30s, 30s}) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return store->clock().pendingTimers() == 1; }));
        const std::size_t before = devicesListFailures();
        store->advance(pause - 1ms);
        EXPECT_EQ(devicesListFailures(), before) << "no try before the pause is over";
        store->advance(1ms);
        ASSERT_TRUE(testsupport::waitUntil([&] { return devicesListFailures() == before + 1; }));
    }

    // The backend comes up: the next quiet try gets an answer and the device check goes on.
    bringTheBackendUp();
    ASSERT_TRUE(testsupport::waitUntil([&] { return store->clock().pendingTimers() == 1; }));
    // The quiet try after the next 30s reaches the backend and turns into a retry action for a
    // full check. That gives 2 logged requests, because requests to the late port before it opened
    // never reached the backend's log.
    store->advance(30s);
    store->receive(R::RetryDeviceCheck{});
    receiveManageYourSafe(*store);
    store->finish();
    EXPECT_TRUE(flag(UserDefaultsKey::paired));
    EXPECT_EQ(requestsTo("/api/cindral/devices").size(), 2u) << "the answered quiet try and the check";
}

TEST_F(OfflineStartTest, TheNetworkComingBackOrTheUsersTryAgainChecksAtOnce) {
    // Each pass gets a new network, a new late port and an empty crash recorder, so
    // `startOffline`'s count of 3 failures holds again. The 60s pause keeps the timer from firing,
    // so the retry can only come from the signal or from the user.
    for (const bool byTheUser : {false, true}) {
        SCOPED_TRACE(byTheUser ? "the user's try again" : "the network came back");
        network = std::make_shared<NetworkReachability>();
        connectionPauses = {60s};
        ASSERT_NO_FATAL_FAILURE(takeTheBackendDown());
        env.crashes.recorder().clear();
        auto store = startOffline();
        bringTheBackendUp();
        if (byTheUser) {
            store->send(R::RetryDeviceCheck{});
        } else {
            // The reducer answers the reachability signal by sending `RetryDeviceCheck` itself,
            // which is why it is received rather than sent.
            emit network->reachable();
            store->receive(R::RetryDeviceCheck{});
        }
        receiveManageYourSafe(*store);
        store->finish();
        // Opening the manage screen cancels the waiting quiet try, so no timer is left.
        EXPECT_EQ(store->clock().pendingTimers(), 0u) << "the quiet tries ended with the screen";
    }
}

// A retry is ignored in two cases: when the connection error screen is not showing, and when a
// check is already loading. Neither case sends any request.
TEST_F(OfflineStartTest, ATryAgainAwayFromTheConnectionErrorOrDuringACheckDoesNothing) {
    auto store = makeStore(withInteractor());
    store->send(R::RetryDeviceCheck{});
    auto state = withInteractor();
    state.shouldOpenConnectionErrorScreen = true;
    state.isLoading = true;
    auto checking = makeStore(state);
    checking->send(R::RetryDeviceCheck{});
    checking->finish();
    store->finish();
    EXPECT_TRUE(backend->requests().empty());
}

// The store is made before `pair()`, and the device id is then removed. With an empty device list
// and no id, nothing is posted and a warning is logged. The unscripted phone gives no key, which
// leads to scan-QR.
TEST_F(InstallerEntryTest, WithoutAStoredDeviceIdNothingIsRegistered) {
    seedAccount(nlohmann::json::array());
    auto store = makeStore(withInteractor());
    pair();
    ASSERT_TRUE(env.client<DeviceKeychain>().simple->removeItem("Current Device Identifier"));
    store->send(R::CheckAvailableDevices{});
    store->receive(R::SetLoading{true}, [](R::State& s) { s.isLoading = true; });
    store->receive(R::NeedToSendRequestToPhone{});
    store->receive(R::OpenScanQRScreen{}, [](R::State& s) { s.shouldOpenScanQRScreen = true; });
    store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    EXPECT_EQ(requestsTo("/api/cindral/devices"), std::vector<std::string>{"GET "});
    EXPECT_TRUE(logged("⚠️ - [CindralApp] No device identifier is stored; this Mac was not added to the account."))
        << env.log.messages().join('\n').toStdString();
}

// With no session, `SetNewUser` sends no request and writes no account name.
TEST_F(EntryPointReducerTest, ANewUserWithoutSessionStopsBeforeAnything) {
    auto store = makeStore(withInteractor());
    store->send(R::SetNewUser{});
    store->finish();
    EXPECT_TRUE(backend->requests().empty());
    EXPECT_FALSE(env.suite->contains("newAccount"));
}

// ---- Connect ----

TEST_F(EntryPointReducerTest, ConnectingWithTheSafeKeyOpensTheMainScreen) {
    // A successful connect copies "newAccount" to "oldAccount" and resets a locked device to the
    // initial lock state before opening the main screen.
    phone->answers = {safeKey()};
    env.suite->setValue("newAccount", "Ana");
    auto state = withInteractor();
    state.isLoading = true;
    state.mainPage.device.lockState = LockState::locked;
    auto store = makeStore(state);
    store->send(R::OpenConfirmOnYourPhoneScreen{}, [](R::State& s) { s.shouldOpenConfirmOnYourPhoneScren = true; });
    store->receive(R::NeedToSendRequestToPhone{});
    store->receive(setLockStateInitial(), [](R::State& s) { s.mainPage.device.lockState = LockState::initial; });
    store->receive(R::OpenMainScreen{}, [](R::State& s) { onlyScreen(s, false, false, true, false); });
    store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    EXPECT_TRUE(flag(UserDefaultsKey::paired));
    EXPECT_TRUE(flag(UserDefaultsKey::manageYourSafeScreen));
    EXPECT_EQ(env.suite->value("oldAccount"), QVariant("Ana"));
    EXPECT_TRUE(interactor->isReady() && interactor->canUnlock() && interactor->isNewStorage());
}

TEST_F(EntryPointReducerTest, ConnectingWithoutAKeyReturnsToScanQRAndStoresNothing) {
    // Both passes end on scan-QR without writing any flag. Without an interactor the phone is
    // never asked, so only the first pass counts as a request.
    for (bool hasInteractor : {true, false}) {
        SCOPED_TRACE(hasInteractor ? "the phone gave no key" : "no interactor");
        auto state = hasInteractor ? withInteractor() : R::State::initial();
        state.isLoading = true;
        auto store = makeStore(state);
        store->send(R::OpenConfirmOnYourPhoneScreen{}, [](R::State& s) { s.shouldOpenConfirmOnYourPhoneScren = true; });
        store->receive(R::NeedToSendRequestToPhone{});
        store->receive(R::OpenScanQRScreen{}, [](R::State& s) { onlyScreen(s, true, false, false, false); });
        store->receive(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
        store->finish();
        EXPECT_FALSE(env.suite->contains("paired"));
        EXPECT_FALSE(env.suite->contains("manageYourSafeScreen"));
        // Checks the fixture's interactor in both passes; in the second pass the store never held
        // it.
        EXPECT_FALSE(interactor->canUnlock());
    }
    EXPECT_EQ(phone->requests.size(), 1u);
}

// ---- Manage your safe, logout, paired ----

TEST_F(EntryPointReducerTest, ANewSafeRegistersThisMacAndOpensTheMainScreen) {
    // A new safe posts this Mac without a GET first, turns off the backup, and empties the old
    // safe's folder. The interactor is left needing to create a new manifest.
    seedAccount(nlohmann::json::array({device(otherMac)}));
    pair();
    env.storeCurrentUser("user-1");
    const QString safe = QDir(env.documents.path()).filePath("user-1");
    ASSERT_TRUE(QDir().mkpath(safe));
    QFile old(QDir(safe).filePath("manifest.archive"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    auto state = withInteractor();
    onlyScreen(state, false, false, false, true);
    auto store = makeStore(state);
    store->send(R::ManageYourSafe{ManageYourSafeReducer::Delegate{ManageYourSafeReducer::SetupNewSafeTapped{}}});
    store->receive(setLockStateInitial());
    EXPECT_TRUE(flag(UserDefaultsKey::paired));
    EXPECT_TRUE(flag(UserDefaultsKey::manageYourSafeScreen));
    EXPECT_TRUE(interactor->canUnlock());
    EXPECT_TRUE(interactor->needToCreateManifest());
    EXPECT_EQ(events, std::vector<QString>{"disableBackup"});
    EXPECT_TRUE(QDir(safe).isEmpty()) << "the old safe's files are gone";
    store->receive(R::OpenMainScreen{}, [](R::State& s) { onlyScreen(s, false, false, true, false); });
    EXPECT_EQ(requestsTo("/api/cindral/devices"),
              std::vector<std::string>{"POST {\"id\":\"" + thisMac.toStdString() + "\",\"name\":\"Ana's Mac\"}"});
}

// An updated device needs no backend call; it only resets the lock state from unlocking and sets
// both flags.
TEST_F(EntryPointReducerTest, AnUpdatedDeviceOpensTheMainScreenInTheInitialLockState) {
    auto state = withInteractor();
    onlyScreen(state, false, false, false, true);
    state.mainPage.device.lockState = LockState::unlocking;
    auto store = makeStore(state);
    store->send(R::ManageYourSafe{ManageYourSafeReducer::Delegate{ManageYourSafeReducer::UserDeviceUpdated{}}});
    store->receive(setLockStateInitial(), [](R::State& s) { s.mainPage.device.lockState = LockState::initial; });
    store->receive(R::OpenMainScreen{}, [](R::State& s) { onlyScreen(s, false, false, true, false); });
    EXPECT_TRUE(flag(UserDefaultsKey::paired));
    EXPECT_TRUE(flag(UserDefaultsKey::manageYourSafeScreen));
    EXPECT_TRUE(backend->requests().empty());
}

// Logout writes both flags as false rather than removing them. The check inside the closure shows
// they are already false when `OpenScanQRScreen` arrives.
TEST_F(EntryPointReducerTest, LogoutClearsBothFlagsAndShowsScanQR) {
    env.suite->setValue("paired", true);
    env.suite->setValue("manageYourSafeScreen", true);
    auto state = withInteractor();
    onlyScreen(state, false, false, true, false);
    auto store = makeStore(state);
    store->send(R::MainPage{
        MainPageReducer::Device{DeviceAccessReducer::Delegate{DeviceAccessReducer::LogoutConfirmTapped{}}}});
    store->receive(R::OpenScanQRScreen{}, [&](R::State& s) {
        EXPECT_FALSE(flag(UserDefaultsKey::paired));
        EXPECT_FALSE(flag(UserDefaultsKey::manageYourSafeScreen));
        onlyScreen(s, true, false, false, false);
    });
    EXPECT_TRUE(env.suite->contains("paired"));
}

// `manageYourSafeScreen` decides the screen: true opens the main screen, false runs a device
// check. Without a session that check is refused, so the Mac logs out. `manifestLookedUp` follows
// `paired`. No store in the loop retries the device list, because the delays are cleared before
// any store is made.
TEST_F(EntryPointReducerTest, APairedFlagFoundOnScanQRFollowsManageYourSafeScreen) {
    struct Case {
        bool paired;
        bool manageYourSafeScreen;
        bool manifestLookedUp;
    };
    env.storeCurrentUser("user-1");
    retryDelays.clear();
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(std::to_string(c.paired) + std::to_string(c.manageYourSafeScreen));
        // Clears what the previous pass looked up, so `isReady` reflects this case alone.
        interactor->reset();
        env.suite->setValue("manageYourSafeScreen", c.manageYourSafeScreen);
        auto store = makeStore(withInteractor());
        store->send(R::ScanQR{ScanQRReducer::Delegate{ScanQRReducer::SetPaired{c.paired}}});
        if (c.manageYourSafeScreen) {
            store->receive(R::OpenMainScreen{}, [](R::State& s) { s.shouldOpenMainScreen = true; });
        } else {
            store->receive(R::CheckAvailableDevices{});
            store->receive(R::SetLoading{true}, [](R::State& s) { s.isLoading = true; });
            // Without a session the account refuses the request: this Mac pairs again.
            receiveLogout(*store);
        }
        store->finish();
        EXPECT_EQ(interactor->isReady(), c.manifestLookedUp);
    }
}

TEST_F(EntryPointReducerTest, AFinishedPairingRecordsTheNewUser) {
    auto store = makeStore(withInteractor());
    // A finished pairing records the new user. Without a session, `SetNewUser` then stops, as the
    // no-session test shows.
    store->send(R::ScanQR{ScanQRReducer::Delegate{ScanQRReducer::PairingFinished{}}});
    store->receive(R::SetNewUser{});
    store->finish();
}

// ---- The core step ----

TEST_F(EntryPointReducerTest, EachOpenActionLeavesExactlyOneScreenFlag) {
    // Each open action clears the other flags, the confirm flag included. Loading is untouched, so
    // it is stopped by a separate `SetLoading`.
    const R::Action opens[] = {R::OpenScanQRScreen{}, R::OpenMainScreen{}, R::OpenManageYourSafeScreen{},
                               R::OpenConnectionErrorScreen{}};
    for (const R::Action& open : opens) {
        auto state = R::State::initial();
        onlyScreen(state, true, true, true, true, true);
        state.isLoading = true;
        auto store = makeStore(state);
        store->send(open, [&](R::State& s) {
            onlyScreen(s, std::holds_alternative<R::OpenScanQRScreen>(open), false,
                       std::holds_alternative<R::OpenMainScreen>(open),
                       std::holds_alternative<R::OpenManageYourSafeScreen>(open),
                       std::holds_alternative<R::OpenConnectionErrorScreen>(open));
        });
        store->send(R::SetLoading{false}, [](R::State& s) { s.isLoading = false; });
    }
}

// Nothing guards a repeated setup: each send runs the whole initialisation again.
TEST_F(EntryPointReducerTest, SetupAppDefaultScreenSentTwiceInitializesTwice) {
    auto store = makeStore(withInteractor());
    for (int i = 0; i < 2; ++i) {
        store->send(R::SetupAppDefaultScreen{});
        store->receive(R::AppSetup{AppSetupReducer::Initialize{}},
                       [](R::State& s) { s.appSetup.isInitializing = true; });
        store->receive(R::AppSetup{AppSetupReducer::DetermineSetupPath{}},
                       [](R::State& s) { s.appSetup.setupPath = SetupPath::scanQR; });
        store->receive(R::AppSetup{AppSetupReducer::Delegate{AppSetupReducer::OpenScanQRScreen{}}});
        store->receive(R::OpenScanQRScreen{}, [](R::State& s) { s.shouldOpenScanQRScreen = true; });
    }
}

// The running phone request keeps the interactor it started with. A later `SetEnvironment` only
// replaces the stored one, so the key goes to the first interactor and the second gets none.
TEST_F(EntryPointReducerTest, AnotherInteractorReplacesTheStoredOneButNotTheOneARunningEffectHolds) {
    phone->holding = true;
    auto store = makeStore(withInteractor());
    store->send(R::NeedToSendRequestToPhone{});
    auto second = std::make_shared<WelcomeInteractor>(interactorServices());
    store->send(R::SetEnvironment{second}, [&](R::State& s) { s.interactor = second; });
    EXPECT_EQ(store->state().interactor, second);
    ASSERT_EQ(phone->held.size(), 1u);
    phone->held[0].resolve(safeKey());
    store->receive(setLockStateInitial());
    store->receive(R::OpenMainScreen{}, [](R::State& s) { s.shouldOpenMainScreen = true; });
    store->receive(R::SetLoading{false});
    EXPECT_EQ(interactor->key(), safeKey());
    EXPECT_FALSE(second->key());
}

TEST_F(EntryPointReducerTest, LoadKeychainDataReportsAnUnreadableSessionAndClearsThePairingDefaults) {
    // Every default key starts true, so the cleared ones can be seen afterwards.
    for (UserDefaultsKey key : allUserDefaultsKeys()) env.suite->setValue(rawValue(key), true);
    {
        pair();
        auto store = makeStore(withInteractor());
        store->send(R::LoadKeychainData{});
        store->finish();
        // With a readable pairing, all seven defaults stay and nothing is reported.
        EXPECT_EQ(env.suite->keys().size(), 7);
        EXPECT_TRUE(env.crashes.events().empty());
    }
    // A signing key that no longer reads.
    SecurityCredentials broken =
        *env.client<SecurityCredentialsKeychain>().simple->getDecodedData<SecurityCredentials>("credentials");
    // The stored credentials keep their shape but carry bytes that do not read as a signing key.
    broken.ecdsaKey = QByteArray("\x07not a key");
    ASSERT_TRUE(env.client<SecurityCredentialsKeychain>().simple->storeData(jsonEncoded(broken), "credentials"));
    auto store = makeStore(withInteractor());
    store->send(R::LoadKeychainData{});
    store->finish();
    QStringList keys = env.suite->keys();
    keys.sort();
    // An unreadable session removes the pairing defaults and leaves only these three. The report
    // checked is the second of the two events.
    EXPECT_EQ(keys, (QStringList{"isBackupActive", "tooltip", "userSettings"}));
    const auto events = env.crashes.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].message.contains("Message: [CindralApp] Could not load session data from keychain - "))
        << events[1].message.toStdString();
}

// The restart's log line is written before the Bonjour double runs: the last line before
// `linesBeforeRestart` is it, in the SERVER category at debug level.
TEST_F(EntryPointReducerTest, RebrowsingLogsFirstAndChangesNoState) {
    auto store = makeStore(withInteractor());
    store->send(R::TriggerLocalConnectionRebrowse{});
    ASSERT_EQ(events, std::vector<QString>{"restartBonjourBrowser"});
    const auto records = env.log.records();
    ASSERT_GE(linesBeforeRestart, 1u);
    const auto& line = records[linesBeforeRestart - 1];
    EXPECT_EQ(line.message, "✅ - Bonjour Browser Restarted.");
    EXPECT_EQ(line.category, "SERVER");
    EXPECT_EQ(line.level, platform::log::LogLevel::debug);
}

TEST_F(EntryPointReducerTest, ChildActionsThatAreNoDelegatesOfInterestChangeNothingHere) {
    // Child actions that are not delegates reach their children and are otherwise ignored here.
    // `SwitchUser` still stores user-2 through the user child, and `SetupCompleted` and
    // `SetLockState` change only the child state.
    auto store = makeStore(withInteractor());
    store->send(R::MainPage{
        MainPageReducer::Device{DeviceAccessReducer::Delegate{DeviceAccessReducer::CurrentDeviceEmail{"a@b.c"}}}});
    store->send(R::User{UserReducer::SwitchUser{"user-2"}});
    store->send(R::AppSetup{AppSetupReducer::SetupCompleted{SetupPath::checkDevices}},
                [](R::State& s) { s.appSetup.setupPath = SetupPath::checkDevices; });
    store->send(R::MainPage{MainPageReducer::Device{DeviceAccessReducer::SetLockState{LockState::locked}}},
                [](R::State& s) { s.mainPage.device.lockState = LockState::locked; });
    store->finish();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(env.client<UserKeychain>().currentUser()->userId, "user-2");
}

}  // namespace

}  // namespace entry_point_reducer_test
