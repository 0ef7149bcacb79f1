// Bindings: the binding action and step that write one field, a reducer that reacts to a binding
// of a field, and the two-way bindings a view adapter reads, writes and observes.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/store/Store.h"
#include "platform/store/testing/TestStore.h"

namespace binding_test {  // this file's own names, apart from its unity batch's

using namespace platform::store;

namespace {

enum class LockState { initial, unlocking, unlocked, locked };

// Prints the enum as its integer, so unlocking, the second enumerator, shows as 1 in "binding(lock
// 1)" below.
std::ostream& operator<<(std::ostream& out, LockState state) { return out << "lock " << static_cast<int>(state); }

// A child that accepts bindings and notes each binding of its lock state.
struct Device {
    struct State {
        LockState lockState = LockState::initial;
        std::optional<bool> backup;
        // Counts bindings that target lockState; bindings of backup leave it unchanged.
        int lockWrites = 0;
        bool operator==(const State&) const = default;
    };
    struct Check {
        bool operator==(const Check&) const = default;
    };
    using Action = std::variant<Check, BindingAction<State>>;

    Effect<Action> reduce(State& state, const Action& action) const {
        // binding() runs before the closure and writes the bound field, so the closure sees the
        // new value and only has to count.
        return combine(state, action, binding(), [](State& s, const Action& a) {
            // is() compares which member the binding targets, so a binding of backup passes
            // through without counting.
            if (auto write = std::get_if<BindingAction<State>>(&a); write && write->is(&State::lockState)) ++s.lockWrites;
            return Effect<Action>::none();
        });
    }
};

// A parent that keeps the device's state, and lets views write that whole child state.
struct Page {
    struct State {
        Device::State device;
        bool settingsShown = false;
        bool operator==(const State&) const = default;
    };
    struct DeviceCase {
        Device::Action action;
        bool operator==(const DeviceCase&) const = default;
    };
    struct ShowSettings {
        bool shown;
        bool operator==(const ShowSettings&) const = default;
    };
    using Action = std::variant<DeviceCase, ShowSettings, BindingAction<State>>;

    Effect<Action> reduce(State& state, const Action& action) const {
        // The device scope handles DeviceCase on the device slice, and binding() writes Page
        // fields, including device as a whole. A write of the whole child therefore never passes
        // through Device's reducer.
        return combine(state, action, scope<&State::device, DeviceCase>(Device{}), binding(), [](State& s, const Action& a) {
            if (auto show = std::get_if<ShowSettings>(&a)) s.settingsShown = show->shown;
            return Effect<Action>::none();
        });
    }
};

// Lets gtest print a failing Device state as its lock state and write count.
void PrintTo(const Device::State& state, std::ostream* out) {
    *out << "{" << state.lockState << ", " << state.lockWrites << " writes}";
}

using DeviceBinding = BindingAction<Device::State>;

TEST(BindingAction, IsEqualForTheSameFieldAndValue) {
    const auto unlocking = DeviceBinding::set(&Device::State::lockState, LockState::unlocking);
    EXPECT_EQ(unlocking, DeviceBinding::set(&Device::State::lockState, LockState::unlocking));
    EXPECT_NE(unlocking, DeviceBinding::set(&Device::State::lockState, LockState::locked));
    // Equality needs both the field and the value to match: the same field with 1 against 2
    // differs.
    EXPECT_NE(DeviceBinding::set(&Device::State::lockWrites, 1), DeviceBinding::set(&Device::State::lockWrites, 2));
    // Two fields of one type are told apart.
    struct Pair {
        int a = 0, b = 0;
    };
    // Both fields are int, so equality has to tell the members apart by which one is targeted, not
    // by the value's type.
    EXPECT_NE(BindingAction<Pair>::set(&Pair::a, 1), BindingAction<Pair>::set(&Pair::b, 1));
    EXPECT_TRUE(unlocking.is(&Device::State::lockState));
    EXPECT_FALSE(unlocking.is(&Device::State::lockWrites));
    // value() gives a pointer to the carried value for a matching field; it is dereferenced only
    // after this non-null check.
    ASSERT_NE(unlocking.value(&Device::State::lockState), nullptr);
    EXPECT_EQ(*unlocking.value(&Device::State::lockState), LockState::unlocking);
    EXPECT_EQ(::testing::PrintToString(unlocking), "binding(lock 1)");
}

TEST(BindingAction, TheBindingStepWritesTheFieldBeforeTheReducerReacts) {
    TestStore<Device> store(Device::State{});
    // The expected state must include lockWrites = 1, because the reducer counted this lockState
    // binding after the step had written it.
    store.send(DeviceBinding::set(&Device::State::lockState, LockState::unlocking), [](Device::State& s) {
        s.lockState = LockState::unlocking;
        s.lockWrites = 1;
    });
    store.send(DeviceBinding::set(&Device::State::backup, std::optional<bool>(true)),
               [](Device::State& s) { s.backup = true; });
    // Binding an empty optional resets backup, so an empty value is carried as a real write.
    // lockWrites keeps the 1 from the first send, since TestStore state carries over.
    store.send(DeviceBinding::set(&Device::State::backup, std::optional<bool>()), [](Device::State& s) { s.backup.reset(); });
}

TEST(Binding, ReadsWritesAndObservesOneField) {
    Store<Page> store(Page::State{});
    auto device = store.scope<&Page::State::device, Page::DeviceCase>();
    // A binding from the scoped device store reads device.lockState and sends each write as a Page
    // DeviceCase that wraps a binding action.
    Binding<LockState> lock = device.binding(&Device::State::lockState);
    std::vector<LockState> seen;
    auto watching = lock.observe([&](LockState v) { seen.push_back(v); });

    EXPECT_EQ(lock.get(), LockState::initial);
    lock.set(LockState::unlocking);  // arrives as DeviceCase{binding}
    EXPECT_EQ(store.state().device.lockState, LockState::unlocking);
    EXPECT_EQ(store.state().device.lockWrites, 1);
    EXPECT_EQ(lock.get(), LockState::unlocking);
    // The observer fires only on a change, so seen keeps a single unlocking entry.
    lock.set(LockState::unlocking);  // written again, no change to tell
    EXPECT_EQ(seen, std::vector<LockState>{LockState::unlocking});
}

TEST(Binding, WritesAFieldThroughAnActionOfItsOwn) {
    Store<Page> store(Page::State{});
    // The getter reads settingsShown, and the setter maps each new value to a ShowSettings action,
    // so the write goes through the reducer's own case.
    auto settings = store.binding([](const Page::State& s) { return s.settingsShown; },
                                  [](bool shown) { return Page::ShowSettings{shown}; });
    settings.set(true);
    EXPECT_TRUE(store.state().settingsShown);
    EXPECT_TRUE(settings.get());
}

TEST(Binding, WritesAWholeChildState) {
    Store<Page> store(Page::State{});
    auto child = store.binding(&Page::State::device);
    Device::State edited = child.get();
    edited.lockState = LockState::locked;
    // The write carries an animation, and the value lands the same as it would without one.
    child.set(edited, Animation::standard());
    EXPECT_EQ(store.state().device.lockState, LockState::locked);
    EXPECT_EQ(store.state().device.lockWrites, 0);  // the parent wrote it, not the child's binding
}

}  // namespace

}  // namespace binding_test
