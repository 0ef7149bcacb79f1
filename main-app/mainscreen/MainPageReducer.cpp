#include "main-app/mainscreen/MainPageReducer.h"

#include "platform/store/Scope.h"

namespace cindral {

platform::store::Effect<MainPageReducer::Action> MainPageReducer::reduce(State& state, const Action& action) const {
    return platform::store::combine(state, action, platform::store::scope<&State::device, Device>(device));
}

void PrintTo(const MainPageReducer::State& state, std::ostream* out) {
    *out << "{device: ";
    PrintTo(state.device, out);
    *out << "}";
}

void PrintTo(const MainPageReducer::Action& action, std::ostream* out) {
    *out << "device(";
    PrintTo(std::get<MainPageReducer::Device>(action).action, out);
    *out << ")";
}

}  // namespace cindral
