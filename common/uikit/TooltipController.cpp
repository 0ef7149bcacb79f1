/*
 * Holds a tooltip's configuration, anchor size, measured content size and bounce offset, and
 * computes placement from them on demand. Each change that can move the bubble emits
 * geometryChanged. The bounce is a chain of single timers on clock_: each firing stores the next
 * timer in timer_, and stopBounce resets timer_.
 */
#include "common/uikit/TooltipController.h"

#include <chrono>
#include <cmath>

namespace uikit {

namespace {
platform::store::Clock::Duration seconds(double value) {
    // Negative values clamp to zero and the rest round to whole milliseconds; for example, 0.25
    // gives 250 ms.
    return std::chrono::milliseconds(static_cast<long long>(std::llround(std::max(0.0, value) * 1000.0)));
}
}  // namespace

TooltipController::TooltipController(QObject* parent)
    : QObject(parent), clock_(std::make_shared<platform::store::LiveClock>()) {}

// Stops the chain, so no timer callback runs against a destroyed controller.
TooltipController::~TooltipController() { stopBounce(); }

void TooltipController::setConfig(const TooltipConfig& config) {
    TooltipConfig copy = config;
    // Keeps the side set through setSide, so a new configuration from the view model does not
    // replace a separately bound side.
    copy.side = config_.side;
    if (copy == config_) return;
    config_ = copy;
    emit configChanged();
    emit geometryChanged();
}

void TooltipController::setSide(TooltipSide side) {
    if (config_.side == side) return;
    config_.side = side;
    emit configChanged();
    emit geometryChanged();
}

void TooltipController::setAnchorSize(QSizeF size) {
    if (anchor_ == size) return;
    anchor_ = size;
    emit geometryChanged();
}

QPointF TooltipController::bubbleOrigin() const { return tooltipBubbleOrigin(config_, anchor_, content_, bounce_); }

TooltipGeometry TooltipController::geometry() const { return layoutTooltip(config_, anchor_, content_, bounce_); }

void TooltipController::appeared() {
    if (shown_) return;
    shown_ = true;
    // Lets the next measured() call apply again, so content that changed while hidden is picked
    // up.
    measuredThisAppearance_ = false;
    emit shownChanged();
    if (config_.enableAnimation) scheduleBounceOut();
}

void TooltipController::disappeared() {
    if (!shown_) return;
    shown_ = false;
    stopBounce();
    // Resets to the resting position, so the next appearance starts without an offset.
    setBounce(0);
    emit shownChanged();
}

void TooltipController::measured(double width, double height) {
    if (measuredThisAppearance_) return;
    measuredThisAppearance_ = true;
    // A configured dimension wins; with width 200 and a measurement of 150 by 40, the size becomes
    // 200 by 40.
    const QSizeF size(config_.width.value_or(width), config_.height.value_or(height));
    if (size == content_) return;
    content_ = size;
    emit geometryChanged();
}

void TooltipController::setClock(std::shared_ptr<platform::store::Clock> clock) {
    stopBounce();
    clock_ = std::move(clock);
    // Restarts from the bounce-out only while shown with animation enabled.
    if (shown_ && config_.enableAnimation) scheduleBounceOut();
}

void TooltipController::scheduleBounceOut() {
    timer_ = clock_->startTimer(seconds(config_.animationTime), [this] {
        // Publishes the curve before the offset changes, so the view animates the move with it.
        if (!(animation_ == config_.animation)) {
            animation_ = config_.animation;
            emit bounceAnimationChanged();
        }
        setBounce(config_.animationOffset);
        scheduleBounceBack();
    });
}

void TooltipController::scheduleBounceBack() {
    // With animationTime 2, the bubble moves out at 2 s, back at 2.2 s and out again at 4.2 s.
    timer_ = clock_->startTimer(seconds(config_.animationTime * 0.1), [this] {
        setBounce(0);
        // Re-reads enableAnimation, so turning it off mid-cycle ends the chain after the return.
        if (config_.enableAnimation)
            scheduleBounceOut();
        else
            timer_.reset();
    });
}

void TooltipController::stopBounce() { timer_.reset(); }

void TooltipController::setBounce(double offset) {
    if (bounce_ == offset) return;
    bounce_ = offset;
    emit geometryChanged();
}

}  // namespace uikit
