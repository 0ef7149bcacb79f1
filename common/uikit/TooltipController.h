#pragma once
// The state of one shown tooltip, behind Tooltip.qml: the measured content size (10 × 10 until
// measured, measured once per appearance), the bounce cycle and the placement that follows from
// them. The view tells it when the tooltip appears, disappears and has been measured; it never
// decides anything itself.
//
// Bounce cycle (when config.enableAnimation): animationTime seconds after appearing the bubble
// moves config.animationOffset away from the anchor with config.animation, holds for a tenth of
// animationTime, moves back, and starts over. The cycle stops when the tooltip disappears or the
// controller goes away, so no timer outlives the tooltip.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <memory>

#include "common/uikit/Animation.h"
#include "common/uikit/TooltipConfig.h"
#include "common/uikit/TooltipGeometry.h"
#include "platform/store/Clock.h"

namespace uikit {

class TooltipController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(uikit::TooltipConfig config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(uikit::TooltipSide side READ side WRITE setSide NOTIFY configChanged)
    Q_PROPERTY(QSizeF anchorSize READ anchorSize WRITE setAnchorSize NOTIFY geometryChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(QSizeF contentSize READ contentSize NOTIFY geometryChanged)
    Q_PROPERTY(QPointF bubbleOrigin READ bubbleOrigin NOTIFY geometryChanged)
    Q_PROPERTY(double bounceOffset READ bounceOffset NOTIFY geometryChanged)
    Q_PROPERTY(uikit::Animation bounceAnimation READ bounceAnimation NOTIFY bounceAnimationChanged)
    // The fixed content size where the configuration gives one (-1: measured).
    Q_PROPERTY(double fixedContentWidth READ fixedContentWidth NOTIFY configChanged)
    Q_PROPERTY(double fixedContentHeight READ fixedContentHeight NOTIFY configChanged)
public:
    explicit TooltipController(QObject* parent = nullptr);
    ~TooltipController() override;

    // The configuration in effect: the caller's copy with `side` applied.
    TooltipConfig config() const { return config_; }
    void setConfig(const TooltipConfig& config);
    TooltipSide side() const { return config_.side; }
    void setSide(TooltipSide side);
    QSizeF anchorSize() const { return anchor_; }
    void setAnchorSize(QSizeF size);

    bool isShown() const { return shown_; }
    QSizeF contentSize() const { return content_; }
    double bounceOffset() const { return bounce_; }
    Animation bounceAnimation() const { return animation_; }
    double fixedContentWidth() const { return config_.widthOrNegative(); }
    double fixedContentHeight() const { return config_.heightOrNegative(); }

    QPointF bubbleOrigin() const;
    TooltipGeometry geometry() const;

    // The tooltip came on screen: it will be measured again and a new bounce cycle starts.
    Q_INVOKABLE void appeared();
    // The tooltip left the screen: the bounce cycle stops.
    Q_INVOKABLE void disappeared();
    // The content's natural size, once per appearance (the configured width and height win).
    Q_INVOKABLE void measured(double width, double height);

    // The clock the bounce waits on (a live clock unless a test sets its own).
    void setClock(std::shared_ptr<platform::store::Clock> clock);
    bool isBouncing() const { return static_cast<bool>(timer_); }

signals:
    void configChanged();
    void geometryChanged();
    void shownChanged();
    void bounceAnimationChanged();

private:
    void scheduleBounceOut();
    void scheduleBounceBack();
    void stopBounce();
    void setBounce(double offset);

    TooltipConfig config_;
    QSizeF anchor_;
    QSizeF content_{10, 10};
    bool shown_ = false;
    bool measuredThisAppearance_ = false;
    double bounce_ = 0;
    Animation animation_;
    std::shared_ptr<platform::store::Clock> clock_;
    std::unique_ptr<platform::store::Clock::Timer> timer_;
};

}  // namespace uikit
