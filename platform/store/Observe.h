#pragma once
// Change notification per field: `observe(selector, callback)` on a Store or ScopedStore (Store.h)
// calls `callback` after the store has reduced what it had to reduce, and only when the selected
// value (compared with ==) differs from the value it last reported (or the value when observing
// began: the callback is not called for the current value; read it yourself). A change that is
// undone within the same run of the queue is not reported. The callback learns how the change was
// animated: the animation of the last action that changed the value, none when that action was
// not animated (Animation.h).
//
//   Subscription offset = alert.observe(&ModalAlert::State::modalOffset,
//       [item](const QSizeF& offset, const std::optional<Animation>& animation) {
//           item->moveTo(offset, animation);   // animate when the send was animated
//       });
//   Subscription count = store.observe([](const State& s) { return s.items.size(); },
//                                      [view](std::size_t n) { view->setCount(n); });
//
// The selector is a member pointer or any callable taking the state; its result must be copyable
// and comparable (it is kept to compare with). Keep the Subscription: destroying it stops the
// callback, also from inside the callback. It may outlive the store. Everything happens on the
// store's thread.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/store/Animation.h"
#include "platform/store/Runtime.h"

namespace platform::store {

class [[nodiscard("keep the subscription, or the callback is dropped at once")]] Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::Runtime> runtime, std::shared_ptr<detail::Observer> observer)
        : runtime_(std::move(runtime)), observer_(std::move(observer)) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            runtime_ = std::exchange(other.runtime_, {});
            observer_ = std::exchange(other.observer_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Stops the callback.
    void reset() {
        if (!observer_) return;
        observer_->removed = true;
        if (auto runtime = runtime_.lock()) runtime->removeObserver(observer_);
        observer_.reset();
        runtime_.reset();
    }
    bool isActive() const { return observer_ != nullptr; }

private:
    std::weak_ptr<detail::Runtime> runtime_;
    std::shared_ptr<detail::Observer> observer_;
};

namespace detail {

template <class V>
class ValueObserver final : public Observer {
public:
    using Callback = std::function<void(const V&, const std::optional<Animation>&)>;

    ValueObserver(std::function<V()> read, Callback callback)
        : read_(std::move(read)), callback_(std::move(callback)), shown_(read_()) {}

    void mark() override {
        seen_ = read_();
        animation_.reset();  // what changed so far in this run changed without animation
    }
    void sample(const std::optional<Animation>& animation) override {
        V now = read_();
        if (!seen_) seen_ = shown_;
        if (!(now == *seen_)) {
            seen_ = std::move(now);
            animation_ = animation;
        }
    }
    void notify() override {
        V now = read_();
        const auto animation = std::exchange(animation_, std::nullopt);
        seen_.reset();
        if (now == shown_) return;
        shown_ = now;
        callback_(now, animation);
    }

private:
    std::function<V()> read_;
    Callback callback_;
    V shown_;                 // the value last reported
    std::optional<V> seen_;   // the value after the last action, while changes are attributed
    std::optional<Animation> animation_;
};

// Observes the value `read` gives (see Store::observe).
template <class V, class Callback>
Subscription observeValue(const std::shared_ptr<Runtime>& runtime, std::function<V()> read, Callback callback) {
    static_assert(std::copy_constructible<V> && std::equality_comparable<V>,
                  "an observed value must be copyable and comparable with ==");
    typename ValueObserver<V>::Callback call;
    if constexpr (std::is_invocable_v<Callback&, const V&, const std::optional<Animation>&>) {
        call = std::move(callback);
    } else if constexpr (std::is_invocable_v<Callback&, const V&>) {
        call = [callback = std::move(callback)](const V& value, const std::optional<Animation>&) mutable {
            callback(value);
        };
    } else {
        static_assert(std::is_invocable_v<Callback&>,
                      "the callback takes (value, animation), (value) or nothing");
        call = [callback = std::move(callback)](const V&, const std::optional<Animation>&) mutable { callback(); };
    }
    auto observer = std::make_shared<ValueObserver<V>>(std::move(read), std::move(call));
    runtime->addObserver(observer);
    return Subscription(runtime, std::move(observer));
}

}  // namespace detail
}  // namespace platform::store
