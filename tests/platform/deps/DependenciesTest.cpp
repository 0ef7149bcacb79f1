/*
 * Tests `Dependencies::get`, which looks values up by key types that each supply `liveValue` and
 * `testValue`. Outside any scope the mode is live and one live value is shared by all callers. A
 * `DependencyScope` switches to test values; `set` overrides a key inside the scope, inner scopes
 * see outer overrides, and each scope's end restores the state before it.
 */
#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "platform/deps/Dependencies.h"

namespace dependencies_test {  // this file's own names, apart from its unity batch's

using namespace platform;

namespace {

// Counts calls to `NameKey::liveValue`, so a test can tell whether the live value was made again.
int liveCount = 0;

struct NameKey {
    using Value = std::shared_ptr<QString>;
    static Value liveValue() {
        ++liveCount;
        return std::make_shared<QString>("live");
    }
    static Value testValue() { return std::make_shared<QString>("test"); }
};

struct NumberKey {
    using Value = int;
    static Value liveValue() { return 1; }
    static Value testValue() { return 2; }
};

TEST(DependenciesTest, LiveValueIsMadeOnceAndSharedByEveryCaller) {
    const int before = liveCount;
    auto a = Dependencies::get<NameKey>();
    auto b = Dependencies::get<NameKey>();
    EXPECT_EQ(*a, "live");
    EXPECT_EQ(a, b);
    // At most one new call, not exactly one, because another test may have made and cached the
    // live value already.
    EXPECT_LE(liveCount - before, 1);
    EXPECT_EQ(Dependencies::mode(), DependencyMode::live);
}

TEST(DependenciesTest, ScopesGiveTestValuesShadowOuterScopesAndRestoreOnExit) {
    auto live = Dependencies::get<NameKey>();
    {
        DependencyScope outer;
        EXPECT_EQ(Dependencies::mode(), DependencyMode::test);
        EXPECT_EQ(*Dependencies::get<NameKey>(), "test");
        outer.set<NumberKey>(10);
        {
            DependencyScope inner;
            EXPECT_EQ(Dependencies::get<NumberKey>(), 10) << "values set outside stay visible";
            inner.set<NumberKey>(20);
            EXPECT_EQ(Dependencies::get<NumberKey>(), 20);
        }
        EXPECT_EQ(Dependencies::get<NumberKey>(), 10);
        {
            // A live-mode scope nested in a test scope still gives one shared live value for both
            // calls.
            DependencyScope liveInside(DependencyMode::live);
            EXPECT_EQ(Dependencies::get<NameKey>(), Dependencies::get<NameKey>());
        }
    }
    EXPECT_EQ(Dependencies::mode(), DependencyMode::live);
    EXPECT_EQ(Dependencies::get<NumberKey>(), 1);
    // After every scope has ended, live mode returns the same instance it gave before the scopes.
    EXPECT_EQ(Dependencies::get<NameKey>(), live);
}

}  // namespace

}  // namespace dependencies_test
