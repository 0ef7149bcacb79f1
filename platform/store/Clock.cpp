#include "platform/store/Clock.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <coroutine>

namespace platform::store {

namespace {

// Resumes the awaiting coroutine when a timer of the clock fires.
class TimerAwaiter {
public:
    TimerAwaiter(Clock& clock, Clock::Duration delay) : clock_(clock), delay_(delay) {}
    bool await_ready() const noexcept { return delay_ <= Clock::Duration::zero(); }
    void await_suspend(std::coroutine_handle<> handle) {
        timer_ = clock_.startTimer(delay_, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

private:
    Clock& clock_;
    Clock::Duration delay_;
    std::unique_ptr<Clock::Timer> timer_;
};

// Resumes the awaiting coroutine when a timer of the clock fires (true) or the cancellation comes
// (false), whichever is first, on the thread that waits.
class CancellableTimerAwaiter {
public:
    CancellableTimerAwaiter(Clock& clock, Clock::Duration delay, Cancellation cancellation)
        : clock_(clock), delay_(delay), cancellation_(std::move(cancellation)) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        state_->handle = handle;
        context_ = std::make_unique<QObject>();
        timer_ = clock_.startTimer(delay_, [state = state_] { state->end(true, nullptr); });
        registration_ = cancellation_.onCancel(
            [state = state_, thread = QThread::currentThread(), context = context_.get()] {
                state->end(false, QThread::currentThread() == thread ? nullptr : context);
            });
        std::lock_guard lock(state_->mutex);
        if (state_->done) return false;  // cancelled already: go on without waiting
        state_->armed = true;
        return true;
    }
    bool await_resume() noexcept {
        timer_.reset();
        registration_.reset();
        // Resumed from a call delivered to the context: it goes once that call has returned.
        if (state_->hopped) context_.release()->deleteLater();
        return state_->elapsed;
    }

private:
    struct State {
        std::mutex mutex;
        bool done = false;
        bool armed = false;  // the coroutine is suspended and waits to be resumed
        bool elapsed = false;
        bool hopped = false;
        std::coroutine_handle<> handle;

        // The first of the timer and the cancel ends the wait; `hop` is set when the cancel comes
        // from another thread, and resumes the waiter through its own thread's loop.
        void end(bool byTimer, QObject* hop) {
            {
                std::lock_guard lock(mutex);
                if (done) return;
                done = true;
                elapsed = byTimer;
                if (!armed) return;  // still inside await_suspend, which will not suspend
                hopped = hop != nullptr;
            }
            if (hop) {
                QMetaObject::invokeMethod(hop, [h = handle] { h.resume(); }, Qt::QueuedConnection);
            } else {
                handle.resume();
            }
        }
    };
    Clock& clock_;
    Clock::Duration delay_;
    Cancellation cancellation_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::unique_ptr<Clock::Timer> timer_;
    Cancellation::Registration registration_;
    std::unique_ptr<QObject> context_;  // lives on the waiting thread while the coroutine waits
};

class LiveTimer final : public Clock::Timer {
public:
    LiveTimer(Clock::Duration delay, std::function<void()> fire) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [fire = std::move(fire)] { fire(); });
        timer_->start(delay);
    }
    ~LiveTimer() override {
        if (timer_) {
            timer_->stop();
            // The timer may be stopped from inside its own timeout; let Qt delete it afterwards.
            timer_->deleteLater();
        }
    }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

QCoro::Task<> Clock::sleep(Duration delay) {
    // The awaiters are classes with constructors, safe to build inside co_await (Send.h).
    co_await TimerAwaiter(*this, delay);
}

QCoro::Task<bool> Clock::sleep(Duration delay, Cancellation cancellation) {
    if (cancellation.isCancelled()) co_return false;
    if (delay <= Duration::zero()) co_return true;
    co_return co_await CancellableTimerAwaiter(*this, delay, std::move(cancellation));
}

LiveClock::LiveClock() : start_(std::chrono::steady_clock::now()) {}

Clock::Duration LiveClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_);
}

std::unique_ptr<Clock::Timer> LiveClock::startTimer(Duration delay, std::function<void()> fire) {
    return std::make_unique<LiveTimer>(std::max(delay, Duration::zero()), std::move(fire));
}

class TestClock::Handle final : public Clock::Timer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { entry_->active = false; }

private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<Clock::Timer> TestClock::startTimer(Duration delay, std::function<void()> fire) {
    auto entry =
        std::make_shared<Entry>(Entry{now_ + std::max(delay, Duration::zero()), nextOrder_++, std::move(fire)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(std::move(entry));
}

void TestClock::advance(Duration by) {
    const Duration target = now_ + std::max(by, Duration::zero());
    for (;;) {
        std::erase_if(entries_, [](const auto& entry) { return !entry->active; });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
        });
        if (next == entries_.end() || (*next)->deadline > target) break;
        std::shared_ptr<Entry> entry = *next;
        entries_.erase(next);
        now_ = std::max(now_, entry->deadline);
        entry->active = false;
        auto fire = std::move(entry->fire);
        fire();
    }
    now_ = target;
}

std::size_t TestClock::pendingTimers() const {
    return std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return entry->active; });
}

}  // namespace platform::store
