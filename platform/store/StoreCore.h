#pragma once
// A store's state, reducer and runtime, and how the effects a reducer returns are started.
// Used through Store and TestStore.

#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/store/Effect.h"
#include "platform/store/Runtime.h"

namespace platform::store {

// A reducer: a value with `State` and `Action` types and a const `reduce` that changes the
// state for one action and returns the effect to run.
template <class R>
concept Reducer = ActionType<typename R::Action> && std::move_constructible<typename R::State> &&
    requires(const R& reducer, typename R::State& state, const typename R::Action& action) {
    { reducer.reduce(state, action) } -> std::same_as<Effect<typename R::Action>>;
};

namespace detail {

template <class R>
class StoreCore final : public Runtime {
public:
    using State = typename R::State;
    using Action = typename R::Action;

    StoreCore(State initial, R reducer, std::shared_ptr<Clock> clock)
        : Runtime(std::move(clock)), state_(std::move(initial)), reducer_(std::move(reducer)) {}

    const State& state() const { return state_; }

    void send(Action action, std::optional<Animation> animation = {}) {
        sendFromOutside([this, action = std::move(action)] { reduce(action); }, std::move(animation));
    }

    // Watchers for the test store: called around each reduction, with its number.
    std::function<void(const Action&, std::uint64_t)> willReduce;
    std::function<void(const Action&, std::uint64_t)> didReduce;

protected:
    // The whole-state notice fires only for a real change, when the state can be compared.
    void rememberState() override {
        if constexpr (std::copy_constructible<State> && std::equality_comparable<State>) before_.emplace(state_);
    }
    bool stateDiffers() override {
        if constexpr (std::copy_constructible<State> && std::equality_comparable<State>) {
            return !before_ || !(*before_ == state_);
        } else {
            return true;
        }
    }
    void forgetState() override {
        if constexpr (std::copy_constructible<State> && std::equality_comparable<State>) before_.reset();
    }

private:
    using E = Effect<Action>;

    void reduce(const Action& action) {
        const auto origin = beginReduce();
        if (willReduce) willReduce(action, origin);
        E effect = reducer_.reduce(state_, action);
        if (didReduce) didReduce(action, origin);
        start(effect, {}, origin, nullptr);
    }

    Send<Action> sendFor(std::shared_ptr<Leaf> leaf) {
        return Send<Action>(std::move(leaf), [this](const Action& action) { reduce(action); });
    }

    // Starts `effect`; `done` runs once everything in it has finished or been cancelled.
    void start(const E& effect, const CancelChain& chain, std::uint64_t origin, std::function<void()> done) {
        auto finish = [&done] {
            if (done) done();
        };
        if (effect.isNone() || isClosed()) return finish();
        std::visit([&](const auto& node) { startNode(node, chain, origin, std::move(done)); }, *effect.node_);
    }

    void startNode(const typename E::SendNode& node, const CancelChain& chain, std::uint64_t origin,
                   std::function<void()> done) {
        auto leaf = openLeaf(chain, origin, std::move(done));
        sendAtOnce(leaf, [this, action = node.action] { reduce(action); }, node.animation);
    }

    void startNode(const typename E::RunNode& node, const CancelChain& chain, std::uint64_t origin,
                   std::function<void()> done) {
        auto leaf = openLeaf(chain, origin, std::move(done));
        bodyStarted(leaf);
        batch([&] { runBody(node.body, sendFor(leaf), leaf); });
    }

    void startNode(const typename E::MergeNode& node, const CancelChain& chain, std::uint64_t origin,
                   std::function<void()> done) {
        auto left = std::make_shared<std::size_t>(node.effects.size());
        auto shared = std::make_shared<std::function<void()>>(std::move(done));
        batch([&] {
            for (const auto& child : node.effects) {
                start(child, chain, origin, [left, shared] {
                    if (--*left == 0 && *shared) (*shared)();
                });
            }
        });
    }

    void startNode(const typename E::ConcatNode& node, const CancelChain& chain, std::uint64_t origin,
                   std::function<void()> done) {
        startNext(std::make_shared<const std::vector<E>>(node.effects), 0, chain, origin, std::move(done));
    }

    void startNext(std::shared_ptr<const std::vector<E>> effects, std::size_t index, CancelChain chain,
                   std::uint64_t origin, std::function<void()> done) {
        const bool cancelled =
            std::any_of(chain.begin(), chain.end(), [](const auto& scope) { return scope->cancelled; });
        if (index == effects->size() || cancelled || isClosed()) {
            if (done) done();
            return;
        }
        const E& current = (*effects)[index];
        start(current, chain, origin,
              [this, effects = std::move(effects), index, chain, origin, done = std::move(done)]() mutable {
                  startNext(std::move(effects), index + 1, std::move(chain), origin, std::move(done));
              });
    }

    void startNode(const typename E::CancelNode& node, const CancelChain&, std::uint64_t, std::function<void()> done) {
        cancel(node.id);
        if (done) done();
    }

    void startNode(const typename E::CancellableNode& node, const CancelChain& chain, std::uint64_t origin,
                   std::function<void()> done) {
        if (node.cancelInFlight) cancel(node.id);
        CancelChain inner = chain;
        inner.push_back(openScope(node.id));
        start(node.effects.front(), inner, origin, std::move(done));
    }

    // Runs a body to its end. The body and the send live in this frame for as long as it runs.
    // The body may return on another thread; the store learns of its end on its own thread (or
    // not at all, when it has closed meanwhile: then nothing of it is touched).
    static QCoro::Task<> runBody(typename E::Body body, Send<Action> send, std::shared_ptr<Leaf> leaf) {
        std::optional<std::string> failure;
        try {
            co_await body(send);
        } catch (const Cancelled&) {
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "an unknown exception";
        }
        if (!co_await ReturnHome(leaf->home)) co_return;
        if (auto runtime = leaf->runtime.lock()) runtime->bodyEnded(leaf, failure);
    }

    State state_;
    R reducer_;
    std::optional<State> before_;  // the state before this drain, for the whole-state notice
};

}  // namespace detail
}  // namespace platform::store
