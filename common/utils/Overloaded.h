#pragma once

namespace common {

// One visitor made of several lambdas, for std::visit over the action and message variants.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace common
