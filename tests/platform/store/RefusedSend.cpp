// Must not compile: an aggregate that owns memory, built inside the co_await expression, is freed
// twice by g++ 12, also when a temporary action, variant or optional wraps it. The test suite
// builds this file once per form (REFUSED_FORM) and expects the library's refusal each time.
#include <QString>
#include <optional>
#include <variant>

#include "platform/store/Send.h"

namespace {

struct Loaded {
    QString text;
    bool operator==(const Loaded&) const = default;
};
struct Pair {
    QString first, second;
    bool operator==(const Pair&) const = default;
};
struct Said {
    QString words;
    bool operator==(const Said&) const = default;
};
using ChildAction = std::variant<Said>;
struct Child {
    ChildAction action;
    bool operator==(const Child&) const = default;
};
struct Maybe {
    std::optional<Pair> pair;
    bool operator==(const Maybe&) const = default;
};
using Action = std::variant<Loaded, Pair, Child, Maybe>;

[[maybe_unused]] Action loaded(const QString& text) { return Loaded{text}; }

[[maybe_unused]] QCoro::Task<> body(platform::store::Send<Action> send) {
    const QString a = QStringLiteral("lost"), b = QStringLiteral("twice");
#if REFUSED_FORM == 0  // the aggregate itself
    co_await send(Loaded{a});
#elif REFUSED_FORM == 1  // wrapped in the action, braces
    co_await send(Action{Loaded{a}});
#elif REFUSED_FORM == 2  // wrapped in the action, parentheses
    co_await send(Action(Pair{a, b}));
#elif REFUSED_FORM == 3  // a nested case's variant built around the aggregate
    co_await send.action<Child>(ChildAction{Said{a}});
#elif REFUSED_FORM == 4  // an optional built around the aggregate
    co_await send.action<Maybe>(std::optional<Pair>(Pair{a, b}));
#elif REFUSED_FORM == 5  // an animated send of the wrapped form
    co_await send.animated(platform::store::Animation::standard())(Action{Loaded{a}});
#elif REFUSED_FORM == 6  // a temporary action from a function: its type cannot tell it from the forms above
    co_await send(loaded(a));
#else
#error "REFUSED_FORM names no form"
#endif
}

}  // namespace
