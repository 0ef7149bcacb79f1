/*
 * Plays an rlottie animation inside a painted Qt Quick item. A FrameClock reports the milliseconds
 * since its last start. advanceTo adds them to the seconds played before that start, maps the
 * total to a frame through framePosition, and asks for a repaint when the frame changes. paint
 * renders that frame into a cached image at device-pixel size and draws it into the rectangle
 * chosen by contentRect. The animation loads once in componentComplete; play, pause and the
 * application-state handler start and stop the clock, while played_ and base_ carry the position
 * across stops.
 */
#include "common/uikit/VectorAnimationView.h"

#include <rlottie.h>

#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <cmath>

namespace uikit {

// Ticks with the animation driver of the window (in step with its frames).
class VectorAnimationView::FrameClock final : public QAbstractAnimation {
public:
    explicit FrameClock(VectorAnimationView& view) : view_(view) {}
    // A duration of -1 keeps the clock running until it is stopped, so advanceTo alone decides
    // when playing is over.
    int duration() const override { return -1; }

protected:
    // currentTime restarts from 0 at each start(), which is why advanceTo adds it to base_.
    void updateCurrentTime(int currentTime) override { view_.advanceTo(currentTime / 1000.0); }

private:
    VectorAnimationView& view_;
};

VectorAnimationView::VectorAnimationView(QQuickItem* parent)
    : QQuickPaintedItem(parent), clock_(std::make_unique<FrameClock>(*this)) {
    setAntialiasing(true);
    // Following the application state lets playing stop in the background and resume when the
    // application is active again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &VectorAnimationView::onApplicationStateChanged);
}

// The clock is stopped first so that it cannot call advanceTo while the view is being torn down.
VectorAnimationView::~VectorAnimationView() { clock_->stop(); }

void VectorAnimationView::setNamed(const QString& name) {
    // Only the name is stored here; the animation is loaded from it once, in componentComplete.
    if (name == named_) return;
    named_ = name;
    emit namedChanged();
}

void VectorAnimationView::setLoopMode(LoopMode mode) {
    if (mode == loopMode_) return;
    loopMode_ = mode;
    emit loopModeChanged();
}

void VectorAnimationView::setRepeatCount(int count) {
    if (count == repeatCount_) return;
    repeatCount_ = count;
    // repeatCount uses loopModeChanged as its notify signal, as the header declares.
    emit loopModeChanged();
}

void VectorAnimationView::setAutostart(bool autostart) {
    if (autostart == autostart_) return;
    autostart_ = autostart;
    emit autostartChanged();
}

void VectorAnimationView::setContentMode(ContentMode mode) {
    if (mode == contentMode_) return;
    contentMode_ = mode;
    emit contentModeChanged();
    update();
}

int VectorAnimationView::totalFrames() const { return animation_ ? static_cast<int>(animation_->totalFrame()) : 0; }

void VectorAnimationView::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // made_ keeps a second componentComplete from loading the animation again.
    if (made_) return;
    made_ = true;
    animation_ = AnimationLibrary::load(named_);
    if (animation_) {
        size_t width = 0, height = 0;
        animation_->size(width, height);
        // The animation's own size becomes the implicit size only where none was already set.
        if (implicitWidth() == 0) setImplicitWidth(width);
        if (implicitHeight() == 0) setImplicitHeight(height);
        emit loadedChanged();
    }
    // Autostart waits until after loading, because play() does nothing without an animation.
    if (autostart_) play();
    update();
}

void VectorAnimationView::play() {
    if (!animation_ || playing_) return;
    // After a finished run, play starts over from zero; otherwise it resumes from played_.
    if (finished_) {
        played_ = 0;
        finished_ = false;
    }
    // Example: paused at 1.5 s, the clock then reports 0.2 s after play, so played_ becomes 1.7.
    base_ = played_;
    setPlaying(true);
    clock_->start();
}

void VectorAnimationView::pause() {
    // An explicit pause clears the background flag, so returning to the foreground does not
    // restart playing.
    pausedInBackground_ = false;
    clock_->stop();
    setPlaying(false);
}

void VectorAnimationView::setPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    emit playingChanged();
}

void VectorAnimationView::advanceTo(double elapsed) {
    if (!animation_) return;
    played_ = base_ + elapsed;
    // framePosition turns the seconds played, frame count, frame rate, loop mode and repeat count
    // into the frame to show and whether playing is over.
    const FramePosition position =
        framePosition(played_, totalFrames(), animation_->frameRate(), loopMode_, repeatCount_);
    // Ticks that land on the same frame cause no repaint.
    if (position.frame != frame_) {
        frame_ = position.frame;
        emit currentFrameChanged();
        update();
    }
    if (position.finished) {
        // finished_ makes the next play() start from zero.
        finished_ = true;
        clock_->stop();
        setPlaying(false);
    }
}

void VectorAnimationView::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        // Only playing that the background handler stopped is resumed; a view the user paused
        // stays paused.
        if (pausedInBackground_) {
            pausedInBackground_ = false;
            play();
        }
        return;
    }
    // Any state other than active counts as the background.
    if (playing_) {
        clock_->stop();
        setPlaying(false);
        pausedInBackground_ = true;
    }
}

void VectorAnimationView::paint(QPainter* painter) {
    if (!animation_ || width() <= 0 || height() <= 0) return;
    size_t sourceWidth = 0, sourceHeight = 0;
    animation_->size(sourceWidth, sourceHeight);
    // Rendering at device pixels keeps the image sharp on dense screens; the ratio is 1.0 outside
    // a window.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRectF target = contentRect(QSizeF(sourceWidth, sourceHeight), QSizeF(width(), height()), contentMode_);
    // Sizes round up and are at least 1 pixel; for example, an 82-point target at ratio 2 gives
    // 164 pixels.
    const QSize pixels(std::max(1, int(std::ceil(target.width() * ratio))),
                       std::max(1, int(std::ceil(target.height() * ratio))));
    // frame_ can be fractional; lround rounds it to the nearest frame, with halves going away from
    // zero, so 12.5 becomes 13.
    const int frame = static_cast<int>(std::lround(frame_));
    // The cached image is reused unless the pixel size or the frame has changed.
    if (rendered_.size() != pixels || renderedFrame_ != frame) {
        rendered_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // The image is cleared first so that transparent areas do not keep the previous frame.
        rendered_.fill(Qt::transparent);
        // The surface writes straight into the QImage's pixels, using its row stride.
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(rendered_.bits()), size_t(pixels.width()),
                                 size_t(pixels.height()), size_t(rendered_.bytesPerLine()));
        animation_->renderSync(size_t(frame), surface, false);
        renderedFrame_ = frame;
    }
    painter->save();
    // A target larger than the item is cut at the item's edges.
    painter->setClipRect(QRectF(0, 0, width(), height()));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, rendered_);
    painter->restore();
}

}  // namespace uikit
