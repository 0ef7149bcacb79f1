#pragma once
// Bindings: a view writes one field of a reducer's state through an action.
//
// A reducer that accepts bindings has `BindingAction<State>` as one case of its Action and
// composes the `binding()` step, which writes the field; its own step may react to a binding of
// one field afterwards:
//
//   struct DeviceAccess {
//       struct State { LockState lockState = LockState::initial; bool operator==(const State&) const = default; };
//       struct CheckAvailability { bool operator==(const CheckAvailability&) const = default; };
//       using Action = std::variant<CheckAvailability, BindingAction<State>>;
//
//       Effect<Action> reduce(State& state, const Action& action) const {
//           return combine(state, action, binding(), [](State& s, const Action& a) {
//               if (auto set = std::get_if<BindingAction<State>>(&a); set && set->is(&State::lockState)) {
//                   // lockState has been written already
//               }
//               return Effect<Action>::none();
//           });
//       }
//   };
//
//   store.send(BindingAction<DeviceAccess::State>::set(&DeviceAccess::State::lockState, LockState::unlocking));
//
// A view adapter uses a two-way `Binding<V>` (made by `binding(...)` of Store or ScopedStore):
//
//   Binding<LockState> lock = device.binding(&DeviceAccess::State::lockState);
//   lock.get();                                    // reads the field
//   lock.set(LockState::unlocking);                // sends the binding action
//   Subscription s = lock.observe([item](LockState v) { item->setLockState(v); });
//   // a field written through an action of its own:
//   Binding<bool> on = backup.binding([](const State& s) { return s.isBackupEnabled; },
//                                     [](bool v) { return Action(SetBackupEnabled{v}); });
//
// A binding of a whole child state (`binding(&State::tooltip)`) writes the child's state in one
// action, as a parent that keeps its children's states for its views may want.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "platform/store/Effect.h"
#include "platform/store/Observe.h"
#include "platform/store/Scope.h"

namespace platform::store {

template <class Root>
class BindingAction {
public:
    // The action that writes `value` into `state.*field`.
    template <class V, class U>
    requires std::constructible_from<V, U&&> static BindingAction set(V Root::*field, U&& value) {
        static_assert(std::copy_constructible<V> && std::equality_comparable<V>,
                      "a bound field must be copyable and comparable with ==");
        return BindingAction(std::make_shared<const Write<V>>(field, V(std::forward<U>(value))));
    }

    // Writes the field.
    void apply(Root& state) const { write_->apply(state); }

    // Whether this action writes `field`, and the value it writes there.
    template <class V>
    bool is(V Root::*field) const {
        return value(field) != nullptr;
    }
    template <class V>
    const V* value(V Root::*field) const {
        auto write = dynamic_cast<const Write<V>*>(write_.get());
        return write && write->field == field ? &write->value : nullptr;
    }

    bool operator==(const BindingAction& other) const { return write_->equals(*other.write_); }

    friend void PrintTo(const BindingAction& action, std::ostream* out) { action.write_->print(*out); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void apply(Root& state) const = 0;
        virtual bool equals(const Base& other) const = 0;
        virtual void print(std::ostream& out) const = 0;
    };
    template <class V>
    struct Write final : Base {
        Write(V Root::*f, V v) : field(f), value(std::move(v)) {}
        void apply(Root& state) const override { state.*field = value; }
        bool equals(const Base& other) const override {
            auto same = dynamic_cast<const Write*>(&other);
            return same && same->field == field && same->value == value;
        }
        void print(std::ostream& out) const override {
            if constexpr (requires(std::ostream& o, const V& v) { o << v; }) {
                out << "binding(" << value << ")";
            } else {
                out << "binding(a " << typeid(V).name() << ")";
            }
        }
        V Root::*field;
        V value;
    };

    explicit BindingAction(std::shared_ptr<const Base> write) : write_(std::move(write)) {}

    std::shared_ptr<const Base> write_;
};

// The step that writes binding actions into the state (the action case `BindingAction<State>`).
struct BindingStep {
    template <class State, class Action>
    Effect<Action> operator()(State& state, const Action& action) const {
        static_assert(detail::IsAlternative<BindingAction<State>, Action>::value,
                      "the action must have BindingAction<State> as one of its cases");
        if (auto write = std::get_if<BindingAction<State>>(&action)) write->apply(state);
        return Effect<Action>::none();
    }
};

inline BindingStep binding() { return {}; }

// A two-way binding to one value of a store's state: read it, write it (by sending an action),
// observe it. Copies share the store; cheap to copy.
template <class V>
class Binding {
public:
    using Write = std::function<void(V, std::optional<Animation>)>;

    Binding(std::shared_ptr<detail::Runtime> runtime, std::function<V()> read, Write write)
        : runtime_(std::move(runtime)), read_(std::move(read)), write_(std::move(write)) {}

    V get() const { return read_(); }
    void set(V value, std::optional<Animation> animation = {}) const { write_(std::move(value), std::move(animation)); }

    // See Observe.h.
    template <class Callback>
    Subscription observe(Callback callback) const {
        return detail::observeValue<V>(runtime_, read_, std::move(callback));
    }

private:
    std::shared_ptr<detail::Runtime> runtime_;
    std::function<V()> read_;
    Write write_;
};

}  // namespace platform::store
