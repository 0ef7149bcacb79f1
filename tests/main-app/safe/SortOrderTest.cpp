// Sort keys and the order of the list of items lost after tampering.
#include <gtest/gtest.h>

#include "main-app/safe/SortOrder.h"
#include "tests/main-app/safe/SafeTestSupport.h"

namespace sort_order_test {  // this file's own names, apart from its unity batch's

using cindral::SortBy;
using cindral::SortType;

namespace {

// The match is exact: case-sensitive, with no trimming. Each type's text() parses back to that
// type.
TEST(SortType, IsMadeFromItsExactText) {
    EXPECT_EQ(cindral::sortTypeFromText("Name"), SortType::name);
    EXPECT_EQ(cindral::sortTypeFromText("Create date"), SortType::date);
    EXPECT_EQ(cindral::sortTypeFromText("File size"), SortType::size);
    for (const char* text : {"name", "Create Date", "File Size", "", "Name "})
        EXPECT_FALSE(cindral::sortTypeFromText(text)) << text;
    for (const SortType type : {SortType::name, SortType::date, SortType::size})
        EXPECT_EQ(cindral::sortTypeFromText(cindral::text(type)), type);
}

// The descending name order C, a, b, Å is plain code-unit order, with upper case before lower case
// and Å after both; ascending is its reverse. Sizes sort numerically, and ties at 20 keep their
// input order in both directions. A date key gives the input order both ways.
TEST(ReviewOrder, FollowsTheKeyAndItsDirection) {
    const cindral::SecureFolderItemList items{safetest::file("a", 300), safetest::file("C", 20), safetest::file("b", 1000),
                                              safetest::file("\u00c5", 20)};
    struct Case {
        SortType field;
        bool asc;
        std::vector<QString> expected;
    };
    for (const auto& c : std::vector<Case>{
             {SortType::name, true, {"\u00c5", "b", "a", "C"}},  // asc runs from last to first
             {SortType::name, false, {"C", "a", "b", "\u00c5"}},
             {SortType::size, true, {"C", "\u00c5", "a", "b"}},  // equal sizes keep their order
             {SortType::size, false, {"b", "a", "C", "\u00c5"}},
             {SortType::date, true, {"a", "C", "b", "\u00c5"}},
             {SortType::date, false, {"a", "C", "b", "\u00c5"}},
         }) {
        SCOPED_TRACE(cindral::text(c.field).toStdString() + (c.asc ? " asc" : " desc"));
        EXPECT_EQ(safetest::names(cindral::sortedForReview(items, SortBy(c.field, c.asc))), c.expected);
    }
}

// Even though ascending reverses the list, items with equal names are not swapped: the earlier one
// stays first in both directions.
TEST(ReviewOrder, EqualNamesKeepTheirOrderInBothDirections) {
    const auto first = safetest::file("same", 1), second = safetest::file("same", 2);
    for (const bool asc : {true, false}) {
        const auto sorted = cindral::sortedForReview({first, safetest::file("x"), second}, SortBy(SortType::name, asc));
        const auto firstAt = std::find(sorted.begin(), sorted.end(), first);
        const auto secondAt = std::find(sorted.begin(), sorted.end(), second);
        EXPECT_LT(firstAt, secondAt);
    }
}

}  // namespace

}  // namespace sort_order_test
