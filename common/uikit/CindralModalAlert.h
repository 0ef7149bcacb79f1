#pragma once
// The reducer behind every custom modal alert: it owns only where the card sits, how opaque it
// and the scrim behind it are, and whether the screen underneath takes clicks, and animates them
// when the alert is presented or dismissed. What the card shows is the embedding screen's.
//
// A parent embeds it as a child (a `customAlert` state member and a `customAlert` action case),
// shows the alert by sending Present and hides it with Dismiss; its screen hands the child's
// store to ModalAlertViewModel and AlertPresenter (QML).
//
// Each ...Changed action carries the animation it is shown with, and the state keeps the
// animation of each field's last change next to the field, so the view animates the change with
// that curve.
//
// Timeline:
// - Present: at once isPresented, and the screen stops taking clicks; then, one after another
//   and without waiting, the card slides to alertPresentedPosition on a spring (mass 1, stiffness
//   300, damping 30), the card fades in and the scrim darkens (ease-in-out, 0.3 s each). A
//   pending reset of an earlier dismissal is cancelled first, so it never moves the new card.
// - Dismiss: at once not presented, and the screen takes clicks again; the card slides to
//   alertEndPosition (ease-in-out), fades out, the scrim clears (default animation); 0.5 s later,
//   on the store's clock, the card jumps back to alertStartPosition without animation.
// - ScrimTapped: Dismiss, when dismissOnScrimTap.

#include <QSizeF>
#include <string>
#include <variant>

#include "common/uikit/Animation.h"
#include "platform/store/Store.h"

namespace uikit {

struct CindralModalAlert {
    struct State {
        QSizeF alertStartPosition;
        QSizeF alertPresentedPosition;
        QSizeF alertEndPosition;
        double endScrimOpacity = 0;
        bool dismissOnScrimTap = true;
        bool isPresented = false;
        QSizeF modalOffset;
        double modalOpacity = 0;
        double scrimOpacity = 0;
        bool contentAllowsHitTesting = true;
        // The animation each of the three animated fields last changed with.
        Animation modalOffsetAnimation;
        Animation modalOpacityAnimation;
        Animation scrimOpacityAnimation;

        State() : State(defaultState()) {}
        State(bool dismissOnScrimTap, QSizeF alertStartPosition, QSizeF alertPresentedPosition, QSizeF alertEndPosition,
              double endScrimOpacity);
        // The card rises from 500 below its place and sinks back there, over a black scrim of at
        // most 60 % opacity; a click on the scrim dismisses it.
        static State defaultState();

        bool operator==(const State& other) const;
    };

    struct ScrimOpacityChanged {
        double opacity = 0;
        Animation animation;
        bool operator==(const ScrimOpacityChanged&) const = default;
    };
    struct ModalOffsetChanged {
        QSizeF offset;
        Animation animation;
        bool operator==(const ModalOffsetChanged&) const = default;
    };
    struct ModalOpacityChanged {
        double opacity = 0;
        Animation animation;
        bool operator==(const ModalOpacityChanged&) const = default;
    };
    struct Present {
        bool operator==(const Present&) const = default;
    };
    struct Dismiss {
        bool operator==(const Dismiss&) const = default;
    };
    struct ScrimTapped {
        bool operator==(const ScrimTapped&) const = default;
    };
    using Action =
        std::variant<ScrimOpacityChanged, ModalOffsetChanged, ModalOpacityChanged, Present, Dismiss, ScrimTapped>;

    enum class Cancel { pendingReset };

    // How long after a dismissal the card goes back to its start position.
    static constexpr std::chrono::milliseconds resetDelay{500};
    static Animation presentSpring() { return Animation::interpolatingSpring(1, 300, 30, 0); }
    static Animation presentFade() { return Animation::easeInOut(0.3); }

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

// Readable forms for test failures.
std::string describe(const CindralModalAlert::State& state);
std::string describe(const CindralModalAlert::Action& action);

}  // namespace uikit
