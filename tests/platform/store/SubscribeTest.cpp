// Effects fed by Qt signals, and waits that end early when cancelled: the cancellable sleep of a
// clock, alone and inside an effect that waits on a clock of its reducer's own.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "platform/store/Subscribe.h"
#include "platform/store/testing/TestStore.h"
#include "tests/support/TestSupport.h"

namespace subscribe_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;
using namespace std::chrono_literals;

namespace {

// Follows the object name of a QObject (its objectNameChanged signal); names starting with
// "skip" are not sent.
struct Follower {
    // The state is empty, so defaulted equality always holds and the store checks nothing but the
    // actions that arrive.
    struct State {
        bool operator==(const State&) const = default;
    };
    struct Watch {
        bool operator==(const Watch&) const = default;
    };
    struct WatchOnce {  // watches until the sender is gone, then says so
        bool operator==(const WatchOnce&) const = default;
    };
    struct Unwatch {
        bool operator==(const Unwatch&) const = default;
    };
    struct Renamed {
        QString name;
        bool operator==(const Renamed&) const = default;
    };
    struct SenderGone {
        bool operator==(const SenderGone&) const = default;
    };
    using Action = std::variant<Watch, WatchOnce, Unwatch, Renamed, SenderGone>;
    // Watch's subscription runs under this id, and Unwatch ends it through the same id.
    enum class Cancel { watch };

    // Not owned: each test keeps the sender alive or destroys it itself, and
    // EndsWhenTheSenderIsDestroyed depends on destroying it.
    QObject* sender;

    Effect<Action> reduce(State&, const Action& action) const {
        using E = Effect<Action>;
        // Each call builds a new subscription that maps every objectNameChanged to Renamed.
        // Returning nullopt drops an emission, so "skip this" yields no action while "second"
        // yields Renamed{"second"}.
        auto follow = [this] {
            return subscribe<Action>(sender, &QObject::objectNameChanged, [](const QString& name) -> std::optional<Action> {
                if (name.startsWith(QLatin1String("skip"))) return std::nullopt;
                return Renamed{name};
            });
        };
        if (std::holds_alternative<Watch>(action)) return follow().cancellable(Cancel::watch, CancelInFlight::yes);
        // concatenate sends SenderGone only after the subscription effect has ended, which happens
        // when the sender is destroyed. This effect carries no cancel id, so Unwatch does not
        // target it.
        if (std::holds_alternative<WatchOnce>(action)) return E::concatenate(follow(), E::send(SenderGone{}));
        if (std::holds_alternative<Unwatch>(action)) return E::cancel(Cancel::watch);
        return E::none();
    }
};

// Lets gtest print a State in failure messages; it has no fields to show.
void PrintTo(const Follower::State&, std::ostream* out) { *out << "{}"; }

TEST(Subscribe, TurnsEmissionsIntoActionsUntilCancelled) {
    QObject sender;
    TestStore<Follower> store(Follower::State{}, Follower{&sender});
    store.send(Follower::Watch{});
    sender.setObjectName(QStringLiteral("first"));
    store.receive(Follower::Renamed{QStringLiteral("first")});
    // The mapper drops this emission, so the next action the store receives is the Renamed for
    // "second", with nothing in between.
    sender.setObjectName(QStringLiteral("skip this"));
    sender.setObjectName(QStringLiteral("second"));
    store.receive(Follower::Renamed{QStringLiteral("second")});
    store.send(Follower::Unwatch{});
    sender.setObjectName(QStringLiteral("after the cancel"));  // nothing more arrives; finish checks
}

TEST(Subscribe, EndsWhenTheSenderIsDestroyed) {
    auto sender = std::make_unique<QObject>();
    TestStore<Follower> store(Follower::State{}, Follower{sender.get()});
    store.send(Follower::WatchOnce{});
    sender->setObjectName(QStringLiteral("last"));
    store.receive(Follower::Renamed{QStringLiteral("last")});
    // Destroying the sender ends the subscription, and the concatenated send then delivers
    // SenderGone.
    sender.reset();
    store.receive(Follower::SenderGone{});  // the subscription ended; what follows it ran
}

TEST(Subscribe, ReducesEmissionsFromASenderOnAnotherThreadOnTheStoresThread) {
    QThread thread;
    thread.start();
    auto sender = std::make_unique<QObject>();
    // objectNameChanged is now emitted on the worker thread, so the subscription has to bring the
    // action back to the store's thread.
    sender->moveToThread(&thread);
    TestStore<Follower> store(Follower::State{}, Follower{sender.get()});
    store.send(Follower::Watch{});
    // The functor is queued to the sender's thread, so setObjectName runs on the worker, not here.
    QMetaObject::invokeMethod(sender.get(), [s = sender.get()] { s->setObjectName(QStringLiteral("from the worker")); });
    store.receive(Follower::Renamed{QStringLiteral("from the worker")});
    // The subscription is cancelled while the sender still exists.
    store.send(Follower::Unwatch{});
    // The object lives on the worker thread, so ownership is released here and its deletion is
    // queued to that thread.
    QObject* moved = sender.release();
    QMetaObject::invokeMethod(moved, [moved] { delete moved; });
    thread.quit();
    thread.wait();
}

TEST(CancellableSleep, EndsWithTheTimeOrAtOnceWhenCancelled) {
    TestClock clock;
    std::vector<std::string> results;
    auto sleeper = [&](Cancellation cancellation) -> QCoro::Task<> {
        const bool elapsed = co_await clock.sleep(10ms, cancellation);
        results.push_back(elapsed ? "elapsed" : "cancelled");
    };
    // Three tokens: one never cancelled, one cancelled while its sleep is pending, one cancelled
    // before its sleep starts.
    Cancellation untouched, during, before;
    before.cancel();
    auto a = sleeper(untouched);
    auto b = sleeper(during);
    auto c = sleeper(before);
    EXPECT_EQ(results, std::vector<std::string>{"cancelled"});  // already cancelled: at once
    during.cancel();
    EXPECT_EQ(results, (std::vector<std::string>{"cancelled", "cancelled"}));
    // The one pending timer is a's; neither cancelled sleep holds a timer.
    EXPECT_EQ(clock.pendingTimers(), 1u);
    // Exactly 10ms fires a's timer, so its sleep yields true.
    clock.advance(10ms);
    EXPECT_EQ(results, (std::vector<std::string>{"cancelled", "cancelled", "elapsed"}));
    during.cancel();  // a second cancel does nothing
}

TEST(CancellableSleep, ACancelFromAnotherThreadResumesTheWaiterOnItsOwnThread) {
    LiveClock clock;
    Cancellation cancellation;
    std::optional<bool> result;
    QThread* resumedOn = nullptr;
    auto sleeper = [&]() -> QCoro::Task<> {
        result = co_await clock.sleep(1h, cancellation);
        resumedOn = QThread::currentThread();
    };
    auto task = sleeper();
    // The cancel runs on a plain std::thread through a copy of the token, and the waiter still
    // sees it.
    std::thread([cancellation] { cancellation.cancel(); }).join();
    // The resume arrives later; waitUntil polls until the coroutine has stored its result.
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    // False means the sleep ended by cancellation; an hour could not have passed.
    EXPECT_FALSE(*result);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

// A reducer with a clock of its own (as a dependency), whose effect waits on it and stops when
// cancelled: the wait ends at once and nothing is sent.
struct Dismissal {
    struct State {
        int offset = 0;
        bool operator==(const State&) const = default;
    };
    struct Dismiss {
        bool operator==(const Dismiss&) const = default;
    };
    struct Stop {
        bool operator==(const Stop&) const = default;
    };
    struct Reset {
        bool operator==(const Reset&) const = default;
    };
    using Action = std::variant<Dismiss, Stop, Reset>;
    enum class Cancel { reset };

    // Shared with the test, so advancing the test's clock drives the effect's sleep.
    std::shared_ptr<Clock> clock;
    // Held by pointer so that the store's copy of the reducer and the test's reducer append to and
    // read the same vector.
    std::shared_ptr<std::vector<std::string>> trace = std::make_shared<std::vector<std::string>>();

    Effect<Action> reduce(State& state, const Action& action) const {
        // Reset sets the offset and then falls through to the none() below.
        if (std::holds_alternative<Reset>(action)) state.offset = 0;
        if (std::holds_alternative<Stop>(action)) return Effect<Action>::cancel(Cancel::reset);
        if (!std::holds_alternative<Dismiss>(action)) return Effect<Action>::none();
        state.offset = 500;
        return Effect<Action>::run([clock = clock, trace = trace](Send<Action> send) -> QCoro::Task<> {
                   // Passing the effect's own token lets Stop end the sleep at once with false, so
                   // no Reset is sent.
                   const bool elapsed = co_await clock->sleep(500ms, send.cancellation());
                   trace->push_back(elapsed ? "elapsed" : "cancelled");
                   if (elapsed) co_await send(Reset{});
               })
            .cancellable(Cancel::reset);
    }
};

void PrintTo(const Dismissal::State& state, std::ostream* out) { *out << "offset " << state.offset; }

TEST(CancellableSleep, AnEffectWaitsOnItsReducersClockAndStopsWhenCancelled) {
    auto clock = std::make_shared<TestClock>();
    Dismissal reducer{clock};
    TestStore<Dismissal> store(Dismissal::State{}, reducer);
    store.send(Dismissal::Dismiss{}, [](auto& s) { s.offset = 500; });
    // One millisecond short of 500, so the sleep is still pending when Stop arrives.
    clock->advance(499ms);
    store.send(Dismissal::Stop{});
    EXPECT_EQ(*reducer.trace, std::vector<std::string>{"cancelled"});

    // The offset is already 500 after the first Dismiss, so this send changes no state and needs
    // no mutation.
    store.send(Dismissal::Dismiss{});
    clock->advance(500ms);
    store.receive(Dismissal::Reset{}, [](auto& s) { s.offset = 0; });
    EXPECT_EQ(*reducer.trace, (std::vector<std::string>{"cancelled", "elapsed"}));
}

}  // namespace

}  // namespace subscribe_test
