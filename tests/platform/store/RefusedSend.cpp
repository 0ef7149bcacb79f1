// Must not compile: an aggregate that owns memory, built inside the co_await expression, is freed
// twice by g++ 12. The test suite builds this file and expects the library's refusal.
#include <QString>
#include <variant>

#include "platform/store/Send.h"

namespace {

struct Loaded {
    QString text;
    bool operator==(const Loaded&) const = default;
};
using Action = std::variant<Loaded>;

[[maybe_unused]] QCoro::Task<> body(platform::store::Send<Action> send) { co_await send(Loaded{QStringLiteral("lost twice")}); }

}  // namespace
