#include "common/uikit/Animation.h"

#include <QPointF>
#include <algorithm>
#include <cmath>

namespace uikit {

namespace {

// Position of a damped spring released at 0 towards 1, with the given initial velocity
// (fractions per second), after t seconds.
double springPosition(double mass, double stiffness, double damping, double v0, double t) {
    const double w0 = std::sqrt(stiffness / mass);
    const double zeta = damping / (2.0 * std::sqrt(stiffness * mass));
    // x(t) = 1 - displacement(t), displacement starting at 1 with velocity -v0.
    if (zeta < 1.0) {
        const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
        const double a = 1.0;
        const double b = (zeta * w0 * a - v0) / wd;
        return 1.0 - std::exp(-zeta * w0 * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
    }
    if (zeta == 1.0) {
        const double a = 1.0;
        const double b = w0 * a - v0;
        return 1.0 - std::exp(-w0 * t) * (a + b * t);
    }
    const double r1 = -w0 * (zeta - std::sqrt(zeta * zeta - 1.0));
    const double r2 = -w0 * (zeta + std::sqrt(zeta * zeta - 1.0));
    // displacement = c1 e^{r1 t} + c2 e^{r2 t}, c1 + c2 = 1, r1 c1 + r2 c2 = -v0
    const double c2 = (-v0 - r1) / (r2 - r1);
    const double c1 = 1.0 - c2;
    return 1.0 - (c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t));
}

double cubicBezierY(double x, double x1, double y1, double x2, double y2) {
    // Solves the x polynomial for t by bisection, then evaluates y.
    auto coordinate = [](double t, double p1, double p2) {
        const double u = 1.0 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        if (coordinate(t, x1, x2) < x)
            lo = t;
        else
            hi = t;
    }
    return coordinate(t, y1, y2);
}

}  // namespace

Animation Animation::linear(double seconds) {
    Animation animation;
    animation.curve_ = Curve::linear;
    animation.seconds_ = seconds;
    return animation;
}

Animation Animation::easeIn(double seconds) {
    Animation animation = linear(seconds);
    animation.curve_ = Curve::easeIn;
    return animation;
}

Animation Animation::easeOut(double seconds) {
    Animation animation = linear(seconds);
    animation.curve_ = Curve::easeOut;
    return animation;
}

Animation Animation::easeInOut(double seconds) {
    Animation animation = linear(seconds);
    animation.curve_ = Curve::easeInOut;
    return animation;
}

Animation Animation::interpolatingSpring(double mass, double stiffness, double damping, double initialVelocity) {
    Animation animation;
    animation.curve_ = Curve::spring;
    animation.mass_ = mass;
    animation.stiffness_ = stiffness;
    animation.damping_ = damping;
    animation.initialVelocity_ = initialVelocity;
    return animation;
}

double Animation::duration() const {
    switch (curve_) {
        case Curve::none:
            return 0;
        case Curve::spring: {
            if (mass_ <= 0 || stiffness_ <= 0 || damping_ <= 0) return 0;
            // The first moment after which the spring stays within 0.1 % of its target.
            constexpr double step = 1.0 / 240.0;
            constexpr double limit = 10.0;
            double settled = 0;
            for (double t = 0; t <= limit; t += step) {
                if (std::abs(1.0 - progress(t)) > 0.001) settled = t + step;
            }
            return std::min(settled, limit);
        }
        default:
            return seconds_;
    }
}

int Animation::durationMs() const { return static_cast<int>(std::lround(duration() * 1000.0)); }

double Animation::progress(double seconds) const {
    if (curve_ == Curve::none) return 1.0;
    if (curve_ == Curve::spring) {
        if (mass_ <= 0 || stiffness_ <= 0 || damping_ <= 0) return 1.0;
        return springPosition(mass_, stiffness_, damping_, initialVelocity_, std::max(0.0, seconds));
    }
    if (seconds_ <= 0) return 1.0;
    const double x = std::clamp(seconds / seconds_, 0.0, 1.0);
    switch (curve_) {
        case Curve::linear:
            return x;
        case Curve::easeIn:
            return cubicBezierY(x, 0.42, 0.0, 1.0, 1.0);
        case Curve::easeOut:
            return cubicBezierY(x, 0.0, 0.0, 0.58, 1.0);
        case Curve::easeInOut:
            return cubicBezierY(x, 0.42, 0.0, 0.58, 1.0);
        default:
            return x;
    }
}

QEasingCurve Animation::easingCurve() const {
    switch (curve_) {
        case Curve::none:
        case Curve::linear:
            return QEasingCurve(QEasingCurve::Linear);
        case Curve::easeIn: {
            QEasingCurve curve(QEasingCurve::BezierSpline);
            curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
            return curve;
        }
        case Curve::easeOut: {
            QEasingCurve curve(QEasingCurve::BezierSpline);
            curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
            return curve;
        }
        case Curve::easeInOut: {
            QEasingCurve curve(QEasingCurve::BezierSpline);
            curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
            return curve;
        }
        case Curve::spring: {
            // The spring as a cubic Hermite spline through samples taken closer together where it
            // moves fast (at the start), ending exactly at (1, 1). Qt 6.4's spline evaluation
            // corrupts memory from ten segments on, so it stays at eight.
            const double total = duration();
            if (total <= 0) return QEasingCurve(QEasingCurve::Linear);
            constexpr int segments = 8;
            auto xAt = [](int i) {
                const double u = double(i) / segments;
                return u * u;
            };
            auto yAt = [&](double x) { return x >= 1.0 ? 1.0 : progress(x * total); };
            auto slopeAt = [&](double x) {
                const double h = 1e-4;
                const double a = std::max(0.0, x - h), b = std::min(1.0, x + h);
                return (progress(b * total) - progress(a * total)) / (b - a);
            };
            QEasingCurve curve(QEasingCurve::BezierSpline);
            for (int i = 0; i < segments; ++i) {
                const double x1 = xAt(i), x2 = xAt(i + 1);
                const double third = (x2 - x1) / 3.0;
                const QPointF p1(x1, yAt(x1)), p2(x2, yAt(x2));
                const QPointF c1 = p1 + QPointF(third, third * slopeAt(x1));
                const QPointF c2 = p2 - QPointF(third, third * (i + 1 == segments ? 0.0 : slopeAt(x2)));
                curve.addCubicBezierSegment(c1, c2, p2);
            }
            return curve;
        }
    }
    return QEasingCurve(QEasingCurve::Linear);
}

QString Animation::description() const {
    switch (curve_) {
        case Curve::none:
            return QStringLiteral("none");
        case Curve::linear:
            return QStringLiteral("linear(%1)").arg(seconds_);
        case Curve::easeIn:
            return QStringLiteral("easeIn(%1)").arg(seconds_);
        case Curve::easeOut:
            return QStringLiteral("easeOut(%1)").arg(seconds_);
        case Curve::easeInOut:
            return QStringLiteral("easeInOut(%1)").arg(seconds_);
        case Curve::spring:
            return QStringLiteral("spring(mass %1, stiffness %2, damping %3, velocity %4)")
                .arg(mass_)
                .arg(stiffness_)
                .arg(damping_)
                .arg(initialVelocity_);
    }
    return {};
}

bool Animation::operator==(const Animation& other) const {
    return curve_ == other.curve_ && seconds_ == other.seconds_ && mass_ == other.mass_ &&
           stiffness_ == other.stiffness_ && damping_ == other.damping_ && initialVelocity_ == other.initialVelocity_;
}

}  // namespace uikit
