#pragma once
// The main page: composes the children of the unlocked main screen (backup, device access,
// tooltips, folder, connection), each on its own slice, in that order; it has no step of its own.
//
// This is the part the entry flow drives: the device-access child, through which the entry flow
// sets the initial lock state and hears of a finished logout. The other children join as further
// fields and cases, scoped in the order above.

#include <ostream>
#include <variant>

#include "main-app/management/DeviceAccessReducer.h"
#include "platform/store/Effect.h"

namespace cindral {

struct MainPageReducer {
    struct State {
        DeviceAccessReducer::State device;
        bool operator==(const State&) const = default;
    };

    struct Device {
        DeviceAccessReducer::Action action;
        bool operator==(const Device&) const = default;
    };
    using Action = std::variant<Device>;

    DeviceAccessReducer device;

    static MainPageReducer live() { return MainPageReducer{DeviceAccessReducer::live()}; }

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

void PrintTo(const MainPageReducer::State& state, std::ostream* out);
void PrintTo(const MainPageReducer::Action& action, std::ostream* out);

}  // namespace cindral
