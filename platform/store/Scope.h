#pragma once
// Composing reducers: a child reducer runs on a member of the parent's state for one case of the
// parent's action, and `combine` runs the steps of a reducer in the order written, merging their
// effects.
//
//   struct Alert { ModalAlert::Action action; bool operator==(const Alert&) const = default; };
//   ...
//   return combine(state, action,
//                  scope<&State::alert, Alert>(ModalAlert{}),    // children first, in order
//                  binding(),                                    // then binding actions (Binding.h)
//                  [this](State& s, const Action& a) { return core(s, a); });
//
// The parent's case is a struct with one member named `action` holding the child's action.
//
// A child that exists only for a while (an alert that is shown, a sheet that is presented) lives
// in a std::optional member; the same `scope` runs it while the member holds a value, and drops
// (with a debug log line) an action that arrives for it while it holds none, such as the late
// action of an effect it started before it went away:
//
//   struct State { std::optional<ModalAlert::State> alert; ... };
//   combine(state, action, scope<&State::alert, Alert>(ModalAlert{}), ...);
//   // present: state.alert = ModalAlert::State{};   dismiss: state.alert.reset();
//
// The child's cancel identifiers belong to its place: two children of one reducer type under two
// members (or two parents) never cancel each other's effects (see CancelId.h).

#include <QtGlobal>
#include <functional>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "platform/store/Effect.h"

namespace platform::store {

namespace detail {

template <class T, class Variant>
struct IsAlternative : std::false_type {};
template <class T, class... Cases>
struct IsAlternative<T, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<T, Cases> || ...)> {};

template <auto Member>
struct MemberOf;
template <class Parent, class Child, Child Parent::*Member>
struct MemberOf<Member> {
    using ParentType = Parent;
    using ChildType = Child;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The place of a child in its parent: its member and its action case.
template <auto Member, class Case>
struct Place {};

}  // namespace detail

// A child's cancel identifier as its parent sees it: the child at `state.*Member`, case `Case`.
template <auto Member, class Case>
CancelId childCancelId(const CancelId& childId) {
    return childId.within(typeid(detail::Place<Member, Case>));
}

// The step that runs `Child` on `state.*Member` (a child's state, or an optional one) when the
// action holds `Case`; the child's effect sends its actions back wrapped in `Case`. Any other
// action: nothing.
template <auto Member, class Case, class Child>
class ScopeStep {
public:
    explicit ScopeStep(Child child) : child_(std::move(child)) {}

    template <class State, class Action>
    Effect<Action> operator()(State& state, const Action& action) const {
        using Slot = detail::MemberOf<Member>;
        using Held = typename Slot::ChildType;
        static_assert(std::is_same_v<typename Slot::ParentType, State>, "the member must belong to this state");
        static_assert(std::is_same_v<Held, typename Child::State> ||
                          std::is_same_v<Held, std::optional<typename Child::State>>,
                      "the member must hold the child's State, or an optional one");
        static_assert(
            std::is_same_v<std::remove_cvref_t<decltype(std::declval<Case>().action)>, typename Child::Action>,
            "the case's `action` must be the child's Action");
        static_assert(detail::IsAlternative<Case, Action>::value, "the case must be one of the action's cases");

        const Case* wrapped = std::get_if<Case>(&action);
        if (!wrapped) return Effect<Action>::none();
        typename Child::State* childState = nullptr;
        if constexpr (detail::IsOptional<Held>::value) {
            auto& present = state.*Member;
            if (!present) {
                qDebug("platform::store: an action for a child that is not present was ignored (case %s)",
                       typeid(Case).name());
                return Effect<Action>::none();
            }
            childState = &*present;
        } else {
            childState = &(state.*Member);
        }
        return child_.reduce(*childState, wrapped->action)
            .map([](const typename Child::Action& child) { return Action(Case{child}); })
            .cancelIdsWithin(typeid(detail::Place<Member, Case>));
    }

private:
    Child child_;
};

template <auto Member, class Case, class Child>
ScopeStep<Member, Case, Child> scope(Child child) {
    return ScopeStep<Member, Case, Child>(std::move(child));
}

// Runs each step on (state, action) in the order given and merges what they return.
template <class State, class Action, class... Steps>
requires(std::is_invocable_r_v<Effect<Action>, const Steps&, State&, const Action&>&&...) Effect<Action> combine(
    State& state, const Action& action, const Steps&... steps) {
    std::vector<Effect<Action>> effects;
    effects.reserve(sizeof...(Steps));
    (effects.push_back(std::invoke(steps, state, action)), ...);
    return Effect<Action>::merge(std::move(effects));
}

}  // namespace platform::store
