#pragma once
// A cancellation flag shared by a piece of work and whoever may stop it; copies share one flag.
// A run effect's own is `send.cancellation()`: it is cancelled with the effect (or when its store
// is destroyed), so helpers that are given only the token can stop with it:
//
//   QCoro::Task<> pollLater(Clock& clock, Cancellation cancellation) {
//       if (!co_await clock.sleep(std::chrono::seconds(5), cancellation)) co_return;  // cancelled
//       ...
//   }
//
// Safe to use from any thread. Handlers run on the thread that cancels.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::store {

namespace detail {
struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::function<void()>> handlers;
};
}  // namespace detail

class Cancellation {
public:
    Cancellation() : state_(std::make_shared<State>()) {}

    // Sets the flag and runs the handlers registered so far (once; later calls do nothing).
    void cancel() const;
    bool isCancelled() const;

    // While alive, runs `handler` once the token is cancelled (at once, on this thread, when it
    // already is). Destroying the registration drops a handler that has not run.
    class [[nodiscard("keep the registration, or the handler is dropped at once")]] Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept { *this = std::move(other); }
        Registration& operator=(Registration&& other) noexcept;
        ~Registration() { reset(); }
        void reset();

    private:
        friend class Cancellation;
        std::weak_ptr<detail::CancellationState> state_;
        std::uint64_t id_ = 0;
    };
    Registration onCancel(std::function<void()> handler) const;

private:
    using State = detail::CancellationState;
    std::shared_ptr<State> state_;
};

inline void Cancellation::cancel() const {
    std::map<std::uint64_t, std::function<void()>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        handlers.swap(state_->handlers);
    }
    for (auto& [id, handler] : handlers) handler();
}

inline bool Cancellation::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

inline Cancellation::Registration Cancellation::onCancel(std::function<void()> handler) const {
    Registration registration;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            registration.state_ = state_;
            registration.id_ = ++state_->nextId;
            state_->handlers.emplace(registration.id_, std::move(handler));
            return registration;
        }
    }
    handler();
    return registration;
}

inline Cancellation::Registration& Cancellation::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::exchange(other.state_, {});
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

inline void Cancellation::Registration::reset() {
    if (auto state = state_.lock()) {
        std::function<void()> dropped;
        std::lock_guard lock(state->mutex);
        auto found = state->handlers.find(id_);
        if (found != state->handlers.end()) {
            dropped = std::move(found->second);
            state->handlers.erase(found);
        }
    }
    state_.reset();
}

}  // namespace platform::store
