#pragma once
// The view layer's one pattern: how a store's state reaches QML and QML's actions reach the store.
//
// A screen gets one QObject, its view model, that QML binds to. The view model declares each
// piece of the state it shows as a typed Q_PROPERTY with a change signal, and each thing the user
// can do as one Q_INVOKABLE that sends one action. A StoreAdapter member does the plumbing: it
// reads the state slice, sends actions, and emits a property's change signal exactly when the
// value that property reads has changed (compared with ==), never on unrelated changes.
//
//   class LockViewModel : public QObject {
//       Q_OBJECT
//       QML_ELEMENT
//       QML_UNCREATABLE("Made by the screen's C++ code")
//       Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
//   public:
//       LockViewModel(platform::store::ScopedStore<Lock::State, Lock::Action> store, QObject* parent = nullptr)
//           : QObject(parent), adapter_(this, std::move(store)) {
//           adapter_.watch([](const Lock::State& s) { return s.locked; }, &LockViewModel::isLockedChanged);
//       }
//       bool isLocked() const { return adapter_.state().locked; }
//       Q_INVOKABLE void unlock() { adapter_.send(Lock::UnlockTapped{}); }
//   signals:
//       void isLockedChanged();
//   private:
//       uikit::StoreAdapter<Lock::State, Lock::Action> adapter_;
//   };
//
// In QML: `Button { enabled: !model.isLocked; onClicked: model.unlock() }`. The screen hands the
// view model to its view as a required property (never as a context property).
//
// Rules the adapter keeps:
// - Signals are emitted after every watched value has been read, in the order the watches were
//   added, so a handler that reads another property sees the new state. Watch a field's
//   animation before the field itself, so a Behavior picks up the new curve first.
// - The adapter listens only while its owner lives: the connection is made with the owner as its
//   context, so nothing is called on a destroyed view model.
// - Once the store is gone the adapter keeps the last state and ignores actions.
// Only the plumbing lives here; when the store offers a subscription per field, watch() becomes
// a call to it and nothing else changes.

#include <QObject>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/store/Store.h"

namespace uikit {

template <class State, class Action>
class StoreAdapter {
public:
    using Store = platform::store::ScopedStore<State, Action>;

    StoreAdapter(QObject* owner, Store store) : owner_(owner), store_(std::move(store)) {
        QObject::connect(store_.notifier(), &platform::store::StateNotifier::stateChanged, owner_,
                         [watches = watches_, read = readFunction()] { refresh(*watches, read()); });
    }

    StoreAdapter(const StoreAdapter&) = delete;
    StoreAdapter& operator=(const StoreAdapter&) = delete;

    const State& state() const { return store_.state(); }
    void send(Action action) const { store_.send(std::move(action)); }
    const Store& store() const { return store_; }

    // Emits `signal` of the owner whenever `select(state)` gives a different value.
    template <class Select, class Owner>
    void watch(Select select, void (Owner::*signal)()) {
        static_assert(std::is_base_of_v<QObject, Owner>, "the signal must be the view model's own");
        using Value = std::remove_cvref_t<std::invoke_result_t<Select, const State&>>;
        auto owner = static_cast<Owner*>(owner_);
        auto last = std::make_shared<Value>(select(store_.state()));
        watches_->push_back(Watch{
            [select = std::move(select), last](const State& state) {
                Value next = select(state);
                if (next == *last) return false;
                *last = std::move(next);
                return true;
            },
            [owner, signal] { (owner->*signal)(); },
        });
    }

private:
    struct Watch {
        std::function<bool(const State&)> changed;
        std::function<void()> emitChange;
    };
    using Watches = std::vector<Watch>;

    std::function<const State&()> readFunction() const {
        return [store = store_]() -> const State& { return store.state(); };
    }

    static void refresh(const Watches& watches, const State& state) {
        std::vector<std::function<void()>> changed;
        for (const Watch& watch : watches) {
            if (watch.changed(state)) changed.push_back(watch.emitChange);
        }
        for (const auto& emitChange : changed) emitChange();
    }

    QObject* owner_;
    Store store_;
    std::shared_ptr<Watches> watches_ = std::make_shared<Watches>();
};

}  // namespace uikit
