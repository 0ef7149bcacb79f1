/*
 * Handles the user actions by reading and writing the current user through the user keychain; the
 * state passed in is never read or changed. Most actions finish at once with no effect.
 * RefreshAccessToken and CurrentUser return effects that run coroutines later, and those send
 * SetAccessToken or a Delegate back through the store. A token refresh therefore takes two passes
 * through reduce: the request runs in the effect, and the keychain write happens when
 * SetAccessToken is reduced.
 */
#include "main-app/backup/UserReducer.h"

#include "platform/deps/Dependencies.h"
#include "common/utils/Overloaded.h"

namespace cindral {

using platform::store::Effect;
using platform::store::Send;
using Action = UserReducer::Action;

namespace {

using common::Overloaded;

// Trades the current user's refresh token for a new access token and sends it back; a user
// without a refresh token, or a failed trade, ends it without a word.
QCoro::Task<> refresh(std::shared_ptr<GoogleAuthService> service, UserKeychain keychain, Send<Action> send) {
    const auto user = keychain.currentUser();
    if (!user || !user->googleRefreshToken) co_return;
    auto requesting = service->requestAccessToken(*user->googleRefreshToken);
    const auto token = co_await std::move(requesting);
    if (!token) co_return;
    // The new token goes back as an action rather than being saved here, so that every keychain
    // write happens inside reduce.
    auto delivered = send.action<UserReducer::SetAccessToken>(token->accessToken);
    co_await delivered;
}

// Reads the keychain when the effect runs, not when the action is reduced. When there is no
// current user it still delegates, with nullopt, so the parent always gets an answer.
QCoro::Task<> tellCurrentUser(UserKeychain keychain, Send<Action> send) {
    const std::optional<User> user = keychain.currentUser();
    auto delivered = send.action<UserReducer::Delegate, UserReducer::DelegateCurrentUser>(user);
    co_await delivered;
}

}  // namespace

// Both services come from the registry; the keychain is held by value and the service is shared.
UserReducer UserReducer::live() {
    return UserReducer{platform::Dependencies::get<GoogleAuthServiceKey>(),
                       platform::Dependencies::get<UserKeychainKey>()};
}

// The state parameter is unnamed because every case works on the keychain instead.
Effect<Action> UserReducer::reduce(State&, const Action& action) const {
    return std::visit(
        Overloaded{
            [&](const SwitchUser& a) -> Effect<Action> {
                // The user written carries isCurrent true and no tokens.
                userKeychain.saveCurrentUser(User{a.userId, true, std::nullopt, std::nullopt});
                return Effect<Action>::none();
            },
            [&](const StoreGoogleTokens& a) -> Effect<Action> {
                // With no current user the tokens are dropped and nothing is stored.
                auto user = userKeychain.currentUser();
                if (!user) return Effect<Action>::none();
                // Keeps the id and current flag and replaces both tokens.
                userKeychain.updateUser(User{user->userId, user->isCurrent, a.refreshToken, a.accessToken});
                return Effect<Action>::none();
            },
            [&](const SetAccessToken& a) -> Effect<Action> {
                auto user = userKeychain.currentUser();
                if (!user) return Effect<Action>::none();
                // Only the access token changes and the refresh token is kept. A nullopt token
                // clears the stored access token.
                user->googleAccessToken = a.token;
                userKeychain.updateUser(*user);
                return Effect<Action>::none();
            },
            [&](const Delegate&) -> Effect<Action> { return Effect<Action>::none(); },
            [&](const DeleteGoogleTokens&) -> Effect<Action> {
                auto user = userKeychain.currentUser();
                if (!user) return Effect<Action>::none();
                // Clears both tokens but keeps the user and its current flag.
                userKeychain.updateUser(User{user->userId, user->isCurrent, std::nullopt, std::nullopt});
                return Effect<Action>::none();
            },
            [&](const RefreshAccessToken&) -> Effect<Action> {
                // The lambda captures copies of the service pointer and the keychain, so the
                // effect does not refer to this reducer after reduce returns.
                return Effect<Action>::run([service = googleAuthService, keychain = userKeychain](Send<Action> send) {
                    return refresh(service, keychain, send);
                });
            },
            [&](const CurrentUser&) -> Effect<Action> {
                return Effect<Action>::run(
                    [keychain = userKeychain](Send<Action> send) { return tellCurrentUser(keychain, send); });
            },
        },
        action);
}

namespace {
// Tokens print only as set or none, so test output never shows their text.
void printUser(const std::optional<User>& user, std::ostream* out) {
    if (!user) {
        *out << "none";
        return;
    }
    *out << "{userId: " << user->userId.toStdString() << ", isCurrent: " << user->isCurrent
         << ", refreshToken: " << (user->googleRefreshToken ? "set" : "none")
         << ", accessToken: " << (user->googleAccessToken ? "set" : "none") << "}";
}
}  // namespace

void PrintTo(const UserReducer::State& state, std::ostream* out) {
    *out << "{currentUser: ";
    printUser(state.currentUser, out);
    *out << "}";
}

void PrintTo(const UserReducer::Action& action, std::ostream* out) {
    std::visit(Overloaded{
                   [&](const UserReducer::SwitchUser& a) { *out << "switchUser(" << a.userId.toStdString() << ")"; },
                   [&](const UserReducer::StoreGoogleTokens&) { *out << "storeGoogleTokens"; },
                   [&](const UserReducer::SetAccessToken& a) {
                       *out << "setAccessToken(" << (a.token ? "set" : "none") << ")";
                   },
                   [&](const UserReducer::Delegate& a) {
                       *out << "delegate(currentUser(";
                       // std::get cannot fail here because DelegateAction has DelegateCurrentUser
                       // as its only alternative.
                       printUser(std::get<UserReducer::DelegateCurrentUser>(a.action).user, out);
                       *out << "))";
                   },
                   [&](const UserReducer::DeleteGoogleTokens&) { *out << "deleteGoogleTokens"; },
                   [&](const UserReducer::RefreshAccessToken&) { *out << "refreshAccessToken"; },
                   [&](const UserReducer::CurrentUser&) { *out << "currentUser"; },
               },
               action);
}

}  // namespace cindral
