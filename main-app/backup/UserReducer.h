#pragma once
// The user child of the account's screens: makes a stored user the current one, stores, replaces
// and deletes the current user's Google tokens, refreshes the access token and tells its parent
// who the current user is. The user keychain is the only store of the tokens: no action changes
// the `currentUser` copy that the state holds.

#include <QString>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>

#include "main-app/account/KeychainClients.h"
#include "main-app/backup/GoogleAuthService.h"
#include "platform/store/Effect.h"

namespace cindral {

struct UserReducer {
    struct State {
        std::optional<User> currentUser;
        bool operator==(const State&) const = default;
    };

    struct SwitchUser {
        QString userId;
        bool operator==(const SwitchUser&) const = default;
    };
    struct StoreGoogleTokens {
        QString refreshToken;
        QString accessToken;
        bool operator==(const StoreGoogleTokens&) const = default;
    };
    struct SetAccessToken {
        std::optional<QString> token;
        bool operator==(const SetAccessToken&) const = default;
    };
    struct DelegateCurrentUser {
        std::optional<User> user;
        bool operator==(const DelegateCurrentUser&) const = default;
    };
    using DelegateAction = std::variant<DelegateCurrentUser>;
    struct Delegate {
        DelegateAction action;
        bool operator==(const Delegate&) const = default;
    };
    struct DeleteGoogleTokens {
        bool operator==(const DeleteGoogleTokens&) const = default;
    };
    struct RefreshAccessToken {
        bool operator==(const RefreshAccessToken&) const = default;
    };
    struct CurrentUser {
        bool operator==(const CurrentUser&) const = default;
    };
    using Action = std::variant<SwitchUser, StoreGoogleTokens, SetAccessToken, Delegate, DeleteGoogleTokens,
                                RefreshAccessToken, CurrentUser>;

    std::shared_ptr<GoogleAuthService> googleAuthService;
    UserKeychain userKeychain;

    // Services from the dependency registry.
    static UserReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

// Readable forms for test failures (no tokens).
void PrintTo(const UserReducer::State& state, std::ostream* out);
void PrintTo(const UserReducer::Action& action, std::ostream* out);

}  // namespace cindral
