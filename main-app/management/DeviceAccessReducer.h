#pragma once
// The main page's device check and logout. While the main page is shown it checks every five
// seconds that the account still lists this Mac, and logs the Mac out as soon as it does not.
// It also runs the logout the user confirms: the pairing entry removed, the phone link closed,
// the cached session cleared, the defaults emptied but for the user's preferences, and the entry
// flow told through `delegate`. Beside this it holds the main page's lock state.

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>

#include "main-app/account/AccountServices.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/backup/UserReducer.h"
#include "main-app/management/ManagementServices.h"
#include "main-app/management/ModalAlert.h"
#include "main-app/safe/format/LockState.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/store/Binding.h"
#include "platform/store/Effect.h"

namespace cindral {

struct DeviceAccessReducer {
    enum class CustomAlertType { logout };

    struct State {
        UserReducer::State user;
        LockState lockState = LockState::initial;
        ModalAlert::State customAlert;
        CustomAlertType customAlertType = CustomAlertType::logout;

        State() = default;
        explicit State(UserReducer::State user) : user(std::move(user)) {}
        bool operator==(const State& other) const {
            return user == other.user && lockState == other.lockState && customAlert == other.customAlert;
        }
    };

    struct User {
        UserReducer::Action action;
        bool operator==(const User&) const = default;
    };
    struct SetLockState {
        LockState lockState = LockState::initial;
        bool operator==(const SetLockState&) const = default;
    };
    struct CheckDeviceAvailability {
        bool operator==(const CheckDeviceAvailability&) const = default;
    };
    struct LogoutAlertTapped {
        bool operator==(const LogoutAlertTapped&) const = default;
    };
    struct LogoutConfirmTapped {
        bool operator==(const LogoutConfirmTapped&) const = default;
    };
    struct OnDismiss {
        bool operator==(const OnDismiss&) const = default;
    };
    struct CustomAlert {
        ModalAlert::Action action;
        bool operator==(const CustomAlert&) const = default;
    };
    struct SetCustomAlert {
        bool operator==(const SetCustomAlert&) const = default;
    };
    using Binding = platform::store::BindingAction<State>;
    // The account e-mail of this Mac's device entry, for the parent; the entry flow ignores it.
    struct CurrentDeviceEmail {
        std::optional<QString> email;
        bool operator==(const CurrentDeviceEmail&) const = default;
    };
    // As a delegate case, `LogoutConfirmTapped` says the logout's clean-up has finished.
    using DelegateAction = std::variant<LogoutConfirmTapped, CurrentDeviceEmail>;
    struct Delegate {
        DelegateAction action;
        bool operator==(const Delegate&) const = default;
    };
    using Action = std::variant<User, SetLockState, CheckDeviceAvailability, LogoutAlertTapped, LogoutConfirmTapped,
                                OnDismiss, CustomAlert, SetCustomAlert, Binding, Delegate>;

    enum class CancelID { deviceAvailability };
    static constexpr std::chrono::seconds checkInterval{5};

    std::shared_ptr<UserAccountService> userAccountService;
    DeviceKeychain deviceKeychain;
    PrimeQRKeychain primeQRKeychain;
    PhoneConnection clientConnection;
    UserDefaultsClient userDefaults;
    platform::NotificationCenter* notifications = nullptr;  // the default centre when none
    UserReducer userReducer;

    static DeviceAccessReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

private:
    platform::store::Effect<Action> core(State& state, const Action& action) const;
};

void PrintTo(const DeviceAccessReducer::State& state, std::ostream* out);
void PrintTo(const DeviceAccessReducer::Action& action, std::ostream* out);

}  // namespace cindral
