#pragma once
// The animated modal alert that the manage-your-safe screen and the logout confirmation use: its
// positions, opacities and whether it is presented. The screens draw the modal from this state.

#include <ostream>
#include <variant>

#include "platform/store/Effect.h"

namespace cindral {

struct ModalAlert {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    struct State {
        Point startPosition{0, 500};
        Point presentedPosition{0, 0};
        Point endPosition{0, 500};
        double endScrimOpacity = 0.6;
        bool dismissOnScrimTap = true;
        bool isPresented = false;
        Point modalOffset{0, 500};
        double modalOpacity = 0;
        double scrimOpacity = 0;
        bool allowsContentHitTesting = true;
        bool operator==(const State&) const = default;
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
    using Action = std::variant<Present, Dismiss, ScrimTapped>;

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

void PrintTo(const ModalAlert::Action& action, std::ostream* out);

}  // namespace cindral
