// What views hear from a store: per-field callbacks only for values that changed, with the
// animation of the action that changed each; the whole-state notice only for a real change; and
// subscriptions that end when dropped, also from inside their own callback.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/store/Store.h"

namespace observe_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;
using namespace std::chrono_literals;

namespace {

// Starting at opacity 0 and offset 500 makes SetOpacity{0} and SetOffset{500} no-op sends in the
// tests below.
struct Card {
    struct State {
        double opacity = 0;
        int offset = 500;
        QString title;
        bool operator==(const State&) const = default;
    };
    struct SetOpacity {
        double value;
        bool operator==(const SetOpacity&) const = default;
    };
    struct SetOffset {
        int value;
        bool operator==(const SetOffset&) const = default;
    };
    struct SetTitle {
        QString value;
        bool operator==(const SetTitle&) const = default;
    };
    struct Present {  // three changes, each with its own animation, like a modal card
        bool operator==(const Present&) const = default;
    };
    struct Flicker {  // a change undone within the same run of the queue
        bool operator==(const Flicker&) const = default;
    };
    using Action = std::variant<SetOpacity, SetOffset, SetTitle, Present, Flicker>;

    Effect<Action> reduce(State& state, const Action& action) const {
        using E = Effect<Action>;
        if (auto a = std::get_if<SetOpacity>(&action)) state.opacity = a->value;
        if (auto a = std::get_if<SetOffset>(&action)) state.offset = a->value;
        if (auto a = std::get_if<SetTitle>(&action)) state.title = a->value;
        if (std::holds_alternative<Present>(action)) {
            // concatenate runs its three parts in order: the offset with a spring, then a task
            // that sends the opacity with easeInOut, then the title with no animation. All three
            // are reduced in the same run of the queue as Present.
            return E::concatenate(
                E::send(SetOffset{0}, Animation::spring({1, 300, 30, 0})),
                E::run([](Send<Action> send) -> QCoro::Task<> {
                    co_await send.animated(Animation::easeInOut(300ms))(SetOpacity{1});
                }),
                E::send(SetTitle{QStringLiteral("shown")}));
        }
        // merge sends offset 1 and then 500, and both are reduced before observers compare values,
        // so the net change is none.
        if (std::holds_alternative<Flicker>(action)) return E::merge(E::send(SetOffset{1}), E::send(SetOffset{500}));
        return E::none();
    }
};

// Collects one line per callback: the field name, followed by the printed animation when the
// change had one.
struct Seen {
    std::vector<std::string> log;
    template <class V>
    auto note(std::string field) {
        // The callback gets the new value and the optional animation; only the field name and its
        // animation are logged.
        return [this, field](const V&, const std::optional<Animation>& animation) {
            std::ostringstream line;
            line << field;
            if (animation) line << " " << *animation;
            log.push_back(line.str());
        };
    }
};

TEST(Observe, CallsBackOnlyForValuesThatChangedWithTheAnimationOfTheirChange) {
    Store<Card> store(Card::State{});
    Seen seen;
    auto opacity = store.observe(&Card::State::opacity, seen.note<double>("opacity"));
    auto offset = store.observe(&Card::State::offset, seen.note<int>("offset"));
    auto title = store.observe([](const Card::State& s) { return s.title; }, seen.note<QString>("title"));

    store.send(Card::SetOpacity{0});  // no change: no call
    EXPECT_TRUE(seen.log.empty());
    store.send(Card::SetOpacity{0.5});
    // No animation suffix appears, because SetOpacity was sent without one.
    EXPECT_EQ(seen.log, std::vector<std::string>{"opacity"});

    seen.log.clear();
    store.send(Card::Present{});  // one run of the queue, three fields, three animations
    // Callbacks come in the order the observers were registered, not the order the fields changed:
    // offset changed first but is logged second.
    EXPECT_EQ(seen.log, (std::vector<std::string>{"opacity easeInOut(300 ms)",
                                                  "offset spring(mass 1, stiffness 300, damping 30, velocity 0)", "title"}));

}

TEST(Observe, AChangeUndoneInOneRunOfTheQueueIsNotReported) {
    Store<Card> store(Card::State{});
    Seen seen;
    auto offset = store.observe(&Card::State::offset, seen.note<int>("offset"));
    store.send(Card::Flicker{});  // 500 -> 1 -> 500
    EXPECT_TRUE(seen.log.empty());
}

TEST(Observe, AnActionFromOutsideCarriesItsAnimation) {
    Store<Card> store(Card::State{});
    Seen seen;
    auto offset = store.observe(&Card::State::offset, seen.note<int>("offset"));
    auto opacity = store.observe(&Card::State::opacity, seen.note<double>("opacity"));
    // The animation given with an outside send reaches that change's callback. The next plain send
    // reports none, so an animation does not carry over.
    store.send(Card::SetOffset{3}, Animation::linear(1s));
    store.send(Card::SetOpacity{1});
    EXPECT_EQ(seen.log, (std::vector<std::string>{"offset linear(1000 ms)", "opacity"}));
}

TEST(Observe, AScopedStoreObservesItsSlice) {
    struct Holder {
        struct State {
            Card::State card;
            bool operator==(const State&) const = default;
        };
        struct CardCase {
            Card::Action action;
            bool operator==(const CardCase&) const = default;
        };
        using Action = std::variant<CardCase>;
        Effect<Action> reduce(State& state, const Action& action) const {
            // Card's actions arrive wrapped in CardCase and run on the card slice.
            return combine(state, action, scope<&State::card, CardCase>(Card{}));
        }
    };
    Store<Holder> store(Holder::State{});
    auto card = store.scope<&Holder::State::card, Holder::CardCase>();
    std::vector<QString> titles;
    // This form of observe takes a callback of the value alone, without the animation.
    auto title = card.observe(&Card::State::title, [&](const QString& t) { titles.push_back(t); });
    card.send(Card::Present{});
    // Present's effects come back through the holder's CardCase, and the card view reports the
    // title change exactly once.
    EXPECT_EQ(titles, std::vector<QString>{QStringLiteral("shown")});
}

TEST(Observe, ADroppedSubscriptionCallsNoMoreEvenFromInsideItsCallback) {
    Store<Card> store(Card::State{});
    int calls = 0, others = 0;
    Subscription first;
    first = store.observe(&Card::State::offset, [&](int) {
        ++calls;
        // Resetting its own subscription inside the callback stops later calls, while the other
        // subscription still gets both sends.
        first.reset();
    });
    auto second = store.observe(&Card::State::offset, [&](int) { ++others; });
    store.send(Card::SetOffset{1});
    store.send(Card::SetOffset{2});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(others, 2);
    second.reset();
    store.send(Card::SetOffset{3});
    EXPECT_EQ(others, 2);
}

TEST(Observe, ACallbackMaySendToTheStore) {
    Store<Card> store(Card::State{});
    std::vector<int> offsets;
    // This callback sends from inside an observation: 0.7 times 10 truncates to 7, and that nested
    // send is reduced before the outer send returns.
    auto follow = store.observe(&Card::State::opacity, [&](double o) { store.send(Card::SetOffset{static_cast<int>(o * 10)}); });
    auto offset = store.observe(&Card::State::offset, [&](int v) { offsets.push_back(v); });
    store.send(Card::SetOpacity{0.7});
    EXPECT_EQ(offsets, std::vector<int>{7});
    EXPECT_EQ(store.state().offset, 7);
}

TEST(Observe, ASubscriptionMayOutliveTheStore) {
    Subscription kept;
    {
        Store<Card> store(Card::State{});
        kept = store.observe(&Card::State::offset, [](int) {});
    }
    // Resetting after the store is destroyed must do nothing and leave the subscription inactive.
    kept.reset();
    EXPECT_FALSE(kept.isActive());
}

TEST(StateNotifier, TellsOfARealChangeOnlyAndOfItsAnimation) {
    Store<Card> store(Card::State{});
    std::vector<std::optional<Animation>> notices;
    // Reads the notifier's animation inside the signal, while it still holds that run's animation;
    // afterwards it is cleared, as the last check shows.
    QObject::connect(store.notifier(), &StateNotifier::stateChanged,
                     [&] { notices.push_back(store.notifier()->animation()); });
    store.send(Card::SetOffset{500});  // unchanged
    store.send(Card::Flicker{});       // changed and changed back
    EXPECT_TRUE(notices.empty());
    store.send(Card::SetOffset{1});
    store.send(Card::Present{});
    // There is one notice per run of the queue that changed state, so Present's three changes make
    // a single notice.
    ASSERT_EQ(notices.size(), 2u);
    // SetOffset{1} was sent without an animation, so its notice carries none.
    EXPECT_EQ(notices[0], std::nullopt);
    EXPECT_EQ(notices[1], Animation::easeInOut(300ms));  // the last animated action of that run
    EXPECT_EQ(store.notifier()->animation(), std::nullopt);
}

}  // namespace

}  // namespace observe_test
