#pragma once
// How a change of state is animated on screen: a value that travels with the state (a reducer
// stores the animation of each field's last change next to the field) and that a view turns into
// a QML animation:
//
//   Behavior on y {
//       enabled: model.offsetAnimation.animated
//       NumberAnimation { duration: model.offsetAnimation.durationMs; easing: model.offsetAnimation.easing }
//   }
//
// The curves are those of the original design: cubic ease-in (0.42, 0, 1, 1), ease-out
// (0, 0, 0.58, 1), ease-in-out (0.42, 0, 0.58, 1), linear, and the interpolating spring (mass,
// stiffness, damping, initial velocity), which runs until it has settled.

#include <QtQml/qqmlregistration.h>

#include <QEasingCurve>
#include <QMetaType>
#include <QString>

namespace uikit {

class Animation {
    Q_GADGET
    QML_VALUE_TYPE(animation)
    Q_PROPERTY(bool animated READ animated CONSTANT)
    Q_PROPERTY(int durationMs READ durationMs CONSTANT)
    Q_PROPERTY(QEasingCurve easing READ easingCurve CONSTANT)
public:
    enum class Curve { none, linear, easeIn, easeOut, easeInOut, spring };

    // The framework's defaults of the original design: ease-in-out over 0.35 s.
    static constexpr double defaultDuration = 0.35;

    Animation() = default;  // no animation: the change shows at once

    static Animation none() { return {}; }
    static Animation linear(double seconds);
    static Animation easeIn(double seconds = defaultDuration);
    static Animation easeOut(double seconds = defaultDuration);
    static Animation easeInOut(double seconds = defaultDuration);
    // The framework's default animation.
    static Animation defaultAnimation() { return easeInOut(); }
    static Animation interpolatingSpring(double mass, double stiffness, double damping, double initialVelocity = 0);

    Curve curve() const { return curve_; }
    bool animated() const { return curve_ != Curve::none; }
    // Seconds the animation runs: its duration, or the time a spring takes to settle within
    // 0.1 % of its distance.
    double duration() const;
    int durationMs() const;
    double mass() const { return mass_; }
    double stiffness() const { return stiffness_; }
    double damping() const { return damping_; }
    double initialVelocity() const { return initialVelocity_; }

    // The fraction of the way travelled after `seconds` (0 at the start, 1 at the end; a spring
    // may pass 1 on the way).
    double progress(double seconds) const;
    // The curve as a QEasingCurve over [0, 1] of duration() (a spring is sampled into a spline).
    QEasingCurve easingCurve() const;

    QString description() const;
    bool operator==(const Animation& other) const;

private:
    Curve curve_ = Curve::none;
    double seconds_ = 0;
    double mass_ = 0;
    double stiffness_ = 0;
    double damping_ = 0;
    double initialVelocity_ = 0;
};

}  // namespace uikit

Q_DECLARE_METATYPE(uikit::Animation)
