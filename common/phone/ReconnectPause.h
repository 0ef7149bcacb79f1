#pragma once
// The pause before linking again to a phone's endpoint that has just failed to link (refused the
// connection, or never answered): the first failure makes the next try wait `first`, and each
// further failure of the same endpoint doubles the wait, up to `longest`. A link that is made, a
// new request of the owner, or another endpoint starts it over.
//
// A link that became ready is made only once the phone has answered a request sent on it, or once
// it has lasted `madeAfter`. One that the phone ends sooner without such an answer (a phone that
// takes the link and closes or resets it again) is a failure like a refusal, so such a phone is not
// linked again and again at once. One that the system ends sooner (the phone stopped acknowledging
// or answering keep-alive, as on a lossy network) says nothing of the phone: it neither fails nor
// is made, and the next link goes ahead at once; should the phone really be gone, that link's own
// failure makes the one after it wait.
//
// The wait is a single-shot timer on the owner's thread, counted from the failure. Dropping the
// object, cancel() or reset() ends a wait without calling back.
//
//   pause.failed(key);                               // the link to `key` did not become ready
//   pause.ended(key, answered, lasted, endedBy);     // a ready link to `key` ended
//   pause.whenDue(key, [this] { connectAgain(); });  // from the event loop, once the pause is over

#include <QDeadlineTimer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace common {

struct ReconnectPauseBounds {
    std::chrono::milliseconds first{std::chrono::seconds(1)};
    std::chrono::milliseconds longest{std::chrono::seconds(30)};
    // How long a ready link must last, without the phone answering on it, to count as made.
    std::chrono::milliseconds madeAfter{std::chrono::seconds(30)};
};

// Who ended a ready link: the peer (it closed or reset the link, or sent what the link cannot take),
// or the system (what was sent went unacknowledged, keep-alive went unanswered).
enum class LinkEndedBy { peer, system };

class ReconnectPause {
public:
    using Bounds = ReconnectPauseBounds;

    explicit ReconnectPause(Bounds bounds = {});
    ReconnectPause(const ReconnectPause&) = delete;
    ReconnectPause& operator=(const ReconnectPause&) = delete;

    // The link to `endpoint` failed just now: the next one to it waits.
    void failed(const QString& endpoint);
    // A link to `endpoint` that had become ready ended after `lasted`: made (the phone answered a
    // request sent on it, or it lasted `madeAfter`), it starts the pause over; otherwise, ended by
    // the peer, it counts as a failure; ended by the system, the next link goes ahead at once and
    // the pause is neither started over nor grown.
    void ended(const QString& endpoint, bool answered, std::chrono::milliseconds lasted, LinkEndedBy endedBy);
    // Links go ahead at once from now on; a call still waiting is dropped.
    void reset();
    // Calls `link` from the event loop once `endpoint` may be linked again: on the next turn of the
    // loop, unless `endpoint` is the one that failed last and its pause is not over. Replaces a call
    // still waiting. Another endpoint than the one that failed starts the pause over.
    void whenDue(const QString& endpoint, std::function<void()> link);
    // Drops the call still waiting, if any.
    void cancel();

    bool isWaiting() const { return timer_.isActive(); }
    // How long the last failure made the next link wait (zero after a reset).
    std::chrono::milliseconds currentPause() const { return current_; }

private:
    Bounds bounds_;
    std::optional<QString> failedEndpoint_;
    std::chrono::milliseconds current_{0};
    QDeadlineTimer due_;
    QTimer timer_;
    std::function<void()> pending_;
};

}  // namespace common
