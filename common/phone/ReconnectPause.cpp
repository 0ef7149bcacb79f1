#include "common/phone/ReconnectPause.h"

#include <algorithm>
#include <utility>

namespace common {

ReconnectPause::ReconnectPause(Bounds bounds) : bounds_(bounds) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto link = std::exchange(pending_, {});
        if (link) link();
    });
}

void ReconnectPause::failed(const QString& endpoint) {
    if (failedEndpoint_ != endpoint) current_ = std::chrono::milliseconds(0);
    current_ = current_.count() == 0 ? bounds_.first : std::min(current_ * 2, bounds_.longest);
    failedEndpoint_ = endpoint;
    due_ = QDeadlineTimer(current_);
}

void ReconnectPause::ended(const QString& endpoint, bool answered, std::chrono::milliseconds lasted, LinkEndedBy endedBy) {
    if (answered || lasted >= bounds_.madeAfter) {
        reset();
    } else if (endedBy == LinkEndedBy::peer) {
        failed(endpoint);
    } else if (failedEndpoint_ == endpoint) {
        // Not the phone's doing: the next link goes ahead at once, and a failure after it grows the
        // pause from where it is.
        due_ = QDeadlineTimer(0);
    }
}

void ReconnectPause::reset() {
    cancel();
    failedEndpoint_.reset();
    current_ = std::chrono::milliseconds(0);
}

void ReconnectPause::whenDue(const QString& endpoint, std::function<void()> link) {
    if (failedEndpoint_ && *failedEndpoint_ != endpoint) reset();
    pending_ = std::move(link);
    const auto wait = failedEndpoint_ ? std::chrono::milliseconds(std::max<qint64>(0, due_.remainingTime()))
                                      : std::chrono::milliseconds(0);
    timer_.start(wait);
}

void ReconnectPause::cancel() {
    timer_.stop();
    pending_ = {};
}

}  // namespace common
