/*
 * Watches a media player's status; each time it reaches the end of media, seeks to loopStart,
 * plays on and counts one loop. setPlayer moves the single connection to the new player.
 */
#include "common/uikit/VideoLoop.h"

namespace uikit {

VideoLoop::VideoLoop(QObject* parent) : QObject(parent) {}

VideoLoop::~VideoLoop() {
    // Disconnecting first means no end-of-media arrives during destruction; a destroyed player
    // reads as null and is not paused.
    QObject::disconnect(connection_);
    if (player_) player_->pause();
}

void VideoLoop::setPlayer(QMediaPlayer* player) {
    if (player == player_) return;
    // The old player's connection is dropped so that only one player drives the loop.
    QObject::disconnect(connection_);
    player_ = player;
    if (player_) connection_ = connect(player_, &QMediaPlayer::mediaStatusChanged, this, &VideoLoop::onStatus);
    emit playerChanged();
}

void VideoLoop::setLoopStart(int milliseconds) {
    if (milliseconds == loopStart_) return;
    loopStart_ = milliseconds;
    emit loopStartChanged();
}

void VideoLoop::onStatus(QMediaPlayer::MediaStatus status) {
    if (status != QMediaPlayer::EndOfMedia || !player_) return;
    player_->setPosition(loopStart_);
    player_->play();
    ++loops_;
    emit loopsPlayedChanged();
}

}  // namespace uikit
