// The generic adapter: a property's change signal fires exactly when its value changes, after
// all values are read, and only while its view model lives.
#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <memory>
#include <variant>
#include <vector>

#include "common/uikit/ModalAlertViewModel.h"
#include "common/uikit/StoreAdapter.h"
#include "platform/store/Store.h"

namespace store_adapter_test {  // this file's own names, apart from its unity batch's

using namespace uikit;
using platform::store::Effect;
using platform::store::Store;

namespace {

// A minimal feature for the adapter: a state of two fields and four actions, reduced in place. It
// never returns an effect.
struct Counter {
    struct State {
        int count = 0;
        QString label = "none";
        bool operator==(const State&) const = default;
    };
    struct Increment {
        bool operator==(const Increment&) const = default;
    };
    struct Rename {
        QString label;
        bool operator==(const Rename&) const = default;
    };
    struct Touch {  // reduces without changing anything
        bool operator==(const Touch&) const = default;
    };
    struct Set {
        int count;
        QString label;
        bool operator==(const Set&) const = default;
    };
    using Action = std::variant<Increment, Rename, Touch, Set>;
    // Each action type is tested on its own. Touch matches none of them, so it leaves the state
    // equal to what it was.
    Effect<Action> reduce(State& state, const Action& action) const {
        if (std::holds_alternative<Increment>(action)) ++state.count;
        if (const auto* rename = std::get_if<Rename>(&action)) state.label = rename->label;
        if (const auto* set = std::get_if<Set>(&action)) {
            state.count = set->count;
            state.label = set->label;
        }
        return Effect<Action>::none();
    }
};

// Each watch pairs a projection of the state with a change signal, and the adapter emits that
// signal only when the projected value differs from the last one.
class CounterViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
public:
    // The view model passes itself to the adapter as owner. The test at the end shows that no
    // signal reaches the model once it is destroyed.
    explicit CounterViewModel(platform::store::ScopedStore<Counter::State, Counter::Action> store)
        : adapter_(this, std::move(store)) {
        // Watch order sets the signal order when several projections change in one update: count
        // first, then label.
        adapter_.watch([](const Counter::State& s) { return s.count; }, &CounterViewModel::countChanged);
        adapter_.watch([](const Counter::State& s) { return s.label; }, &CounterViewModel::labelChanged);
    }
    int count() const { return adapter_.state().count; }
    QString label() const { return adapter_.state().label; }
    // Actions go through the adapter. Once the store is gone they are dropped.
    Q_INVOKABLE void increment() { adapter_.send(Counter::Increment{}); }

signals:
    void countChanged();
    void labelChanged();

private:
    // Holds the last state it saw, which count() and label() read, even after the store is
    // destroyed.
    StoreAdapter<Counter::State, Counter::Action> adapter_;
};

}  // namespace

// A reduce that leaves the projected values equal emits nothing. Renaming to the same label twice
// emits labelChanged once.
TEST(StoreAdapter, SignalsOnlyTheFieldsThatChanged) {
    Store<Counter> store(Counter::State{});
    CounterViewModel model(store.view());
    QSignalSpy counts(&model, &CounterViewModel::countChanged);
    QSignalSpy labels(&model, &CounterViewModel::labelChanged);

    model.increment();
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(labels.count(), 0);

    store.send(Counter::Touch{});  // the store reduced, nothing the view shows changed
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(labels.count(), 0);

    store.send(Counter::Rename{"two"});
    EXPECT_EQ(labels.count(), 1);
    store.send(Counter::Rename{"two"});
    EXPECT_EQ(labels.count(), 1);
}

// Set changes both fields in one update. The count handler already reads the new label "seven", so
// every value is updated before the first signal fires.
TEST(StoreAdapter, HandlersSeeTheWholeNewStateInWatchOrder) {
    Store<Counter> store(Counter::State{});
    CounterViewModel model(store.view());
    std::vector<std::string> order;
    QString labelSeenWithCount;
    QObject::connect(&model, &CounterViewModel::countChanged, [&] {
        order.push_back("count");
        labelSeenWithCount = model.label();
    });
    QObject::connect(&model, &CounterViewModel::labelChanged, [&] { order.push_back("label"); });
    store.send(Counter::Set{7, "seven"});
    EXPECT_EQ(order, (std::vector<std::string>{"count", "label"}));
    EXPECT_EQ(labelSeenWithCount, "seven");
}

// The first Increment reaches the store after the model is destroyed. The survivor then starts at
// count 1, and its own Increment brings it to 2.
TEST(StoreAdapter, StopsWithItsViewModelAndOutlivesItsStore) {
    auto store = std::make_unique<Store<Counter>>(Counter::State{});
    auto model = std::make_unique<CounterViewModel>(store->view());
    model.reset();
    store->send(Counter::Increment{});  // no call into the destroyed view model

    CounterViewModel survivor(store->view());
    store->send(Counter::Increment{});
    EXPECT_EQ(survivor.count(), 2);
    store.reset();
    EXPECT_EQ(survivor.count(), 2);  // the last state stays readable
    survivor.increment();            // ignored
    EXPECT_EQ(survivor.count(), 2);
}

// present() and scrimTapped() run their whole chain of actions at once, because no clock advances.
// endScrimOpacity never changes, so its signal stays silent.
TEST(ModalAlertViewModel, FollowsTheAlertSlice) {
    Store<CindralModalAlert> store(CindralModalAlert::State{});
    ModalAlertViewModel model(store.view());
    QSignalSpy presented(&model, &ModalAlertViewModel::isPresentedChanged);
    QSignalSpy offset(&model, &ModalAlertViewModel::modalOffsetChanged);
    QSignalSpy scrim(&model, &ModalAlertViewModel::scrimOpacityChanged);
    QSignalSpy endScrim(&model, &ModalAlertViewModel::endScrimOpacityChanged);

    model.present();
    EXPECT_TRUE(model.isPresented());
    EXPECT_FALSE(model.contentAllowsHitTesting());
    EXPECT_EQ(model.modalOffset(), QSizeF(0, 0));
    EXPECT_EQ(model.modalOffsetAnimation(), CindralModalAlert::presentSpring());
    EXPECT_EQ(model.scrimOpacity(), 1);
    EXPECT_EQ(presented.count(), 1);
    EXPECT_EQ(offset.count(), 1);
    EXPECT_EQ(scrim.count(), 1);
    EXPECT_EQ(endScrim.count(), 0);

    model.scrimTapped();
    EXPECT_FALSE(model.isPresented());
    EXPECT_TRUE(model.contentAllowsHitTesting());
    EXPECT_EQ(model.modalOpacity(), 0);
}

}  // namespace store_adapter_test

#include "StoreAdapterTest.moc"
