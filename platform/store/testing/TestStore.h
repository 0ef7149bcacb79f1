#pragma once
// Drives a reducer in a GoogleTest case, one step at a time, on a TestClock.
//
//   TestStore<CounterPage> store(CounterPage::State{}, CounterPage{fakeService});
//   store.send(CounterPage::StartPolling{});                        // no state change expected
//   store.advance(std::chrono::seconds(5));                         // the poll wakes up
//   store.receive(CounterPage::Load{});
//   store.receive(CounterPage::Loaded{3}, [](auto& s) { s.count = 3; });
//   store.send(CounterPage::StopPolling{});
//
// `send` reduces an action and checks the state it leaves against the state before, changed by
// the given mutation. `receive` takes the next action an effect sent (waiting for it through the
// event loop when none has arrived yet), checks it equals the expected one, and checks its state
// change the same way; given an animation, it also checks the action was sent with it
// (`receive(Shown{}, Animation::standard(), mutation)`). Every failure is a GoogleTest failure at
// the caller's line. These fail the test too:
// - a reducer that throws, and a run effect that throws (anything but `Cancelled`);
// - at the end (`finish()`, or the destructor): an action received but not asserted, an effect
//   still running, and an effect that was cancelled but whose coroutine still waits for something
//   the store cannot end (a request that nobody aborted: end such waits with `send.onCancel`).
// Then the remaining effects are cancelled.
//
// Bindings are sent like any action:
//   store.send(BindingAction<State>::set(&State::lockState, LockState::unlocking),
//              [](State& s) { s.lockState = LockState::unlocking; });

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <source_location>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/store/Store.h"
#include "tests/support/TimeScale.h"

namespace platform::store {

template <class S>
concept TestableState = std::copy_constructible<S> && std::equality_comparable<S>;

namespace testing_detail {
// Runs the event loop until `done` holds or `timeout`, on the test command's scale
// (tests/support/TimeScale.h), passes; returns `done()`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
}  // namespace testing_detail

template <Reducer R>
requires TestableState<typename R::State>
class TestStore {
public:
    using State = typename R::State;
    using Action = typename R::Action;
    // Applied to a copy of the state before the action; the result must equal the state after it.
    using Mutation = std::function<void(State&)>;

    explicit TestStore(State initial, R reducer = R{}, std::source_location where = std::source_location::current())
        : clock_(std::make_shared<TestClock>()),
          core_(std::make_shared<detail::StoreCore<R>>(std::move(initial), std::move(reducer), clock_)),
          created_(where) {
        core_->willReduce = [this](const Action& action, std::uint64_t origin) {
            before_ = core_->state();
            names_[origin] = ::testing::PrintToString(action);
            reducing_ = origin;
        };
        core_->didReduce = [this](const Action& action, std::uint64_t origin) {
            received_.push_back(Step{action, std::move(*before_), core_->state(), origin, core_->reducingAnimation()});
            before_.reset();
        };
        core_->reducerFailed = [this](const std::string& what) {
            failures_.push_back({0, "The reducer threw while reducing " + names_[reducing_] + ": " + what});
        };
        core_->effectFailed = [this](std::uint64_t origin, const std::string& what) {
            failures_.push_back({origin, "An effect returned for " + names_[origin] + " threw: " + what});
        };
    }

    ~TestStore() { finish(created_); }

    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    void send(const Action& action, Mutation expected = nullptr,
              std::source_location where = std::source_location::current()) {
        reportFailures(where);
        if (finished_) {
            fail(where, "Sent " + ::testing::PrintToString(action) + " after the test store finished.");
            return;
        }
        if (!received_.empty()) {
            fail(where, "Must receive " + std::to_string(received_.size()) +
                            " action(s) before sending another one:" + pending());
            received_.clear();
        }
        core_->send(action);
        const bool failed = !failures_.empty();  // a reducer that throws has been reported already
        reportFailures(where);
        if (received_.empty()) {
            if (!failed) fail(where, "The store did not reduce " + ::testing::PrintToString(action) + ".");
            return;
        }
        Step step = std::move(received_.front());
        received_.pop_front();
        locations_.emplace(step.origin, where);
        check(step, expected, where, "sending");
    }

    void receive(const Action& expected, Mutation mutation = nullptr,
                 std::source_location where = std::source_location::current()) {
        receiveStep(expected, nullptr, std::move(mutation), where);
    }

    // The same, and the action must have been sent with `animation` (none: without one).
    void receive(const Action& expected, std::optional<Animation> animation, Mutation mutation = nullptr,
                 std::source_location where = std::source_location::current()) {
        receiveStep(expected, &animation, std::move(mutation), where);
    }

    // Moves the test clock forward; effects whose sleeps fall due run, in time order.
    void advance(Clock::Duration by, std::source_location where = std::source_location::current()) {
        clock_->advance(by);
        reportFailures(where);
    }

    // Fails the test for each action received but not asserted, each effect still running and
    // each cancelled effect still suspended, after waiting up to the time-out for effects that
    // end through the event loop.
    void finish(std::source_location where = std::source_location::current()) {
        if (finished_) return;
        finished_ = true;
        testing_detail::waitFor(
            [this] { return !core_->hasRunningEffects() && core_->suspendedAfterCancel().empty(); }, timeout_);
        reportFailures(where);
        if (!received_.empty()) {
            fail(where, std::to_string(received_.size()) + " action(s) were received but not asserted:" + pending());
        }
        std::set<std::uint64_t> reported;
        for (auto origin : core_->runningOrigins()) {
            if (!reported.insert(origin).second) continue;
            fail(locationOf(origin, where), "An effect returned for " + names_[origin] +
                                                " is still running at the end of the test; cancel it or let it finish.");
        }
        reported.clear();
        for (auto origin : core_->suspendedAfterCancel()) {
            if (!reported.insert(origin).second) continue;
            fail(locationOf(origin, where),
                 "An effect returned for " + names_[origin] +
                     " was cancelled, but its coroutine still waits for something the store cannot end (a request "
                     "nobody aborted?); end that wait from send.onCancel.");
        }
        core_->close();
    }

    const State& state() const { return core_->state(); }
    TestClock& clock() { return *clock_; }

    // How long receive() and finish() wait for work that completes through the event loop (on the
    // test command's scale).
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    struct Step {
        Action action;
        State before;
        State after;
        std::uint64_t origin;
        std::optional<Animation> animation;
    };
    struct Failure {
        std::uint64_t origin;  // of the effect that failed; 0 for a reducer
        std::string message;
    };

    void receiveStep(const Action& expected, const std::optional<Animation>* animation, Mutation mutation,
                     std::source_location where) {
        reportFailures(where);
        if (received_.empty()) testing_detail::waitFor([this] { return !received_.empty(); }, timeout_);
        reportFailures(where);
        if (received_.empty()) {
            fail(where, "Expected to receive " + ::testing::PrintToString(expected) +
                            ", but no action arrived within " + std::to_string(testsupport::scaled(timeout_).count()) +
                            " ms" +
                            (clock_->pendingTimers() ? " (an effect is waiting on the clock: advance it)." : "."));
            return;
        }
        Step step = std::move(received_.front());
        received_.pop_front();
        locations_.emplace(step.origin, where);
        if (!(step.action == expected)) {
            fail(where, "Expected to receive " + ::testing::PrintToString(expected) + ", but received " +
                            ::testing::PrintToString(step.action) + ".");
            return;
        }
        if (animation && !(*animation == step.animation)) {
            fail(where, "Received " + ::testing::PrintToString(step.action) + " " + describe(step.animation) +
                            ", expected " + describe(*animation) + ".");
        }
        check(step, mutation, where, "receiving");
    }

    static std::string describe(const std::optional<Animation>& animation) {
        if (!animation) return "without animation";
        std::ostringstream text;
        text << "animated " << *animation;
        return text.str();
    }

    std::source_location locationOf(std::uint64_t origin, std::source_location fallback) const {
        auto at = locations_.find(origin);
        return at != locations_.end() ? at->second : fallback;
    }

    void reportFailures(std::source_location where) {
        for (auto& failure : std::exchange(failures_, {})) {
            fail(failure.origin ? locationOf(failure.origin, where) : where, failure.message);
        }
    }

    void check(const Step& step, const Mutation& mutation, std::source_location where, const char* doing) {
        State expected = step.before;
        if (mutation) mutation(expected);
        if (!(expected == step.after)) {
            fail(where, std::string("State after ") + doing + " " + ::testing::PrintToString(step.action) +
                            " differs from the expected state.\n  Expected: " + ::testing::PrintToString(expected) +
                            "\n    Actual: " + ::testing::PrintToString(step.after));
        }
    }

    std::string pending() const {
        std::string text;
        for (const auto& step : received_) text += "\n  " + ::testing::PrintToString(step.action);
        return text;
    }

    static void fail(std::source_location where, const std::string& message) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
    }

    std::shared_ptr<TestClock> clock_;
    std::shared_ptr<detail::StoreCore<R>> core_;
    std::source_location created_;
    std::optional<State> before_;
    std::deque<Step> received_;
    std::map<std::uint64_t, std::string> names_;
    std::map<std::uint64_t, std::source_location> locations_;
    std::chrono::milliseconds timeout_{2000};
    bool finished_ = false;
    std::uint64_t reducing_ = 0;
    std::vector<Failure> failures_;
};

}  // namespace platform::store
