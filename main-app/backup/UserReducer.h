#pragma once
// The user child of the entry flow and the account's screens: it makes a stored user the current
// one. The user keychain is the only store of users: no action changes the `currentUser` copy
// that the state holds.
//
// This is the part the entry flow needs; the Google tokens (store, refresh, delete) and the
// current-user delegate belong here as well and join as further cases.

#include <QString>
#include <optional>
#include <ostream>
#include <variant>

#include "main-app/account/KeychainClients.h"
#include "platform/store/Effect.h"

namespace cindral {

struct UserReducer {
    struct State {
        std::optional<User> currentUser;
        bool operator==(const State&) const = default;
    };

    // Stores a user with this id as the current one (no Google tokens); every other user stops
    // being current. No state change, no effect.
    struct SwitchUser {
        QString userId;
        bool operator==(const SwitchUser&) const = default;
    };
    using Action = std::variant<SwitchUser>;

    UserKeychain userKeychain;

    // Services from the dependency registry.
    static UserReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

// Readable forms for test failures (no tokens).
void PrintTo(const UserReducer::State& state, std::ostream* out);
void PrintTo(const UserReducer::Action& action, std::ostream* out);

}  // namespace cindral
