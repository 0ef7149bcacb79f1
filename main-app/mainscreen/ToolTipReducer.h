#pragma once
// The first-use hints of the main page: whether the upload, lock and backup hints show. The views
// clear a flag by writing it (a binding); nothing ever sets one back to true. Which flags start
// true is MainPageFactory's rule (only in the first run).

#include <ostream>
#include <variant>

#include "platform/store/Binding.h"
#include "platform/store/Effect.h"

namespace cindral {

struct ToolTipReducer {
    struct State {
        bool uploadTooltipVisible = false;
        bool lockTooltipVisible = false;
        bool backupTooltipVisible = false;
        bool operator==(const State&) const = default;
    };

    using Binding = platform::store::BindingAction<State>;
    using Action = std::variant<Binding>;

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

void PrintTo(const ToolTipReducer::State& state, std::ostream* out);

}  // namespace cindral
