// The installer's styles: its colour names, its fonts, and the state rules of its five button
// styles (which state wins, what the disabled looks are).
#include <gtest/gtest.h>

#include "installer/screens/InstallerStyles.h"

namespace styles_test {  // this file's own names, apart from its unity batch's

using installer::ButtonState;
using installer::InstallerButtonStyle;
using installer::Styles;

namespace {

// Transparent is what Styles::color gives for an unknown name, and it is also the expected colour
// for any fill or border a button does not draw.
const QColor clear(Qt::transparent);
const QColor white(Qt::white);

// installerColor's result is tested as true or false, and it is case-sensitive, since "Background"
// misses. Styles::color instead falls back to transparent when a name is unknown.
TEST(InstallerStyles, NamesItsColoursExactly) {
    EXPECT_EQ(installer::installerColorNames().size(), 11);
    for (const QString& name : installer::installerColorNames())
        EXPECT_TRUE(installer::installerColor(name)) << name.toStdString();
    EXPECT_FALSE(installer::installerColor(QStringLiteral("lightGrey")));
    EXPECT_FALSE(installer::installerColor(QStringLiteral("Background")));
    EXPECT_EQ(Styles::color(QStringLiteral("maroon")), Styles::maroon());
    EXPECT_EQ(Styles::color(QStringLiteral("nothing")), clear);
}

// Sizes are compared with pixelSize, not pointSize. Regular maps to QFont::Normal, and each Medium
// case uses QFont::Medium.
TEST(InstallerStyles, FontsAreKarlaAtTheirSizes) {
    struct Case {
        const QFont& font;
        QFont::Weight weight;
        int size;
    };
    const Case cases[] = {{Styles::karlaBold60(), QFont::Bold, 60},      {Styles::karlaBold48(), QFont::Bold, 48},
                          {Styles::karlaBold34(), QFont::Bold, 34},      {Styles::karlaBold20(), QFont::Bold, 20},
                          {Styles::karlaMedium18(), QFont::Medium, 18},  {Styles::karlaMedium16(), QFont::Medium, 16},
                          {Styles::karlaRegular14(), QFont::Normal, 14}, {Styles::karlaBold14(), QFont::Bold, 14},
                          {Styles::karlaMedium12(), QFont::Medium, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.font.family(), QStringLiteral("Karla"));
        EXPECT_EQ(c.font.weight(), c.weight);
        EXPECT_EQ(c.font.pixelSize(), c.size);
    }
    // Only two styles' fonts are checked here: Tertiary uses Karla Bold 14 and TryAgain uses Karla
    // Medium 16.
    EXPECT_EQ(installer::buttonFont(InstallerButtonStyle::Tertiary), Styles::karlaBold14());
    EXPECT_EQ(installer::buttonFont(InstallerButtonStyle::TryAgain), Styles::karlaMedium16());
}

TEST(InstallerStyles, ButtonStatesFollowTheirRules) {
    const QColor red = Styles::lRed();
    // The case names read ButtonState's fields as enabled, hovered, pressed and custom-disabled,
    // then a colour that only the Primary cases set. Each case gives the text, fill and border
    // that buttonLook must return.
    struct Case {
        const char* name;
        InstallerButtonStyle style;
        ButtonState state;
        QColor text, fill, border;
    };
    // Primary takes its text from the state's colour and draws a border only while hovered and not
    // pressed; custom-disabled turns both text and border to buttonDisabled, and the enabled flag
    // changes nothing. Secondary always uses icon text, with an icon border when disabled or
    // hovered but not pressed. For Tertiary and Quaternary, disabled wins over pressed and fills
    // with buttonDisabled, and hovering fills white. TryAgain hovered inverts to white text and a
    // white border on no fill, while pressed adds a maroon border.
    const Case cases[] = {
        {"primary at rest", InstallerButtonStyle::Primary, {true, false, false, false, red}, red, clear, clear},
        {"primary hovered", InstallerButtonStyle::Primary, {true, true, false, false, red}, red, clear, red},
        {"primary pressed", InstallerButtonStyle::Primary, {true, true, true, false, red}, red, clear, clear},
        {"primary custom-disabled, hovered",
         InstallerButtonStyle::Primary,
         {true, true, false, true, red},
         Styles::buttonDisabled(),
         clear,
         Styles::buttonDisabled()},
        {"primary ignores the enabled flag",
         InstallerButtonStyle::Primary,
         {false, false, false, false, red},
         red,
         clear,
         clear},
        {"secondary disabled",
         InstallerButtonStyle::Secondary,
         {false, false, false, false, {}},
         Styles::icon(),
         clear,
         Styles::icon()},
        {"secondary hovered",
         InstallerButtonStyle::Secondary,
         {true, true, false, false, {}},
         Styles::icon(),
         clear,
         Styles::icon()},
        {"secondary pressed",
         InstallerButtonStyle::Secondary,
         {true, true, true, false, {}},
         Styles::icon(),
         clear,
         clear},
        {"secondary at rest",
         InstallerButtonStyle::Secondary,
         {true, false, false, false, {}},
         Styles::icon(),
         clear,
         clear},
        {"tertiary at rest",
         InstallerButtonStyle::Tertiary,
         {true, false, false, false, {}},
         Styles::background(),
         Styles::icon(),
         clear},
        {"tertiary hovered",
         InstallerButtonStyle::Tertiary,
         {true, true, false, false, {}},
         Styles::background(),
         white,
         clear},
        {"tertiary pressed",
         InstallerButtonStyle::Tertiary,
         {true, true, true, false, {}},
         Styles::background(),
         Styles::icon(),
         clear},
        {"tertiary disabled, pressed",
         InstallerButtonStyle::Tertiary,
         {false, true, true, false, {}},
         Styles::background(),
         Styles::buttonDisabled(),
         clear},
        {"quaternary at rest",
         InstallerButtonStyle::Quaternary,
         {true, false, false, false, {}},
         Styles::textTitle(),
         Styles::kvAccent(),
         clear},
        {"quaternary hovered",
         InstallerButtonStyle::Quaternary,
         {true, true, false, false, {}},
         Styles::background(),
         white,
         clear},
        {"quaternary pressed",
         InstallerButtonStyle::Quaternary,
         {true, true, true, false, {}},
         Styles::background(),
         Styles::kvAccent(),
         clear},
        {"quaternary disabled",
         InstallerButtonStyle::Quaternary,
         {false, false, false, false, {}},
         Styles::textTitle(),
         Styles::buttonDisabled(),
         clear},
        {"try again at rest",
         InstallerButtonStyle::TryAgain,
         {true, false, false, false, {}},
         Styles::maroon(),
         white,
         clear},
        {"try again hovered", InstallerButtonStyle::TryAgain, {true, true, false, false, {}}, white, clear, white},
        {"try again pressed",
         InstallerButtonStyle::TryAgain,
         {true, true, true, false, {}},
         Styles::maroon(),
         white,
         Styles::maroon()},
        {"try again disabled",
         InstallerButtonStyle::TryAgain,
         {false, false, false, false, {}},
         Styles::maroon(),
         Styles::buttonDisabled(),
         clear},
    };
    // Each expectation is tagged with the case name so a failing row can be found among the
    // twenty-one.
    for (const Case& c : cases) {
        const auto look = installer::buttonLook(c.style, c.state);
        EXPECT_EQ(look.text, c.text) << c.name;
        EXPECT_EQ(look.fill, c.fill) << c.name;
        EXPECT_EQ(look.border, c.border) << c.name;
    }
    // Primary's width depends on the flag: 0 with true and 1 with false. With false, TryAgain gets
    // 2 and Tertiary gets 0.
    EXPECT_EQ(installer::buttonBorderWidth(InstallerButtonStyle::Primary, true), 0);
    EXPECT_EQ(installer::buttonBorderWidth(InstallerButtonStyle::Primary, false), 1);
    EXPECT_EQ(installer::buttonBorderWidth(InstallerButtonStyle::TryAgain, false), 2);
    EXPECT_EQ(installer::buttonBorderWidth(InstallerButtonStyle::Tertiary, false), 0);
}

}  // namespace

}  // namespace styles_test
