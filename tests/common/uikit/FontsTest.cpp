// The three faces, their names and the twelve shared fonts.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFuture>
#include <QtConcurrent>
#include <vector>

#include "common/uikit/Colors.h"
#include "common/uikit/Fonts.h"

namespace fonts_test {  // this file's own names, apart from its unity batch's

using namespace uikit;

// Parsing a face name is exact and case-sensitive. Only the three full names map to a face;
// changed case, the bare family, an unknown weight and the empty string all give no value.
TEST(FontFaces, BuiltFromTheirExactPostScriptNames) {
    EXPECT_EQ(fontsFromRawValue("Karla-Bold"), Fonts::karlaBold);
    EXPECT_EQ(fontsFromRawValue("Karla-Medium"), Fonts::karlaMedium);
    EXPECT_EQ(fontsFromRawValue("Karla-Regular"), Fonts::karlaRegular);
    for (const char* other : {"karla-bold", "KARLA-MEDIUM", "Karla", "Karla-Light", ""})
        EXPECT_FALSE(fontsFromRawValue(other).has_value()) << other;
    // allFonts returns exactly three faces in a fixed order: bold, medium, regular. Later tests
    // loop over this list.
    const auto all = allFonts();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], Fonts::karlaBold);
    EXPECT_EQ(all[1], Fonts::karlaMedium);
    EXPECT_EQ(all[2], Fonts::karlaRegular);
}

// Case holds a reference because each accessor returns a const reference to a long-lived font. The
// table therefore binds to the shared objects themselves, not to copies of them.
TEST(SharedFonts, FacesAndSizes) {
    struct Case {
        const QFont& font;
        Fonts face;
        int size;
    };
    const Case cases[] = {
        {karlaBold16(), Fonts::karlaBold, 16},       {karlaBold14(), Fonts::karlaBold, 14},
        {karlaRegular16(), Fonts::karlaRegular, 16}, {karlaMedium16(), Fonts::karlaMedium, 16},
        {karlaBold16Alt(), Fonts::karlaBold, 16},    {karlaRegular14(), Fonts::karlaRegular, 14},
        {karlaMedium14(), Fonts::karlaMedium, 14},   {karlaBold14Alt(), Fonts::karlaBold, 14},
        {karlaRegular12(), Fonts::karlaRegular, 12}, {karlaMedium12(), Fonts::karlaMedium, 12},
        {karlaBold12(), Fonts::karlaBold, 12},       {karlaRegular10(), Fonts::karlaRegular, 10},
    };
    // Every shared font must use the Karla family, the weight that weight() gives for its face,
    // and a pixel size rather than a point size.
    for (const Case& c : cases) {
        EXPECT_EQ(c.font.family(), "Karla");
        EXPECT_EQ(c.font.weight(), weight(c.face));
        EXPECT_EQ(c.font.pixelSize(), c.size);
    }
    // Made once: every read is the same object; the Alt constants are separate but identical.
    EXPECT_EQ(&karlaRegular14(), &karlaRegular14());
    // The two Alt accessors return objects separate from their plain twins, yet the fonts compare
    // equal.
    EXPECT_NE(&karlaBold16(), &karlaBold16Alt());
    EXPECT_EQ(karlaBold16(), karlaBold16Alt());
}

// Eight concurrent first reads run on the thread pool, and every one must see the same address as
// a later read on this thread. So the lazily made font is built once, even when first reads race.
TEST(SharedFonts, FirstReadsFromManyThreadsShareOneValue) {
    std::vector<QFuture<const QFont*>> reads;
    for (int i = 0; i < 8; ++i) reads.push_back(QtConcurrent::run([] { return &karlaMedium12(); }));
    for (auto& read : reads) EXPECT_EQ(read.result(), &karlaMedium12());
}

// The files must be registered before the font database can match them. QFontInfo reports the face
// actually matched. The expected style name is the part after the hyphen: "Karla-Medium" gives
// "Medium".
TEST(KarlaFiles, TheThreeFacesAreWhatTheFontDatabaseGives) {
    ASSERT_TRUE(registerKarlaFonts());
    for (Fonts face : allFonts()) {
        const QFontInfo info(font(face, 14));
        EXPECT_EQ(info.family(), "Karla") << rawValue(face).toStdString();
        EXPECT_EQ(info.weight(), weight(face)) << rawValue(face).toStdString();
        EXPECT_EQ(info.styleName(), rawValue(face).section('-', 1)) << rawValue(face).toStdString();
    }
}

// QStringList equality depends on order, so the twelve names must also come in this order. Close
// misspellings and changed case are rejected. An unknown name passed to color() gives transparent,
// not an error.
TEST(NamedColors, TheTwelveNamesExactlyAsWritten) {
    const QStringList expected = {"textDark", "textMedium", "dark", "lightGray", "veryLightGrey", "offWhite",
                                  "white",    "maroon",     "red",  "yellow",    "lightGreen",    "search_highlite"};
    EXPECT_EQ(colorNames(), expected);
    for (const QString& name : expected) EXPECT_TRUE(namedColor(name).has_value()) << name.toStdString();
    for (const char* wrong : {"lightGrey", "veryLightGray", "LightGray", "searchHighlite", "black"})
        EXPECT_FALSE(namedColor(wrong).has_value()) << wrong;
    EXPECT_EQ(color("nothing"), QColor(Qt::transparent));
    // The logo gradient's two end colours are fixed opaque RGB values, compared exactly.
    EXPECT_EQ(logoGradientStart(), QColor::fromRgbF(0.501f, 0, 0, 1));
    EXPECT_EQ(logoGradientEnd(), QColor::fromRgbF(0.329f, 0, 0, 1));
}

}  // namespace fonts_test
