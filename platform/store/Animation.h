#pragma once
// How the view layer should animate a state change. A send may carry one; the views that read a
// field the action changed learn it through `observe` (and the notifier, see StateNotifier.h) and
// animate the change with it. The store itself never waits for an animation.
//
//   co_await send.animated(Animation::easeInOut(std::chrono::milliseconds(300)))(ModalOpacityChanged{1.0});
//   store.send(Flip{}, Animation::standard());
//   Effect<Action>::send(ModalOffsetChanged{offset}, Animation::spring({.stiffness = 300, .damping = 30}));

#include <chrono>
#include <optional>
#include <ostream>

namespace platform::store {

struct Animation {
    enum class Curve {
        standard,   // the view layer's default animation
        linear,
        easeIn,
        easeOut,
        easeInOut,
        spring,     // a damped spring; the duration follows from its parameters
    };
    // A damped spring, in the units of a mass on a spring.
    struct Spring {
        double mass = 1;
        double stiffness = 300;
        double damping = 30;
        double initialVelocity = 0;
        bool operator==(const Spring&) const = default;
    };

    Curve curve = Curve::standard;
    // For the timed curves; none means the view layer's default duration for the curve.
    std::optional<std::chrono::milliseconds> duration;
    Spring springParameters{};  // for the spring

    static Animation standard() { return {}; }
    static Animation linear(std::optional<std::chrono::milliseconds> d = {}) { return {Curve::linear, d}; }
    static Animation easeIn(std::optional<std::chrono::milliseconds> d = {}) { return {Curve::easeIn, d}; }
    static Animation easeOut(std::optional<std::chrono::milliseconds> d = {}) { return {Curve::easeOut, d}; }
    static Animation easeInOut(std::optional<std::chrono::milliseconds> d = {}) { return {Curve::easeInOut, d}; }
    static Animation spring(Spring parameters) { return {Curve::spring, std::nullopt, parameters}; }

    bool operator==(const Animation&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Animation& animation) {
    static const char* const names[] = {"standard", "linear", "easeIn", "easeOut", "easeInOut", "spring"};
    out << names[static_cast<int>(animation.curve)];
    if (animation.curve == Animation::Curve::spring) {
        const auto& s = animation.springParameters;
        out << "(mass " << s.mass << ", stiffness " << s.stiffness << ", damping " << s.damping << ", velocity "
            << s.initialVelocity << ")";
    } else if (animation.duration) {
        out << "(" << animation.duration->count() << " ms)";
    }
    return out;
}

}  // namespace platform::store
