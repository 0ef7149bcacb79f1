#include <gtest/gtest.h>

#include "platform/update/Version.h"

namespace version_test {  // this file's own names, apart from its unity batch's

using platform::update::compareVersions;

namespace {

struct Ordered {
    const char* older;
    const char* newer;
};

}  // namespace

TEST(Version, OrdersAsAppcastFeedsDo) {
    const Ordered cases[] = {
        {"1.9", "1.10"},   // numbers compare by value, not as text
        {"1.0", "1.0.1"},  // more numbers: newer
        {"1.0b1", "1.0"},  // more text: a pre-release of the shorter one
        {"1.0rc3", "1.0"},
        {"1.0b1", "1.0b2"},
        {"1.0b9", "1.0b10"},
        {"1.0a", "1.0b"},
        {"1.0b", "1.0.1"},  // a number beats text in the same place
        {"1.9.9", "2"},
        {"40", "45"},
        {"1.0", "1.0.0"},
        {"", "1"},
        {"99999999999999999999", "100000000000000000000"},  // no overflow on long numbers
        {"2.0 beta 1", "2.0 beta 2"},
    };
    for (const Ordered& c : cases) {
        EXPECT_LT(compareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(compareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
}

TEST(Version, EqualVersions) {
    const Ordered cases[] = {{"1.0", "1.0"}, {"1.01", "1.1"}, {"007", "7"}, {"2.0b1", "2.0b1"}, {"", ""}};
    for (const Ordered& c : cases) EXPECT_EQ(compareVersions(c.older, c.newer), 0) << c.older << " = " << c.newer;
}

}  // namespace version_test
