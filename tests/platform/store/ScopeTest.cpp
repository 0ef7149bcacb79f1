// Composing reducers: children on their own slice and case, run before the parent's own step in
// the order written, with their effects' actions wrapped back into the parent's case; and scoped
// stores that read and send through the root.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/store/Store.h"
#include "platform/store/testing/TestStore.h"

namespace scope_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;
using namespace std::chrono_literals;

namespace {

// The child: a switch that tells its parent through a delegate action.
struct Toggle {
    struct State {
        bool on = false;
        int flips = 0;
        bool operator==(const State&) const = default;
    };
    struct Flip {
        bool operator==(const Flip&) const = default;
    };
    struct FlipLater {
        bool operator==(const FlipLater&) const = default;
    };
    struct Delegate {
        bool on;
        bool operator==(const Delegate&) const = default;
    };
    struct StopLater {  // cancels this switch's FlipLater
        bool operator==(const StopLater&) const = default;
    };
    using Action = std::variant<Flip, FlipLater, Delegate, StopLater>;
    // The cancel identifier for the delayed flip. Scopes keep it per child place, so the left and
    // right switches each own one.
    enum class Cancel { later };

    Effect<Action> reduce(State& state, const Action& action) const {
        if (std::holds_alternative<Flip>(action)) {
            state.on = !state.on;
            ++state.flips;
            // After flipping, tells the parent the new state through a Delegate effect, which the
            // parent's own step reads when it comes back.
            return Effect<Action>::send(Delegate{state.on});
        }
        if (std::holds_alternative<FlipLater>(action)) {
            // Waits 10 ms on the store's clock and then sends Flip. It is cancellable under
            // Cancel::later, so StopLater, or a parent using the child's place, can stop it while
            // it sleeps.
            return Effect<Action>::run([](Send<Action> send) -> QCoro::Task<> {
                       co_await send.sleep(10ms);
                       co_await send(Flip{});
                   })
                .cancellable(Cancel::later);
        }
        if (std::holds_alternative<StopLater>(action)) return Effect<Action>::cancel(Cancel::later);
        return Effect<Action>::none();
    }
};

// The parent: two switches, and its own step, which notes what it sees of the children.
struct Panel {
    struct State {
        Toggle::State left, right;
        std::vector<std::string> notes;
        bool operator==(const State&) const = default;
    };
    struct Left {
        Toggle::Action action;
        bool operator==(const Left&) const = default;
    };
    struct Right {
        Toggle::Action action;
        bool operator==(const Right&) const = default;
    };
    using Action = std::variant<Left, Right>;

    Effect<Action> reduce(State& state, const Action& action) const {
        // Both child scopes run before core, left then right, so core already sees the child's
        // updated slice.
        return combine(state, action, scope<&State::left, Left>(Toggle{}), scope<&State::right, Right>(Toggle{}),
                       [](State& s, const Action& a) { return core(s, a); });
    }

    static Effect<Action> core(State& state, const Action& action) {
        // Only a left Delegate adds a note; Flip and the right switch's actions pass through core
        // unchanged.
        if (auto left = std::get_if<Left>(&action); left && std::holds_alternative<Toggle::Delegate>(left->action)) {
            // The child has reduced its delegate action already.
            state.notes.push_back(std::string("left is ") + (state.left.on ? "on" : "off"));
        }
        return Effect<Action>::none();
    }
};

// The grandparent, to show scoping nests.
struct Window {
    struct State {
        Panel::State panel;
        int opened = 0;
        bool operator==(const State&) const = default;
    };
    struct PanelCase {
        Panel::Action action;
        bool operator==(const PanelCase&) const = default;
    };
    struct Open {
        bool operator==(const Open&) const = default;
    };
    using Action = std::variant<PanelCase, Open>;

    Effect<Action> reduce(State& state, const Action& action) const {
        // Nests Panel under PanelCase, so a Toggle action reaches its slice wrapped in Left or
        // Right inside PanelCase.
        return combine(state, action, scope<&State::panel, PanelCase>(Panel{}), [](State& s, const Action& a) {
            if (std::holds_alternative<Open>(a)) ++s.opened;
            return Effect<Action>::none();
        });
    }
};

// These printers let failures show on/flips pairs and the note count.
void PrintTo(const Toggle::State& state, std::ostream* out) { *out << "{" << state.on << "/" << state.flips << "}"; }

void PrintTo(const Panel::State& state, std::ostream* out) {
    *out << "{left " << state.left.on << "/" << state.left.flips << ", right " << state.right.on << "/"
         << state.right.flips << ", " << state.notes.size() << " notes}";
}

TEST(Scope, AChildReducesItsOwnSliceBeforeTheParentStep) {
    TestStore<Panel> store(Panel::State{});
    // The child flips left on and counts one flip; the Delegate effect is not reduced until it is
    // received.
    store.send(Panel::Left{Toggle::Flip{}}, [](Panel::State& s) {
        s.left.on = true;
        s.left.flips = 1;
    });
    // Receiving the delegate runs the child, which changes nothing for Delegate, and then core,
    // which adds the note.
    store.receive(Panel::Left{Toggle::Delegate{true}}, [](Panel::State& s) { s.notes = {"left is on"}; });

    store.send(Panel::Right{Toggle::Flip{}}, [](Panel::State& s) {
        s.right.on = true;
        s.right.flips = 1;
    });
    store.receive(Panel::Right{Toggle::Delegate{true}});  // the parent's step ignores the right one
}

TEST(Scope, AChildsEffectSendsBackThroughTheParentsCase) {
    TestStore<Window> store(Window::State{});
    store.send(Window::PanelCase{Panel::Right{Toggle::FlipLater{}}});
    // Advancing the test clock 10 ms wakes the sleeping effect, and its Flip comes back wrapped in
    // Right and then PanelCase.
    store.advance(10ms);
    store.receive(Window::PanelCase{Panel::Right{Toggle::Flip{}}}, [](Window::State& s) {
        s.panel.right.on = true;
        s.panel.right.flips = 1;
    });
    store.receive(Window::PanelCase{Panel::Right{Toggle::Delegate{true}}});
}

TEST(Scope, CancelIdentifiersBelongToTheChildsPlace) {
    TestStore<Panel> store(Panel::State{});
    store.send(Panel::Left{Toggle::FlipLater{}});
    store.send(Panel::Right{Toggle::FlipLater{}});
    store.send(Panel::Right{Toggle::StopLater{}});  // the right switch's identifier, not the left one's
    // Only the left flip fires, because the right one was cancelled under its own place's
    // identifier.
    store.advance(10ms);
    store.receive(Panel::Left{Toggle::Flip{}}, [](Panel::State& s) {
        s.left.on = true;
        s.left.flips = 1;
    });
    store.receive(Panel::Left{Toggle::Delegate{true}}, [](Panel::State& s) { s.notes = {"left is on"}; });
}

TEST(Scope, AParentCancelsAChildsEffectByItsPlace) {
    struct Holder {
        using State = Panel::State;
        using Action = Panel::Action;
        Effect<Action> reduce(State& state, const Action& action) const {
            if (auto right = std::get_if<Panel::Right>(&action); right && std::holds_alternative<Toggle::Delegate>(right->action)) {
                // childCancelId turns the child's identifier into the one the left scope uses, so
                // the parent cancels exactly the left switch's flip.
                return Effect<Action>::cancel(childCancelId<&State::left, Panel::Left>(Toggle::Cancel::later));
            }
            // All other actions go to Panel's reducer unchanged.
            return Panel{}.reduce(state, action);
        }
    };
    TestStore<Holder> store(Panel::State{});
    store.send(Panel::Left{Toggle::FlipLater{}});
    store.send(Panel::Right{Toggle::Delegate{false}});  // cancels the left switch's flip
    // No receive follows, because the left flip was cancelled before its sleep ended.
    store.advance(10ms);
}

// A parent whose child exists only while shown.
struct Sheet {
    struct State {
        std::optional<Toggle::State> toggle;
        int dropped = 0;
        bool operator==(const State&) const = default;
    };
    struct ToggleCase {
        Toggle::Action action;
        bool operator==(const ToggleCase&) const = default;
    };
    struct Show {
        bool operator==(const Show&) const = default;
    };
    struct Hide {
        bool operator==(const Hide&) const = default;
    };
    using Action = std::variant<ToggleCase, Show, Hide>;

    Effect<Action> reduce(State& state, const Action& action) const {
        // With an optional slice, scope runs Toggle only while toggle holds a value; otherwise a
        // ToggleCase action changes nothing and starts no effect.
        return combine(state, action, scope<&State::toggle, ToggleCase>(Toggle{}), [](State& s, const Action& a) {
            if (std::holds_alternative<Show>(a)) s.toggle = Toggle::State{};
            if (std::holds_alternative<Hide>(a)) s.toggle.reset();
            return Effect<Action>::none();
        });
    }
};

void PrintTo(const Sheet::State& state, std::ostream* out) {
    *out << "{toggle " << (state.toggle ? ::testing::PrintToString(*state.toggle) : std::string("absent")) << "}";
}

TEST(OptionalScope, RunsTheChildWhilePresentAndIgnoresItsActionsOtherwise) {
    TestStore<Sheet> store(Sheet::State{});
    store.send(Sheet::ToggleCase{Toggle::Flip{}});  // absent: nothing happens, no effect
    store.send(Sheet::Show{}, [](Sheet::State& s) { s.toggle = Toggle::State{}; });
    store.send(Sheet::ToggleCase{Toggle::Flip{}}, [](Sheet::State& s) { s.toggle = Toggle::State{true, 1}; });
    store.receive(Sheet::ToggleCase{Toggle::Delegate{true}});
    // The child's effect outlives the child: its late action is dropped.
    store.send(Sheet::ToggleCase{Toggle::FlipLater{}});
    store.send(Sheet::Hide{}, [](Sheet::State& s) { s.toggle.reset(); });
    store.advance(10ms);
    // The late Flip is still received, but with no toggle present it changes nothing, so no
    // expected-state closure is given.
    store.receive(Sheet::ToggleCase{Toggle::Flip{}});
}

TEST(OptionalScope, AViewOfThePresentChildKeepsItsLastStateAfterItIsGone) {
    Store<Sheet> store(Sheet::State{});
    // Scoping onto an optional slice gives a store whose ifPresent yields a child view only while
    // toggle holds a value.
    auto sheet = store.scope<&Sheet::State::toggle, Sheet::ToggleCase>();
    EXPECT_FALSE(sheet.ifPresent());
    store.send(Sheet::Show{});
    auto toggle = sheet.ifPresent();
    ASSERT_TRUE(toggle);
    toggle->send(Toggle::Flip{});
    EXPECT_EQ(toggle->state(), (Toggle::State{true, 1}));
    EXPECT_EQ(&toggle->state(), &*store.state().toggle);  // the live child while present

    store.send(Sheet::Hide{});
    EXPECT_EQ(toggle->state(), (Toggle::State{true, 1}));  // what it last showed, for an exit animation
    toggle->send(Toggle::Flip{});                          // ignored
    EXPECT_FALSE(store.state().toggle);
    EXPECT_EQ(toggle->state(), (Toggle::State{true, 1}));
}

TEST(Scope, CombineRunsItsStepsInTheOrderWrittenAndMergesTheirEffectsInThatOrder) {
    struct Steps {
        struct State {
            std::vector<std::string> log;
            bool operator==(const State&) const = default;
        };
        struct Go {
            bool operator==(const Go&) const = default;
        };
        struct Said {
            std::string who;
            bool operator==(const Said&) const = default;
        };
        using Action = std::variant<Go, Said>;

        static auto step(std::string who) {
            // Each step logs its own name on Go and sends Said with that name. On Said, a step
            // logs only when the name is its own.
            return [who](State& s, const Action& a) {
                if (auto said = std::get_if<Said>(&a)) {
                    if (said->who == who) s.log.push_back(who + " heard");
                    return Effect<Action>::none();
                }
                s.log.push_back(who);
                return Effect<Action>::send(Said{who});
            };
        }
        Effect<Action> reduce(State& s, const Action& a) const {
            // Steps run in the order written here, second, first, then parent, and their Said
            // actions are received in that same order.
            return combine(s, a, step("second"), step("first"), step("parent"));
        }
    };
    TestStore<Steps> store(Steps::State{});
    store.send(Steps::Go{}, [](auto& s) { s.log = {"second", "first", "parent"}; });
    store.receive(Steps::Said{"second"}, [](auto& s) { s.log.push_back("second heard"); });
    store.receive(Steps::Said{"first"}, [](auto& s) { s.log.push_back("first heard"); });
    store.receive(Steps::Said{"parent"}, [](auto& s) { s.log.push_back("parent heard"); });
}

TEST(ScopedStore, ReadsItsSliceAndSendsThroughTheRoot) {
    Store<Window> store(Window::State{});
    auto panel = store.scope<&Window::State::panel, Window::PanelCase>();
    auto left = panel.scope<&Panel::State::left, Panel::Left>();
    // This spy counts root state changes: Window::Open leaves the left slice alone, yet it still
    // raises the count to 2.
    QSignalSpy changed(left.notifier(), &StateNotifier::stateChanged);

    // Goes through the root as PanelCase of Left of Flip, and the child's Delegate is reduced
    // before the checks below.
    left.send(Toggle::Flip{});
    EXPECT_TRUE(left.state().on);
    EXPECT_EQ(&left.state(), &store.state().panel.left);                     // a view, not a copy
    EXPECT_EQ(panel.state().notes, std::vector<std::string>{"left is on"});  // the delegate reached the panel
    EXPECT_EQ(store.state().panel.right, Toggle::State{});
    EXPECT_EQ(changed.count(), 1);

    // view() gives an unscoped view of the root, which sends Window actions directly.
    store.view().send(Window::Open{});
    EXPECT_EQ(store.state().opened, 1);
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace

}  // namespace scope_test
