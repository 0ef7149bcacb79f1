#pragma once
// What a reducer returns besides the new state: work for the store to run.
//
//   Effect<Action>::none()
//   Effect<Action>::send(Done{})                          // reduced right after this action
//   Effect<Action>::send(Shown{}, Animation::standard())  // the same, marked animated for the views
//   Effect<Action>::run([](Send<Action> send) -> QCoro::Task<> { ... co_await send(...); })
//   Effect<Action>::merge(a, b)                           // side by side
//   Effect<Action>::concatenate(a, b)                     // b starts when a has finished
//   effect.cancellable(Cancel::poll)                      // cancel later with cancel(...)
//   effect.cancellable(Cancel::poll, CancelInFlight::yes) // and first cancel the running one
//   Effect<Action>::cancel(Cancel::poll)                  // nothing it sends is delivered after this
//
// A run body is a QCoro coroutine. Capture by value what it needs (a copy of the state, the
// services): its captures live as long as it runs. How a body sends: Send.h. An effect fed by a Qt
// signal: Subscribe.h.

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/store/Animation.h"
#include "platform/store/CancelId.h"
#include "platform/store/Send.h"

namespace platform::store {

template <ActionType Action>
class Effect {
public:
    using Body = std::function<QCoro::Task<>(const Send<Action>&)>;

    Effect() = default;  // no effect

    static Effect none() { return Effect(); }

    static Effect send(Action action, std::optional<Animation> animation = {}) {
        return Effect(Node{SendNode{std::move(action), std::move(animation)}});
    }

    static Effect run(Body body) { return Effect(Node{RunNode{std::move(body)}}); }

    static Effect merge(std::vector<Effect> effects) { return group<MergeNode>(std::move(effects)); }
    template <std::same_as<Effect>... More>
    static Effect merge(Effect first, More... more) {
        return merge(std::vector<Effect>{std::move(first), std::move(more)...});
    }

    static Effect concatenate(std::vector<Effect> effects) { return group<ConcatNode>(std::move(effects)); }
    template <std::same_as<Effect>... More>
    static Effect concatenate(Effect first, More... more) {
        return concatenate(std::vector<Effect>{std::move(first), std::move(more)...});
    }

    static Effect cancel(CancelId id) { return Effect(Node{CancelNode{std::move(id)}}); }

    // This effect, cancellable under `id`.
    Effect cancellable(CancelId id, CancelInFlight inFlight = CancelInFlight::no) const {
        if (isNone() && inFlight == CancelInFlight::no) return *this;
        return Effect(Node{CancellableNode{std::move(id), inFlight == CancelInFlight::yes, {*this}}});
    }

    bool isNone() const { return !node_; }

    // The same work with every action it sends passed through `embed` (a child's effect made
    // into its parent's).
    template <class Embed>
    auto map(Embed embed) const -> Effect<std::invoke_result_t<const Embed&, const Action&>> {
        using Parent = std::invoke_result_t<const Embed&, const Action&>;
        using Out = Effect<Parent>;
        if (!node_) return Out();
        return std::visit(
            [&](const auto& node) -> Out {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, SendNode>) {
                    return Out::send(embed(node.action), node.animation);
                } else if constexpr (std::is_same_v<T, RunNode>) {
                    return Out::run([body = node.body, embed](const Send<Parent>& parent) -> QCoro::Task<> {
                        const Send<Action> child = parent.template through<Action>(embed);
                        co_await body(child);
                    });
                } else if constexpr (std::is_same_v<T, MergeNode>) {
                    return Out::merge(mapAll(node.effects, embed));
                } else if constexpr (std::is_same_v<T, ConcatNode>) {
                    return Out::concatenate(mapAll(node.effects, embed));
                } else if constexpr (std::is_same_v<T, CancelNode>) {
                    return Out::cancel(node.id);
                } else {
                    return node.effects.front().map(embed).cancellable(
                        node.id, node.cancelInFlight ? CancelInFlight::yes : CancelInFlight::no);
                }
            },
            *node_);
    }

    // The same work with its cancel identifiers seen from a parent that holds the child at
    // `place` (see CancelId::within); used by scoping.
    Effect cancelIdsWithin(std::type_index place) const {
        if (!node_) return Effect();
        return std::visit(
            [&](const auto& node) -> Effect {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, SendNode> || std::is_same_v<T, RunNode>) {
                    return *this;
                } else if constexpr (std::is_same_v<T, MergeNode>) {
                    return merge(withinAll(node.effects, place));
                } else if constexpr (std::is_same_v<T, ConcatNode>) {
                    return concatenate(withinAll(node.effects, place));
                } else if constexpr (std::is_same_v<T, CancelNode>) {
                    return cancel(node.id.within(place));
                } else {
                    return node.effects.front().cancelIdsWithin(place).cancellable(
                        node.id.within(place), node.cancelInFlight ? CancelInFlight::yes : CancelInFlight::no);
                }
            },
            *node_);
    }

private:
    template <ActionType>
    friend class Effect;
    template <class>
    friend class detail::StoreCore;

    struct SendNode {
        Action action;
        std::optional<Animation> animation;
    };
    struct RunNode {
        Body body;
    };
    struct MergeNode {
        std::vector<Effect> effects;
    };
    struct ConcatNode {
        std::vector<Effect> effects;
    };
    struct CancelNode {
        CancelId id;
    };
    struct CancellableNode {
        CancelId id;
        bool cancelInFlight;
        std::vector<Effect> effects;  // exactly one
    };
    using Node = std::variant<SendNode, RunNode, MergeNode, ConcatNode, CancelNode, CancellableNode>;

    explicit Effect(Node node) : node_(std::make_shared<const Node>(std::move(node))) {}

    template <class Group>
    static Effect group(std::vector<Effect> effects) {
        std::erase_if(effects, [](const Effect& e) { return e.isNone(); });
        if (effects.empty()) return Effect();
        if (effects.size() == 1) return std::move(effects.front());
        return Effect(Node{Group{std::move(effects)}});
    }

    template <class Embed>
    static auto mapAll(const std::vector<Effect>& effects, const Embed& embed) {
        std::vector<Effect<std::invoke_result_t<const Embed&, const Action&>>> mapped;
        mapped.reserve(effects.size());
        for (const auto& effect : effects) mapped.push_back(effect.map(embed));
        return mapped;
    }

    static std::vector<Effect> withinAll(const std::vector<Effect>& effects, std::type_index place) {
        std::vector<Effect> moved;
        moved.reserve(effects.size());
        for (const auto& effect : effects) moved.push_back(effect.cancelIdsWithin(place));
        return moved;
    }

    std::shared_ptr<const Node> node_;
};

}  // namespace platform::store
