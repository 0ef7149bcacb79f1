// The setup path at launch, step by step, over an in-memory keychain and app-group suite and the
// real pairing service.
#include <gtest/gtest.h>

#include "main-app/account/SessionService.h"
#include "main-app/shell/AppSetupReducer.h"
#include "platform/store/testing/TestStore.h"
#include "tests/main-app/shell/ShellTestSupport.h"

namespace app_setup_reducer_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using platform::store::TestStore;
using R = AppSetupReducer;
using shelltest::thisMac;

namespace {

// reducer() builds every client from env on each call, so all stores and checks in a test share
// one in-memory keychain and defaults suite.
class AppSetupReducerTest : public ::testing::Test {
protected:
    R reducer() const {
        return R{env.client<PrimeQRKeychain>(),
                 env.client<DeviceKeychain>(),
                 env.client<UserKeychain>(),
                 PairingService::make(env.client<DeviceKeychain>(), env.client<SecurityCredentialsKeychain>()),
                 env.defaults(),
                 env.opener()};
    }
    // Every defaults key is set to true first, so the table can tell which keys a setup path
    // removes.
    void storeEveryKey() const {
        for (UserDefaultsKey key : allUserDefaultsKeys()) env.suite->setValue(rawValue(key), true);
    }

    shelltest::ShellEnvironment env;
};

// Five stored facts pick the path: e.g. paired with the manage-your-safe flag and a whole identity
// goes to mainScreen, an installer record without that flag goes to primeQR even when not paired,
// and a paired Mac whose device id or user is missing goes to scanQR and loses its pairing
// defaults.
TEST_F(AppSetupReducerTest, TheDecisionTable) {
    struct Case {
        const char* name;
        bool paired, manageYourSafeScreen, installerRecord, deviceId, user;
        SetupPath path;
        bool reset;  // the stale pairing defaults were cleared
    };
    const Case cases[] = {
        {"paired with safe, identity whole", true, true, false, true, true, SetupPath::mainScreen, false},
        {"paired with safe, a record is not used", true, true, true, true, true, SetupPath::mainScreen, false},
        {"paired with safe, no current user", true, true, false, true, false, SetupPath::scanQR, true},
        {"paired with safe, no device id", true, true, true, false, true, SetupPath::scanQR, true},
        {"paired, the installer's record", true, false, true, false, false, SetupPath::primeQR, false},
        {"paired, identity whole", true, false, false, true, true, SetupPath::checkDevices, false},
        {"paired, identity incomplete", true, false, false, false, true, SetupPath::scanQR, true},
        {"not paired, the installer's record", false, true, true, false, false, SetupPath::primeQR, false},
        {"not paired, nothing", false, false, false, true, true, SetupPath::scanQR, false},
    };
    // Each row starts from empty keychain services and an empty suite, so nothing stored by an
    // earlier row decides a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)env.keychain->removeAll(DeviceKeychain::service);
        (void)env.keychain->removeAll(UserKeychain::service);
        (void)env.keychain->removeAll(PrimeQRKeychain::service);
        for (const QString& key : env.suite->keys()) env.suite->remove(key);
        storeEveryKey();
        // These overwrite the true that storeEveryKey put under both keys with the row's own
        // values.
        env.suite->setValue("paired", c.paired);
        env.suite->setValue("manageYourSafeScreen", c.manageYourSafeScreen);
        if (c.deviceId) env.storeDeviceId(thisMac);
        if (c.user) env.storeCurrentUser("user-1");
        if (c.installerRecord) env.storeInstallerRecords({{"cindral", shelltest::installerRecord("installer-token")}});

        {
            // The store lives in its own block so the whole setup sequence is finished before the
            // suite's keys are inspected.
            TestStore<R> store(R::State{}, reducer());
            // Initialize only marks the setup as running; DetermineSetupPath arrives as its effect
            // and records the chosen path.
            store.send(R::Initialize{}, [](R::State& s) { s.isInitializing = true; });
            store.receive(R::DetermineSetupPath{}, [&](R::State& s) { s.setupPath = c.path; });
            // Delegates per path, in order: one open action for mainScreen and scanQR; loading
            // then a device check for checkDevices; loading, a new user and SetupCompleted (which
            // clears isInitializing) for primeQR.
            switch (c.path) {
                case SetupPath::mainScreen:
                    store.receive(R::Delegate{R::OpenMainScreen{}});
                    break;
                case SetupPath::scanQR:
                    store.receive(R::Delegate{R::OpenScanQRScreen{}});
                    break;
                case SetupPath::checkDevices:
                    store.receive(R::Delegate{R::SetLoading{true}});
                    store.receive(R::Delegate{R::CheckAvailableDevices{}});
                    break;
                case SetupPath::primeQR:
                    store.receive(R::Delegate{R::SetLoading{true}});
                    store.receive(R::Delegate{R::SetNewUser{}});
                    store.receive(R::SetupCompleted{SetupPath::primeQR}, [](R::State& s) { s.isInitializing = false; });
                    break;
                // No row expects undefined, so reaching it fails the row.
                case SetupPath::undefined:
                    FAIL();
            }
        }

        // A reset keeps only isBackupActive, tooltip and userSettings; without one all seven keys
        // stored by storeEveryKey remain.
        const QStringList kept =
            c.reset ? QStringList{"isBackupActive", "tooltip", "userSettings"}
                    : QStringList{"isBackupActive", "manageYourSafeScreen", "newAccount", "oldAccount", "paired",
                                  "tooltip",        "userSettings"};
        // Sorting makes the comparison independent of the suite's key order.
        QStringList keys = env.suite->keys();
        keys.sort();
        EXPECT_EQ(keys, kept);
        if (c.reset) {
            // After the reset "paired" reads false, whatever the row stored.
            EXPECT_FALSE(env.defaults().boolForKey("paired"));
        }
    }
}

// Only the "cindral" entry is consumed; the browser extension's record stays, and the device id
// and session come from the installer's record.
TEST_F(AppSetupReducerTest, TheInstallersRecordSetsCindralUpAndLeavesOnlyTheOtherClients) {
    const auto record = shelltest::installerRecord("installer-token");
    const auto browser = shelltest::browserRecord();
    env.storeInstallerRecords({{"cindral", record}, {"extension-chrome", browser}});
    {
        TestStore<R> store(R::State{}, reducer());
        store.send(R::Initialize{}, [](R::State& s) { s.isInitializing = true; });
        store.receive(R::DetermineSetupPath{}, [](R::State& s) { s.setupPath = SetupPath::primeQR; });
        store.receive(R::Delegate{R::SetLoading{true}});
        store.receive(R::Delegate{R::SetNewUser{}});
        store.receive(R::SetupCompleted{SetupPath::primeQR}, [](R::State& s) { s.isInitializing = false; });
    }
    EXPECT_EQ(env.installerRecords(), (common::DeviceConfigs{{"extension-chrome", browser}}));
    EXPECT_EQ(storedDeviceId(env.client<DeviceKeychain>()), thisMac);
    const auto session = SessionService::session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->authToken, "installer-token");
    EXPECT_EQ(session->deviceId, thisMac);
}

TEST_F(AppSetupReducerTest, AnUnusableRecordIsStillRemovedAndTheSetUpCompletes) {
    auto record = shelltest::installerRecord("installer-token");
    // A private key that is not valid base64 makes the record unusable, yet the same primeQR
    // action sequence runs to SetupCompleted.
    record.keys.client.ecdsa.privateKey = QStringLiteral("not base64!");
    env.storeInstallerRecords({{"cindral", record}});
    {
        TestStore<R> store(R::State{}, reducer());
        store.send(R::Initialize{}, [](R::State& s) { s.isInitializing = true; });
        store.receive(R::DetermineSetupPath{}, [](R::State& s) { s.setupPath = SetupPath::primeQR; });
        store.receive(R::Delegate{R::SetLoading{true}});
        store.receive(R::Delegate{R::SetNewUser{}});
        store.receive(R::SetupCompleted{SetupPath::primeQR}, [](R::State& s) { s.isInitializing = false; });
    }
    // The bad record is removed anyway, no device id is stored, and at least one error-kind event
    // reaches the crash reporter.
    EXPECT_EQ(env.installerRecords(), common::DeviceConfigs{});
    EXPECT_FALSE(storedDeviceId(env.client<DeviceKeychain>()));
    bool reported = false;
    for (const auto& event : env.crashes.events())
        reported |= event.kind == platform::crash::RecordingCrashReporter::Event::Kind::error;
    EXPECT_TRUE(reported);
}

// An empty stored id reads as no device id, while a real one reads back unchanged.
TEST_F(AppSetupReducerTest, AnEmptyStoredDeviceIdCountsAsNone) {
    env.storeDeviceId("");
    EXPECT_FALSE(storedDeviceId(env.client<DeviceKeychain>()));
    env.storeDeviceId(thisMac);
    EXPECT_EQ(storedDeviceId(env.client<DeviceKeychain>()), thisMac);
}

// With nothing stored every run takes scanQR; sending Initialize twice on one store gives exactly
// one decision and one delegate per send, with none left over from the first.
TEST_F(AppSetupReducerTest, EachInitializeLeadsToExactlyOneDecision) {
    TestStore<R> store(R::State{}, reducer());
    for (int i = 0; i < 2; ++i) {
        store.send(R::Initialize{}, [](R::State& s) { s.isInitializing = true; });
        store.receive(R::DetermineSetupPath{}, [](R::State& s) { s.setupPath = SetupPath::scanQR; });
        store.receive(R::Delegate{R::OpenScanQRScreen{}});
    }
}

}  // namespace

}  // namespace app_setup_reducer_test
