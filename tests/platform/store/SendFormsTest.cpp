// Each form a run effect sends with, with cases whose members own memory, so that a member freed
// twice (what g++ 12 does to an aggregate built inside a co_await expression) aborts the sanitizer
// build. The forms that g++ 12 gets wrong do not compile (RefusedSend.cpp).
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <variant>
#include <vector>

#include "platform/store/testing/TestStore.h"

namespace send_forms_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;
using namespace std::chrono_literals;

namespace {

// Long enough to live on the heap, whatever the string type does with short ones.
QString text(char c) { return QString(64, QLatin1Char(c)); }

struct Forms {
    struct Payload {
        QString name;
        std::vector<std::string> lines;
        bool operator==(const Payload&) const = default;
    };
    struct State {
        std::vector<QString> seen;
        bool operator==(const State&) const = default;
    };
    struct Start {
        int form;
        bool operator==(const Start&) const = default;
    };
    struct Named {
        QString name;
        bool operator==(const Named&) const = default;
    };
    struct Loaded {
        Payload payload;
        int count;
        bool operator==(const Loaded&) const = default;
    };
    struct Ping {  // nothing to destroy: safe to build inside co_await
        int n;
        bool operator==(const Ping&) const = default;
    };
    struct Child {
        struct Said {
            QString words;
            bool operator==(const Said&) const = default;
        };
        using Action = std::variant<Said>;
    };
    struct ChildCase {
        Child::Action action;
        bool operator==(const ChildCase&) const = default;
    };
    using Action = std::variant<Start, Named, Loaded, Ping, ChildCase>;

    static Action named(QString name) { return Named{std::move(name)}; }
    static Payload payload() { return Payload{text('p'), {std::string(64, 'l')}}; }

    Effect<Action> reduce(State& state, const Action& action) const {
        if (auto named = std::get_if<Named>(&action)) state.seen.push_back(named->name);
        if (auto loaded = std::get_if<Loaded>(&action)) state.seen.push_back(loaded->payload.name);
        if (auto child = std::get_if<ChildCase>(&action)) state.seen.push_back(std::get<Child::Said>(child->action).words);
        auto start = std::get_if<Start>(&action);
        if (!start) return Effect<Action>::none();
        return Effect<Action>::run([form = start->form](Send<Action> send) -> QCoro::Task<> {
            const QString local = text('n');
            const Payload made = payload();
            switch (form) {
                case 0: {  // a named action
                    const Action ready = named(local);
                    co_await send(ready);
                    break;
                }
                case 1: {  // a named case
                    const Named ready{local};
                    co_await send(ready);
                    break;
                }
                case 2: {  // a function's result, named first (the temporary itself is refused)
                    const Action result = named(local);
                    co_await send(result);
                    break;
                }
                case 3: {  // an action that is changed after it was sent: the store got a copy
                    Action ready = named(local);
                    co_await send(ready);
                    ready = named(text('x'));
                    break;
                }
                case 4:  // the case built by the library from a named field
                    co_await send.action<Named>(local);
                    break;
                case 5:  // ... from a temporary of a class with a constructor
                    co_await send.action<Named>(text('t'));
                    break;
                case 6:  // ... from several fields, one of them an aggregate
                    co_await send.action<Loaded>(made, 3);
                    break;
                case 7:  // a nested case, named from the outside in
                    co_await send.action<ChildCase, Child::Said>(local);
                    break;
                case 8:  // a case with nothing to destroy, built in place
                    co_await send(Ping{8});
                    break;
                case 9:  // animated
                    co_await send.animated(Animation::easeIn(10ms)).action<Named>(local);
                    break;
                case 10:
                    co_await send.animated(Animation::standard())(Ping{10});
                    break;
                case 11:  // a sleep, then a send
                    co_await send.sleep(5ms);
                    co_await send.action<Named>(text('s'));
                    break;
            }
        });
    }
};

void PrintTo(const Forms::State& state, std::ostream* out) { *out << state.seen.size() << " seen"; }

TEST(SendForms, EachFormDeliversItsActionIntact) {
    using F = Forms;
    const auto seen = [](QString name) { return [name](F::State& s) { s.seen.push_back(name); }; };
    TestStore<F> store(F::State{});
    const F::Action expected[] = {F::Named{text('n')}, F::Named{text('n')}, F::Named{text('n')}, F::Named{text('n')},
                                  F::Named{text('n')}, F::Named{text('t')}, F::Loaded{F::payload(), 3},
                                  F::ChildCase{F::Child::Said{text('n')}}, F::Ping{8}};
    for (int form = 0; form < 9; ++form) {
        SCOPED_TRACE(form);
        store.send(F::Start{form});
        const auto& action = expected[form];
        QString name;
        if (auto named = std::get_if<F::Named>(&action)) name = named->name;
        if (std::holds_alternative<F::Loaded>(action)) name = text('p');
        if (std::holds_alternative<F::ChildCase>(action)) name = text('n');
        if (name.isEmpty()) {
            store.receive(action);
        } else {
            store.receive(action, seen(name));
        }
    }
    store.send(F::Start{9});
    store.receive(F::Named{text('n')}, Animation::easeIn(10ms), seen(text('n')));
    store.send(F::Start{10});
    store.receive(F::Ping{10}, Animation::standard());
    store.send(F::Start{11});
    store.advance(5ms);
    store.receive(F::Named{text('s')}, std::optional<Animation>(), seen(text('s')));
}

}  // namespace

}  // namespace send_forms_test
