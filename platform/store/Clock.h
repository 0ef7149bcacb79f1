#pragma once
// Time as effects and services see it. `LiveClock` counts real time and wakes through QTimer;
// `TestClock` stands still until a test advances it, so waits, time-outs and polling run in
// tests without sleeping.
//
//   co_await clock.sleep(std::chrono::milliseconds(500));   // a plain wait (not cancellable)
//   if (co_await clock.sleep(std::chrono::milliseconds(500), cancellation)) { ... }  // false: cancelled
//
// Inside a store's run effect, wait with `co_await send.sleep(d)` on the store's clock; a reducer
// with a clock of its own waits with `clock->sleep(d, send.cancellation())`. Both end at once when
// the effect is cancelled.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/store/Cancellation.h"

namespace platform::store {

class Clock {
public:
    using Duration = std::chrono::milliseconds;

    // A started timer; destroying it stops it (its callback is then never called).
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~Clock() = default;

    // Time since the clock's own start; never goes backwards.
    virtual Duration now() const = 0;

    // Calls `fire` once, on the thread that started the timer, when `delay` has passed.
    [[nodiscard]] virtual std::unique_ptr<Timer> startTimer(Duration delay, std::function<void()> fire) = 0;

    // Completes once `delay` has passed (at once for a delay of zero or less).
    QCoro::Task<> sleep(Duration delay);

    // Completes with true once `delay` has passed, or with false as soon as `cancellation` is
    // cancelled (at once if it already is). A cancel from another thread resumes the waiter on
    // its own thread. The thread must run a Qt event loop (for the live clock's timer).
    QCoro::Task<bool> sleep(Duration delay, Cancellation cancellation);
};

// Real time: a monotonic count since construction; timers are QTimers on the calling thread.
class LiveClock final : public Clock {
public:
    LiveClock();
    Duration now() const override;
    [[nodiscard]] std::unique_ptr<Timer> startTimer(Duration delay, std::function<void()> fire) override;

private:
    std::chrono::steady_clock::time_point start_;
};

// Manual time for tests: starts at zero and moves only through `advance`.
class TestClock final : public Clock {
public:
    Duration now() const override { return now_; }
    [[nodiscard]] std::unique_ptr<Timer> startTimer(Duration delay, std::function<void()> fire) override;

    // Moves time forward by `by`. Every timer that falls due on the way fires in deadline order
    // (in start order for equal deadlines), with `now()` at its deadline; timers started by
    // those callbacks fire too when they fall due within the same advance.
    void advance(Duration by);

    // Timers started and neither fired nor stopped.
    std::size_t pendingTimers() const;

private:
    struct Entry {
        Duration deadline;
        std::uint64_t order;
        std::function<void()> fire;
        bool active = true;
    };
    class Handle;
    Duration now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace platform::store
