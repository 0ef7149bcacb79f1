#pragma once
// An effect fed by a Qt signal: while it runs, every emission of `signal` by `sender` becomes an
// action (what `transform` makes of the signal's arguments; a std::optional result that holds
// none sends nothing). It runs until it is cancelled, its store is destroyed or the sender is
// destroyed; then it disconnects. Make it cancellable to stop it:
//
//   enum class Cancel { watch };
//   return subscribe<Action>(monitor, &FileMonitor::fileChanged,
//                            [](const QString& path) { return FileChanged{path}; })
//       .cancellable(Cancel::watch, CancelInFlight::yes);
//   ...
//   return Effect<Action>::cancel(Cancel::watch);
//
// The actions are reduced on the store's thread in the order of the emissions (a sender on
// another thread is reached through a queued connection), after what the store has queued
// already; after a cancel nothing more is delivered. The sender must outlive the call that makes
// the effect; when it is gone by the time the effect starts, the effect ends at once.

#include <QObject>
#include <QPointer>
#include <concepts>
#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/store/Effect.h"
#include "platform/store/Send.h"

namespace platform::store {

namespace detail {

template <class T>
struct IsOptionalResult : std::false_type {};
template <class T>
struct IsOptionalResult<std::optional<T>> : std::true_type {};

// A wait that ends when opened (at once when it already is). Await `wait()`: QCoro's promise
// copies an awaitable named in co_await.
class Gate {
public:
    void open() {
        opened_ = true;
        if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
    }
    class Waiting {
    public:
        explicit Waiting(Gate& gate) : gate_(gate) {}
        bool await_ready() const noexcept { return gate_.opened_; }
        void await_suspend(std::coroutine_handle<> handle) { gate_.waiting_ = handle; }
        void await_resume() const noexcept {}

    private:
        Gate& gate_;
    };
    Waiting wait() { return Waiting(*this); }

private:
    bool opened_ = false;
    std::coroutine_handle<> waiting_;
};

}  // namespace detail

template <ActionType Action, class Sender, class Signal, class Transform>
Effect<Action> subscribe(Sender* sender, Signal signal, Transform transform) {
    static_assert(std::is_base_of_v<QObject, Sender>, "the sender must be a QObject");
    return Effect<Action>::run(
        [sender = QPointer<Sender>(sender), signal, transform](Send<Action> send) -> QCoro::Task<> {
            if (!sender) co_return;
            detail::Gate ended;
            QObject context;  // on the store's thread: the emissions are handled there
            // Takes as many of the signal's arguments as `transform` does (Qt tries fewer in turn).
            auto emitted = [send, transform]<class... Arguments>(const Arguments&... arguments) requires
                std::invocable<const Transform&, const Arguments&...> {
                auto made = transform(arguments...);
                if constexpr (detail::IsOptionalResult<decltype(made)>::value) {
                    if (made) detail::SendAccess::post(send, Action(std::move(*made)));
                } else {
                    detail::SendAccess::post(send, Action(std::move(made)));
                }
            };
            QObject::connect(sender.data(), signal, &context, std::move(emitted));
            // The sender's end opens the gate from the event loop, not from inside its destructor.
            QObject::connect(sender.data(), &QObject::destroyed, &context, [&ended] { ended.open(); },
                             Qt::QueuedConnection);
            send.onCancel([&ended] { ended.open(); });
            co_await ended.wait();
        });
}

}  // namespace platform::store
