#pragma once
// Plays one named vector animation (AnimationLibrary) in a painted item. The animation is chosen
// once, when the item is made: a later change of `named` does nothing. With autostart it plays
// at once; otherwise it shows its first frame until play() is called. Playing pauses while the
// application is in the background and resumes from the same frame when it returns. A name that
// cannot be loaded leaves the item empty, without an error.
//
//   VectorAnimationView { named: "CindralLoading"; loopMode: LoopMode.Loop; autostart: true
//                         contentMode: ContentMode.AspectFit; width: 82; height: 82 }

#include <QtQml/qqmlregistration.h>

#include <QAbstractAnimation>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <memory>

#include "common/uikit/AnimationLibrary.h"

namespace uikit {

class VectorAnimationView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString named READ named WRITE setNamed NOTIFY namedChanged)
    Q_PROPERTY(uikit::LoopMode loopMode READ loopMode WRITE setLoopMode NOTIFY loopModeChanged)
    Q_PROPERTY(int repeatCount READ repeatCount WRITE setRepeatCount NOTIFY loopModeChanged)
    Q_PROPERTY(bool autostart READ autostart WRITE setAutostart NOTIFY autostartChanged)
    Q_PROPERTY(uikit::ContentMode contentMode READ contentMode WRITE setContentMode NOTIFY contentModeChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(double currentFrame READ currentFrame NOTIFY currentFrameChanged)
    Q_PROPERTY(int totalFrames READ totalFrames NOTIFY loadedChanged)
public:
    explicit VectorAnimationView(QQuickItem* parent = nullptr);
    ~VectorAnimationView() override;

    QString named() const { return named_; }
    void setNamed(const QString& name);
    LoopMode loopMode() const { return loopMode_; }
    void setLoopMode(LoopMode mode);
    int repeatCount() const { return repeatCount_; }
    void setRepeatCount(int count);
    bool autostart() const { return autostart_; }
    void setAutostart(bool autostart);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);

    bool isLoaded() const { return static_cast<bool>(animation_); }
    bool isPlaying() const { return playing_; }
    double currentFrame() const { return frame_; }
    int totalFrames() const;

    // Plays from the current position.
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();

    void paint(QPainter* painter) override;

    // Moves playing on to `elapsed` seconds since it started (the frame clock calls it).
    void advanceTo(double elapsed);

signals:
    void namedChanged();
    void loopModeChanged();
    void autostartChanged();
    void contentModeChanged();
    void loadedChanged();
    void playingChanged();
    void currentFrameChanged();

protected:
    void componentComplete() override;

private:
    class FrameClock;
    void setPlaying(bool playing);
    void onApplicationStateChanged(Qt::ApplicationState state);

    QString named_;
    LoopMode loopMode_ = LoopMode::PlayOnce;
    int repeatCount_ = 1;
    bool autostart_ = false;
    ContentMode contentMode_ = ContentMode::AspectFit;
    std::shared_ptr<rlottie::Animation> animation_;
    bool made_ = false;
    bool playing_ = false;
    bool pausedInBackground_ = false;
    double frame_ = 0;
    double played_ = 0;  // seconds played so far
    double base_ = 0;    // seconds played when the clock last started
    bool finished_ = false;
    std::unique_ptr<FrameClock> clock_;
    QImage rendered_;
    int renderedFrame_ = -1;
};

}  // namespace uikit
