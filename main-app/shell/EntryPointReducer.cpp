/*
 * Runs the entry flow. reduce lists each scoped child reducer (app setup, scan QR, manage your
 * safe, main page, user) with core last, and core turns their delegate actions and its own actions
 * into screen flags and effects. The screen flags change only through openOnly, which sets one
 * screen and clears the rest. Long work runs as coroutines started by Effect::run; each gets a
 * copy of the reducer and the interactor that state held when the action arrived, and reports back
 * only by sending actions. The device check is the hub: it fetches the account's devices with
 * retries, then registers this Mac, asks the phone to confirm, opens manage-your-safe, or opens
 * the connection error screen, whose retries send RetryDeviceCheck.
 */
#include "main-app/shell/EntryPointReducer.h"

#include <QSysInfo>
#include <QUuid>
#include <algorithm>

#include "common/logger/Logger.h"
#include "common/utils/Overloaded.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/mainscreen/MainPageFactory.h"
#include "main-app/management/ReplaceDevice.h"
#include "main-app/phone/ClientConnectionService.h"
#include "platform/deps/Dependencies.h"
#include "platform/store/Scope.h"
#include "platform/store/Send.h"
#include "platform/store/Subscribe.h"

namespace cindral {

using platform::store::Send;
using R = EntryPointReducer;
using Effect = platform::store::Effect<R::Action>;
using common::LogCategory;
using common::Logger;
using common::LogType;

namespace {

using common::Overloaded;

// Looks this device's backup folder up in Drive and keeps it for the backup. A folder that a
// replacement marked is settled by the account's list first.
QCoro::Task<std::optional<platform::crash::ReportedError>> loadDriveDeviceFolder(QString deviceId,
                                                                                 UserDevices devices) {
    // A settling error returns before the folder is loaded. A loading error is returned as its
    // reported form, and success returns none.
    auto settling = replace::settleDeviceFolder(GoogleDriveService::shared(), deviceId, devices);
    const auto settled = co_await std::move(settling);
    if (!settled) co_return settled.error().reported();
    auto loading = GoogleDriveService::shared().loadDeviceFolder(deviceId);
    const auto loaded = co_await std::move(loading);
    if (loaded) co_return std::nullopt;
    co_return loaded.error().reported();
}

// Registers this Mac with the account under its stored device id. The backend only takes a
// device id it can read, so without a stored id nothing is sent (and that is reported).
QCoro::Task<> registerThisMac(R reducer) {
    // Both an unset hostName function and one that returns none give the name "NONE".
    const QString name = (reducer.hostName ? reducer.hostName() : std::nullopt).value_or(QStringLiteral("NONE"));
    const auto deviceId = storedDeviceId(reducer.deviceKeychain);
    // Without an id this only logs; the caller carries on with its flow as if the device had been
    // registered.
    if (!deviceId) {
        Logger::log(
            LogCategory::businessRule, LogType::error,
            QStringLiteral("[CindralApp] No device identifier is stored; this Mac was not added to the account"),
            std::nullopt);
        co_return;
    }
    const QString id = *deviceId;
    const std::optional<QString> noCloudEmail;
    // The device is added with no cloud email. A false result is neither logged nor retried.
    const bool added = co_await reducer.userAccountService->addDevice(id, name, noCloudEmail);
    if (added) Logger::log(LogCategory::businessRule, LogType::debug, QStringLiteral("✅ - Device successfully added"));
}

// Stores the flag under the key's raw name in the given defaults client.
QCoro::Task<> setFlag(UserDefaultsClient defaults, bool value, UserDefaultsKey key) {
    const QString name = rawValue(key);
    co_await defaults.setBool(value, name);
}

QCoro::Task<> deviceCheck(R reducer, Send<R::Action> send) {
    // Loading is switched on first. Each branch below ends by switching it off, except the
    // first-device branch, which leaves that to connectEffect.
    co_await send(R::SetLoading{true});
    // This error value only gives fetched a value before the loop; the first attempt always
    // overwrites it.
    RequestResult<UserDevicesResponse> fetched = platform::unexpected(RequestError::missingTestJson());
    // Makes at most one request more than there are delays. With two delays, a failed first try
    // waits delays[0], a failed second waits delays[1], and a failed third breaks because attempt
    // 2 >= 2. A refused session or a success breaks at once, and no delays means a single try.
    for (std::size_t attempt = 0;; ++attempt) {
        auto asking = reducer.userAccountService->devices();
        fetched = co_await std::move(asking);
        if (fetched || isRefusedSession(fetched.error()) || attempt >= reducer.devicesRetryDelays.size()) break;
        co_await send.sleep(reducer.devicesRetryDelays[attempt]);
    }
    if (!fetched && isRefusedSession(fetched.error())) {
        // The backend answered and does not know this Mac's session (the device was removed from
        // the account, say): as for a Mac the account does not list, it is logged out and pairs
        // again. The safe on the Mac stays as it is.
        Logger::log(LogCategory::businessRule, LogType::error,
                    QStringLiteral("The account refused this Mac's session; it pairs again"), std::nullopt);
        co_await send(R::SetLoading{false});
        // Sends the main page's logout confirmation into its device reducer rather than logging
        // out here.
        co_await send.action<R::MainPage, MainPageReducer::Device, DeviceAccessReducer::LogoutConfirmTapped>();
        co_return;
    }
    if (!fetched) {
        // The service has reported the failure. The pairing stays as it is: the scan-QR screen
        // would only hand a paired Mac back to this check.
        co_await send(R::OpenConnectionErrorScreen{});
        // Loading is cleared only after the error screen is open. Until then core drops
        // RetryDeviceCheck, because isLoading is still true.
        co_await send(R::SetLoading{false});
        co_return;
    }

    const UserDevices devices(fetched->deviceLimit, fetched->devices);
    // An account with no device list, or an empty one, counts as this Mac being the first device.
    if (!devices.devices || devices.devices->isEmpty()) {
        co_await registerThisMac(reducer);
        // The connect effect leaves the progress view.
        co_await send(R::NeedToSendRequestToPhone{});
        co_return;
    }

    const auto deviceId = storedDeviceId(reducer.deviceKeychain);
    bool listed = false;
    if (deviceId) {
        for (const UserDevice& device : *devices.devices) {
            // Each listed id is formatted as an uppercase UUID without braces. A stored id in any
            // other form never matches, and a missing stored id leaves listed false.
            if (device.id && device.id->toString(QUuid::WithoutBraces).toUpper() == *deviceId) {
                listed = true;
                break;
            }
        }
    }
    if (listed) {
        const QString id = *deviceId;
        // A folder failure is only captured; the Mac still goes on to the confirm screen.
        auto loading = reducer.loadDeviceFolder(id, devices);
        const auto failure = co_await std::move(loading);
        if (failure) Logger::capture(*failure, QStringLiteral("Could not set backup folder"));
        // In core, opening the confirm screen also sends NeedToSendRequestToPhone, which starts
        // connectEffect.
        co_await send(R::OpenConfirmOnYourPhoneScreen{});
        co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::manageYourSafeScreen);
    } else {
        // With paired true and the manage-screen flag false, the next launch's setup path is the
        // device check (or primeQR when the installer's record is present) rather than the main
        // screen.
        co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::paired);
        co_await setFlag(reducer.userDefaults, false, UserDefaultsKey::manageYourSafeScreen);
        co_await send(R::OpenManageYourSafeScreen{});
        // The manage screen gets the same device list the check just fetched, so it does not fetch
        // it again.
        co_await send.action<R::ManageYourSafe, ManageYourSafeReducer::ReceivedDevices>(devices);
    }
    co_await send(R::SetLoading{false});
}

QCoro::Task<> connectEffect(R reducer, std::shared_ptr<WelcomeInteractor> interactor, Send<R::Action> send) {
    // Without an interactor no key can be requested, so the Mac goes back to scanning.
    if (!interactor) {
        co_await send(R::OpenScanQRScreen{});
        co_await send(R::SetLoading{false});
        co_return;
    }
    co_await interactor->requestKey(CindralMessageType::connectCindral);
    // Success is judged by whether a key is present after the request, not by anything the request
    // returns.
    if (interactor->key()) {
        interactor->setReady(true);
        co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::paired);
        co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::manageYourSafeScreen);
        co_await send.action<R::MainPage, MainPageReducer::Device, DeviceAccessReducer::SetLockState>(
            LockState::initial);
        co_await send(R::OpenMainScreen{});
    } else {
        co_await send(R::OpenScanQRScreen{});
    }
    co_await send(R::SetLoading{false});
}

QCoro::Task<> pairedEffect(bool paired, R reducer, std::shared_ptr<WelcomeInteractor> interactor,
                           Send<R::Action> send) {
    // The manifest is checked only when the scan reported paired and an interactor exists.
    if (paired && interactor) co_await interactor->checkManifest();
    // CheckAvailableDevices sent from here goes straight to core. Unlike the app-setup path, it
    // does not reload the session or restart the browser first.
    if (reducer.userDefaults.boolForKey(rawValue(UserDefaultsKey::manageYourSafeScreen)))
        co_await send(R::OpenMainScreen{});
    else
        co_await send(R::CheckAvailableDevices{});
}

QCoro::Task<> newUserEffect(R reducer, std::shared_ptr<WelcomeInteractor> interactor, Send<R::Action> send) {
    // The outer optional being empty means there is no stored session; the inner value may still
    // be empty, which leaves displayName unset.
    const auto account = co_await reducer.accountService->account();
    if (!account) co_return;  // no stored session
    const auto userId = co_await reducer.accountService->userId();
    if (!userId) co_return;
    std::optional<QString> displayName;
    if (*account) displayName = (*account)->account.displayName;
    const QString newAccount = rawValue(UserDefaultsKey::newAccount);
    // The display name, or none, is written before the user-id check below, so newAccount is
    // updated even when the account has no user id.
    co_await reducer.userDefaults.setString(displayName, newAccount);
    if (!*userId) co_return;

    const QString id = **userId;
    // The user is switched, and given to the crash reporter, before the keychain data is loaded
    // and the devices are checked, so those later steps run for this user.
    co_await send.action<R::User, UserReducer::SwitchUser>(id);
    if (reducer.setReportedUser) reducer.setReportedUser(id);
    if (interactor) co_await interactor->checkManifest();
    co_await send(R::LoadKeychainData{});
    co_await send(R::TriggerLocalConnectionRebrowse{});
    co_await send(R::CheckAvailableDevices{});
}

// Sets both flags before the main screen opens, so a relaunch starts on the main screen.
QCoro::Task<> deviceUpdatedEffect(R reducer, Send<R::Action> send) {
    co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::manageYourSafeScreen);
    co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::paired);
    co_await send.action<R::MainPage, MainPageReducer::Device, DeviceAccessReducer::SetLockState>(LockState::initial);
    co_await send(R::OpenMainScreen{});
}

QCoro::Task<> newSafeEffect(R reducer, std::shared_ptr<WelcomeInteractor> interactor, Send<R::Action> send) {
    co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::manageYourSafeScreen);
    co_await setFlag(reducer.userDefaults, true, UserDefaultsKey::paired);
    if (interactor) {
        // Prepares the interactor for a new storage: it can unlock, will create a manifest, and
        // starts from the initial lock state.
        interactor->setCanUnlock(true);
        interactor->setNeedToCreateManifest(true);
        interactor->prepareNewStorage();
        interactor->setLockState(LockState::initial);
    }
    co_await send.action<R::MainPage, MainPageReducer::Device, DeviceAccessReducer::SetLockState>(LockState::initial);
    // Registration finishes before the main screen opens; a missing device id only logs.
    co_await registerThisMac(reducer);
    co_await send(R::OpenMainScreen{});
}

QCoro::Task<> logoutEffect(R reducer, Send<R::Action> send) {
    // Clearing both flags sends the next launch to scan-QR, or to primeQR when the installer's
    // record is present.
    co_await setFlag(reducer.userDefaults, false, UserDefaultsKey::paired);
    co_await setFlag(reducer.userDefaults, false, UserDefaultsKey::manageYourSafeScreen);
    co_await send(R::OpenScanQRScreen{});
}

QCoro::Task<> defaultsCleanUp(R reducer) {
    // Removes every defaults key except the user-preference keys.
    const QList<UserDefaultsKey> keep = userPreferenceKeys();
    co_await reducer.userDefaults.removeAll(keep);
}

// The end of pairing turns into SetNewUser, which loads the new account and then checks its
// devices.
QCoro::Task<> pairingFinishedEffect(Send<R::Action> send) { co_await send(R::SetNewUser{}); }

// While the connection error shows: after each pause (the last one repeats) the account's devices
// are asked for once more, and the first answer runs the device check again.
QCoro::Task<> quietDeviceRetries(R reducer, Send<R::Action> send) {
    const auto& pauses = reducer.connectionRetryPauses;
    // With no pauses there are no quiet retries; only the reachability subscription can still
    // trigger a retry.
    if (pauses.empty()) co_return;
    for (std::size_t attempt = 0;; ++attempt) {
        // The index is clamped to the last pause. With pauses {a, b}, the waits are a, b, b, b and
        // so on. The loop ends only on an answer or when the connectionRetry effect is cancelled.
        co_await send.sleep(pauses[std::min(attempt, pauses.size() - 1)]);
        auto asking = reducer.userAccountService->devices();
        const auto fetched = co_await std::move(asking);
        // A refused session counts as an answer, because the device check that follows handles it
        // by logging out.
        if (fetched || isRefusedSession(fetched.error())) {
            co_await send(R::RetryDeviceCheck{});
            co_return;
        }
    }
}

}  // namespace

std::optional<QString> localHostName() {
    const QString name = QSysInfo::machineHostName();
    // An empty host name becomes none, so registration falls back to "NONE".
    if (name.isEmpty()) return std::nullopt;
    return name;
}

R::State R::State::initial() {
    State state;
    // The manage-your-safe and main-page states are built from the same empty user, so the child
    // states start consistent with it.
    const UserReducer::State user;  // no current user
    state.scanQR = ScanQRReducer::State{};
    state.user = user;
    state.manageYourSafe = ManageYourSafeReducer::State::make(user);
    state.mainPage = MainPageFactory::makeMainPageState(user);
    state.appSetup = AppSetupReducer::State{};
    return state;
}

bool R::State::operator==(const State& other) const {
    // The interactor is compared through sameInteractor; every other field is compared by value.
    return sameInteractor(interactor, other.interactor) && appSetup == other.appSetup && scanQR == other.scanQR &&
           user == other.user && manageYourSafe == other.manageYourSafe && mainPage == other.mainPage &&
           shouldOpenScanQRScreen == other.shouldOpenScanQRScreen &&
           shouldOpenConfirmOnYourPhoneScren == other.shouldOpenConfirmOnYourPhoneScren &&
           shouldOpenMainScreen == other.shouldOpenMainScreen &&
           shouldOpenManageYourSafeScreen == other.shouldOpenManageYourSafeScreen &&
           shouldOpenConnectionErrorScreen == other.shouldOpenConnectionErrorScreen && isLoading == other.isLoading;
}

R R::live() {
    using platform::Dependencies;
    R reducer;
    reducer.userAccountService = Dependencies::get<UserAccountServiceKey>();
    reducer.deviceKeychain = Dependencies::get<DeviceKeychainKey>();
    reducer.accountService = Dependencies::get<AccountServiceKey>();
    // The client connection is looked up on each call, not when the reducer is built.
    reducer.restartBonjourBrowser = [] { Dependencies::get<ClientConnectionKey>()->restartBonjourBrowser(); };
    reducer.userDefaults = Dependencies::get<UserDefaultsClientKey>();
    reducer.loadDeviceFolder = [](QString deviceId, UserDevices devices) {
        return loadDriveDeviceFolder(std::move(deviceId), std::move(devices));
    };
    reducer.setReportedUser = [](const QString& userId) { platform::crash::currentShared()->setUser(userId); };
    reducer.hostName = &localHostName;
    reducer.network = NetworkReachability::live();
    reducer.appSetup = AppSetupReducer::live();
    reducer.scanQR = ScanQRReducer::live();
    reducer.manageYourSafe = ManageYourSafeReducer::live();
    reducer.mainPage = MainPageReducer::live();
    reducer.user = UserReducer::live();
    return reducer;
}

platform::store::Effect<R::Action> R::reduce(State& state, const Action& action) const {
    using platform::store::scope;
    // core comes last in the list, after the scoped child reducers.
    return platform::store::combine(
        state, action, scope<&State::appSetup, AppSetup>(appSetup), scope<&State::scanQR, ScanQR>(scanQR),
        scope<&State::manageYourSafe, ManageYourSafe>(manageYourSafe), scope<&State::mainPage, MainPage>(mainPage),
        scope<&State::user, User>(user), [this](State& s, const Action& a) { return core(s, a); });
}

platform::store::Effect<R::Action> R::core(State& state, const Action& action) const {
    // Rebuilds the session for the requests to come (a failure changes nothing here) and looks for
    // the paired phone anew.
    const auto loadSessionAndRebrowse = [this] {
        if (loadSession) (void)loadSession();
        if (restartBonjourBrowser) restartBonjourBrowser();
    };
    // Sets the screen flags; leaving the connection error ends its background tries.
    const auto openOnly = [&](bool scanQR, bool confirm, bool main, bool manage) -> Effect {
        const bool leftConnectionError = state.shouldOpenConnectionErrorScreen;
        state.shouldOpenScanQRScreen = scanQR;
        state.shouldOpenConfirmOnYourPhoneScren = confirm;
        state.shouldOpenMainScreen = main;
        state.shouldOpenManageYourSafeScreen = manage;
        state.shouldOpenConnectionErrorScreen = false;
        // Only leaving the connection error screen cancels its retries; any other screen change
        // adds no effect.
        return leftConnectionError ? Effect::cancel(Cancel::connectionRetry) : Effect::none();
    };
    return std::visit(
        Overloaded{
            [&](const AppSetup& a) -> Effect {
                // Child actions that are not delegates belong only to their scoped reducer, so
                // core ignores them.
                const auto* delegate = std::get_if<AppSetupReducer::Delegate>(&a.action);
                if (!delegate) return Effect::none();
                return std::visit(
                    Overloaded{
                        [](const AppSetupReducer::SetLoading& d) { return Effect::send(SetLoading{d.value}); },
                        [](const AppSetupReducer::OpenScanQRScreen&) { return Effect::send(OpenScanQRScreen{}); },
                        [&](const AppSetupReducer::OpenMainScreen&) {
                            // Before opening the main screen or checking devices from app setup,
                            // the session is rebuilt and the browser restarted, so the requests
                            // that follow use the session.
                            loadSessionAndRebrowse();
                            return Effect::send(OpenMainScreen{});
                        },
                        [](const AppSetupReducer::SetNewUser&) { return Effect::send(SetNewUser{}); },
                        [&](const AppSetupReducer::CheckAvailableDevices&) {
                            loadSessionAndRebrowse();
                            return Effect::send(CheckAvailableDevices{});
                        },
                    },
                    delegate->action);
            },
            [&](const ScanQR& a) -> Effect {
                const auto* delegate = std::get_if<ScanQRReducer::Delegate>(&a.action);
                if (!delegate) return Effect::none();
                // SetPaired carries the scan's paired value; core treats every other scan-QR
                // delegate as the end of pairing.
                if (const auto* paired = std::get_if<ScanQRReducer::SetPaired>(&delegate->action)) {
                    return Effect::run(
                        [value = paired->value, reducer = *this, interactor = state.interactor](Send<Action> send) {
                            return pairedEffect(value, reducer, interactor, send);
                        });
                }
                return Effect::run([](Send<Action> send) { return pairingFinishedEffect(send); });
            },
            [&](const ManageYourSafe& a) -> Effect {
                const auto* delegate = std::get_if<ManageYourSafeReducer::Delegate>(&a.action);
                if (!delegate) return Effect::none();
                // UserDeviceUpdated means an existing device was kept; core treats any other
                // manage-your-safe delegate as a new safe.
                if (std::holds_alternative<ManageYourSafeReducer::UserDeviceUpdated>(delegate->action))
                    return Effect::run(
                        [reducer = *this](Send<Action> send) { return deviceUpdatedEffect(reducer, send); });
                return Effect::run([reducer = *this, interactor = state.interactor](Send<Action> send) {
                    return newSafeEffect(reducer, interactor, send);
                });
            },
            [&](const MainPage& a) -> Effect {
                const auto* device = std::get_if<MainPageReducer::Device>(&a.action);
                // Only a device-access delegate holding LogoutConfirmTapped starts the logout;
                // every other main-page action is left to its scoped reducer.
                const auto* delegate = device ? std::get_if<DeviceAccessReducer::Delegate>(&device->action) : nullptr;
                if (!delegate || !std::holds_alternative<DeviceAccessReducer::LogoutConfirmTapped>(delegate->action))
                    return Effect::none();
                return Effect::run([reducer = *this](Send<Action> send) { return logoutEffect(reducer, send); });
            },
            [&](const User&) -> Effect { return Effect::none(); },
            [&](const SetEnvironment& a) -> Effect {
                // Later effects capture the interactor set here; effects already running keep the
                // one they captured.
                state.interactor = a.interactor;
                return Effect::none();
            },
            [&](const SetLoading& a) -> Effect {
                state.isLoading = a.value;
                return Effect::none();
            },
            [&](const CheckAvailableDevices&) -> Effect {
                return Effect::run([reducer = *this](Send<Action> send) { return deviceCheck(reducer, send); });
            },
            [&](const OpenScanQRScreen&) -> Effect { return openOnly(true, false, false, false); },
            [&](const OpenConfirmOnYourPhoneScreen&) -> Effect {
                // Opening the confirm screen also starts the connect effect that asks the phone.
                return Effect::merge(openOnly(false, true, false, false), Effect::send(NeedToSendRequestToPhone{}));
            },
            [&](const OpenMainScreen&) -> Effect { return openOnly(false, false, true, false); },
            [&](const OpenManageYourSafeScreen&) -> Effect { return openOnly(false, false, false, true); },
            [&](const OpenConnectionErrorScreen&) -> Effect {
                (void)openOnly(false, false, false, false);
                // openOnly's cancel effect is dropped here; CancelInFlight::yes replaces any
                // retries still running under the same id anyway.
                state.shouldOpenConnectionErrorScreen = true;
                std::vector<Effect> tries{
                    Effect::run([reducer = *this](Send<Action> send) { return quietDeviceRetries(reducer, send); })};
                // Without a network monitor only the timed retries run. With one, each reachable
                // signal sends RetryDeviceCheck.
                if (network)
                    tries.push_back(platform::store::subscribe<Action>(network.get(), &NetworkReachability::reachable,
                                                                       [] { return RetryDeviceCheck{}; }));
                return Effect::merge(std::move(tries))
                    .cancellable(Cancel::connectionRetry, platform::store::CancelInFlight::yes);
            },
            [&](const RetryDeviceCheck&) -> Effect {
                // A retry counts only while the error screen shows and no check is loading, so of
                // a timed retry and a network signal arriving together only the first starts a
                // check.
                if (!state.shouldOpenConnectionErrorScreen || state.isLoading) return Effect::none();
                return Effect::merge(Effect::cancel(Cancel::connectionRetry), Effect::send(CheckAvailableDevices{}));
            },
            [&](const NeedToSendRequestToPhone&) -> Effect {
                return Effect::run([reducer = *this, interactor = state.interactor](Send<Action> send) {
                    return connectEffect(reducer, interactor, send);
                });
            },
            [&](const SetupAppDefaultScreen&) -> Effect {
                // Restarts the setup path from app setup's Initialize.
                return Effect::send(AppSetup{AppSetupReducer::Initialize{}});
            },
            [&](const LoadKeychainData&) -> Effect {
                // With no loadSession function the load counts as a success.
                const auto loaded = loadSession ? loadSession() : platform::Expected<void, SessionServiceError>{};
                if (loaded) return Effect::none();
                Logger::capture(platform::crash::reportedError(loaded.error(), "SessionServiceError"),
                                QStringLiteral("[CindralApp] Could not load session data from keychain - ") +
                                    toString(loaded.error()));
                // A failed session load clears every defaults key except the user preferences.
                return Effect::run([reducer = *this](Send<Action>) { return defaultsCleanUp(reducer); });
            },
            [&](const SetNewUser&) -> Effect {
                return Effect::run([reducer = *this, interactor = state.interactor](Send<Action> send) {
                    return newUserEffect(reducer, interactor, send);
                });
            },
            [&](const TriggerLocalConnectionRebrowse&) -> Effect {
                Logger::log(LogCategory::server, LogType::debug, QStringLiteral("✅ - Bonjour Browser Restarted"));
                // The restart is skipped when no restart function is set; the debug log is written
                // either way.
                if (restartBonjourBrowser) restartBonjourBrowser();
                return Effect::none();
            },
        },
        action);
}

// ---- Printing (for test failures; no key material) ----

void PrintTo(const EntryPointReducer::State& state, std::ostream* out) {
    *out << "{interactor: " << (state.interactor ? "set" : "none") << ", appSetup: ";
    // Each child state is printed by its own PrintTo; the interactor appears only as set or none.
    PrintTo(state.appSetup, out);
    *out << ", scanQR: ";
    PrintTo(state.scanQR, out);
    *out << ", user: ";
    PrintTo(state.user, out);
    *out << ", manageYourSafe: ";
    PrintTo(state.manageYourSafe, out);
    *out << ", mainPage: ";
    PrintTo(state.mainPage, out);
    *out << ", scanQR screen: " << state.shouldOpenScanQRScreen
         << ", confirm screen: " << state.shouldOpenConfirmOnYourPhoneScren
         << ", main screen: " << state.shouldOpenMainScreen
         << ", manage screen: " << state.shouldOpenManageYourSafeScreen
         << ", connection error: " << state.shouldOpenConnectionErrorScreen << ", isLoading: " << state.isLoading
         << "}";
}

void PrintTo(const EntryPointReducer::Action& action, std::ostream* out) {
    // Child actions print as their scope name wrapping the child's own printout; every core action
    // prints as its name, with SetLoading and SetEnvironment also showing their value.
    std::visit(Overloaded{
                   [&](const R::AppSetup& a) {
                       *out << "appSetup(";
                       PrintTo(a.action, out);
                       *out << ")";
                   },
                   [&](const R::ScanQR& a) {
                       *out << "scanQR(";
                       PrintTo(a.action, out);
                       *out << ")";
                   },
                   [&](const R::ManageYourSafe& a) {
                       *out << "manageYourSafe(";
                       PrintTo(a.action, out);
                       *out << ")";
                   },
                   [&](const R::MainPage& a) {
                       *out << "mainPage(";
                       PrintTo(a.action, out);
                       *out << ")";
                   },
                   [&](const R::User& a) {
                       *out << "user(";
                       PrintTo(a.action, out);
                       *out << ")";
                   },
                   [&](const R::SetEnvironment& a) {
                       *out << "setEnvironment(" << (a.interactor ? "interactor" : "none") << ")";
                   },
                   [&](const R::SetLoading& a) { *out << "setLoading(" << a.value << ")"; },
                   [&](const R::CheckAvailableDevices&) { *out << "checkAvailableDevices"; },
                   [&](const R::OpenScanQRScreen&) { *out << "openScanQRScreen"; },
                   [&](const R::OpenConfirmOnYourPhoneScreen&) { *out << "openConfirmOnYourPhoneScreen"; },
                   [&](const R::OpenMainScreen&) { *out << "openMainScreen"; },
                   [&](const R::OpenManageYourSafeScreen&) { *out << "openManageYourSafeScreen"; },
                   [&](const R::NeedToSendRequestToPhone&) { *out << "needToSendRequestToPhone"; },
                   [&](const R::SetupAppDefaultScreen&) { *out << "setupAppDefaultScreen"; },
                   [&](const R::LoadKeychainData&) { *out << "loadKeychainData"; },
                   [&](const R::SetNewUser&) { *out << "setNewUser"; },
                   [&](const R::TriggerLocalConnectionRebrowse&) { *out << "triggerLocalConnectionRebrowse"; },
                   [&](const R::OpenConnectionErrorScreen&) { *out << "openConnectionErrorScreen"; },
                   [&](const R::RetryDeviceCheck&) { *out << "retryDeviceCheck"; },
               },
               action);
}

}  // namespace cindral
