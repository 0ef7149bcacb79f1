/*
 * Runs the main page's repeating device check and the confirmed logout as store effects, with core
 * handling the page's own actions after the modal alert, user and binding reducers in reduce. A
 * check run ends in one of three ways. It logs out when the account refuses the session or no
 * longer lists this Mac, stops silently on any other error, or sleeps five seconds and sends the
 * next CheckDeviceAvailability. Both logout paths go through LogoutConfirmTapped, so they share
 * the clean-up of the user's own confirmation.
 */
#include "main-app/management/DeviceAccessReducer.h"

#include <QUuid>

#include "common/utils/Overloaded.h"
#include "main-app/account/SessionService.h"
#include "main-app/management/ManagementServices.h"
#include "main-app/management/SafeFolderSwap.h"
#include "main-app/pairing/PrimeQRConfig.h"
#include "platform/deps/Dependencies.h"
#include "platform/store/Scope.h"

namespace cindral {

using platform::store::CancelInFlight;
using platform::store::Effect;
using platform::store::Send;
using Action = DeviceAccessReducer::Action;

namespace {

using common::Overloaded;

// The reducer is taken by value, so the coroutine holds its own copy of the dependencies.
QCoro::Task<> deviceCheck(DeviceAccessReducer deps, Send<Action> send) {
    auto asking = deps.userAccountService->devices();
    const RequestResult<UserDevicesResponse> answer = co_await std::move(asking);
    if (!answer && isRefusedSession(answer.error())) {
        // The account refused this Mac's session: it no longer knows this Mac.
        co_await send(DeviceAccessReducer::LogoutConfirmTapped{});
        co_return;
    }
    if (!answer) co_return;  // the service has reported it; no logout, no further check
    const UserDevices devices(answer->deviceLimit, answer->devices);
    const auto device =
        deps.deviceKeychain.simple->getDecodedData<Device>(QString::fromLatin1(DeviceKeychain::account));
    // A Mac that the fetched list no longer contains is logged out through the same action the
    // user's confirmation sends.
    if (!listsThisMac(devices, device)) {
        co_await send(DeviceAccessReducer::LogoutConfirmTapped{});
        co_return;
    }
    // A replacement whose take-over went unanswered went through: its old safe can go.
    SafeFolderSwap::settle(true);
    // Sleeping and then sending the action again makes the check repeat every checkInterval. Each
    // send restarts the effect under the same cancel id.
    co_await send.sleep(DeviceAccessReducer::checkInterval);
    co_await send(DeviceAccessReducer::CheckDeviceAvailability{});
}

QCoro::Task<> logout(DeviceAccessReducer deps, Send<Action> send) {
    // The link to the phone and the cached session belong to the account being left.
    if (deps.clientConnection.cancelBonjourConnection) deps.clientConnection.cancelBonjourConnection();
    SessionService::clear();
    // Awaited before the delegate is sent, so the parent hears of the logout only after the
    // defaults call has finished.
    auto removing = deps.userDefaults.removeAll(userPreferenceKeys());
    co_await std::move(removing);
    co_await send.action<DeviceAccessReducer::Delegate, DeviceAccessReducer::LogoutConfirmTapped>();
}

}  // namespace

DeviceAccessReducer DeviceAccessReducer::live() {
    using platform::Dependencies;
    return DeviceAccessReducer{
        Dependencies::get<UserAccountServiceKey>(),
        Dependencies::get<DeviceKeychainKey>(),
        Dependencies::get<PrimeQRKeychainKey>(),
        Dependencies::get<PhoneConnectionKey>(),
        Dependencies::get<UserDefaultsClientKey>(),
        nullptr,
        UserReducer::live(),
    };
}

Effect<Action> DeviceAccessReducer::reduce(State& state, const Action& action) const {
    return platform::store::combine(
        state, action, platform::store::scope<&State::customAlert, CustomAlert>(uikit::CindralModalAlert{}),
        platform::store::scope<&State::user, User>(userReducer), platform::store::binding(),
        [this](State& s, const Action& a) { return core(s, a); });
}

Effect<Action> DeviceAccessReducer::core(State& state, const Action& action) const {
    // User, CustomAlert, Binding and Delegate reach the catch-all and change nothing here; the
    // scoped reducers and binding() in reduce handle the first three. OnDismiss cancels only the
    // device check, so a logout already running keeps going.
    return std::visit(
        Overloaded{
            [&](const SetLockState& a) -> Effect<Action> {
                state.lockState = a.lockState;
                return Effect<Action>::none();
            },
            [&](const CheckDeviceAvailability&) -> Effect<Action> {
                // With CancelInFlight::yes, a new check cancels a running one, so only one check
                // loop runs under deviceAvailability.
                return Effect<Action>::run([deps = *this](Send<Action> send) { return deviceCheck(deps, send); })
                    .cancellable(CancelID::deviceAvailability, CancelInFlight::yes);
            },
            [&](const LogoutAlertTapped&) -> Effect<Action> { return Effect<Action>::send(SetCustomAlert{}); },
            [&](const LogoutConfirmTapped&) -> Effect<Action> {
                // A centre set in notifications takes the place of the default one.
                auto& center = notifications ? *notifications : platform::NotificationCenter::defaultCenter();
                // Announces with object false that the Mac is no longer paired. This happens
                // before the pairing entry is removed and before the asynchronous logout starts.
                center.post(QString::fromLatin1(isPairedDidChangeNotification), {{QStringLiteral("object"), false}});
                removeDeviceConfig(primeQRKeychain);
                return Effect<Action>::run([deps = *this](Send<Action> send) { return logout(deps, send); });
            },
            [&](const OnDismiss&) -> Effect<Action> { return Effect<Action>::cancel(CancelID::deviceAvailability); },
            [&](const SetCustomAlert&) -> Effect<Action> {
                // The only alert type, logout, is set before the modal is presented, so the view
                // reads the right type when Present arrives.
                state.customAlertType = CustomAlertType::logout;
                return Effect<Action>::send(CustomAlert{uikit::CindralModalAlert::Present{}});
            },
            [&](const auto&) -> Effect<Action> { return Effect<Action>::none(); },
        },
        action);
}

namespace {
const char* lockStateName(LockState state) {
    switch (state) {
        case LockState::initial:
            return "initial";
        case LockState::unlocked:
            return "unlocked";
        case LockState::unlocking:
            return "unlocking";
        case LockState::locked:
            return "locked";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}
}  // namespace

void PrintTo(const DeviceAccessReducer::State& state, std::ostream* out) {
    *out << "{user: ";
    // The state print leaves customAlertType out.
    PrintTo(state.user, out);
    *out << ", lockState: " << lockStateName(state.lockState)
         << ", customAlert: " << (state.customAlert.isPresented ? "presented" : "hidden") << "}";
}

void PrintTo(const DeviceAccessReducer::Action& action, std::ostream* out) {
    // With two delegate cases, any Delegate that is not LogoutConfirmTapped is CurrentDeviceEmail.
    // The e-mail itself is not printed.
    std::visit(Overloaded{
                   [&](const DeviceAccessReducer::User& a) {
                       *out << "user(";
                       PrintTo(a.action, out);
                       *out << ")";
                   },
                   [&](const DeviceAccessReducer::SetLockState& a) {
                       *out << "setLockState(" << lockStateName(a.lockState) << ")";
                   },
                   [&](const DeviceAccessReducer::CheckDeviceAvailability&) { *out << "checkDeviceAvailability"; },
                   [&](const DeviceAccessReducer::LogoutAlertTapped&) { *out << "logoutAlertTapped"; },
                   [&](const DeviceAccessReducer::LogoutConfirmTapped&) { *out << "logoutConfirmTapped"; },
                   [&](const DeviceAccessReducer::OnDismiss&) { *out << "onDismiss"; },
                   [&](const DeviceAccessReducer::CustomAlert& a) {
                       *out << "customAlert(" << uikit::describe(a.action) << ")";
                   },
                   [&](const DeviceAccessReducer::SetCustomAlert&) { *out << "setCustomAlert"; },
                   [&](const DeviceAccessReducer::Binding& a) { PrintTo(a, out); },
                   [&](const DeviceAccessReducer::Delegate& a) {
                       *out << (std::holds_alternative<DeviceAccessReducer::LogoutConfirmTapped>(a.action)
                                    ? "delegate(logoutConfirmTapped)"
                                    : "delegate(currentDeviceEmail)");
                   },
               },
               action);
}

}  // namespace cindral
