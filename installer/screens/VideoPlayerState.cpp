#include "installer/screens/VideoPlayerState.h"

namespace installer {

VideoPlayerState::VideoPlayerState(QObject* parent) : QObject(parent) {
    timeout_.setSingleShot(true);
    timeout_.setInterval(std::chrono::seconds(60));
    connect(&timeout_, &QTimer::timeout, this, &VideoPlayerState::navigationFailed);
}

void VideoPlayerState::setLoadTimeoutMs(int milliseconds) {
    if (milliseconds == loadTimeoutMs()) return;
    timeout_.setInterval(milliseconds);
    emit changed();
}

void VideoPlayerState::loadStarted() {
    if (isLoading_) timeout_.start();
}

void VideoPlayerState::navigationFinished() {
    timeout_.stop();
    if (!isLoading_) return;
    isLoading_ = false;
    emit changed();
}

void VideoPlayerState::navigationFailed() {
    timeout_.stop();
    isLoading_ = false;
    showNoInternetAlert_ = true;
    emit changed();
}

void VideoPlayerState::alertClosed() {
    if (!showNoInternetAlert_) return;
    showNoInternetAlert_ = false;
    emit changed();
}

}  // namespace installer
