#pragma once
// The store library: state, actions, reducers and effects, in the unidirectional style.
//
// A reducer is a value with a `State`, an `Action` (a std::variant of case structs, each with
// operator==) and a const `reduce(State&, const Action&) -> Effect<Action>`. A `Store` owns the
// state, reduces the actions sent to it on its thread, runs the effects the reducer returns and
// tells views what changed. `TestStore` (platform/store/testing) checks a reducer step by step.
//
// Where to read more: Effect.h (effects), Send.h (sending from a run effect, animated sends, and
// the one form of `co_await` to avoid with g++ 12), Scope.h (children, optional children),
// Binding.h (binding actions and two-way bindings), Observe.h (per-field change notification),
// Subscribe.h (effects fed by Qt signals), Clock.h and Cancellation.h (waits), CancelId.h.
//
// Example: a counter page with an alert that exists while shown, a loading effect, a cancellable
// poll, a field views write through a binding, and a view that observes two fields.
//
//   #include "platform/store/Store.h"
//   using namespace platform::store;
//
//   struct ModalAlert {                               // the child
//       struct State { double opacity = 0; bool operator==(const State&) const = default; };
//       struct Appear { bool operator==(const Appear&) const = default; };
//       struct OpacityChanged { double opacity; bool operator==(const OpacityChanged&) const = default; };
//       using Action = std::variant<Appear, OpacityChanged>;
//
//       Effect<Action> reduce(State& state, const Action& action) const {
//           if (auto changed = std::get_if<OpacityChanged>(&action)) state.opacity = changed->opacity;
//           if (std::holds_alternative<Appear>(action)) {   // fades in: the views animate the change
//               return Effect<Action>::send(OpacityChanged{1.0}, Animation::easeInOut(std::chrono::milliseconds(300)));
//           }
//           return Effect<Action>::none();
//       }
//   };
//
//   struct CounterPage {                              // the parent
//       std::shared_ptr<CounterService> service;      // dependencies are fields of the reducer
//
//       struct State {
//           int count = 0;
//           bool autoRefresh = false;                 // written by the view through a binding
//           std::optional<ModalAlert::State> alert;   // present while the alert is shown
//           bool operator==(const State&) const = default;
//       };
//       struct Alert { ModalAlert::Action action; bool operator==(const Alert&) const = default; };
//       struct Load { bool operator==(const Load&) const = default; };
//       struct Loaded { QString text; int count; bool operator==(const Loaded&) const = default; };
//       struct StartPolling { bool operator==(const StartPolling&) const = default; };
//       struct StopPolling { bool operator==(const StopPolling&) const = default; };
//       struct CloseAlert { bool operator==(const CloseAlert&) const = default; };
//       using Action = std::variant<Alert, Load, Loaded, StartPolling, StopPolling, CloseAlert, BindingAction<State>>;
//       enum class Cancel { polling };
//
//       Effect<Action> reduce(State& state, const Action& action) const {
//           return combine(state, action,
//                          scope<&State::alert, Alert>(ModalAlert{}),   // children first, in order
//                          binding(),                                   // writes BindingAction<State>
//                          [this](State& s, const Action& a) { return core(s, a); });
//       }
//
//       Effect<Action> core(State& state, const Action& action) const {
//           if (std::holds_alternative<Load>(action)) {
//               return Effect<Action>::run([service = service](Send<Action> send) -> QCoro::Task<> {
//                   const auto fetched = co_await service->fetch();
//                   co_await send.action<Loaded>(fetched.text, fetched.count);   // reduced before the body goes on
//               });
//           }
//           if (auto loaded = std::get_if<Loaded>(&action)) {
//               state.count = loaded->count;
//               state.alert = ModalAlert::State{};                       // show the alert
//               return Effect<Action>::send(Alert{ModalAlert::Appear{}}); // reduced next
//           }
//           if (std::holds_alternative<CloseAlert>(action)) state.alert.reset();
//           if (std::holds_alternative<StartPolling>(action)) {
//               return Effect<Action>::run([](Send<Action> send) -> QCoro::Task<> {
//                          for (;;) {
//                              co_await send.sleep(std::chrono::seconds(5));   // the store's clock
//                              co_await send(Load{});
//                          }
//                      })
//                   .cancellable(Cancel::polling, CancelInFlight::yes);   // replaces a running poll
//           }
//           if (std::holds_alternative<StopPolling>(action)) return Effect<Action>::cancel(Cancel::polling);
//           return Effect<Action>::none();
//       }
//   };
//
//   Store<CounterPage> store(CounterPage::State{}, CounterPage{service});
//   // A view: called after the store has run its queue, only for the fields that changed.
//   Subscription count = store.observe(&CounterPage::State::count, [label](int n) { label->setCount(n); });
//   Subscription shown = store.observe([](const CounterPage::State& s) { return s.alert.has_value(); },
//                                      [overlay](bool on) { overlay->setVisible(on); });
//   // A two-way binding for a switch: reads the field, writes it with a binding action.
//   Binding<bool> refresh = store.binding(&CounterPage::State::autoRefresh);
//   refresh.set(true);
//   store.send(CounterPage::Load{});
//   // The alert's view, made when the alert appears: its slice, its actions wrapped in the
//   // parent's case, and the animation of each change. (Keep the subscription with the view.)
//   if (auto alert = store.scope<&CounterPage::State::alert, CounterPage::Alert>().ifPresent()) {
//       card->fade = alert->observe(&ModalAlert::State::opacity,
//           [card](double o, const std::optional<Animation>& animation) { card->fadeTo(o, animation); });
//   }
//
// Order of work, which reducers may rely on:
// - `combine` runs its steps in the order written; children come before the parent's own step,
//   so a child has reduced its delegate action when the parent sees it.
// - An action from `Effect::send` is reduced right after the action that returned it, before
//   anything else the store has queued.
// - In a run effect, `co_await send(a)` resumes only after `a` has been reduced, together with the
//   actions it sends at once and the start of the effects it returns.
// - A cancelled effect delivers nothing more: its next `send` or `sleep` throws `Cancelled`,
//   which ends it quietly; a pending sleep ends at once.
// - `concatenate` starts each effect when the one before has finished; `merge` runs them side by
//   side.
// - Views hear of changes once the store has nothing left to reduce: first each `observe`
//   callback whose value changed, then the notifier's `stateChanged` if the state changed at all.
// - A reducer that throws is a bug: the store logs it, skips the rest of that reduction (its
//   effect included) and goes on with the queue; a run body that throws ends there (logged).
// Everything runs on the thread that made the store (the main thread): a send from another
// thread is carried over to it, and a run body that returns on another thread is finished on it.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/store/Animation.h"
#include "platform/store/Binding.h"
#include "platform/store/Clock.h"
#include "platform/store/Effect.h"
#include "platform/store/Observe.h"
#include "platform/store/Scope.h"
#include "platform/store/Send.h"
#include "platform/store/StateNotifier.h"
#include "platform/store/StoreCore.h"

namespace platform::store {

// A view of one slice of a store: its state, a way to send it actions, the store's notifier,
// observation and bindings. Views are written against this type, so they do not depend on the
// root reducer. Once the store is destroyed, a scoped store still reads the last state and
// ignores what is sent to it.
template <class State, ActionType Action>
class ScopedStore {
public:
    using Read = std::function<const State&()>;
    using Write = std::function<void(Action, std::optional<Animation>)>;

    ScopedStore(std::shared_ptr<detail::Runtime> runtime, Read read, Write send)
        : runtime_(std::move(runtime)), read_(std::move(read)), send_(std::move(send)) {}

    const State& state() const { return read_(); }
    void send(Action action, std::optional<Animation> animation = {}) const {
        send_(std::move(action), std::move(animation));
    }
    StateNotifier* notifier() const { return runtime_->notifier(); }

    // Calls `callback` when the value `select` picks changed (see Observe.h).
    template <class Select, class Callback>
    Subscription observe(Select select, Callback callback) const {
        using V = std::remove_cvref_t<std::invoke_result_t<const Select&, const State&>>;
        return detail::observeValue<V>(
            runtime_, [read = read_, select = std::move(select)]() -> V { return std::invoke(select, read()); },
            std::move(callback));
    }

    // A two-way binding to `state().*field`, written with BindingAction<State> (see Binding.h).
    template <class V>
    Binding<V> binding(V State::*field) const {
        static_assert(detail::IsAlternative<BindingAction<State>, Action>::value,
                      "the action must have BindingAction<State> as one of its cases");
        return Binding<V>(
            runtime_, [read = read_, field]() -> V { return read().*field; },
            [send = send_, field](V value, std::optional<Animation> animation) {
                send(Action(BindingAction<State>::set(field, std::move(value))), std::move(animation));
            });
    }

    // A two-way binding that reads with `select` and writes by sending `write(value)`.
    template <class Select, class MakeAction>
    auto binding(Select select, MakeAction write) const {
        using V = std::remove_cvref_t<std::invoke_result_t<const Select&, const State&>>;
        return Binding<V>(
            runtime_, [read = read_, select = std::move(select)]() -> V { return std::invoke(select, read()); },
            [send = send_, write = std::move(write)](V value, std::optional<Animation> animation) {
                send(Action(write(std::move(value))), std::move(animation));
            });
    }

    // The store of the child on `state().*Member`, whose actions arrive here wrapped in `Case`.
    // For a std::optional member it is a store of the optional; see ifPresent().
    template <auto Member, class Case>
    auto scope() const {
        using Child = std::remove_cvref_t<decltype(std::declval<State&>().*Member)>;
        using ChildAction = std::remove_cvref_t<decltype(std::declval<Case>().action)>;
        return ScopedStore<Child, ChildAction>(
            runtime_, [read = read_]() -> const Child& { return read().*Member; },
            [send = send_](ChildAction action, std::optional<Animation> animation) {
                send(Action(Case{std::move(action)}), std::move(animation));
            });
    }

    // For a store of an optional child: the store of the child while it is present (none when it
    // is absent now). After the child goes away, that store still reads the state it last had at
    // the end of a run of the queue (so a view can finish its exit), and what it sends is ignored.
    template <class Self = State>
    requires detail::IsOptional<Self>::value auto ifPresent() const
        -> std::optional<ScopedStore<typename Self::value_type, Action>> {
        using Child = typename Self::value_type;
        if (!read_()) return std::nullopt;
        struct Presence {
            Child last;
            Subscription following;
        };
        auto presence = std::make_shared<Presence>(Presence{*read_(), {}});
        presence->following = detail::observeValue<State>(
            runtime_, [read = read_]() -> State { return read(); },
            [weak = std::weak_ptr<Presence>(presence)](const State& now) {
                auto held = weak.lock();
                if (held && now) held->last = *now;
            });
        return ScopedStore<Child, Action>(
            runtime_,
            [read = read_, presence]() -> const Child& {
                const State& now = read();
                return now ? *now : presence->last;
            },
            send_);
    }

private:
    std::shared_ptr<detail::Runtime> runtime_;
    Read read_;
    Write send_;
};

template <Reducer R>
class Store {
public:
    using State = typename R::State;
    using Action = typename R::Action;

    // `clock` is what effects sleep on; a LiveClock when none is given.
    explicit Store(State initial, R reducer = R{}, std::shared_ptr<Clock> clock = nullptr)
        : core_(std::make_shared<detail::StoreCore<R>>(std::move(initial), std::move(reducer), std::move(clock))) {}

    // Cancels every running effect.
    ~Store() { core_->close(); }

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const State& state() const { return core_->state(); }

    // Reduces `action` now, or after the actions already queued when called during a reduction.
    // An animation marks the change for the views that observe the fields it changes.
    void send(Action action, std::optional<Animation> animation = {}) {
        core_->send(std::move(action), std::move(animation));
    }

    // Emits stateChanged() after the store has reduced actions that changed its state.
    StateNotifier* notifier() const { return core_->notifier(); }

    // This store as a ScopedStore, for views written against a slice type.
    ScopedStore<State, Action> view() const {
        auto core = core_;
        return ScopedStore<State, Action>(
            core, [core]() -> const State& { return core->state(); },
            [core](Action action, std::optional<Animation> animation) {
                core->send(std::move(action), std::move(animation));
            });
    }

    template <class Select, class Callback>
    Subscription observe(Select select, Callback callback) const {
        return view().observe(std::move(select), std::move(callback));
    }

    template <class V>
    Binding<V> binding(V State::*field) const {
        return view().binding(field);
    }

    template <class Select, class MakeAction>
    auto binding(Select select, MakeAction write) const {
        return view().binding(std::move(select), std::move(write));
    }

    template <auto Member, class Case>
    auto scope() const {
        return view().template scope<Member, Case>();
    }

private:
    std::shared_ptr<detail::StoreCore<R>> core_;
};

}  // namespace platform::store
