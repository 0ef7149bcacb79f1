#pragma once
// Manage your safe: shown when the account's devices do not include this Mac. The user replaces a
// device of the account, sets up this Mac's Drive backup or starts a new safe; the entry flow
// hears of each through the delegate.
//
// This is the part the entry flow drives: the account's devices it hands over, and the two
// delegate cases. The device list's screen logic, the modal alert and the user child join as
// further fields and cases.

#include <optional>
#include <ostream>
#include <variant>

#include "main-app/account/BackendRequests.h"
#include "main-app/backup/UserReducer.h"
#include "platform/store/Effect.h"

namespace cindral {

struct ManageYourSafeReducer {
    struct State {
        UserReducer::State user;
        std::optional<UserDevices> devices;  // the account's limit and devices, once received

        // The state of a fresh screen for this user: nothing received, nothing stored read.
        static State make(UserReducer::State user) { return State{std::move(user), std::nullopt}; }
        bool operator==(const State&) const = default;
    };

    struct ReceivedDevices {
        UserDevices devices;
        bool operator==(const ReceivedDevices&) const = default;
    };
    // A device of the account was replaced, or this Mac's Drive backup was set up.
    struct UserDeviceUpdated {
        bool operator==(const UserDeviceUpdated&) const = default;
    };
    // The user chose to set up a new safe.
    struct SetupNewSafeTapped {
        bool operator==(const SetupNewSafeTapped&) const = default;
    };
    using DelegateAction = std::variant<UserDeviceUpdated, SetupNewSafeTapped>;
    struct Delegate {
        DelegateAction action;
        bool operator==(const Delegate&) const = default;
    };
    using Action = std::variant<ReceivedDevices, Delegate>;

    static ManageYourSafeReducer live() { return {}; }

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

void PrintTo(const ManageYourSafeReducer::State& state, std::ostream* out);
void PrintTo(const ManageYourSafeReducer::Action& action, std::ostream* out);

}  // namespace cindral
