#pragma once
// The machinery under every store: the queue of actions, the running effects, cancellation,
// change notification and the store's clock. Reducer code never uses this header directly; see
// Store.h.

#include <QObject>
#include <QThread>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/Animation.h"
#include "platform/store/CancelId.h"
#include "platform/store/Cancellation.h"
#include "platform/store/Clock.h"
#include "platform/store/StateNotifier.h"

namespace platform::store {

// Thrown inside a run effect by its next `send` or `sleep` once the effect has been cancelled
// (or its store destroyed). The store ends the effect quietly; let it propagate.
struct Cancelled final : std::exception {
    const char* what() const noexcept override { return "the effect was cancelled"; }
};

namespace detail {

class Runtime;

// Reduces one action (made by the typed store, which knows the reducer).
using Job = std::function<void()>;

// Carries work to the store's thread from any thread. It never holds the store itself, so a
// coroutine on a worker thread can neither keep the store alive nor destroy it there.
class Home {
public:
    explicit Home(QThread* thread);
    ~Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    QThread* thread() const { return thread_; }
    bool onThread() const { return QThread::currentThread() == thread_; }
    bool isClosed() const { return closed_; }

    // Runs `work` on the store's thread from its event loop. If the store closes first, `work` is
    // dropped and `orElse` runs instead: at once on the calling thread when the store is already
    // closed, otherwise on the store's thread while it closes. Exactly one of the two runs.
    void post(std::function<void()> work, std::function<void()> orElse);

    // On the store's thread: no more work is carried; what is on its way gets its `orElse`.
    void close();

private:
    class Context;
    std::mutex mutex_;
    QThread* thread_;
    Context* context_;  // lives on the store's thread; owned here, deleted there
    std::atomic<bool> closed_ = false;
};

// A coroutine suspended on the store, until its sent action has been reduced or its sleep ends.
struct Waiter {
    std::coroutine_handle<> handle;
    std::unique_ptr<Clock::Timer> timer;
    bool woken = false;
    // Resumes the coroutine, once.
    void wake();
};

struct CancelScope {
    CancelId id;
    bool cancelled = false;
};
using CancelChain = std::vector<std::shared_ptr<CancelScope>>;

// One running piece of an effect: a run body, or an action waiting to be sent at once.
struct Leaf {
    std::weak_ptr<Runtime> runtime;  // locked on the store's thread only
    std::shared_ptr<Home> home;
    CancelChain chain;
    std::uint64_t origin = 0;  // number of the reduced action whose effect started this piece
    std::function<void()> onFinished;
    std::vector<std::shared_ptr<Waiter>> waiters;
    std::vector<std::function<void()>> cancelHandlers;
    Cancellation cancellation;  // cancelled with the piece
    // Written on the store's thread; read also by a coroutine that resumed on another thread.
    std::atomic<bool> cancelled = false;
    std::atomic<bool> finished = false;
    std::atomic<bool> bodyRunning = false;  // a run body's coroutine has not returned yet

    // True when the piece may no longer send: cancelled, finished, or its store is closed.
    bool isStopped() const { return cancelled || finished || home->isClosed(); }
};

// A watcher of one value selected from the state (see Store::observe). The runtime drives it:
// `mark` when it starts to attribute changes to actions, `sample` after each action while it
// does, `notify` when a drain ends.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void mark() = 0;
    virtual void sample(const std::optional<Animation>& animation) = 0;
    virtual void notify() = 0;
    bool removed = false;
};

// The typeless part of a store. Everything happens on the thread that made it.
class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    explicit Runtime(std::shared_ptr<Clock> clock);
    virtual ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Clock& clock() { return *clock_; }
    StateNotifier* notifier() { return notifier_.get(); }
    const std::shared_ptr<Home>& home() const { return home_; }
    bool isClosed() const { return closed_; }

    // An action from outside the effects (a view, a test): reduced now when the store is idle,
    // otherwise after what is already queued. Safe to call from any thread.
    void sendFromOutside(Job reduce, std::optional<Animation> animation = {});

    // An action sent at once by an effect: reduced right after the action being reduced, before
    // anything else queued. Finishes `leaf` once reduced.
    void sendAtOnce(const std::shared_ptr<Leaf>& leaf, Job reduce, std::optional<Animation> animation);

    // An action sent by the run effect `leaf` from the coroutine `handle`. When the store is idle
    // (and `alwaysSuspend` is false) the action is reduced before this returns false, and the
    // coroutine goes on at once. Otherwise the action is queued and the coroutine is resumed once
    // the action, and the actions it sends at once, have been reduced; returns true. Returns
    // false without sending when the effect may no longer send.
    bool sendFromEffect(const std::shared_ptr<Leaf>& leaf, Job reduce, std::coroutine_handle<> handle,
                        bool alwaysSuspend, std::optional<Animation> animation);

    // An action sent by `leaf` without waiting (a subscription's callback): queued behind what is
    // queued, dropped if the piece stops before its turn.
    void postFromEffect(const std::shared_ptr<Leaf>& leaf, Job reduce, std::optional<Animation> animation);

    // Runs `handler` once `leaf` is cancelled (at once, if it already is); dropped when it finishes.
    void onCancel(const std::shared_ptr<Leaf>& leaf, std::function<void()> handler);

    // Suspends `handle` for `delay` on the store's clock, or until `leaf` is cancelled; returns
    // false (not suspended) when the effect has already stopped.
    bool sleep(const std::shared_ptr<Leaf>& leaf, std::coroutine_handle<> handle, Clock::Duration delay);

    // A new running piece; `onFinished` runs once when it ends or is cancelled.
    std::shared_ptr<Leaf> openLeaf(CancelChain chain, std::uint64_t origin, std::function<void()> onFinished);
    // Marks the piece ended (a run body returned); a no-op when already ended.
    void finishLeaf(const std::shared_ptr<Leaf>& leaf);

    // A run body's coroutine started, or returned (with the text of what it threw, if anything).
    void bodyStarted(const std::shared_ptr<Leaf>& leaf);
    void bodyEnded(const std::shared_ptr<Leaf>& leaf, const std::optional<std::string>& failure);

    std::shared_ptr<CancelScope> openScope(const CancelId& id);
    // Cancels every piece running under `id`; nothing they send is delivered afterwards.
    void cancel(const CancelId& id);

    // Runs `work` (starting effects) so that actions it sends at once are delivered before
    // anything else queued; reduces what is queued when the store was idle.
    void batch(const std::function<void()>& work);

    // The number the next reduced action gets; numbers start at 1.
    std::uint64_t beginReduce() { return ++reduced_; }
    // The animation of the action being reduced.
    const std::optional<Animation>& reducingAnimation() const { return reducing_; }

    // Cancels every running effect and stops reducing. Waiting effects are resumed so they end.
    void close();

    // Origins of the pieces still running.
    std::vector<std::uint64_t> runningOrigins() const;
    bool hasRunningEffects() const { return !leaves_.empty(); }
    // Origins of the run bodies that were cancelled but whose coroutines have not returned: they
    // wait for something the store cannot end (a request nobody aborted, say).
    std::vector<std::uint64_t> suspendedAfterCancel() const;

    void addObserver(std::shared_ptr<Observer> observer);
    void removeObserver(const std::shared_ptr<Observer>& observer);

    // Told what failed: an effect's body threw, or a reducer threw. By default a log line.
    std::function<void(std::uint64_t origin, const std::string& what)> effectFailed;
    std::function<void(const std::string& what)> reducerFailed;

protected:
    // For the whole-state notice: remembers the state before a drain's first reduction, and
    // tells whether it differs at the end. A store whose state cannot be copied and compared
    // answers true.
    virtual void rememberState() {}
    virtual bool stateDiffers() { return true; }
    virtual void forgetState() {}

private:
    struct Item {
        enum class Kind { reduce, wake, finish, call };
        Kind kind = Kind::reduce;
        Job job;                         // reduces the action; or the cancel handler to call
        std::shared_ptr<Leaf> leaf;      // the sender, if an effect sent it; the piece to finish
        std::shared_ptr<Waiter> waiter;  // woken after the reduction, or the one to wake
        std::optional<Animation> animation;
    };

    bool isBusy() const { return draining_ || depth_ > 0; }
    void drain();
    void runItem(Item& item);
    void reduceItem(Item& item);
    void flushBatch();
    void cancelLeaf(const std::shared_ptr<Leaf>& leaf);
    void endDrain();

    std::shared_ptr<Clock> clock_;
    std::unique_ptr<StateNotifier> notifier_;
    std::shared_ptr<Home> home_;
    std::deque<Item> queue_;
    std::vector<Item> batch_;
    int depth_ = 0;
    bool draining_ = false;
    std::atomic<bool> closed_ = false;
    bool reducedSinceSignal_ = false;
    bool remembered_ = false;                  // the state before this drain was remembered
    bool tracking_ = false;                    // attributing changes to actions (an animated one came)
    std::optional<Animation> reducing_;        // of the action being reduced
    std::optional<Animation> drainAnimation_;  // of the last animated action of this drain
    std::uint64_t reduced_ = 0;
    std::vector<std::shared_ptr<Leaf>> leaves_;
    std::vector<std::shared_ptr<Leaf>> bodies_;  // run bodies whose coroutines have not returned
    std::vector<std::shared_ptr<Observer>> observers_;
    std::map<CancelId, std::vector<std::weak_ptr<CancelScope>>> scopes_;
};

// What `co_await send(action)` awaits.
class [[nodiscard("co_await the send, or the action is never sent")]] SendAwaitable {
public:
    SendAwaitable(std::shared_ptr<Leaf> leaf, Job reduce, std::optional<Animation> animation)
        : leaf_(std::move(leaf)), reduce_(std::move(reduce)), animation_(std::move(animation)) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle);
    void await_resume() const;

private:
    std::shared_ptr<Leaf> leaf_;
    Job reduce_;
    std::optional<Animation> animation_;
};

// What `co_await send.sleep(delay)` awaits.
class [[nodiscard("co_await the sleep")]] SleepAwaitable {
public:
    SleepAwaitable(std::shared_ptr<Leaf> leaf, Clock::Duration delay) : leaf_(std::move(leaf)), delay_(delay) {}
    bool await_ready() const noexcept { return leaf_->isStopped() || delay_ <= Clock::Duration::zero(); }
    bool await_suspend(std::coroutine_handle<> handle);
    void await_resume() const;

private:
    std::shared_ptr<Leaf> leaf_;
    Clock::Duration delay_;
};

// What a run body's frame awaits after the body returned: the store's thread. Resumes there with
// true, or, when the store closed meanwhile, where it is with false.
class [[nodiscard]] ReturnHome {
public:
    explicit ReturnHome(std::shared_ptr<Home> home) : home_(std::move(home)) {}
    bool await_ready() noexcept { return reached_ = home_->onThread(); }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return reached_; }

private:
    std::shared_ptr<Home> home_;
    bool reached_ = false;
};

}  // namespace detail
}  // namespace platform::store
