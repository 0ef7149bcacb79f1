// The order in which a store reduces actions and runs effects, cancellation, and the store's
// life cycle. Each scenario drives a scripted reducer and compares the trace it leaves: the
// names of the reduced actions, interleaved with what the effects write as they go.
#include <gtest/gtest.h>

#include <QCoro/QCoroThread>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"

namespace store_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;
using namespace std::chrono_literals;

namespace {

using Trace = std::shared_ptr<std::vector<std::string>>;

// Reduces `Step{name}` by writing the name to the trace and returning the effect scripted for it.
struct Script {
    // The only action kind; its name picks the scripted effect in reduce and is the entry written
    // to the trace.
    struct Step {
        std::string name;
        bool operator==(const Step&) const = default;
    };
    using Action = std::variant<Step>;
    // The store's own record of reduced names; the tests read its size through store.state(). A
    // name that makes reduce throw is still logged, because it is pushed before the throw.
    struct State {
        std::vector<std::string> log;
    };
    using Make = std::function<Effect<Action>(const Trace&)>;

    // Maps an action name to the maker of its effect; a name with no entry reduces to
    // Effect::none().
    std::map<std::string, Make> effects;
    // Held by shared_ptr, so every copy of the Script and every effect handed it by a maker append
    // to the one vector the test reads afterwards.
    Trace trace = std::make_shared<std::vector<std::string>>();

    // Logs the name in state and trace first, then may throw, then looks up the scripted effect,
    // so a failing reduction still shows up in the trace.
    Effect<Action> reduce(State& state, const Action& action) const {
        const auto& name = std::get<Step>(action).name;
        state.log.push_back(name);
        trace->push_back(name);
        // Thrown before the lookup, so an effect scripted for "throw" is never made;
        // GoesOnWithItsQueueWhenAReducerThrows relies on "never" being absent.
        if (name == "throw") throw std::runtime_error("the reducer failed");
        auto found = effects.find(name);
        // The maker receives the shared trace so the effect it builds can write notes between the
        // reduced names.
        return found == effects.end() ? Effect<Action>::none() : found->second(trace);
    }
};
using A = Script::Action;
using E = Effect<A>;

A step(std::string name) { return Script::Step{std::move(name)}; }
// Ignores the trace and hands back a copy of the same fixed effect each time its name is reduced.
Script::Make just(E effect) {
    return [effect](const Trace&) { return effect; };
}
// An at-once send; the scenarios below show it reduced within the same pass, before any send from
// an already running effect.
E say(std::string name) { return E::send(step(std::move(name))); }
// Sleeps on the store's clock before sending; under a TestClock only clock->advance can wake it.
E sayAfter(Clock::Duration delay, std::string name) {
    return E::run([delay, name](Send<A> send) -> QCoro::Task<> {
        co_await send.sleep(delay);
        co_await send.action<Script::Step>(name);
    });
}
// Writes the note as soon as its body runs and sends nothing, so the note's place in the trace
// marks when the effect started.
E tell(const Trace& trace, std::string note) {
    return E::run([trace, note](Send<A>) -> QCoro::Task<> {
        trace->push_back(note);
        co_return;
    });
}

// A user's move: send an action, or let time pass on the test clock.
struct Move {
    // An empty name marks the move as a wait; a non-empty one is sent and advance is ignored.
    std::string send;
    Clock::Duration advance{0};
};
Move send(std::string name) { return {std::move(name)}; }
// The empty first member is what makes play treat this move as a wait.
Move wait(Clock::Duration by) { return {{}, by}; }

// A named script: the effects per action name, the user's moves in order, and the full trace
// expected once the moves are done.
struct Scenario {
    const char* name;
    std::map<std::string, Script::Make> effects;
    std::vector<Move> moves;
    std::vector<std::string> trace;
};

// Each scenario gets a fresh clock, Script and trace. The checks run inside the store's scope,
// before it is destroyed, so anything written while the store goes down is not part of the
// expected trace.
void play(const Scenario& scenario) {
    SCOPED_TRACE(scenario.name);
    auto clock = std::make_shared<TestClock>();
    // Copies the scenario's effect map; the default member gives this scenario a trace of its own.
    Script script{scenario.effects};
    {
        // The store shares the clock, so advancing it below is what wakes the effects' sleeps.
        Store<Script> store(Script::State{}, script, clock);
        for (const auto& move : scenario.moves) {
            if (move.send.empty()) {
                // Fires the timers that fall due within the step; a send from a woken effect is
                // reduced inside this call.
                clock->advance(move.advance);
            } else {
                store.send(step(move.send));
            }
        }
        EXPECT_EQ(*script.trace, scenario.trace);
        // Each sleep in a scenario must have either fired or been cancelled by the last move, or a
        // timer would still be pending.
        EXPECT_EQ(clock->pendingTimers(), 0u) << "a sleep is still waiting";
    }
}

TEST(StoreOrder, ActionsAndEffectsRunInTheDocumentedOrder) {
    // Worked example for the concatenate case: "slow" wakes at 10ms, and only then does the 5ms
    // sleep start, due at 15ms, so "fourteen", sent at 14ms, lands between them.
    const std::vector<Scenario> scenarios = {
        {"an at-once send is reduced before what an earlier-started effect sends",
         {{"start", just(E::merge(E::run([](Send<A> send) -> QCoro::Task<> {
                                      // This send waits behind the merged at-once "at-once", which
                                      // is reduced first even though this effect started earlier.
                                      co_await send.action<Script::Step>("from-effect");
                                  }),
                                  say("at-once")))}},
         {send("start")},
         {"start", "at-once", "from-effect"}},
        {"at-once sends are delivered depth first",
         {{"start", just(E::merge(say("a"), say("b")))}, {"a", just(say("a1"))}},
         {send("start")},
         {"start", "a", "a1", "b"}},
        {"a send from an effect is reduced, with its at-once sends, before the effect goes on",
         {{"start",
           [](const Trace& trace) {
               return E::run([trace](Send<A> send) -> QCoro::Task<> {
                   // Resumes only after "x" and its at-once "x1" have both been reduced, so
                   // "effect goes on" follows "x1".
                   co_await send.action<Script::Step>("x");
                   trace->push_back("effect goes on");
                   co_await send.action<Script::Step>("y");
               });
           }},
          {"x", just(say("x1"))}},
         {send("start")},
         {"start", "x", "x1", "effect goes on", "y"}},
        {"a sender goes on before the next queued action is reduced",
         {{"start",
           [](const Trace& trace) {
               // Builds an effect that sends its name and notes that it resumed; the expected
               // trace shows a's body going on before b's send is reduced.
               auto sender = [trace](std::string name) {
                   return E::run([trace, name](Send<A> send) -> QCoro::Task<> {
                       co_await send.action<Script::Step>(name);
                       trace->push_back(name + " goes on");
                   });
               };
               return E::merge(sender("a"), sender("b"));
           }}},
         {send("start")},
         {"start", "a", "a goes on", "b", "b goes on"}},
        {"the effects of a sent action have started before the sender goes on",
         {{"start",
           [](const Trace& trace) {
               return E::run([trace](Send<A> send) -> QCoro::Task<> {
                   // The effect of "x" (a tell) has already written its note by the time this
                   // co_await returns.
                   co_await send.action<Script::Step>("x");
                   trace->push_back("sender goes on");
               });
           }},
          {"x", [](const Trace& trace) { return tell(trace, "x's effect started"); }}},
         {send("start")},
         {"start", "x", "x's effect started", "sender goes on"}},
        {"a send from an effect woken by the clock is reduced at once",
         {{"start", just(sayAfter(10ms, "woke"))}},
         {send("start"), wait(9ms), send("nine"), wait(1ms)},
         {"start", "nine", "woke"}},
        {"merge runs its effects side by side",
         {{"start", just(E::merge(sayAfter(10ms, "slow"), sayAfter(5ms, "fast")))}},
         {send("start"), wait(10ms)},
         {"start", "fast", "slow"}},
        {"concatenate starts each effect when the one before has finished",
         {{"start", just(E::concatenate(sayAfter(10ms, "slow"), sayAfter(5ms, "fast")))}},
         {send("start"), wait(14ms), send("fourteen"), wait(1ms)},
         {"start", "slow", "fourteen", "fast"}},
        {"concatenate starts the next effect once an at-once send has been reduced",
         {{"start",
           [](const Trace& trace) { return E::concatenate(say("a"), tell(trace, "next started"), say("b")); }},
          {"a", just(say("a1"))}},
         {send("start")},
         {"start", "a", "a1", "next started", "b"}},
        {"an effect that throws ends there, and what follows it still runs",
         {{"start", just(E::concatenate(E::run([](Send<A> send) -> QCoro::Task<> {
                                            co_await send.action<Script::Step>("before");
                                            // The exception ends only this part; the concatenation
                                            // still runs say("after"), and nothing escapes the
                                            // store.
                                            throw std::runtime_error("the service failed");
                                        }),
                                        say("after")))}},
         {send("start")},
         {"start", "before", "after"}},
    };
    for (const auto& scenario : scenarios) play(scenario);
}

// A wait the store knows nothing about (a socket read, say), ended only by `open()`.
struct Gate {
    // The suspended coroutine, or empty when nothing is waiting; one waiter at a time, as a second
    // wait would overwrite the handle.
    std::coroutine_handle<> waiting;
    void open() {
        // Clears the handle before resuming, so a second open, or an open reached again from
        // inside the resumed code, does nothing.
        if (auto h = std::exchange(waiting, {})) h.resume();
    }
    // Always suspends; the only way back into the coroutine is a later open().
    auto wait() {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) { gate.waiting = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }
};

enum class Poll { tick };
// A CancelId tells cases apart by type as well as value, so cancelling Poll::tick must leave
// Other::tick running.
enum class Other { tick };  // same value as Poll::tick, a different identifier

// Notes "sleep cancelled" only when the sleep throws Cancelled, then rethrows, so the effect ends
// as cancelled and its send is never reached.
E cancelledNote(const Trace& trace, Clock::Duration delay, std::string sent) {
    return E::run([trace, delay, sent](Send<A> send) -> QCoro::Task<> {
        try {
            co_await send.sleep(delay);
        } catch (const Cancelled&) {
            trace->push_back("sleep cancelled");
            throw;
        }
        co_await send.action<Script::Step>(sent);
    });
}

// Worked example for cancel-in-flight: the first start's sleep is due at 10ms; the second start at
// 5ms replaces it with one due at 15ms, so only one "tick" follows "ten". Without it, both sleeps
// fire, at 10ms and 15ms.
TEST(StoreCancel, CancelledEffectsDeliverNothingMore) {
    const std::vector<Scenario> scenarios = {
        {"cancel-in-flight replaces the running effect",
         {{"start", just(sayAfter(10ms, "tick").cancellable(Poll::tick, CancelInFlight::yes))}},
         {send("start"), wait(5ms), send("start"), wait(5ms), send("ten"), wait(5ms)},
         {"start", "start", "ten", "tick"}},
        {"without cancel-in-flight both effects run",
         {{"start", just(sayAfter(10ms, "tick").cancellable(Poll::tick))}},
         {send("start"), wait(5ms), send("start"), wait(5ms), send("ten"), wait(5ms)},
         {"start", "start", "tick", "ten", "tick"}},
        {"a cancelled sleep ends at once and nothing follows",
         {{"start", [](const Trace& t) { return cancelledNote(t, 10ms, "tick").cancellable(Poll::tick); }},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start"), wait(5ms), send("stop"), wait(10ms)},
         {"start", "stop", "sleep cancelled"}},
        {"a send queued before the cancel is dropped",
         {{"start",
           [](const Trace& trace) {
               // The merged at-once "stop" is reduced before this effect's send, so the send is
               // still queued when the cancel arrives and throws Cancelled instead of delivering
               // "late".
               return E::merge(E::run([trace](Send<A> send) -> QCoro::Task<> {
                                   try {
                                       co_await send.action<Script::Step>("late");
                                   } catch (const Cancelled&) {
                                       trace->push_back("send cancelled");
                                   }
                               }).cancellable(Poll::tick),
                               say("stop"));
           }},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start")},
         {"start", "stop", "send cancelled"}},
        {"an effect that swallows the cancel still cannot send",
         {{"start",
           [](const Trace& trace) {
               return E::run([trace](Send<A> send) -> QCoro::Task<> {
                          try {
                              // "stop" is sent straight after "start", so this 10ms sleep is
                              // cancelled at 0ms; catching Cancelled here lets the body keep
                              // running.
                              co_await send.sleep(10ms);
                          } catch (const Cancelled&) {
                          }
                          // isCancelled stays true after the exception has been swallowed.
                          trace->push_back(send.isCancelled() ? "sees cancelled" : "sees running");
                          try {
                              // A send from a cancelled effect throws Cancelled, so "after" never
                              // reaches the reducer.
                              co_await send.action<Script::Step>("after");
                          } catch (const Cancelled&) {
                              trace->push_back("send refused");
                          }
                      })
                   .cancellable(Poll::tick);
           }},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start"), send("stop"), wait(20ms)},
         {"start", "stop", "sees cancelled", "send refused"}},
        {"an effect cancelled by the action it sends goes no further",
         {{"start",
           [](const Trace& trace) {
               return E::run([trace](Send<A> send) -> QCoro::Task<> {
                          // Reducing "stop" cancels this very effect, so the co_await does not
                          // come back to the body and "went on" never appears.
                          co_await send.action<Script::Step>("stop");
                          trace->push_back("went on");
                      })
                   .cancellable(Poll::tick);
           }},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start")},
         {"start", "stop"}},
        {"cancelling a concatenation stops the parts not yet started",
         {{"start", just(E::concatenate(sayAfter(10ms, "first"), say("second")).cancellable(Poll::tick))},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start"), wait(5ms), send("stop"), wait(20ms)},
         {"start", "stop"}},
        {"cancelling an inner effect lets its concatenation go on",
         {{"start", just(E::concatenate(sayAfter(10ms, "first").cancellable(Poll::tick), say("second")))},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start"), wait(5ms), send("stop"), wait(20ms)},
         {"start", "stop", "second"}},
        {"a cancel handler ends a wait the store cannot see",
         {{"start",
           [](const Trace& trace) {
               return E::run([trace](Send<A> send) -> QCoro::Task<> {
                          // Lives in the coroutine frame; the handler may capture it by reference
                          // because the frame stays suspended at gate.wait() until the handler
                          // opens it.
                          Gate gate;
                          send.onCancel([&gate, trace] {
                              trace->push_back("handler");
                              // Resumes the coroutine from inside the handler, so "read ended"
                              // directly follows "handler".
                              gate.open();
                          });
                          co_await gate.wait();
                          trace->push_back("read ended");
                          // The effect is already cancelled here, so this send delivers nothing
                          // and "data" is missing from the expected trace.
                          co_await send.action<Script::Step>("data");
                      })
                   .cancellable(Poll::tick);
           }},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start"), send("stop")},
         {"start", "stop", "handler", "read ended"}},
        {"a cancel reaches only its own identifier",
         {{"start", just(E::merge(sayAfter(10ms, "poll").cancellable(Poll::tick),
                                  sayAfter(10ms, "other").cancellable(Other::tick),
                                  sayAfter(10ms, "named").cancellable("tick")))},
          {"stop", just(E::cancel(Poll::tick))}},
         {send("start"), send("stop"), wait(10ms)},
         {"start", "stop", "other", "named"}},
        {"a cancel before the effect starts does not reach it",
         {{"start", just(E::concatenate(E::cancel(Poll::tick), sayAfter(10ms, "tick").cancellable(Poll::tick)))}},
         {send("start"), wait(10ms)},
         {"start", "tick"}},
    };
    for (const auto& scenario : scenarios) play(scenario);
}

// Reducer whose reduce calls out, so a test can send to the store from inside a reduction.
struct Reentrant {
    struct Go {
        std::string name;
        bool operator==(const Go&) const = default;
    };
    using Action = std::variant<Go>;
    struct State {};
    // Shared so the test can read what the reducer wrote, whichever copy of it the store reduces
    // with.
    Trace trace = std::make_shared<std::vector<std::string>>();
    // Held by shared_ptr, so assigning *reducer.during after the store is built still reaches the
    // function the store's reducer calls.
    std::shared_ptr<std::function<void(const std::string&)>> during =
        std::make_shared<std::function<void(const std::string&)>>();

    // Writes "begin" and "end" around the callback, so the trace shows whether another reduction
    // ran in between.
    Effect<Action> reduce(State&, const Action& action) const {
        const auto& name = std::get<Go>(action).name;
        trace->push_back("begin " + name);
        // Skipped while the function is empty.
        if (*during) (*during)(name);
        trace->push_back("end " + name);
        return Effect<Action>::none();
    }
};

TEST(Store, ASendDuringAReductionWaitsForItToEnd) {
    Reentrant reducer;
    Store<Reentrant> store(Reentrant::State{}, reducer);
    *reducer.during = [&](const std::string& name) {
        // Only "outer" sends, so reducing "inner" does not send again; the send is queued and its
        // reduction comes after "end outer".
        if (name == "outer") store.send(Reentrant::Go{"inner"});
    };
    store.send(Reentrant::Go{"outer"});
    EXPECT_EQ(*reducer.trace, (std::vector<std::string>{"begin outer", "end outer", "begin inner", "end inner"}));
}

TEST(Store, TellsObserversOnceTheQueueIsEmpty) {
    auto clock = std::make_shared<TestClock>();
    Script script{{{"start", just(E::merge(say("a"), say("b"), sayAfter(10ms, "later")))}}};
    Store<Script> store(Script::State{}, script, clock);
    std::vector<std::size_t> seen;
    // Records the log size each time observers are told, so one entry stands for one notification.
    QObject::connect(store.notifier(), &StateNotifier::stateChanged, [&] { seen.push_back(store.state().log.size()); });

    store.send(step("start"));
    // "later" is still sleeping, so the first pass ends with three names logged.
    EXPECT_EQ(seen, (std::vector<std::size_t>{3}));  // start, a and b: one notification
    clock->advance(10ms);
    // Advancing the clock to 10ms reduces "later" and sends a second notification, with four names
    // logged.
    EXPECT_EQ(seen, (std::vector<std::size_t>{3, 4}));
}

TEST(Store, GoesOnWithItsQueueWhenAReducerThrows) {
    // "throw" is pushed to the trace before the reducer fails, so it appears; its scripted "never"
    // is never made, and "b" is still reduced.
    Script script{{{"start", just(E::merge(say("a"), say("throw"), say("b")))}, {"throw", just(say("never"))}}};
    Store<Script> store(Script::State{}, script);
    QSignalSpy changed(store.notifier(), &StateNotifier::stateChanged);
    store.send(step("start"));
    EXPECT_EQ(*script.trace, (std::vector<std::string>{"start", "a", "throw", "b"}));
    // A pass that met a throwing reducer still ends with exactly one notification.
    EXPECT_EQ(changed.count(), 1);
    store.send(step("c"));
    EXPECT_EQ(*script.trace, (std::vector<std::string>{"start", "a", "throw", "b", "c"}));
    EXPECT_EQ(changed.count(), 2);
}

// Destroying the store must cancel the pending 10ms sleep: the note is written during destruction,
// and no timer is left on the clock.
TEST(Store, DestroyingTheStoreCancelsItsEffects) {
    auto clock = std::make_shared<TestClock>();
    Script script{{{"start", [](const Trace& t) { return cancelledNote(t, 10ms, "tick"); }}}};
    {
        Store<Script> store(Script::State{}, script, clock);
        store.send(step("start"));
    }
    EXPECT_EQ(*script.trace, (std::vector<std::string>{"start", "sleep cancelled"}));
    EXPECT_EQ(clock->pendingTimers(), 0u);
    // Since the sleep ended as cancelled, moving past its due time adds no "tick".
    clock->advance(10ms);  // nothing left to wake
    EXPECT_EQ(script.trace->size(), 2u);
}

// No clock is passed, so the sleep runs in real time; the log holds only "start" right after the
// send and gains "woke" later.
TEST(Store, RunsEffectsOnTheLiveClockByDefault) {
    Script script{{{"start", just(sayAfter(10ms, "woke"))}}};
    Store<Script> store(Script::State{}, script);
    store.send(step("start"));
    EXPECT_EQ(store.state().log.size(), 1u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.state().log.size() == 2; }));
    EXPECT_EQ(store.state().log.back(), "woke");
}

// Resumes the awaiting coroutine on a thread of its own.
struct ResumeOnAnotherThread {
    // Points at a std::thread the awaiter assigns; the thread must not already be running, and the
    // owner must join it before destroying it.
    std::thread* thread;
    bool await_ready() const noexcept { return false; }
    // The coroutine continues on the new thread, so every step after this co_await runs off the
    // thread that suspended it.
    void await_suspend(std::coroutine_handle<> handle) {
        *thread = std::thread([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

TEST(Store, ASendFromAnotherThreadIsReducedOnTheStoresThread) {
    auto thread = std::make_shared<std::thread>();
    auto reducedOn = std::make_shared<std::vector<QThread*>>();
    Script script{{{"start", [thread](const Trace& trace) {
                        return E::run([thread, trace](Send<A> send) -> QCoro::Task<> {
                            co_await ResumeOnAnotherThread{thread.get()};
                            // Sent from the other thread; the note after it shows the coroutine
                            // came back on the main thread.
                            co_await send.action<Script::Step>("from-thread");
                            trace->push_back(QThread::currentThread() == qApp->thread() ? "resumed on main"
                                                                                        : "resumed elsewhere");
                        });
                    }}}};
    Store<Script> store(Script::State{}, script);
    QObject::connect(store.notifier(), &StateNotifier::stateChanged,
                     [reducedOn] { reducedOn->push_back(QThread::currentThread()); });
    store.send(step("start"));
    // Waits for the third entry, written after the send returned, before joining the thread that
    // carried the coroutine.
    ASSERT_TRUE(testsupport::waitUntil([&] { return script.trace->size() == 3; }));
    thread->join();
    EXPECT_EQ(*script.trace, (std::vector<std::string>{"start", "from-thread", "resumed on main"}));
    // Every notification, including the one for "from-thread", fired on the main thread.
    for (auto* t : *reducedOn) EXPECT_EQ(t, qApp->thread());
}

bool onMainThread() { return QThread::currentThread() == qApp->thread(); }

TEST(Store, AnEffectThatEndsOnAnotherThreadIsFinishedOnTheStoresThread) {
    QThread worker;
    worker.start();
    QObject probe;  // answers once the worker runs its event loop, so the move below really moves
    probe.moveToThread(&worker);
    std::atomic<bool> running = false;
    // Queued to the worker's event loop; the flag flips only once that loop is running.
    QMetaObject::invokeMethod(&probe, [&running] { running = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return running.load(); }));

    auto notes = std::make_shared<std::vector<std::string>>();
    Script script{{{"start", [&worker, notes](const Trace&) {
                        return E::concatenate(
                            E::run([&worker, notes](Send<A>) -> QCoro::Task<> {
                                // The first part of the concatenation finishes on the worker
                                // thread.
                                co_await QCoro::moveToThread(&worker);
                                notes->push_back(QThread::currentThread() == &worker ? "ends on the worker" : "ends here");
                            }),
                            E::run([notes](Send<A> send) -> QCoro::Task<> {
                                // Checks that the concatenation hands its next part back to the
                                // main thread even though the part before ended elsewhere.
                                notes->push_back(onMainThread() ? "next starts on main" : "next starts elsewhere");
                                co_await send.action<Script::Step>("next");
                            }));
                    }}}};
    Store<Script> store(Script::State{}, script);
    auto reducedOn = std::make_shared<std::vector<bool>>();
    QObject::connect(store.notifier(), &StateNotifier::stateChanged, [reducedOn] { reducedOn->push_back(onMainThread()); });
    store.send(step("start"));
    // Two names logged, "start" and "next", mean the second part has run.
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.state().log.size() == 2; }));
    EXPECT_EQ(*notes, (std::vector<std::string>{"ends on the worker", "next starts on main"}));
    for (bool onMain : *reducedOn) EXPECT_TRUE(onMain);
    // The worker's event loop is stopped and joined before the QThread object goes out of scope.
    worker.quit();
    worker.wait();
}

// A run body that waits on a worker thread, then sends or sleeps from there while the store is
// being destroyed: the send or sleep is on its way to the store's thread when the store goes.
// The coroutine must end (as cancelled), not be left suspended for ever.
TEST(Store, ASendOrSleepOnItsWayFromAWorkerEndsAsCancelledWhenTheStoreIsDestroyed) {
    // Runs the same teardown once with a send and once with a sleep in flight.
    for (const bool sleeps : {false, true}) {
        SCOPED_TRACE(sleeps ? "sleep" : "send");
        auto thread = std::make_shared<std::thread>();
        // A weak_ptr to an int owned by the frame; it expires only when the coroutine's frame is
        // destroyed.
        auto frame = std::make_shared<std::weak_ptr<int>>();  // expires when the coroutine's frame is gone
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        Script script{{{"start", [=](const Trace&) {
                            return E::run([=](Send<A> send) -> QCoro::Task<> {
                                // A local of the frame, so it is freed exactly when the frame is.
                                auto held = std::make_shared<int>(1);
                                *frame = held;
                                co_await ResumeOnAnotherThread{thread.get()};
                                try {
                                    if (sleeps) {
                                        co_await send.sleep(10ms);
                                    } else {
                                        co_await send.action<Script::Step>("late");
                                    }
                                } catch (const Cancelled&) {
                                    *cancelled = true;
                                    // Rethrown so the coroutine ends as cancelled rather than
                                    // going on.
                                    throw;
                                }
                            });
                        }}}};
        {
            Store<Script> store(Script::State{}, script);
            store.send(step("start"));
            thread->join();  // the worker has sent the coroutine on its way and let go of it
        }
        EXPECT_TRUE(*cancelled);
        EXPECT_TRUE(frame->expired()) << "the coroutine was left suspended";
    }
}

// Spins until `flag` is set, for at most a few seconds (a worker waiting for the main thread).
void awaitFlag(const std::atomic<bool>& flag) {
    // Polls once per millisecond, at most 5000 times, and returns whether or not the flag was set;
    // the caller does not learn which.
    for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(1ms);
}

// The store must be destroyed on its own thread, even when a worker is talking to it at that
// moment: here a cancelled effect registers a cancel handler from a worker thread, and the handler
// runs while the store goes. A worker never holds the store, so it cannot be the one to end it.
TEST(Store, IsNeverDestroyedOnAWorkerThatTalksToIt) {
    // A reducer whose effect, running on a worker, registers a cancel handler just as the store is
    // being destroyed on the main thread.
    struct Watched {
        struct Start {
            bool operator==(const Start&) const = default;
        };
        struct Stop {
            bool operator==(const Stop&) const = default;
        };
        using Action = std::variant<Start, Stop>;
        struct State {};
        enum class Cancel { work };
        // Destroyed with the last copy of the reducer that holds guard, and flags offThread if
        // that happens away from the main thread.
        struct OnDestroy {
            std::shared_ptr<std::atomic<bool>> offThread;
            ~OnDestroy() {
                if (!onMainThread()) *offThread = true;
            }
        };
        std::shared_ptr<OnDestroy> guard;
        std::thread* worker;
        // stopped is set once Stop has been sent, calling is set just before the worker registers
        // its handler, and gone is set once the store's scope has ended.
        std::shared_ptr<std::atomic<bool>> stopped, calling, gone;
        Effect<Action> reduce(State&, const Action& action) const {
            // Stop cancels the running work effect, so the effect is already cancelled when it
            // registers its handler.
            if (std::holds_alternative<Stop>(action)) return Effect<Action>::cancel(Cancel::work);
            return Effect<Action>::run([worker = worker, stopped = stopped, calling = calling,
                                        gone = gone](Send<Action> send) -> QCoro::Task<> {
                       co_await ResumeOnAnotherThread{worker};
                       // Holds the worker until Stop has been reduced, so onCancel is called on an
                       // effect that is already cancelled.
                       awaitFlag(*stopped);
                       *calling = true;
                       send.onCancel([gone] {
                           // Run on the worker, the handler blocks until the main thread has left
                           // the store's scope, keeping the worker busy with the store throughout
                           // its destruction.
                           if (!onMainThread()) awaitFlag(*gone);  // the store goes meanwhile
                       });
                   })
                .cancellable(Cancel::work);
        }
    };
    auto offThread = std::make_shared<std::atomic<bool>>(false);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto calling = std::make_shared<std::atomic<bool>>(false);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::thread worker;
    {
        Store<Watched> store(Watched::State{}, Watched{std::make_shared<Watched::OnDestroy>(Watched::OnDestroy{offThread}),
                                                       &worker, stopped, calling, gone});
        store.send(Watched::Start{});
        store.send(Watched::Stop{});
        *stopped = true;
        // The store's scope ends only after the worker is about to register its handler, so
        // destruction overlaps that call.
        awaitFlag(*calling);
    }
    *gone = true;
    worker.join();
    EXPECT_FALSE(*offThread) << "the store was destroyed on the worker thread";
}

TEST(CancelId, EqualOnlyForTheSameTypeAndValue) {
    enum class First { a, b };
    enum class Second { a };
    struct Case {
        // Built from enum cases, string literals and std::string alike.
        CancelId left, right;
        bool equal;
    };
    const std::vector<Case> cases = {
        {First::a, First::a, true}, {First::a, First::b, false}, {First::a, Second::a, false},  {"poll", "poll", true},
        {"poll", "Poll", false},    {"0", First::a, false},      {std::string("x"), "x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal);
        // Checks that ordering agrees with equality: two ids are equivalent under < exactly when
        // they are equal, as a key in an ordered container requires.
        EXPECT_EQ(!(c.left < c.right) && !(c.right < c.left), c.equal);
    }
}

}  // namespace

}  // namespace store_test
