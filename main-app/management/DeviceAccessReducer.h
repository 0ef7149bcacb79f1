#pragma once
// Device access, a child of the main page: the main page's lock state (which chooses between the
// unlocked main screen and the lock view) and the end of a logout, which it reports to the entry
// flow through its delegate.
//
// This is the part the entry flow drives: the lock state (set by an action or a binding) and the
// delegate cases. The device availability check, the logout confirmation with its modal alert
// and the user child join as further fields and cases.

#include <QString>
#include <optional>
#include <ostream>
#include <variant>

#include "main-app/backup/UserReducer.h"
#include "main-app/safe/format/LockState.h"
#include "platform/store/Binding.h"
#include "platform/store/Effect.h"

namespace cindral {

struct DeviceAccessReducer {
    struct State {
        UserReducer::State user;
        LockState lockState = LockState::initial;
        bool operator==(const State&) const = default;
    };

    struct SetLockState {
        LockState lockState = LockState::initial;
        bool operator==(const SetLockState&) const = default;
    };
    // Sent at the end of the logout that follows the user's confirmation.
    struct LogoutConfirmTapped {
        bool operator==(const LogoutConfirmTapped&) const = default;
    };
    // The account e-mail of this Mac's device entry; the entry flow ignores it.
    struct CurrentDeviceEmail {
        std::optional<QString> email;
        bool operator==(const CurrentDeviceEmail&) const = default;
    };
    using DelegateAction = std::variant<LogoutConfirmTapped, CurrentDeviceEmail>;
    struct Delegate {
        DelegateAction action;
        bool operator==(const Delegate&) const = default;
    };
    using Action = std::variant<SetLockState, Delegate, platform::store::BindingAction<State>>;

    static DeviceAccessReducer live() { return {}; }

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

const char* toString(LockState state);

void PrintTo(const DeviceAccessReducer::State& state, std::ostream* out);
void PrintTo(const DeviceAccessReducer::Action& action, std::ostream* out);

}  // namespace cindral
