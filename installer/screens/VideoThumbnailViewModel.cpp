#include "installer/screens/VideoThumbnailViewModel.h"

#include <QPointer>

#include "common/phone/Async.h"
#include "installer/core/Console.h"
#include "platform/deps/Dependencies.h"

namespace installer {

VideoThumbnailViewModel::VideoThumbnailViewModel(const QString& title, OverviewVideo video, QObject* parent)
    : QObject(parent), vimeoService_(platform::Dependencies::get<VimeoServiceKey>()) {
    make(title, video);
}

VideoThumbnailViewModel::VideoThumbnailViewModel(QObject* parent)
    : QObject(parent), vimeoService_(platform::Dependencies::get<VimeoServiceKey>()) {}

VideoThumbnailViewModel::~VideoThumbnailViewModel() = default;

void VideoThumbnailViewModel::make(const QString& title, OverviewVideo video) {
    made_ = true;
    video_ = video;
    State state;
    state.title = title;
    state_ = std::move(state);
    state_.subtitle = QStringLiteral("by Korvi");
    state_.videoLinkId = videoId(video);
    const QUrl player = platform::Dependencies::get<VideoServiceSettingsKey>().playerPage(state_.videoLinkId);
    if (player.isValid()) state_.videoURL = player;
    emit stateChanged();
}

void VideoThumbnailViewModel::setTitle(const QString& title) {
    if (made_) return;
    state_.title = title;
}

void VideoThumbnailViewModel::setVideo(OverviewVideo video) {
    if (made_) return;
    video_ = video;
}

void VideoThumbnailViewModel::setVideoName(const QString& name) {
    if (const auto video = overviewVideoFromRaw(name)) setVideo(*video);
}

void VideoThumbnailViewModel::componentComplete() {
    if (!made_) make(state_.title, video_);
}

void VideoThumbnailViewModel::update(const std::function<void(State&)>& change) {
    State next = state_;
    change(next);
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

QCoro::Task<> VideoThumbnailViewModel::send(Action action) {
    if (auto* playing = std::get_if<SetPlaying>(&action)) {
        update([value = playing->value](State& state) { state.isPlaying = value; });
    } else if (auto* loaded = std::get_if<SetImageLoaded>(&action)) {
        update([value = loaded->value](State& state) { state.imageLoaded = value; });
    } else if (auto* hovered = std::get_if<SetHovered>(&action)) {
        update([value = hovered->value](State& state) { state.isHovered = value; });
    } else {
        QPointer<VideoThumbnailViewModel> self(this);
        const QString id = state_.videoLinkId;
        auto lookup = vimeoService_.thumbnailURL(id);
        auto address = co_await std::move(lookup);
        if (!self) co_return;
        if (!address) {
            Console::printLine(QStringLiteral("Failed to load Vimeo thumbnail: ") + address.error());
            co_return;
        }
        if (*address) update([url = **address](State& state) { state.thumbnailURL = url; });
    }
}

void VideoThumbnailViewModel::setPlaying(bool value) { common::startTask(send(SetPlaying{value})); }
void VideoThumbnailViewModel::setImageLoaded(bool value) { common::startTask(send(SetImageLoaded{value})); }
void VideoThumbnailViewModel::setHovered(bool value) { common::startTask(send(SetHovered{value})); }
void VideoThumbnailViewModel::initialize() { common::startTask(send(Initialize{})); }

}  // namespace installer
