// The nine button styles' state tables and metrics.
#include <gtest/gtest.h>

#include <memory>

#include "common/uikit/ButtonStyle.h"
#include "common/uikit/Colors.h"
#include "common/uikit/Fonts.h"

namespace button_style_test {  // this file's own names, apart from its unity batch's

using namespace uikit;

namespace {

// Turns a C-string colour name into the kit's colour, so the tables below can list names as plain
// literals. A name the kit does not know gives color()'s fallback instead of failing, so each name
// must be spelt exactly as the kit spells it.
QColor named(const char* name) { return color(QString::fromLatin1(name)); }

// One input to a style's look(). The three flags are passed to look() in this order: enabled,
// hovered, pressed.
struct State {
    bool enabled, hovered, pressed;
};
const State normal{true, false, false};
const State hover{true, true, false};
const State press{true, false, true};
const State pressHover{true, true, true};
const State disabled{false, false, false};
// Disabled with the pointer over it and the button held down. Every table row that uses this
// expects the same look as plain disabled, so being disabled overrides both hover and press.
const State disabledHoverPress{false, true, true};

}  // namespace

// Checks the secondary style in six states. Text and border share one foreground colour, so both
// are compared with the same name, and the fill is checked on its own. Press with or without hover
// gives the same look. Any disabled state gives lightGray on white, wherever the pointer is.
TEST(ButtonStyles, SecondaryStyleTable) {
    SecondaryStyle style;
    struct Case {
        State state;
        const char* foreground;
        const char* fill;
    };
    // Each row pairs a state with a foreground name and a fill name. The names are resolved
    // through named(), so the table follows the kit's colour definitions rather than fixed RGB
    // values.
    const Case cases[] = {
        {normal, "textDark", "white"},    {hover, "dark", "lightGray"},
        {press, "dark", "veryLightGrey"}, {pressHover, "dark", "veryLightGrey"},
        {disabled, "lightGray", "white"}, {disabledHoverPress, "lightGray", "white"},
    };
    for (const Case& c : cases) {
        // Each state's look comes from a single call with that state's three flags; no earlier
        // call affects it. The streamed names label a failing comparison.
        const ButtonLook look = style.look(c.state.enabled, c.state.hovered, c.state.pressed);
        EXPECT_EQ(look.text, named(c.foreground)) << c.foreground;
        EXPECT_EQ(look.border, named(c.foreground));
        EXPECT_EQ(look.fill, named(c.fill)) << c.fill;
    }
}

// Covers the remaining styles in one table. Holding each style through a shared_ptr to the base
// class lets one array mix the concrete types and call look() through the base class.
TEST(ButtonStyles, FillTablesOfTheOtherStyles) {
    struct Case {
        const char* name;
        std::shared_ptr<ButtonStyle> style;
        State state;
        QColor text;
        QColor fill;
    };
    auto primary = std::make_shared<PrimaryStyle>();
    auto logout = std::make_shared<LogoutStyle>();
    auto upload = std::make_shared<UploadStyle>();
    auto account = std::make_shared<AccountIconStyle>();
    auto exit = std::make_shared<ExitStyle>();
    auto list = std::make_shared<ListButtonStyle>();
    auto slider = std::make_shared<SliderStyle>();
    auto underline = std::make_shared<UnderlineStyle>();
    // The value the table expects wherever a style draws no fill or no text colour. It is compared
    // by value, just like the named colours.
    const QColor clear = system::clear();
    // Rows name a style and state. Their expected colours come either from the named kit colours
    // or from the system palette accessors, matching whichever source each style draws from.
    const Case cases[] = {
        {"primary normal", primary, normal, named("white"), named("textDark")},
        {"primary hover", primary, hover, named("white"), named("dark")},
        {"primary pressed+hover", primary, pressHover, named("white"), named("textMedium")},
        {"primary disabled", primary, disabledHoverPress, named("white"), named("lightGray")},
        {"logout normal", logout, normal, system::labelColor(), system::controlColor()},
        {"logout hover", logout, hover, system::labelColor(), system::quaternaryLabelColor()},
        {"logout pressed+hover", logout, pressHover, system::labelColor(), system::tertiaryLabelColor()},
        {"upload normal", upload, normal, named("dark"), named("white")},
        {"upload hover", upload, hover, named("dark"), named("veryLightGrey")},
        {"upload pressed+hover", upload, pressHover, named("dark"), named("lightGray")},
        {"account normal", account, normal, named("white"), named("textDark")},
        {"account hover", account, hover, named("white"), named("dark")},
        {"account pressed+hover", account, pressHover, named("white"), named("textMedium")},
        {"exit normal", exit, normal, clear, clear},
        {"exit hover", exit, hover, clear, named("lightGray")},
        {"exit pressed", exit, press, clear, clear},
        {"list normal", list, hover, named("dark"), clear},
        {"list pressed", list, press, system::secondaryLabelColor(), clear},
        {"slider normal", slider, hover, system::labelColor(), clear},
        {"slider pressed", slider, press, system::labelColor(), named("veryLightGrey")},
        {"underline normal", underline, press, named("lightGray"), clear},
        {"underline hover", underline, hover, named("white"), clear},
    };
    // Only text and fill are checked here. Border colours are checked for the secondary style
    // alone, in the test above.
    for (const Case& c : cases) {
        const ButtonLook look = c.style->look(c.state.enabled, c.state.hovered, c.state.pressed);
        EXPECT_EQ(look.text, c.text) << c.name;
        EXPECT_EQ(look.fill, c.fill) << c.name;
    }
    // The underline flag follows hover: it is set while hovered and not pressed, and clear while
    // pressed without hover.
    EXPECT_TRUE(underline->look(true, true, false).underline);
    EXPECT_FALSE(underline->look(true, false, true).underline);
}

// Fixed metrics per style. A width counts as unset until setWidth is called, and hasWidth reports
// whether it has been.
TEST(ButtonStyles, Metrics) {
    SecondaryStyle secondary;
    EXPECT_FALSE(secondary.hasWidth());
    // While no width is set, width() returns -1.
    EXPECT_EQ(secondary.width(), -1);
    secondary.setWidth(100);
    EXPECT_TRUE(secondary.hasWidth());
    EXPECT_EQ(secondary.height(), 32);
    EXPECT_EQ(secondary.horizontalPadding(), 20);
    EXPECT_EQ(secondary.cornerRadius(), 25);
    EXPECT_EQ(secondary.borderWidth(), 1);
    EXPECT_EQ(secondary.font(), karlaRegular14());

    // The list style's height is 20 and its font is karlaMedium16 once a width is given. It
    // reports that it does not track hover.
    ListButtonStyle list;
    list.setWidth(200);
    EXPECT_EQ(list.height(), 20);
    EXPECT_EQ(list.font(), karlaMedium16());
    EXPECT_FALSE(list.tracksHover());

    SliderStyle slider;
    EXPECT_EQ(slider.height(), 40);
    EXPECT_EQ(slider.font(), karlaMedium16());

    // The logout style has a width of 160 without any setWidth call, and square corners.
    LogoutStyle logout;
    EXPECT_EQ(logout.width(), 160);
    EXPECT_EQ(logout.cornerRadius(), 0);

    AccountIconStyle account;
    EXPECT_EQ(account.cornerRadius(), 16);

    // The exit style's height follows the width it is given: a width of 24 gives a 24 × 24 button.
    // It reports no font.
    ExitStyle exit;
    exit.setWidth(24);
    EXPECT_EQ(exit.height(), 24);  // a square
    EXPECT_FALSE(exit.hasFont());
}

}  // namespace button_style_test
