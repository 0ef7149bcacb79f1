// The test store passes a reducer that behaves as the test says, and fails the test for each
// kind of divergence: a wrong state, a wrong or missing received action, an action left
// unasserted, an effect left running.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/store/testing/TestStore.h"

namespace test_store_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;
using namespace std::chrono_literals;

namespace {

// Each action makes one kind of effect the store has to track: none, one timed on the store's
// clock, one timed by the event loop, one that throws, one that hangs, and one that is animated.
struct Counter {
    struct State {
        int count = 0;
        bool operator==(const State&) const = default;
    };
    struct Increment {
        bool operator==(const Increment&) const = default;
    };
    struct IncrementLater {  // after 5 ms on the store's clock
        bool operator==(const IncrementLater&) const = default;
    };
    struct IncrementSoon {  // after a turn of the event loop
        bool operator==(const IncrementSoon&) const = default;
    };
    struct Settle {  // an effect that ends through the event loop and sends nothing
        bool operator==(const Settle&) const = default;
    };
    struct Twice {  // increments at once, twice
        bool operator==(const Twice&) const = default;
    };
    struct Throw {  // the reducer throws
        bool operator==(const Throw&) const = default;
    };
    struct FailLater {  // an effect that throws
        bool operator==(const FailLater&) const = default;
    };
    struct Hang {  // an effect that waits for something the store cannot end
        bool operator==(const Hang&) const = default;
    };
    struct StopHang {
        bool operator==(const StopHang&) const = default;
    };
    struct Fade {  // increments at once, animated
        bool operator==(const Fade&) const = default;
    };
    using Action = std::variant<Increment, IncrementLater, IncrementSoon, Settle, Twice, Throw, FailLater, Hang, StopHang, Fade>;
    // Hang's effect runs under this id, and StopHang cancels it.
    enum class Cancel { hang };

    // What a hanging effect waits for: an answer that only the test gives (a request that nobody
    // aborted when its effect was cancelled).
    struct Gate {
        // Holds the parked coroutine. open clears the slot with exchange before resuming, so
        // opening twice, or with nothing parked, does nothing.
        std::coroutine_handle<> waiting;
        void open() {
            if (auto h = std::exchange(waiting, {})) h.resume();
        }
        struct Waiting {
            Gate* gate;
            bool await_ready() const noexcept { return false; }
            // Never ready and deaf to cancellation: the handle is stored, and only open() resumes
            // it.
            void await_suspend(std::coroutine_handle<> h) { gate->waiting = h; }
            void await_resume() const noexcept {}
        };
        Waiting wait() { return Waiting{this}; }
    };
    // Shared so that the test can open the gate that the store's copy of the reducer uses.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    Effect<Action> reduce(State& state, const Action& action) const {
        using E = Effect<Action>;
        return std::visit(
            [&](const auto& a) -> E {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, Increment>) {
                    ++state.count;
                    return E::none();
                } else if constexpr (std::is_same_v<T, IncrementLater>) {
                    return E::run([](Send<Action> send) -> QCoro::Task<> {
                        // send.sleep runs on the store's clock, so only store.advance moves it.
                        // QCoro::sleepFor at 295 uses a real timer and needs the event loop to
                        // turn.
                        co_await send.sleep(5ms);
                        co_await send(Increment{});
                    });
                } else if constexpr (std::is_same_v<T, IncrementSoon>) {
                    return E::run([](Send<Action> send) -> QCoro::Task<> {
                        co_await QCoro::sleepFor(1ms);
                        co_await send(Increment{});
                    });
                } else if constexpr (std::is_same_v<T, Settle>) {
                    return E::run([](Send<Action>) -> QCoro::Task<> { co_await QCoro::sleepFor(1ms); });
                } else if constexpr (std::is_same_v<T, Throw>) {
                    // The count rises before the throw; the case checks that the exception's
                    // message reaches the test failure.
                    ++state.count;
                    throw std::runtime_error("reducer broke");
                } else if constexpr (std::is_same_v<T, FailLater>) {
                    return E::run([](Send<Action> send) -> QCoro::Task<> {
                        co_await send.sleep(5ms);
                        throw std::runtime_error("service broke");
                    });
                } else if constexpr (std::is_same_v<T, Hang>) {
                    // The effect holds its own reference to the gate, so it can still be resumed
                    // after the store is gone.
                    return E::run([gate = gate](Send<Action>) -> QCoro::Task<> { co_await gate->wait(); })
                        .cancellable(Cancel::hang);
                } else if constexpr (std::is_same_v<T, StopHang>) {
                    return E::cancel(Cancel::hang);
                } else if constexpr (std::is_same_v<T, Fade>) {
                    return E::send(Increment{}, Animation::easeInOut(300ms));
                } else {
                    // Twice falls to this branch: two sends merged together, each arriving later
                    // as an Increment the test must receive.
                    return E::merge(E::send(Increment{}), E::send(Increment{}));
                }
            },
            action);
    }
};

void PrintTo(const Counter::State& state, std::ostream* out) { *out << "count " << state.count; }

using Store = TestStore<Counter>;
// Returns the mutation that send and receive apply to the expected state before comparing it with
// the reduced one.
auto countIs(int n) {
    return [n](Counter::State& s) { s.count = n; };
}

TEST(TestStore, PassesAReducerThatDoesWhatTheTestSays) {
    Store store(Counter::State{});
    store.send(Counter::Increment{}, countIs(1));
    // Twice changes no state itself, so no mutation is given; its two Increments are received
    // next.
    store.send(Counter::Twice{});
    store.receive(Counter::Increment{}, countIs(2));
    store.receive(Counter::Increment{}, countIs(3));
    store.send(Counter::IncrementLater{});
    // At 4 of 5ms the effect still sleeps, so no action has arrived.
    store.advance(4ms);
    EXPECT_EQ(store.state().count, 3);
    // This brings the total to 5ms, so the timer fires and Increment is queued.
    store.advance(1ms);
    store.receive(Counter::Increment{}, countIs(4));
    store.send(Counter::IncrementSoon{});
    store.receive(Counter::Increment{}, countIs(5));  // waits for the event loop
    store.send(Counter::Settle{});                    // finish waits for it to end
    store.send(Counter::Fade{});
    // receive checks the animation attached by E::send as well as the action and the state.
    store.receive(Counter::Increment{}, Animation::easeInOut(300ms), countIs(6));
}

TEST(TestStore, FailsTheTestForEachDivergence) {
    // steps runs against a fresh store; failure is a substring that the one expected non-fatal
    // failure must contain.
    struct Case {
        const char* name;
        std::function<void(Store&)> steps;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"a state other than expected", [](Store& s) { s.send(Counter::Increment{}, countIs(2)); },
         "differs from the expected state"},
        {"a received state other than expected",
         [](Store& s) {
             s.send(Counter::Twice{});
             s.receive(Counter::Increment{}, countIs(1));
             // The second Increment makes the count 2, not 3.
             s.receive(Counter::Increment{}, countIs(3));
         },
         "differs from the expected state"},
        {"another action received",
         [](Store& s) {
             s.send(Counter::IncrementLater{});
             s.advance(5ms);
             // The effect sent Increment, but the test expects Twice.
             s.receive(Counter::Twice{});
         },
         "but received"},
        {"no action received",
         [](Store& s) {
             s.send(Counter::Increment{}, countIs(1));
             // Increment starts no effect, so receive waits out the 50ms timeout and fails.
             s.receive(Counter::Increment{});
         },
         "no action arrived"},
        {"no action received while an effect waits on the clock",
         [](Store& s) {
             s.send(Counter::IncrementLater{});
             // Nothing advances the store's clock before this receive, so the failure tells the
             // test to advance it.
             s.receive(Counter::Increment{});
             s.advance(5ms);
             s.receive(Counter::Increment{}, countIs(1));
         },
         "advance it"},
        {"a received action left unasserted",
         [](Store& s) {
             s.send(Counter::IncrementLater{});
             // The Increment arrives but is never received before the store ends.
             s.advance(5ms);
         },
         "received but not asserted"},
        {"a send before the received actions",
         [](Store& s) {
             s.send(Counter::Twice{});
             // Twice's two Increments are still queued when a new send comes.
             s.send(Counter::Increment{}, countIs(3));
         },
         "Must receive 2 action(s)"},
        {"an effect left running", [](Store& s) { s.send(Counter::IncrementLater{}); }, "still running"},
        {"a reducer that throws", [](Store& s) { s.send(Counter::Throw{}, countIs(1)); }, "reducer broke"},
        {"an effect that throws",
         [](Store& s) {
             s.send(Counter::FailLater{});
             // The effect throws only after its 5ms sleep, so advancing is what brings out the
             // failure.
             s.advance(5ms);
         },
         "service broke"},
        {"a cancelled effect that still waits",
         [](Store& s) {
             s.send(Counter::Hang{});
             // StopHang cancels the effect, but its coroutine stays parked on the gate, which
             // ignores cancellation.
             s.send(Counter::StopHang{});
         },
         "was cancelled, but its coroutine still waits"},
        {"an action received with another animation",
         [](Store& s) {
             s.send(Counter::Fade{});
             // The action carries a 300ms animation, not 200ms.
             s.receive(Counter::Increment{}, Animation::easeInOut(200ms), countIs(1));
         },
         "expected animated easeInOut(200 ms)"},
        {"an action received without the expected animation",
         [](Store& s) {
             s.send(Counter::Twice{});
             // Twice's sends carry no animation.
             s.receive(Counter::Increment{}, Animation::standard(), countIs(1));
             s.receive(Counter::Increment{}, countIs(2));
         },
         "without animation, expected animated standard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new gate, and its store gets a Counter holding it.
        auto gate = std::make_shared<Counter::Gate>();
        // The store is destroyed inside the block, so its end-of-test checks count toward the
        // single non-fatal failure the macro demands. The 50ms timeout keeps failing receives
        // short.
        EXPECT_NONFATAL_FAILURE(
            {
                Store store(Counter::State{}, Counter{gate});
                store.setTimeout(50ms);
                c.steps(store);
            },
            c.failure);
        // After the store is gone, the hanging coroutine still waits; opening the gate resumes it
        // so that it ends.
        gate->open();  // lets a hanging effect end
    }
}

TEST(TestStore, CancelsWhatIsLeftAtTheEnd) {
    auto ended = std::make_shared<bool>(false);
    // The effect sleeps an hour on the store's clock. Its catch records the Cancelled exception
    // and rethrows it, so the cancellation still propagates.
    struct Sleeper {
        std::shared_ptr<bool> ended;
        struct State {
            bool operator==(const State&) const = default;
        };
        struct Start {
            bool operator==(const Start&) const = default;
        };
        using Action = std::variant<Start>;
        Effect<Action> reduce(State&, const Action&) const {
            return Effect<Action>::run([ended = ended](Send<Action> send) -> QCoro::Task<> {
                try {
                    co_await send.sleep(1h);
                } catch (const Cancelled&) {
                    *ended = true;
                    throw;
                }
            });
        }
    };
    // finish reports the running effect as the one failure, and then cancels it, which is what
    // sets ended. The 1ms timeout makes finish give up almost at once.
    EXPECT_NONFATAL_FAILURE(
        {
            TestStore<Sleeper> store(Sleeper::State{}, Sleeper{ended});
            store.setTimeout(1ms);
            store.send(Sleeper::Start{});
            store.finish();
        },
        "still running");
    // Shows that the leftover effect was cancelled, not left suspended.
    EXPECT_TRUE(*ended);
}

}  // namespace

}  // namespace test_store_test
