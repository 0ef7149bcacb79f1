/*
 * Implements the alert reducer and the one-line descriptions used in test failures. The three
 * ...Changed actions only store a value with its animation. Present, Dismiss and ScrimTapped
 * change flags at once and return effects that send those ...Changed actions back through reduce.
 * Dismiss also queues a delayed reset tagged Cancel::pendingReset, which the next Present cancels
 * by that same tag.
 */
#include "common/uikit/CindralModalAlert.h"

#include <sstream>

namespace uikit {

using platform::store::Effect;
using platform::store::Send;

// modalOffset starts at alertStartPosition, so a fresh alert already sits where the Present slide
// begins; modalOpacity and scrimOpacity keep their zero defaults.
CindralModalAlert::State::State(bool dismissOnScrimTap_, QSizeF start, QSizeF presented, QSizeF end,
                                double endScrimOpacity_)
    : alertStartPosition(start),
      alertPresentedPosition(presented),
      alertEndPosition(end),
      endScrimOpacity(endScrimOpacity_),
      dismissOnScrimTap(dismissOnScrimTap_),
      modalOffset(start) {}

CindralModalAlert::State CindralModalAlert::State::defaultState() {
    return State(true, QSizeF(0, 500), QSizeF(0, 0), QSizeF(0, 500), 0.6);
}

// Compares every one of the thirteen fields, the three animations included; a field added to State
// must be added here too, or two states differing only in it compare equal.
bool CindralModalAlert::State::operator==(const State& other) const {
    return alertStartPosition == other.alertStartPosition && alertPresentedPosition == other.alertPresentedPosition &&
           alertEndPosition == other.alertEndPosition && endScrimOpacity == other.endScrimOpacity &&
           dismissOnScrimTap == other.dismissOnScrimTap && isPresented == other.isPresented &&
           modalOffset == other.modalOffset && modalOpacity == other.modalOpacity &&
           scrimOpacity == other.scrimOpacity && contentAllowsHitTesting == other.contentAllowsHitTesting &&
           modalOffsetAnimation == other.modalOffsetAnimation && modalOpacityAnimation == other.modalOpacityAnimation &&
           scrimOpacityAnimation == other.scrimOpacityAnimation;
}

Effect<CindralModalAlert::Action> CindralModalAlert::reduce(State& state, const Action& action) const {
    using E = Effect<Action>;
    // These three cases only store a value with its animation and return no effect, so they are
    // the only places the card's offset and the two opacities change.
    if (const auto* changed = std::get_if<ScrimOpacityChanged>(&action)) {
        state.scrimOpacity = changed->opacity;
        state.scrimOpacityAnimation = changed->animation;
        return E::none();
    }
    if (const auto* changed = std::get_if<ModalOffsetChanged>(&action)) {
        state.modalOffset = changed->offset;
        state.modalOffsetAnimation = changed->animation;
        return E::none();
    }
    if (const auto* changed = std::get_if<ModalOpacityChanged>(&action)) {
        state.modalOpacity = changed->opacity;
        state.modalOpacityAnimation = changed->animation;
        return E::none();
    }
    if (std::holds_alternative<Present>(action)) {
        state.isPresented = true;
        state.contentAllowsHitTesting = false;
        // Flags change here in reduce; the position and opacities change only when the sent
        // ...Changed actions come back, each carrying the spring or fade it is shown with.
        return E::concatenate(
            E::cancel(Cancel::pendingReset), E::send(ModalOffsetChanged{state.alertPresentedPosition, presentSpring()}),
            E::send(ModalOpacityChanged{1.0, presentFade()}), E::send(ScrimOpacityChanged{1.0, presentFade()}));
    }
    if (std::holds_alternative<Dismiss>(action)) {
        state.isPresented = false;
        state.contentAllowsHitTesting = true;
        // Copied out so the delayed effect keeps the start position as it was at this Dismiss and
        // holds no reference to state.
        const QSizeF start = state.alertStartPosition;
        auto reset = E::run([start](Send<Action> send) -> QCoro::Task<> {
                         auto wait = send.sleep(resetDelay);
                         co_await wait;
                         auto back = send(ModalOffsetChanged{start, Animation::none()});
                         co_await back;
                     }).cancellable(Cancel::pendingReset);
        // The reset comes last, after the three animated changes are sent; its tag is what lets a
        // later Present cancel it.
        return E::concatenate(E::send(ModalOffsetChanged{state.alertEndPosition, Animation::easeInOut()}),
                              E::send(ModalOpacityChanged{0.0, Animation::defaultAnimation()}),
                              E::send(ScrimOpacityChanged{0.0, Animation::defaultAnimation()}), std::move(reset));
    }
    if (std::holds_alternative<ScrimTapped>(action)) {
        // With dismissOnScrimTap false a tap does nothing; otherwise Dismiss is sent through the
        // store, so it takes the same path as a direct dismissal.
        if (!state.dismissOnScrimTap) return E::none();
        return E::send(Dismiss{});
    }
    return E::none();
}

namespace {
std::string size(QSizeF value) {
    std::ostringstream out;
    // For example QSizeF(0, 500) prints as "(0, 500)".
    out << "(" << value.width() << ", " << value.height() << ")";
    return out.str();
}
std::string text(const Animation& animation) { return animation.description().toStdString(); }
}  // namespace

std::string describe(const CindralModalAlert::State& s) {
    std::ostringstream out;
    out << "{start " << size(s.alertStartPosition) << ", presented " << size(s.alertPresentedPosition) << ", end "
        << size(s.alertEndPosition) << ", endScrim " << s.endScrimOpacity << ", dismissOnScrimTap "
        << s.dismissOnScrimTap << ", isPresented " << s.isPresented << ", offset " << size(s.modalOffset) << " "
        << text(s.modalOffsetAnimation) << ", opacity " << s.modalOpacity << " " << text(s.modalOpacityAnimation)
        << ", scrim " << s.scrimOpacity << " " << text(s.scrimOpacityAnimation) << ", contentAllowsHitTesting "
        << s.contentAllowsHitTesting << "}";
    return out.str();
}

std::string describe(const CindralModalAlert::Action& action) {
    return std::visit(
        [](const auto& a) -> std::string {
            using A = std::decay_t<decltype(a)>;
            // The last branch has no type test and is taken for ScrimTapped, the only alternative
            // left.
            if constexpr (std::is_same_v<A, CindralModalAlert::ScrimOpacityChanged>)
                return "scrimOpacityChanged(" + std::to_string(a.opacity) + ", " + text(a.animation) + ")";
            else if constexpr (std::is_same_v<A, CindralModalAlert::ModalOffsetChanged>)
                return "modalOffsetChanged(" + size(a.offset) + ", " + text(a.animation) + ")";
            else if constexpr (std::is_same_v<A, CindralModalAlert::ModalOpacityChanged>)
                return "modalOpacityChanged(" + std::to_string(a.opacity) + ", " + text(a.animation) + ")";
            else if constexpr (std::is_same_v<A, CindralModalAlert::Present>)
                return "present";
            else if constexpr (std::is_same_v<A, CindralModalAlert::Dismiss>)
                return "dismiss";
            else
                return "scrimTapped";
        },
        action);
}

}  // namespace uikit
