// Search matches and highlight rectangles, counted in user-perceived characters.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>

#include "common/uikit/Fonts.h"
#include "common/uikit/HighlightableText.h"

namespace highlight_test {  // this file's own names, apart from its unity batch's

using namespace uikit;

TEST(SearchMatches, TrimmedCaseInsensitiveAndWithoutOverlap) {
    struct Case {
        const char* name;
        QString search;
        QList<int> expected;
    };
    const Case cases[] = {
        {"Report re.txt", " Re ", {0, 1, 7, 8}},
        {"Report re.txt", "", {}},
        {"Report re.txt", " \n\t", {}},
        {"aaaa", "aa", {0, 1, 2, 3}},
        {"aaa", "aa", {0, 1}},
        {"Photo", "PHOTOS", {}},
        {"two words here", "o w", {2, 3, 4}},  // the phrase is searched as a whole
        // A character made of several code points counts once: the match after it starts at 2.
        {"👍🏽 ok", "ok", {2, 3}},
        {"Écrit", "é", {0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HighlightableText::searchMatches(QString::fromUtf8(c.name), c.search), c.expected) << c.name;
    }
}

TEST(Graphemes, ClustersCountOnce) {
    EXPECT_EQ(HighlightableText::graphemes(QString::fromUtf8("a👍🏽b")).size(), 3);
    EXPECT_EQ(HighlightableText::graphemes(QString::fromUtf8("e\u0301")).size(), 1);  // e + combining accent
    EXPECT_TRUE(HighlightableText::graphemes("").isEmpty());
}

TEST(HighlightRects, PlacedByTheWidthsBeforeThem) {
    registerKarlaFonts();
    const QList<qreal> widths = HighlightableText::measureCharacters("Report", 14);
    ASSERT_EQ(widths.size(), 6);
    QFont karla("Karla");
    karla.setPixelSize(14);
    const QFontMetricsF metrics(karla);
    EXPECT_DOUBLE_EQ(widths[0], metrics.horizontalAdvance("R"));
    EXPECT_DOUBLE_EQ(widths[1], metrics.horizontalAdvance("e"));

    const QSizeF frame(200, 18);
    const QRectF first = HighlightableText::highlightRect(0, widths, frame);
    const QRectF second = HighlightableText::highlightRect(1, widths, frame);
    const QRectF third = HighlightableText::highlightRect(2, widths, frame);
    EXPECT_EQ(first, QRectF(0, 0, widths[0], 18));
    EXPECT_EQ(second, QRectF(widths[0], 0, widths[1], 18));
    EXPECT_EQ(third, QRectF(widths[0] + widths[1], 0, widths[2], 18));
    // A position at or past the end: width 0.
    EXPECT_EQ(HighlightableText::highlightRect(6, widths, frame).width(), 0);
    // A character beyond the visible width sits at the frame's right edge.
    EXPECT_EQ(HighlightableText::highlightRect(5, widths, QSizeF(20, 18)).x(), 20);
    // Not measured yet: every rectangle is empty at x = 0.
    EXPECT_EQ(HighlightableText::highlightRect(3, {}, frame), QRectF(0, 0, 0, 18));
    EXPECT_TRUE(HighlightableText::measureCharacters("", 14).isEmpty());
    EXPECT_EQ(HighlightableText::measureCharacters(QString::fromUtf8("👍🏽x"), 14).size(), 2);
}

}  // namespace highlight_test
