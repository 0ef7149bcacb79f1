#include "main-app/management/DeviceAccessReducer.h"

#include "platform/store/Scope.h"

namespace cindral {

using Effect = platform::store::Effect<DeviceAccessReducer::Action>;

platform::store::Effect<DeviceAccessReducer::Action> DeviceAccessReducer::reduce(State& state,
                                                                                 const Action& action) const {
    return platform::store::combine(state, action, platform::store::binding(), [](State& s, const Action& a) {
        if (auto set = std::get_if<SetLockState>(&a)) s.lockState = set->lockState;
        return Effect::none();
    });
}

const char* toString(LockState state) {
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
    return "?";
}

void PrintTo(const DeviceAccessReducer::State& state, std::ostream* out) {
    *out << "{user: ";
    PrintTo(state.user, out);
    *out << ", lockState: " << toString(state.lockState) << "}";
}

void PrintTo(const DeviceAccessReducer::Action& action, std::ostream* out) {
    if (auto set = std::get_if<DeviceAccessReducer::SetLockState>(&action)) {
        *out << "setLockState(" << toString(set->lockState) << ")";
    } else if (auto delegate = std::get_if<DeviceAccessReducer::Delegate>(&action)) {
        if (std::holds_alternative<DeviceAccessReducer::LogoutConfirmTapped>(delegate->action))
            *out << "delegate(logoutConfirmTapped)";
        else
            *out << "delegate(currentDeviceEmail)";
    } else {
        *out << "binding";
    }
}

}  // namespace cindral
