#pragma once
// What a run effect is given to talk back to its store.
//
//   Effect<Action>::run([service](Send<Action> send) -> QCoro::Task<> {
//       auto result = co_await service->fetch();
//       co_await send.action<Loaded>(result);          // builds Loaded{result}; reduced before the body goes on
//       co_await send.sleep(std::chrono::seconds(5));  // on the store's clock
//       co_await send(Poll{});                         // a case that needs no destruction
//       const Action report = makeReport(result);
//       co_await send(report);                         // a named action
//   });
//
// Once the effect is cancelled, the next `send` or `sleep` throws `Cancelled` (a pending sleep
// ends at once) and nothing more is delivered. Take `send` by value.
//
// Why `send.action<Case>(fields...)`: g++ 12 miscompiles an aggregate built inside a `co_await`
// expression (`co_await send(Loaded{result})`). It builds each member in a frame slot of its own,
// copies the slots bit for bit into the aggregate and later destroys both: every member that owns
// memory (a QString, a std::string, a vector) is freed twice. `send.action<Loaded>(result)` builds
// the aggregate inside the library instead, so the awaited expression holds only references and
// non-aggregate values. `send(x)` refuses, at compile time, an aggregate temporary that needs
// destruction; build it with `send.action`, or pass a named value (it is copied). Empty and
// trivially destructible cases (`send(Poll{})`, `send(Count{3})`) are safe as they are.
//
// The same aggregate wrapped in a temporary of the action itself (`send(Action{Loaded{result}})`,
// `send(Action(Loaded{result}))`), or in a temporary variant or optional handed to `send.action`
// as a field, is freed twice all the same, and the type of the argument no longer shows it. So
// `send` takes an action only as a named value, and `send.action` takes no temporary variant or
// optional that needs destruction: name it first (`const Action next = makeNext(); co_await
// send(next);`), or send the case itself.
//
// Nested cases name the path from the outside in, then the innermost case's fields:
//   co_await send.action<Delegate, PairingFinished>();      // Delegate{PairingFinished{}}
//   co_await send.action<Child, Child::Loaded>(items);      // Child{Child::Loaded{items}}
//
// Animated sends: `send.animated(animation)` is a send whose actions carry `animation`, which the
// views observing the fields they change use (Animation.h):
//   co_await send.animated(Animation::easeInOut(std::chrono::milliseconds(300))).action<OpacityChanged>(1.0);
//
// A body may run on another thread for a while (after awaiting something that resumes there);
// each `send` and `sleep` carries it back to the store's thread, and the store finishes the
// effect on its own thread whatever thread the body returned on.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/store/Animation.h"
#include "platform/store/Cancellation.h"
#include "platform/store/Runtime.h"

namespace platform::store {

// What every action type must be: copyable and comparable (the test store compares them).
template <class A>
concept ActionType = std::copy_constructible<A> && std::equality_comparable<A>;

template <ActionType A>
class Effect;

namespace detail {
template <class R>
class StoreCore;
struct SendAccess;

template <class T>
struct IsWrapper : std::false_type {};
template <class... Ts>
struct IsWrapper<std::variant<Ts...>> : std::true_type {};
template <class T>
struct IsWrapper<std::optional<T>> : std::true_type {};

// Whether a value of this kind may appear in a co_await expression with g++ 12 (see above): not
// an aggregate temporary that needs destruction.
template <class A>
inline constexpr bool safeInAwait = std::is_lvalue_reference_v<A> || !std::is_aggregate_v<std::remove_cvref_t<A>> ||
                                    std::is_trivially_destructible_v<std::remove_cvref_t<A>>;

// Whether a value of this kind cannot carry such an aggregate inside it: not a temporary of the
// action type, a variant or an optional that needs destruction (they are built from whatever the
// same expression built).
template <class A, class Action>
inline constexpr bool unwrappedInAwait =
    std::is_lvalue_reference_v<A> || std::is_trivially_destructible_v<std::remove_cvref_t<A>> ||
    (!std::is_same_v<std::remove_cvref_t<A>, Action> && !IsWrapper<std::remove_cvref_t<A>>::value);

template <class First, class... Rest>
struct Build {
    template <class... Fields>
    static First make(Fields&&... fields) {
        if constexpr (sizeof...(Rest) == 0) {
            return First{std::forward<Fields>(fields)...};
        } else {
            return First{Build<Rest...>::make(std::forward<Fields>(fields)...)};
        }
    }
};
}  // namespace detail

template <ActionType Action>
class Send {
public:
    // Sends `action` to the store; `co_await` it. Resumes once the action and the actions it
    // sends at once have been reduced and the effects it returned have started.
    template <class A>
    requires std::constructible_from<Action, A&&> detail::SendAwaitable operator()(A&& action) const {
        static_assert(detail::safeInAwait<A>,
                      "g++ 12 frees the members of an aggregate temporary in a co_await expression twice: write "
                      "`co_await send.action<Case>(fields...)`, or pass a named value");
        static_assert(detail::unwrappedInAwait<A, Action>,
                      "g++ 12 frees the members of an aggregate temporary in a co_await expression twice, also when "
                      "a temporary action, variant or optional wraps it: send the case itself, or name the action "
                      "first and pass the named value");
        return sending(Action(std::forward<A>(action)));
    }

    // Sends the case built from `fields` (`Cases` names nested cases from the outside in).
    template <class... Cases, class... Fields>
    requires(sizeof...(Cases) > 0) detail::SendAwaitable action(Fields&&... fields) const {
        static_assert((detail::safeInAwait<Fields> && ...),
                      "g++ 12 frees the members of an aggregate temporary in a co_await expression twice: pass the "
                      "field as a named value, or name its case in the path: send.action<Outer, Inner>(fields...)");
        static_assert((detail::unwrappedInAwait<Fields, Action> && ...),
                      "g++ 12 frees the members of an aggregate temporary in a co_await expression twice, also when "
                      "a temporary variant or optional wraps it: pass the field as a named value, or name its case "
                      "in the path: send.action<Outer, Inner>(fields...)");
        return sending(Action(detail::Build<Cases...>::make(std::forward<Fields>(fields)...)));
    }

    // This send, with every action it sends marked with `animation` for the views.
    Send animated(Animation animation) const {
        Send marked = *this;
        marked.animation_ = std::move(animation);
        return marked;
    }

    // Waits `delay` on the store's clock; throws `Cancelled` when the effect is cancelled.
    detail::SleepAwaitable sleep(Clock::Duration delay) const { return detail::SleepAwaitable(leaf_, delay); }

    // Calls `handler` on the store's thread when the effect is cancelled or its store destroyed (at
    // once if that has happened already), so the effect can end a wait the store cannot see, such
    // as a pending read on a socket. The handler is dropped when the effect finishes.
    void onCancel(std::function<void()> handler) const {
        const auto home = leaf_->home;
        if (home->onThread()) {
            if (auto runtime = leaf_->runtime.lock()) {
                runtime->onCancel(leaf_, std::move(handler));
            } else {
                handler();  // the store is gone
            }
            return;
        }
        auto shared = std::make_shared<std::function<void()>>(std::move(handler));
        home->post(
            [leaf = leaf_, shared] {
                if (auto runtime = leaf->runtime.lock()) {
                    runtime->onCancel(leaf, std::move(*shared));
                } else {
                    (*shared)();
                }
            },
            [shared] { (*shared)(); });
    }

    // True once the effect has been cancelled (or its store destroyed).
    bool isCancelled() const { return leaf_->isStopped(); }

    // The effect's cancellation token, for helpers that take one (Cancellation.h, Clock::sleep).
    Cancellation cancellation() const { return leaf_->cancellation; }

private:
    template <ActionType>
    friend class Send;
    template <ActionType>
    friend class Effect;
    template <class>
    friend class detail::StoreCore;
    friend struct detail::SendAccess;

    using Deliver = std::function<void(const Action&)>;

    Send(std::shared_ptr<detail::Leaf> leaf, Deliver deliver) : leaf_(std::move(leaf)), deliver_(std::move(deliver)) {}

    detail::SendAwaitable sending(Action action) const {
        return detail::SendAwaitable(
            leaf_, [deliver = deliver_, action = std::move(action)] { deliver(action); }, animation_);
    }

    // Queues `action` without waiting for it (a subscription's callback, on the store's thread).
    void post(Action action) const {
        if (auto runtime = leaf_->runtime.lock()) {
            runtime->postFromEffect(
                leaf_, [deliver = deliver_, action = std::move(action)] { deliver(action); }, animation_);
        }
    }

    // The send of a child effect whose actions `embed` turns into this one's.
    template <ActionType Child, class Embed>
    Send<Child> through(Embed embed) const {
        Send<Child> child(leaf_,
                          [deliver = deliver_, embed = std::move(embed)](const Child& action) { deliver(embed(action)); });
        child.animation_ = animation_;
        return child;
    }

    std::shared_ptr<detail::Leaf> leaf_;
    Deliver deliver_;
    std::optional<Animation> animation_;
};

namespace detail {
// For the library's own helpers (Subscribe.h).
struct SendAccess {
    template <class Action>
    static void post(const Send<Action>& send, Action action) {
        send.post(std::move(action));
    }
};
}  // namespace detail

}  // namespace platform::store
