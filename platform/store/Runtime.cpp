/*
 * Implements the typeless store runtime: one queue of actions reduced on the store's thread,
 * effect pieces (leaves) with their waiters and cancel handlers, and change notification when a
 * drain ends. Work from other threads reaches the store through Home, which posts Qt events to a
 * context object on the store's thread; once Home is closed, each post runs its alternative
 * instead. `batch` raises `depth_` so `drain` stays idle until the outermost batch ends.
 * `flushBatch` then moves the batched items to the front of the queue, so actions sent at once run
 * before older queued work. The awaitables at the end suspend effect coroutines on sends and
 * sleeps, moving to the store's thread first when called from elsewhere.
 */
#include "platform/store/Runtime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <algorithm>
#include <iterator>
#include <utility>

namespace platform::store::detail {

namespace {

// Restores a counter or flag when a reducer throws, so the store stays usable.
template <class T>
class Restore {
public:
    // Swaps `value` in and keeps the old value; the destructor puts it back even when unwinding.
    // For example, `depth_` goes from 0 to 1 and returns to 0 after a throwing reducer.
    Restore(T& target, T value) : target_(target), saved_(std::exchange(target, std::move(value))) {}
    ~Restore() { target_ = std::move(saved_); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& target_;
    T saved_;
};

// Registered once at static initialisation; lets `Context::event` tell home work from any other
// event the object receives.
const QEvent::Type homeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Work on its way to the store's thread. Deleted without having run (the store closed first), it
// runs the work's alternative.
class HomeEvent final : public QEvent {
public:
    HomeEvent(std::function<void()> work, std::function<void()> orElse)
        : QEvent(homeEventType), work_(std::move(work)), orElse_(std::move(orElse)) {}
    // Runs the alternative only if `run()` never cleared it. Qt deletes posted events that
    // `removePostedEvents` drops, which is how closing reaches this.
    ~HomeEvent() override {
        if (auto orElse = std::exchange(orElse_, nullptr)) orElse();
    }
    void run() {
        // Cleared before the work runs, so the later deletion of the event cannot also run the
        // alternative.
        orElse_ = nullptr;
        auto work = std::exchange(work_, nullptr);
        work();
    }

private:
    std::function<void()> work_;
    std::function<void()> orElse_;
};

void warnEffectFailed(std::uint64_t, const std::string& what) {
    qWarning("platform::store: an effect failed: %s", what.c_str());
}

void warnReducerFailed(const std::string& what) {
    qCritical("platform::store: a reducer threw; the rest of its work was skipped: %s", what.c_str());
}

}  // namespace

class Home::Context final : public QObject {
public:
    // `close()` reads this counter: a nonzero value means `event()` is on the stack, so the
    // context must not be deleted there.
    int running = 0;  // events being run now (the store may close from inside one)
    bool event(QEvent* event) override {
        if (event->type() != homeEventType) return QObject::event(event);
        ++running;
        static_cast<HomeEvent*>(event)->run();
        --running;
        return true;
    }
};

Home::Home(QThread* thread) : thread_(thread), context_(new Context) {}

Home::~Home() {
    // The runtime closes its home before letting it go; this only covers a home never opened.
    delete context_;
}

void Home::post(std::function<void()> work, std::function<void()> orElse) {
    {
        // `closed_` is checked under the same mutex `close()` takes. A racing post is therefore
        // either queued before `close()` removes pending events, or it sees the closed flag.
        std::lock_guard lock(mutex_);
        if (!closed_) {
            QCoreApplication::postEvent(context_, new HomeEvent(std::move(work), std::move(orElse)));
            return;
        }
    }
    // Runs outside the lock, so an alternative that posts again does not deadlock on the
    // non-recursive mutex.
    orElse();
}

void Home::close() {
    Context* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        // Taking the pointer under the lock means no later post can target the context being torn
        // down.
        context = std::exchange(context_, nullptr);
    }
    // What is on its way gets its alternative now, on this thread.
    QCoreApplication::removePostedEvents(context, homeEventType);
    // When the close came from inside a home event, deleting now would destroy the object whose
    // `event()` is still running, so deletion is deferred to the event loop.
    if (context->running > 0) {
        context->deleteLater();
    } else {
        delete context;
    }
}

void Waiter::wake() {
    // A waiter can be reached by both its timer and a cancel; this guard resumes the coroutine
    // only once.
    if (woken) return;
    woken = true;
    timer.reset();
    // The handle is cleared before resuming, so a re-entrant `wake` from inside the resumed
    // coroutine finds nothing to resume.
    auto resume = std::exchange(handle, {});
    if (resume) resume.resume();
}

Runtime::Runtime(std::shared_ptr<Clock> clock)
    : effectFailed(&warnEffectFailed),
      reducerFailed(&warnReducerFailed),
      clock_(clock ? std::move(clock) : std::make_shared<LiveClock>()),
      notifier_(std::make_unique<StateNotifier>()),
      home_(std::make_shared<Home>(QThread::currentThread())) {}

Runtime::~Runtime() { close(); }

void Runtime::sendFromOutside(Job reduce, std::optional<Animation> animation) {
    if (!home_->onThread()) {
        home_->post(
            [weak = weak_from_this(), reduce = std::move(reduce), animation]() mutable {
                if (auto self = weak.lock()) self->sendFromOutside(std::move(reduce), animation);
            },
            [] {});
        return;
    }
    if (closed_) return;
    queue_.push_back(Item{Item::Kind::reduce, std::move(reduce), nullptr, nullptr, std::move(animation)});
    // Returns at once when a drain or batch is in progress; the action then waits behind what is
    // already queued.
    drain();
}

void Runtime::sendAtOnce(const std::shared_ptr<Leaf>& leaf, Job reduce, std::optional<Animation> animation) {
    // The piece ends once the action and the actions it sends at once have been reduced.
    batch([&] {
        batch_.push_back(Item{Item::Kind::reduce, std::move(reduce), leaf, nullptr, std::move(animation)});
        batch_.push_back(Item{Item::Kind::finish, nullptr, leaf, nullptr, {}});
    });
}

bool Runtime::sendFromEffect(const std::shared_ptr<Leaf>& leaf, Job reduce, std::coroutine_handle<> handle,
                             bool alwaysSuspend, std::optional<Animation> animation) {
    if (closed_ || leaf->isStopped()) return false;
    // On the store's thread the coroutine is still inside `await_suspend`, so it must not be
    // resumed here. An idle store reduces synchronously and reports no suspension. `alwaysSuspend`
    // is true only for the hop from another thread, where the coroutine is already suspended and
    // may be woken during this call.
    if (!alwaysSuspend && !isBusy()) {
        queue_.push_back(Item{Item::Kind::reduce, std::move(reduce), leaf, nullptr, std::move(animation)});
        drain();
        return false;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->handle = handle;
    // Dropping woken waiters keeps the list from growing over a long-running effect.
    std::erase_if(leaf->waiters, [](const auto& w) { return w->woken; });
    leaf->waiters.push_back(waiter);
    queue_.push_back(Item{Item::Kind::reduce, std::move(reduce), leaf, waiter, std::move(animation)});
    drain();
    return true;
}

void Runtime::postFromEffect(const std::shared_ptr<Leaf>& leaf, Job reduce, std::optional<Animation> animation) {
    if (closed_ || leaf->isStopped()) return;
    // Only queued; `runItem` checks `isStopped` again when the action's turn comes.
    queue_.push_back(Item{Item::Kind::reduce, std::move(reduce), leaf, nullptr, std::move(animation)});
    drain();
}

bool Runtime::sleep(const std::shared_ptr<Leaf>& leaf, std::coroutine_handle<> handle, Clock::Duration delay) {
    if (closed_ || leaf->isStopped()) return false;
    auto waiter = std::make_shared<Waiter>();
    waiter->handle = handle;
    std::erase_if(leaf->waiters, [](const auto& w) { return w->woken; });
    leaf->waiters.push_back(waiter);
    // The timer holds only a weak pointer, so it does nothing once the leaf has let its waiter go.
    waiter->timer = clock_->startTimer(delay, [weak = std::weak_ptr<Waiter>(waiter)] {
        if (auto w = weak.lock()) w->wake();
    });
    return true;
}

void Runtime::onCancel(const std::shared_ptr<Leaf>& leaf, std::function<void()> handler) {
    if (!leaf->isStopped()) {
        leaf->cancelHandlers.push_back(std::move(handler));
    } else if (leaf->cancelled || closed_) {
        handler();
    }
}

std::shared_ptr<Leaf> Runtime::openLeaf(CancelChain chain, std::uint64_t origin, std::function<void()> onFinished) {
    auto leaf = std::make_shared<Leaf>();
    leaf->runtime = weak_from_this();
    leaf->home = home_;
    leaf->chain = std::move(chain);
    leaf->origin = origin;
    leaf->onFinished = std::move(onFinished);
    // The leaf stays in `leaves_` until `finishLeaf`; it holds the runtime weakly, so there is no
    // ownership cycle.
    leaves_.push_back(leaf);
    return leaf;
}

void Runtime::finishLeaf(const std::shared_ptr<Leaf>& leaf) {
    if (leaf->finished) return;
    leaf->finished = true;
    // Clearing the handlers means a normal finish never runs them.
    leaf->cancelHandlers.clear();
    std::erase(leaves_, leaf);
    auto done = std::exchange(leaf->onFinished, nullptr);
    // Run inside `batch` so that anything the finish callback sends at once is delivered first.
    if (done) batch(done);
}

void Runtime::bodyStarted(const std::shared_ptr<Leaf>& leaf) {
    leaf->bodyRunning = true;
    bodies_.push_back(leaf);
}

void Runtime::bodyEnded(const std::shared_ptr<Leaf>& leaf, const std::optional<std::string>& failure) {
    leaf->bodyRunning = false;
    std::erase(bodies_, leaf);
    // What a body throws once it has been cancelled is the cancellation's doing.
    if (failure && !leaf->cancelled && !closed_ && effectFailed) effectFailed(leaf->origin, *failure);
    finishLeaf(leaf);
}

std::shared_ptr<CancelScope> Runtime::openScope(const CancelId& id) {
    auto scope = std::make_shared<CancelScope>(CancelScope{id});
    auto& open = scopes_[id];
    // Each open prunes scopes whose owners have gone, so the list holds only live scopes.
    std::erase_if(open, [](const auto& weak) { return weak.expired(); });
    open.push_back(scope);
    return scope;
}

void Runtime::cancel(const CancelId& id) {
    batch([&] {
        auto found = scopes_.find(id);
        if (found == scopes_.end()) return;
        for (const auto& weak : found->second) {
            if (auto scope = weak.lock()) scope->cancelled = true;
        }
        // Erasing the id lets later scopes with the same id start uncancelled.
        scopes_.erase(found);
        // Iterates over a copy because `cancelLeaf` calls `finishLeaf`, which erases from
        // `leaves_`.
        const auto running = leaves_;
        for (const auto& leaf : running) {
            if (std::any_of(leaf->chain.begin(), leaf->chain.end(), [](const auto& s) { return s->cancelled; })) {
                cancelLeaf(leaf);
            }
        }
    });
}

void Runtime::cancelLeaf(const std::shared_ptr<Leaf>& leaf) {
    if (leaf->finished) return;
    leaf->cancelled = true;
    auto waiters = std::exchange(leaf->waiters, {});
    auto handlers = std::exchange(leaf->cancelHandlers, {});
    // The cancellation token goes first, then the handlers, then wakes for unwoken waiters.
    // Everything lands at the queue front in that order. Resumed coroutines see `isStopped` and
    // throw `Cancelled` from `await_resume`.
    batch([&] {
        batch_.push_back(Item{Item::Kind::call, [cancellation = leaf->cancellation] { cancellation.cancel(); },
                              nullptr, nullptr, {}});
        for (auto& handler : handlers) batch_.push_back(Item{Item::Kind::call, std::move(handler), nullptr, nullptr, {}});
        for (const auto& waiter : waiters) {
            if (waiter->woken) continue;
            waiter->timer.reset();
            batch_.push_back(Item{Item::Kind::wake, nullptr, nullptr, waiter, {}});
        }
        finishLeaf(leaf);
    });
}

void Runtime::batch(const std::function<void()>& work) {
    {
        // Restored even if `work` throws, so one failure cannot leave the store busy forever.
        Restore<int> depth(depth_, depth_ + 1);
        work();
    }
    // Only the outermost batch flushes. During a drain, `drain` returns at once and the running
    // loop picks up the flushed items from the front.
    if (depth_ == 0) {
        flushBatch();
        drain();
    }
}

void Runtime::flushBatch() {
    // Inserting at the front keeps the batch in its original order, ahead of older queued items.
    queue_.insert(queue_.begin(), std::make_move_iterator(batch_.begin()), std::make_move_iterator(batch_.end()));
    batch_.clear();
}

void Runtime::drain() {
    if (isBusy()) return;
    {
        Restore<bool> draining(draining_, true);
        while (!queue_.empty()) {
            Item item = std::move(queue_.front());
            queue_.pop_front();
            runItem(item);
        }
    }
    // Drains that reduced nothing (only wakes or calls) send no notices.
    if (reducedSinceSignal_) endDrain();
}

void Runtime::endDrain() {
    reducedSinceSignal_ = false;
    tracking_ = false;
    const auto animation = std::exchange(drainAnimation_, std::nullopt);
    // With no listener the state was never remembered, so the drain counts as a change without
    // calling `stateDiffers`.
    const bool changed = !std::exchange(remembered_, false) || stateDiffers();
    forgetState();
    if (closed_) return;
    // A callback may send (reduced at once, with a notice of its own) or stop observing.
    const auto observers = observers_;
    for (const auto& observer : observers) {
        if (!observer->removed) observer->notify();
    }
    if (changed && !closed_) {
        notifier_->animation_ = animation;
        emit notifier_->stateChanged();
        notifier_->animation_.reset();
    }
}

void Runtime::runItem(Item& item) {
    switch (item.kind) {
        case Item::Kind::wake:
            item.waiter->wake();
            return;
        case Item::Kind::finish:
            finishLeaf(item.leaf);
            return;
        case Item::Kind::call:
            item.job();
            return;
        case Item::Kind::reduce:
            break;
    }
    // Wake, finish and call items still run after close; this is how cancel wakes issued while
    // closing reach their coroutines.
    if (closed_) return;
    if (item.leaf && item.leaf->isStopped()) return;  // nothing is delivered after a cancel
    {
        Restore<int> depth(depth_, depth_ + 1);
        reduceItem(item);
        // The sender goes on after the actions sent at once by this one.
        if (item.waiter) batch_.push_back(Item{Item::Kind::wake, nullptr, nullptr, item.waiter, {}});
    }
    if (depth_ == 0) flushBatch();
}

void Runtime::reduceItem(Item& item) {
    if (!reducedSinceSignal_) {
        reducedSinceSignal_ = true;
        // The state is copied for the comparison only when someone listens for the notice.
        remembered_ = notifier_->isSignalConnected(QMetaMethod::fromSignal(&StateNotifier::stateChanged));
        if (remembered_) rememberState();
    }
    if (item.animation && !tracking_) {
        // From here on each change is attributed to the action that made it.
        tracking_ = true;
        // Marking records current values, so earlier unanimated changes stay unanimated. Example:
        // action 1, unanimated, moves x from 0 to 1; action 2, animated, changes only y. Mark
        // stores x=1, so x is reported as 1 with no animation.
        for (const auto& observer : observers_) observer->mark();
    }
    {
        Restore<std::optional<Animation>> reducing(reducing_, item.animation);
        // A throwing reducer skips the rest of its own work, but the drain continues with the next
        // item.
        try {
            item.job();
        } catch (const std::exception& error) {
            if (reducerFailed) reducerFailed(error.what());
        } catch (...) {
            if (reducerFailed) reducerFailed("an unknown exception");
        }
    }
    if (item.animation) drainAnimation_ = item.animation;
    if (tracking_) {
        for (const auto& observer : observers_) observer->sample(item.animation);
    }
}

void Runtime::close() {
    if (closed_) return;
    // Set first so the coroutines woken by the cancels below have their sends refused.
    closed_ = true;
    batch([&] {
        const auto running = leaves_;
        for (const auto& leaf : running) cancelLeaf(leaf);
    });
    // Sends and sleeps on their way from other threads end now, as cancelled.
    home_->close();
    // Observers read the state through the store; letting them go ends that cycle.
    for (const auto& observer : observers_) observer->removed = true;
    observers_.clear();
}

std::vector<std::uint64_t> Runtime::runningOrigins() const {
    std::vector<std::uint64_t> origins;
    for (const auto& leaf : leaves_) origins.push_back(leaf->origin);
    return origins;
}

std::vector<std::uint64_t> Runtime::suspendedAfterCancel() const {
    std::vector<std::uint64_t> origins;
    for (const auto& leaf : bodies_) {
        if (leaf->cancelled) origins.push_back(leaf->origin);
    }
    return origins;
}

void Runtime::addObserver(std::shared_ptr<Observer> observer) { observers_.push_back(std::move(observer)); }

void Runtime::removeObserver(const std::shared_ptr<Observer>& observer) {
    // The flag lets a notify loop running over a copy skip an observer removed mid-loop.
    observer->removed = true;
    std::erase(observers_, observer);
}

// Off the store's thread, an awaitable copies what it posts with before posting: the store's
// thread may resume the coroutine, and end its frame, before the post has returned here.

bool SendAwaitable::await_suspend(std::coroutine_handle<> handle) {
    const auto home = leaf_->home;
    // Off the store's thread, this always suspends. The alternative resumes the coroutine, and
    // `await_resume` then throws `Cancelled` because the home is closed.
    if (!home->onThread()) {
        // Go to the store's thread; the coroutine goes on there once the action is reduced (or
        // at once, cancelled, when the store is gone).
        home->post(
            [leaf = leaf_, reduce = reduce_, animation = animation_, handle] {
                bool suspended = false;
                if (auto runtime = leaf->runtime.lock()) {
                    suspended = runtime->sendFromEffect(leaf, reduce, handle, true, animation);
                }
                if (!suspended) handle.resume();
            },
            [handle] { handle.resume(); });
        return true;
    }
    auto runtime = leaf_->runtime.lock();
    if (!runtime) return false;
    return runtime->sendFromEffect(leaf_, reduce_, handle, false, animation_);
}

void SendAwaitable::await_resume() const {
    // Also reached after a send that was refused because the piece had stopped, so that case ends
    // the effect too.
    if (leaf_->isStopped()) throw Cancelled{};
}

bool SleepAwaitable::await_suspend(std::coroutine_handle<> handle) {
    const auto home = leaf_->home;
    if (!home->onThread()) {
        home->post(
            [leaf = leaf_, delay = delay_, handle] {
                bool suspended = false;
                if (auto runtime = leaf->runtime.lock()) suspended = runtime->sleep(leaf, handle, delay);
                if (!suspended) handle.resume();
            },
            [handle] { handle.resume(); });
        return true;
    }
    auto runtime = leaf_->runtime.lock();
    if (!runtime) return false;
    return runtime->sleep(leaf_, handle, delay_);
}

void SleepAwaitable::await_resume() const {
    if (leaf_->isStopped()) throw Cancelled{};
}

void ReturnHome::await_suspend(std::coroutine_handle<> handle) {
    const auto home = home_;
    home->post(
        [this, handle] {
            reached_ = true;
            handle.resume();
        },
        [handle] { handle.resume(); });
}

}  // namespace platform::store::detail
