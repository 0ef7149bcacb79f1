/*
 * Applies the views' binding writes to the three hint flags; there is no step besides binding.
 */
#include "main-app/mainscreen/ToolTipReducer.h"

#include "platform/store/Scope.h"

namespace cindral {

platform::store::Effect<ToolTipReducer::Action> ToolTipReducer::reduce(State& state, const Action& action) const {
    return platform::store::combine(state, action, platform::store::binding());
}

// Bools print as 1 or 0, e.g. {upload: 1, lock: 0, backup: 0}.
void PrintTo(const ToolTipReducer::State& state, std::ostream* out) {
    *out << "{upload: " << state.uploadTooltipVisible << ", lock: " << state.lockTooltipVisible
         << ", backup: " << state.backupTooltipVisible << "}";
}

}  // namespace cindral
