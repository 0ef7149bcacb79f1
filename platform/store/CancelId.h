#pragma once
// The identifier under which a cancellable effect runs. Prefer a reducer's own enumeration, so
// that two reducers can never share an identifier by accident:
//
//   enum class Cancel { deviceCheck };
//   effect.cancellable(Cancel::deviceCheck, CancelInFlight::yes);
//   Effect<Action>::cancel(Cancel::deviceCheck);
//
// A string works as well where the identifier is made at run time (one per item, say).
//
// Identifiers are private to the place of a reducer in the tree: when a parent scopes a child
// (Scope.h), the child's identifiers are seen from the parent as "that identifier, in that child",
// so two instances of one child reducer never cancel each other's effects. A parent that must
// cancel a child's effect names it with `childCancelId<&State::member, Case>(Child::Cancel::x)`;
// better, it sends the child the action that stops it.

#include <compare>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform::store {

class CancelId {
public:
    template <class E>
    requires std::is_enum_v<E> CancelId(E value)  // NOLINT(google-explicit-constructor): an enumerator is an identifier
        : type_(typeid(E)), number_(static_cast<long long>(value)) {}
    CancelId(std::string name)  // NOLINT(google-explicit-constructor)
        : type_(typeid(std::string)), name_(std::move(name)) {}
    CancelId(const char* name)  // NOLINT(google-explicit-constructor)
        : CancelId(std::string(name)) {}

    // This identifier as a parent sees it when the child stands at `place` (innermost place first).
    CancelId within(std::type_index place) const {
        CancelId outer = *this;
        outer.places_.push_back(place);
        return outer;
    }

    bool operator==(const CancelId& other) const {
        return type_ == other.type_ && number_ == other.number_ && name_ == other.name_ && places_ == other.places_;
    }
    bool operator<(const CancelId& other) const {
        if (type_ != other.type_) return type_ < other.type_;
        if (number_ != other.number_) return number_ < other.number_;
        if (name_ != other.name_) return name_ < other.name_;
        return places_ < other.places_;
    }

private:
    std::type_index type_;
    long long number_ = 0;
    std::string name_;
    std::vector<std::type_index> places_;
};

// Whether starting a cancellable effect first cancels the effects already running under its id.
enum class CancelInFlight : bool { no = false, yes = true };

}  // namespace platform::store
