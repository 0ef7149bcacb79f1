#include "main-app/backup/UserReducer.h"

#include "platform/deps/Dependencies.h"

namespace cindral {

UserReducer UserReducer::live() { return UserReducer{platform::Dependencies::get<UserKeychainKey>()}; }

platform::store::Effect<UserReducer::Action> UserReducer::reduce(State&, const Action& action) const {
    if (auto switching = std::get_if<SwitchUser>(&action)) {
        User user;
        user.userId = switching->userId;
        user.isCurrent = true;
        userKeychain.saveCurrentUser(user);
    }
    return platform::store::Effect<Action>::none();
}

void PrintTo(const UserReducer::State& state, std::ostream* out) {
    *out << "{currentUser: " << (state.currentUser ? state.currentUser->userId.toStdString() : std::string("none"))
         << "}";
}

void PrintTo(const UserReducer::Action& action, std::ostream* out) {
    if (auto switching = std::get_if<UserReducer::SwitchUser>(&action))
        *out << "switchUser(" << switching->userId.toStdString() << ")";
}

}  // namespace cindral
