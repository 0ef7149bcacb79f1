#pragma once
// The root reducer of Cindral's single store: the entry flow. It keeps the welcome interactor the
// root view hands it, chooses the entry screen through four exclusive flags and a loading flag,
// turns its children's delegate actions into screen changes, and runs the flow's effects: the
// check that this Mac is one of the account's devices (registering it when the account has
// none), the first key request when the Mac connects, the reactions to a finished pairing, a new
// user, the manage-your-safe decisions and logout, and the restart of the phone's browser.
//
// For every action the children run first, in this order: the setup path on `appSetup`, scan QR
// on `scanQR`, manage your safe on `manageYourSafe`, the main page on `mainPage`, the user on
// `user`; then the entry flow's own step. So a child has reduced its own delegate action when the
// entry flow reacts to it. No effect of the entry flow is cancelled or has an identifier.
//
// Runs:
// - Start: the root view sends setEnvironment and setupAppDefaultScreen; the setup path answers
//   with the loading state and scan QR, the main screen, the new user (after set-up from the
//   installer's record) or the device check.
// - Device check: no device on the account -> the Mac is registered and the phone asked for the
//   key; this Mac on the account -> the confirm screen while the phone is asked, and
//   "manageYourSafeScreen" becomes true; other devices only -> "paired" true,
//   "manageYourSafeScreen" false and the manage-your-safe screen with the account's devices.
//   When the account's devices cannot be fetched the check tries again after 1 s and 2 s, then
//   shows the connection error: the pairing is kept, and the check runs again when the user asks
//   for it, when the network comes back, or when the backend answers one of the quiet tries made
//   after growing pauses (5 s, 15 s, 30 s, then every 60 s) while that screen shows.
// - Connect: with the safe's key, "paired" and "manageYourSafeScreen" become true and the main
//   screen shows in the initial lock state; without it, the scan-QR screen returns.
// - Logout: "paired" and "manageYourSafeScreen" become false and the scan-QR screen shows.

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>
#include <vector>

#include "main-app/account/AccountServices.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/SessionService.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/backup/UserReducer.h"
#include "main-app/mainscreen/MainPageReducer.h"
#include "main-app/management/ManageYourSafeReducer.h"
#include "main-app/pairing/ScanQRReducer.h"
#include "main-app/shell/AppSetupReducer.h"
#include "main-app/shell/NetworkReachability.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "platform/crash/CrashReporter.h"
#include "platform/store/Effect.h"

namespace cindral {

struct EntryPointReducer {
    struct State {
        std::shared_ptr<WelcomeInteractor> interactor;
        AppSetupReducer::State appSetup;
        ScanQRReducer::State scanQR;
        UserReducer::State user;
        ManageYourSafeReducer::State manageYourSafe;
        MainPageReducer::State mainPage;
        bool shouldOpenScanQRScreen = false;
        bool shouldOpenConfirmOnYourPhoneScren = false;
        bool shouldOpenMainScreen = false;
        bool shouldOpenManageYourSafeScreen = false;
        // The account's devices could not be fetched: the connection error, with its retry.
        bool shouldOpenConnectionErrorScreen = false;
        bool isLoading = false;  // the progress view covers the entry screen

        // The state the app starts with: no interactor, no current user, every flag false.
        static State initial();

        bool operator==(const State& other) const;
    };

    // The children's cases.
    struct AppSetup {
        AppSetupReducer::Action action;
        bool operator==(const AppSetup&) const = default;
    };
    struct ScanQR {
        ScanQRReducer::Action action;
        bool operator==(const ScanQR&) const = default;
    };
    struct ManageYourSafe {
        ManageYourSafeReducer::Action action;
        bool operator==(const ManageYourSafe&) const = default;
    };
    struct MainPage {
        MainPageReducer::Action action;
        bool operator==(const MainPage&) const = default;
    };
    struct User {
        UserReducer::Action action;
        bool operator==(const User&) const = default;
    };
    // The entry flow's own.
    struct SetEnvironment {
        std::shared_ptr<WelcomeInteractor> interactor;
        bool operator==(const SetEnvironment&) const = default;
    };
    struct SetLoading {
        bool value = false;
        bool operator==(const SetLoading&) const = default;
    };
    struct CheckAvailableDevices {
        bool operator==(const CheckAvailableDevices&) const = default;
    };
    struct OpenScanQRScreen {
        bool operator==(const OpenScanQRScreen&) const = default;
    };
    struct OpenConfirmOnYourPhoneScreen {
        bool operator==(const OpenConfirmOnYourPhoneScreen&) const = default;
    };
    struct OpenMainScreen {
        bool operator==(const OpenMainScreen&) const = default;
    };
    struct OpenManageYourSafeScreen {
        bool operator==(const OpenManageYourSafeScreen&) const = default;
    };
    struct NeedToSendRequestToPhone {
        bool operator==(const NeedToSendRequestToPhone&) const = default;
    };
    struct SetupAppDefaultScreen {
        bool operator==(const SetupAppDefaultScreen&) const = default;
    };
    struct LoadKeychainData {
        bool operator==(const LoadKeychainData&) const = default;
    };
    struct SetNewUser {
        bool operator==(const SetNewUser&) const = default;
    };
    struct TriggerLocalConnectionRebrowse {
        bool operator==(const TriggerLocalConnectionRebrowse&) const = default;
    };
    // Shows the connection error and keeps trying in the background while it shows.
    struct OpenConnectionErrorScreen {
        bool operator==(const OpenConnectionErrorScreen&) const = default;
    };
    // The user asked to try again, the network came back, or the backend answered a quiet try:
    // the device check runs again (only from the connection error, and not while one runs).
    struct RetryDeviceCheck {
        bool operator==(const RetryDeviceCheck&) const = default;
    };
    using Action = std::variant<AppSetup, ScanQR, ManageYourSafe, MainPage, User, SetEnvironment, SetLoading,
                                CheckAvailableDevices, OpenScanQRScreen, OpenConfirmOnYourPhoneScreen, OpenMainScreen,
                                OpenManageYourSafeScreen, NeedToSendRequestToPhone, SetupAppDefaultScreen,
                                LoadKeychainData, SetNewUser, TriggerLocalConnectionRebrowse,
                                OpenConnectionErrorScreen, RetryDeviceCheck>;

    // The background tries while the connection error shows.
    enum class Cancel { connectionRetry };

    // Services.
    std::shared_ptr<UserAccountService> userAccountService;
    DeviceKeychain deviceKeychain;
    std::shared_ptr<AccountService> accountService;
    std::function<void()> restartBonjourBrowser;  // of the phone connection service
    UserDefaultsClient userDefaults;
    std::function<platform::Expected<void, SessionServiceError>()> loadSession = &SessionService::loadSession;
    // Looks this device's backup folder up in Drive by the device id and keeps it for the backup,
    // once a replacement's mark on it is settled by the account's devices; the failure, if any.
    std::function<QCoro::Task<std::optional<platform::crash::ReportedError>>(QString deviceId, UserDevices devices)>
        loadDeviceFolder;
    // Later crash reports carry this user id.
    std::function<void(const QString& userId)> setReportedUser;
    // The name this Mac is registered under; none when it has none.
    std::function<std::optional<QString>()> hostName;
    // The pauses before the device check asks again for the account's devices.
    std::vector<std::chrono::milliseconds> devicesRetryDelays{std::chrono::seconds(1), std::chrono::seconds(2)};
    // The pauses between the quiet tries while the connection error shows; the last one repeats.
    std::vector<std::chrono::milliseconds> connectionRetryPauses{std::chrono::seconds(5), std::chrono::seconds(15),
                                                                 std::chrono::seconds(30), std::chrono::seconds(60)};
    // Tells when the network comes back (none: only the pauses apply).
    std::shared_ptr<NetworkReachability> network;

    // The children.
    AppSetupReducer appSetup;
    ScanQRReducer scanQR;
    ManageYourSafeReducer manageYourSafe;
    MainPageReducer mainPage;
    UserReducer user;

    // Services and children from the dependency registry; the Drive folder through the program's
    // Drive client.
    static EntryPointReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

private:
    platform::store::Effect<Action> core(State& state, const Action& action) const;
};

// The name of this machine ("NONE" stands in when it has none).
std::optional<QString> localHostName();

void PrintTo(const EntryPointReducer::State& state, std::ostream* out);
void PrintTo(const EntryPointReducer::Action& action, std::ostream* out);

}  // namespace cindral
