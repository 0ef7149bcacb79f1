#pragma once
// Keeps a media player looping the way the background video does: the first pass plays from the
// start; each time the end is reached the player seeks to loopStart (11 s by default) and plays
// on, so it never returns to the beginning while the view lives. The watch ends with the loop
// object (or the player), so a player left behind after the view has gone is never restarted.
//
//   MediaPlayer { id: player; source: Kit.videoUrl(VideoType.Background); videoOutput: output }
//   VideoLoop { player: player }

#include <QtQml/qqmlregistration.h>

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>

namespace uikit {

class VideoLoop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QMediaPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(int loopStart READ loopStart WRITE setLoopStart NOTIFY loopStartChanged)
    Q_PROPERTY(int loopsPlayed READ loopsPlayed NOTIFY loopsPlayedChanged)
public:
    static constexpr int defaultLoopStartMs = 11000;

    explicit VideoLoop(QObject* parent = nullptr);
    ~VideoLoop() override;

    QMediaPlayer* player() const { return player_; }
    void setPlayer(QMediaPlayer* player);
    int loopStart() const { return loopStart_; }
    void setLoopStart(int milliseconds);
    // How many times the end was reached and playing went on from loopStart.
    int loopsPlayed() const { return loops_; }

signals:
    void playerChanged();
    void loopStartChanged();
    void loopsPlayedChanged();

private:
    void onStatus(QMediaPlayer::MediaStatus status);

    QPointer<QMediaPlayer> player_;
    QMetaObject::Connection connection_;
    int loopStart_ = defaultLoopStartMs;
    int loops_ = 0;
};

}  // namespace uikit
