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
// Rules the adapter keeps (each watch is one of the store's per-field subscriptions, `observe`):
// - Signals are emitted once the store has reduced everything queued, in the order the watches
//   were added, so a handler that reads another property sees the new state. Watch a field's
//   animation before the field itself, so a Behavior picks up the new curve first.
// - The adapter listens only while its owner lives: the subscriptions are the owner's members.
// - Once the store is gone the adapter keeps the last state and ignores actions.

#include <QObject>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/store/Store.h"

namespace uikit {

template <class State, class Action>
class StoreAdapter {
public:
    using Store = platform::store::ScopedStore<State, Action>;

    StoreAdapter(QObject* owner, Store store) : owner_(owner), store_(std::move(store)) {}

    StoreAdapter(const StoreAdapter&) = delete;
    StoreAdapter& operator=(const StoreAdapter&) = delete;

    const State& state() const { return store_.state(); }
    void send(Action action) const { store_.send(std::move(action)); }
    const Store& store() const { return store_; }

    // Emits `signal` of the owner whenever `select(state)` gives a different value.
    template <class Select, class Owner>
    void watch(Select select, void (Owner::*signal)()) {
        static_assert(std::is_base_of_v<QObject, Owner>, "the signal must be the view model's own");
        auto owner = static_cast<Owner*>(owner_);
        subscriptions_.push_back(store_.observe(std::move(select), [owner, signal] { (owner->*signal)(); }));
    }

private:
    QObject* owner_;
    Store store_;
    // Members of the view model: they stop with it, so nothing is called on a destroyed owner.
    std::vector<platform::store::Subscription> subscriptions_;
};

}  // namespace uikit
