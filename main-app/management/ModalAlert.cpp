/*
 * Moves the modal between its presented and dismissed looks. Present and Dismiss each set every
 * animated field at once, while a scrim tap only sends Dismiss back through the store when the
 * state allows it.
 */
#include "main-app/management/ModalAlert.h"


namespace cindral {

using platform::store::Effect;

Effect<ModalAlert::Action> ModalAlert::reduce(State& state, const Action& action) const {
    if (std::holds_alternative<Present>(action)) {
        state.isPresented = true;
        // While presented, the content beneath takes no hits.
        state.allowsContentHitTesting = false;
        state.modalOffset = state.presentedPosition;
        state.modalOpacity = 1;
        state.scrimOpacity = state.endScrimOpacity;
    } else if (std::holds_alternative<Dismiss>(action)) {
        state.isPresented = false;
        state.allowsContentHitTesting = true;
        state.modalOffset = state.endPosition;
        state.modalOpacity = 0;
        state.scrimOpacity = 0;
    } else if (std::holds_alternative<ScrimTapped>(action) && state.dismissOnScrimTap) {
        return Effect<Action>::send(Dismiss{});
    }
    return Effect<Action>::none();
}

void PrintTo(const ModalAlert::Action& action, std::ostream* out) {
    if (std::holds_alternative<ModalAlert::Present>(action)) *out << "present";
    if (std::holds_alternative<ModalAlert::Dismiss>(action)) *out << "dismiss";
    if (std::holds_alternative<ModalAlert::ScrimTapped>(action)) *out << "scrimTapped";
}

}  // namespace cindral
