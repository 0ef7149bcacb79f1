// The kit gallery: every element in each of its states, rendered on Xvfb with OpenGL and written
// to <build>/screenshots/kit/. Key pixels are checked against the named colours; interactions
// go through real mouse and key events.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QPainter>
#include <QSignalSpy>
#include <QSizeF>
#include <chrono>
#include <memory>
#include <variant>

#include "common/uikit/Colors.h"
#include "common/uikit/HighlightableText.h"
#include "common/uikit/ModalAlertViewModel.h"
#include "common/uikit/MoreAction.h"
#include "common/uikit/StoreAdapter.h"
#include "common/uikit/TooltipConfig.h"
#include "common/uikit/TooltipController.h"
#include "common/uikit/UiKit.h"
#include "common/uikit/VideoLoop.h"
#include "platform/store/Store.h"
#include "tests/common/uikit/GalleryModel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

namespace gallery_test {  // this file's own names, apart from its unity batch's

using namespace uikit;
using namespace std::chrono_literals;
using platform::store::Effect;
using platform::store::Store;
using testsupport::ViewHarness;

namespace {

// Same helper as in the button style table test: a colour looked up by its kit name.
QColor named(const char* name) { return color(QString::fromLatin1(name)); }

// `top` drawn over `bottom` (the window is white).
QColor over(const QColor& top, const QColor& bottom = Qt::white) {
    // Source-over blending with an opaque result: each channel is top·a + bottom·(1 − a), and the
    // bottom's alpha is ignored. Example: black at alpha 153/255 = 0.6 over white gives 0.4 per
    // channel, about 102.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Compares each of the three colour channels within the tolerance and ignores alpha. With
// tolerance 3, (100,100,100) against (103,97,100) passes, but a channel off by 4 fails.
bool near(const QColor& actual, const QColor& expected, int tolerance = 3) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Wraps near() with tolerance 3 and streams both colours' hex names into the failure message. Each
// argument appears twice in the expansion, so a pixel read written as an argument can be read
// again for the message.
#define EXPECT_COLOR(actual, expected)      \
    EXPECT_PRED3(near, actual, expected, 3) \
        << "actual " << (actual).name().toStdString() << ", expected " << (expected).name().toStdString()

// The pixel of `image` nearest to `expected` within `rect` (for antialiased text).
int closestDistance(const QImage& image, QRect rect, const QColor& expected) {
    // Starts far above the largest possible distance, 3 × 255 = 765. An empty rectangle returns
    // this value unchanged, which fails any bound the callers set.
    int best = 1 << 30;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Manhattan distance over RGB, ignoring alpha. An exact match gives 0.
            const int d = std::abs(c.red() - expected.red()) + std::abs(c.green() - expected.green()) +
                          std::abs(c.blue() - expected.blue());
            best = std::min(best, d);
        }
    }
    return best;
}

}  // namespace

// A stand-in for the inactivity timer the hover buttons poke.
class FakeTimeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInactiveState MEMBER isInactiveState)
public:
    // Starts true so the test can see a click turn it false. QML writes it through the MEMBER
    // property.
    bool isInactiveState = true;
    int resets = 0;
    // Counts calls from QML, so the test can check that a click resets the timer exactly once.
    Q_INVOKABLE void reset() { ++resets; }
};

// Skips every test unless the run renders with OpenGL. open() builds a harness of the given size
// and initialises the kit on its engine before any QML is loaded. A view that is not exposed is
// reported without stopping the test.
class KitGallery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::rendersWithOpenGL()) GTEST_SKIP() << "the gallery renders under the test command's Xvfb";
    }
    std::unique_ptr<ViewHarness> open(QSize size) {
        auto view = std::make_unique<ViewHarness>(size);
        uikit::initialize(view->engine());
        EXPECT_TRUE(view->isExposed());
        return view;
    }
};

// For each of the twelve Theme fonts, checks the face actually resolved from a rendered Text, not
// just the QFont the view asked for.
TEST_F(KitGallery, FontsAreTheKarlaFacesThatRender) {
    auto view = open(QSize(420, 420));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            color: Theme.white
            Column {
                x: 16; y: 12; spacing: 6
                Repeater {
                    model: ["karlaBold16", "karlaBold14", "karlaRegular16", "karlaMedium16", "karlaBold16Alt",
                            "karlaRegular14", "karlaMedium14", "karlaBold14Alt", "karlaRegular12", "karlaMedium12",
                            "karlaBold12", "karlaRegular10"]
                    Text { objectName: modelData; text: modelData + "  The safe keeps your files"; font: Theme[modelData]; color: Theme.textDark }
                }
            }
        }
    )"));
    // The screenshot is taken before the checks, so it is written even when a later ASSERT stops
    // the test.
    view->capture("kit/fonts.png");
    struct Case {
        const char* name;
        const char* style;
        int size;
    };
    const Case cases[] = {
        {"karlaBold16", "Bold", 16},     {"karlaBold14", "Bold", 14},    {"karlaRegular16", "Regular", 16},
        {"karlaMedium16", "Medium", 16}, {"karlaBold16Alt", "Bold", 16}, {"karlaRegular14", "Regular", 14},
        {"karlaMedium14", "Medium", 14}, {"karlaBold14Alt", "Bold", 14}, {"karlaRegular12", "Regular", 12},
        {"karlaMedium12", "Medium", 12}, {"karlaBold12", "Bold", 12},    {"karlaRegular10", "Regular", 10},
    };
    for (const Case& c : cases) {
        QQuickItem* text = view->find(c.name);
        ASSERT_NE(text, nullptr) << c.name;
        const QFont font = text->property("font").value<QFont>();
        const QFontInfo info(font);  // what the font database resolves and the text renders with
        EXPECT_EQ(info.family(), "Karla") << c.name;
        EXPECT_EQ(info.styleName(), c.style) << c.name;
        EXPECT_EQ(info.pixelSize(), c.size) << c.name;
    }
}

// Samples the gradient just inside its two corners, and each swatch at (60, 13): the middle of its
// 115 × 26 rectangle, away from the one-pixel border. The expected swatch colour is blended over
// white, so colours with alpha are compared as they show.
TEST_F(KitGallery, NamedColoursAndTheLogoGradient) {
    auto view = open(QSize(520, 200));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            color: Theme.white
            Grid {
                x: 10; y: 10; columns: 4; spacing: 10
                Repeater {
                    model: ["textDark", "textMedium", "dark", "lightGray", "veryLightGrey", "offWhite", "white",
                            "maroon", "red", "yellow", "lightGreen", "search_highlite"]
                    Column {
                        required property string modelData
                        spacing: 2
                        Rectangle { objectName: modelData; width: 115; height: 26; color: Theme[modelData]; border.color: Theme.veryLightGrey }
                        Text { text: modelData; font: Theme.karlaRegular10; color: Theme.textDark }
                    }
                }
            }
            DiagonalGradient { x: 10; y: 150; width: 500; height: 40; startColor: Theme.logoGradientStart; endColor: Theme.logoGradientEnd }
        }
    )"));
    view->capture("kit/colors.png");
    // The gradient spans (10,150) to (510,190); these points sit one or two pixels inside its
    // top-left and bottom-right corners.
    EXPECT_COLOR(view->pixel({11, 151}), logoGradientStart());
    EXPECT_COLOR(view->pixel({508, 188}), logoGradientEnd());
    for (const QString& name : colorNames()) {
        QQuickItem* swatch = view->find(name);
        ASSERT_NE(swatch, nullptr);
        EXPECT_COLOR(view->pixelAt(swatch, {60, 13}), over(color(name))) << name.toStdString();
    }
}

namespace {

// One style under test: the QML style object spliced into the page, its label, and a point inside
// the button where the fill shows clear of the label.
struct StyleCase {
    const char* name;   // file name and objectName
    const char* style;  // the QML style object
    const char* label;  // text of the label, empty for an icon
    QPointF fillPoint;  // where the fill shows, away from the label
};

}  // namespace

// Gives each style a fresh 240 × 60 view and steps it through normal, hover, pressed and disabled
// in that order. At each state it checks the fill at the style's point, searches the button for
// the text colour, saves a screenshot and adds it to a combined sheet.
TEST_F(KitGallery, ButtonStylesInEachState) {
    // Expected entries equal to this value are swapped by fillOf for the real background. A clear
    // fill on the dark panel therefore expects textDark, not white.
    const QColor clear = Qt::white;  // a clear fill shows the window
    const StyleCase styles[] = {
        {"list", "ListButtonStyle { width: 200 }", "Name", {3, 3}},
        {"slider", "SliderStyle { width: 200 }", "Documents", {3, 3}},
        {"secondary", "SecondaryStyle { width: 100 }", "Cancel", {14, 5}},
        {"primary", "PrimaryStyle { width: 100 }", "Delete", {14, 5}},
        {"logout", "LogoutStyle {}", "Log out", {3, 3}},
        {"underline", "UnderlineStyle {}", "Sign out", {1, 1}},
        {"upload", "UploadStyle { width: 200 }", "Upload files", {3, 3}},
        {"account", "AccountIconStyle { width: 32 }", "JD", {16, 2}},
        {"exit", "ExitStyle { width: 24 }", "", {4, 12}},
    };
    struct Expected {
        QColor normal, hover, pressed, disabled;
    };
    // Indexed in parallel with styles, so the rows must stay in the same order as the styles
    // array.
    const Expected fills[] = {
        {clear, clear, clear, clear},
        {clear, clear, named("veryLightGrey"), clear},
        {named("white"), named("lightGray"), named("veryLightGrey"), named("white")},
        {named("textDark"), named("dark"), named("textMedium"), named("lightGray")},
        {system::controlColor(), over(system::quaternaryLabelColor()), over(system::tertiaryLabelColor()),
         system::controlColor()},
        {clear, clear, clear, clear},
        {named("white"), named("veryLightGrey"), named("lightGray"), named("white")},
        {named("textDark"), named("dark"), named("textMedium"), named("textDark")},
        {clear, named("lightGray"), named("lightGray"), clear},  // pressed under the pointer: still hovered
    };
    // Also parallel to styles. The exit row holds invalid colours, so checkText skips the
    // icon-only button.
    const Expected texts[] = {
        {named("dark"), named("dark"), over(system::secondaryLabelColor()), named("dark")},
        {over(system::labelColor()), over(system::labelColor()), over(system::labelColor()),
         over(system::labelColor())},
        {named("textDark"), named("dark"), named("dark"), named("lightGray")},
        {named("white"), named("white"), named("white"), named("white")},
        {over(system::labelColor()), over(system::labelColor()), over(system::labelColor()),
         over(system::labelColor())},
        {named("lightGray"), named("white"), named("white"), named("lightGray")},
        {named("dark"), named("dark"), named("dark"), named("dark")},
        {named("white"), named("white"), named("white"), named("white")},
        {QColor(), QColor(), QColor(), QColor()},
    };

    // Every state of every style on one sheet as well: a row per style, a column per state.
    QImage sheet(4 * 240, int(std::size(styles)) * 60, QImage::Format_ARGB32);
    // A new QImage's pixels are uninitialised, so the sheet is filled white first.
    sheet.fill(Qt::white);
    // Places each capture at (column·240, row·60), matching the view size. Row 2, column 3 lands
    // at (720, 120).
    auto addToSheet = [&](size_t row, int column, const QImage& image) {
        QPainter painter(&sheet);
        painter.drawImage(QPoint(column * 240, int(row) * 60), image);
    };
    for (size_t i = 0; i < std::size(styles); ++i) {
        const StyleCase& s = styles[i];
        SCOPED_TRACE(s.name);
        // A new view per style means no hover, press or disabled state carries over from the
        // previous style.
        auto view = open(QSize(240, 60));
        // The underline style shows white text on hover: it sits on a dark panel, as on the lock screen.
        const bool onDark = QString(s.name) == "underline";
        // The style object is pasted into the source and the label is pasted inside a QML string
        // literal, so a label must not contain a double quote or backslash. The icon is set only
        // when the label is empty.
        const QByteArray qml = QByteArray(R"(
            import QtQuick
            import Korvi.UiKit
            Rectangle {
                color: )") + (onDark ? "Theme.textDark" : "Theme.white") +
                               R"(
                KitButton {
                    objectName: "button"; x: 20; y: 14
                    style: )" + s.style +
                               R"(
                    text: ")" + s.label +
                               R"("
                    icon.source: text === "" ? Kit.image("xmark") : ""
                }
            }
        )";
        ASSERT_TRUE(view->load(qml)) << view->errors().toStdString();
        QQuickItem* button = view->find("button");
        ASSERT_NE(button, nullptr);
        // The page colour: textDark behind the underline style, white behind every other.
        const QColor background = onDark ? named("textDark") : QColor(Qt::white);
        auto fillOf = [&](QColor expected) { return expected == clear ? background : expected; };
        // Shrinks the button's rectangle by 2 px on each side and looks for the pixel closest to
        // the expected text colour. Antialiased glyphs rarely hit it exactly, so a summed distance
        // of up to 45 passes.
        auto checkText = [&](const QImage& image, const QColor& expected) {
            if (!expected.isValid()) return;
            const QRect rect = ViewHarness::windowRect(button).toAlignedRect().adjusted(2, 2, -2, -2);
            EXPECT_LE(closestDistance(image, rect, expected), 45) << "text colour " << expected.name().toStdString();
        };

        // Screenshot names take the style name plus a state suffix, for example
        // kit/buttons/primary-hover.png.
        const QString base = QStringLiteral("kit/buttons/%1-").arg(s.name);
        // Moves the pointer off the window first, so the normal capture starts with nothing
        // hovered.
        view->unhover();
        QImage image = view->capture(base + "normal.png");
        addToSheet(i, 0, image);
        EXPECT_COLOR(view->pixelAt(button, s.fillPoint), fillOf(fills[i].normal));
        checkText(image, texts[i].normal);

        view->hover(button);
        // A button with hover turned off never reports hovered, so the wait also ends when
        // hoverEnabled is false. Without that, it would wait in vain for such styles.
        ASSERT_TRUE(view->waitUntil(
            [&] { return button->property("hovered").toBool() || !button->property("hoverEnabled").toBool(); }));
        image = view->capture(base + "hover.png");
        addToSheet(i, 1, image);
        EXPECT_COLOR(view->pixelAt(button, s.fillPoint), fillOf(fills[i].hover));
        checkText(image, texts[i].hover);

        // Holds the press through the capture and checks it at once. The release comes before
        // disabling, so the disabled capture is not also pressed.
        view->press(button);
        ASSERT_TRUE(button->property("pressed").toBool());
        image = view->capture(base + "pressed.png");
        addToSheet(i, 2, image);
        // Pressed wins over hovered.
        EXPECT_COLOR(view->pixelAt(button, s.fillPoint), fillOf(fills[i].pressed));
        checkText(image, texts[i].pressed);
        view->release(button);

        // Disables the button and then hovers it without waiting: the disabled fill and text must
        // show regardless of the pointer.
        button->setEnabled(false);
        view->hover(button);  // a disabled button looks the same under the pointer
        image = view->capture(base + "disabled.png");
        addToSheet(i, 3, image);
        EXPECT_COLOR(view->pixelAt(button, s.fillPoint), fillOf(fills[i].disabled));
        checkText(image, texts[i].disabled);
    }
    // The sheet is saved only after every row. An ASSERT that fails inside the loop ends the test
    // first, so no sheet is written.
    sheet.save(testsupport::screenshotPath("kit/buttons.png"));
}

// Without a width, the secondary button is its label plus 20 px of padding on each side. The label
// width is measured from a hidden Text in the same font. Fixed widths are kept as given, and the
// exit button is square.
TEST_F(KitGallery, ButtonSizes) {
    auto view = open(QSize(400, 120));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            color: Theme.white
            Column {
                x: 10; y: 10; spacing: 10
                KitButton { objectName: "free"; text: "Cancel"; style: SecondaryStyle {} }
                KitButton { objectName: "fixed"; text: "Cancel"; style: PrimaryStyle { width: 150 } }
                KitButton { objectName: "exit"; icon.source: Kit.image("xmark"); style: ExitStyle { width: 24 } }
            }
            Text { objectName: "label"; text: "Cancel"; font: Theme.karlaRegular14; visible: false }
        }
    )"));
    view->capture("kit/buttons/sizes.png");
    // The hidden Text uses karlaRegular14, the font the secondary style reports, so its implicit
    // width matches the button's label.
    const qreal label = view->find("label")->implicitWidth();
    EXPECT_NEAR(view->find("free")->width(), label + 40, 0.5);  // 20 points each side
    EXPECT_EQ(view->find("free")->height(), 32);
    EXPECT_EQ(view->find("fixed")->width(), 150);
    EXPECT_EQ(view->find("exit")->width(), 24);
    EXPECT_EQ(view->find("exit")->height(), 24);
}

// Draws arrow and rounded-corner shapes and samples pixels. The filled arrow shows maroon near its
// base and white outside its flank. The header is cut at its top-left corner and square at both
// bottom corners.
TEST_F(KitGallery, Shapes) {
    auto view = open(QSize(460, 140));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            color: Theme.white
            ShapeItem { objectName: "arrow"; x: 20; y: 20; width: 30; height: 14; shape: ShapeItem.Arrow; fillColor: Theme.maroon }
            ShapeItem { x: 70; y: 20; width: 30; height: 14; shape: ShapeItem.CurveInArrow; fillColor: Theme.maroon }
            ShapeItem { x: 120; y: 20; width: 30; height: 14; shape: ShapeItem.Arrow; fillColor: Theme.white
                        strokeColor: Theme.maroon; strokeWidth: 1 }
            ShapeItem { objectName: "header"; x: 20; y: 60; width: 200; height: 36; shape: ShapeItem.RoundedCorners
                        radius: 10; corners: 3; fillColor: Theme.veryLightGrey }
            ShapeItem { x: 240; y: 60; width: 200; height: 36; shape: ShapeItem.RoundedCorners
                        radius: 5; corners: 6; fillColor: Theme.lightGray; strokeColor: Theme.dark; strokeWidth: 1 }
        }
    )"));
    view->capture("kit/shapes.png");
    QQuickItem* arrow = view->find("arrow");
    EXPECT_COLOR(view->pixelAt(arrow, {15, 12}), named("maroon"));  // inside, near the base
    EXPECT_COLOR(view->pixelAt(arrow, {2, 2}), QColor(Qt::white));  // outside the flank
    QQuickItem* header = view->find("header");
    EXPECT_COLOR(view->pixelAt(header, {0, 0}), QColor(Qt::white));          // rounded top-left
    EXPECT_COLOR(view->pixelAt(header, {0, 35}), named("veryLightGrey"));    // square bottom-left
    EXPECT_COLOR(view->pixelAt(header, {199, 35}), named("veryLightGrey"));  // square bottom-right
}

// Runs hover, click and toggle through the whole loop: a QML handler calls the model, the model
// sends an action to the store, the reducer updates the state, and the watched signal drives the
// QML binding that changes what is drawn.
TEST_F(KitGallery, SmallViews) {
    Store<Gallery> store(Gallery::State{});
    GalleryViewModel model(store.view());
    FakeTimeManager timeManager;
    auto view = open(QSize(520, 300));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            id: root
            required property QtObject gallery
            required property QtObject timeManager
            color: Theme.white
            Row {
                x: 20; y: 16; spacing: 16
                Repeater {
                    model: [MoreAction.Delete, MoreAction.Move, MoreAction.Download]
                    HoverButton {
                        required property int index
                        required property int modelData
                        objectName: "hover" + index
                        moreAction: modelData
                        isHovered: root.gallery.hovered === modelData
                        timeManager: root.timeManager
                        onHoverChanged: (inside) => root.gallery.hover(modelData, inside)
                        onTriggered: (action) => root.gallery.act(action)
                    }
                }
            }
            BackButtonView { objectName: "back"; x: 20; y: 56; title: "settings.title" }
            FailedTextView { objectName: "failed"; x: 0; y: 90; width: 400; message: "A folder with this name already exists." }
            FailedTextView { objectName: "failedEmpty"; x: 0; y: 116; width: 400; message: "" }
            ActionToggleView { objectName: "toggle"; x: 20; y: 146; title: "Unlock"; toggleIsOn: root.gallery.toggleIsOn
                               onToggled: (isOn) => root.gallery.setToggle(isOn) }
            LogoView { objectName: "logo"; x: 300; y: 150; width: 207; height: 140
                       startColor: Theme.logoGradientStart; endColor: Theme.logoGradientEnd }
        }
    )",
                           {{"gallery", QVariant::fromValue<QObject*>(&model)},
                            {"timeManager", QVariant::fromValue<QObject*>(&timeManager)}}))
        << view->errors().toStdString();
    // Moves the pointer away first, so the capture shows no hover button in its hovered state.
    view->unhover();
    view->capture("kit/small-views.png");

    // The back title is shown as given, not looked up.
    EXPECT_EQ(view->find("backButtonTitle")->property("text").toString(), "settings.title");
    // An empty message still shows the icon 36 from the leading edge.
    EXPECT_GT(view->find("failedEmpty")->implicitWidth(), 36);

    // Hover swaps the icon for its filled variant, through the caller's state.
    QQuickItem* move = view->find("hover1");
    view->hover(move);
    // The hover goes through the store, so the test waits for the model to report Move, not only
    // for the pointer to be over the button.
    ASSERT_TRUE(view->waitUntil([&] { return model.hovered() == int(MoreAction::Move); }));
    // The filled icon is internal to HoverButton, so it is found by objectName among the children.
    // If several children match, the last one wins.
    QQuickItem* filled = nullptr;
    for (QQuickItem* child : move->findChildren<QQuickItem*>())
        if (child->objectName() == "hoverButtonFilled") filled = child;
    ASSERT_NE(filled, nullptr);
    // The filled icon's opacity is animated, so the test waits for it to reach 1 rather than
    // reading it at once.
    ASSERT_TRUE(view->waitUntil([&] { return filled->opacity() == 1.0; }));
    view->capture("kit/small-views-hover-move.png");
    view->unhover();
    // Leaving clears hovered through the reducer's rule that matches the item left, and the filled
    // icon fades back to 0.
    ASSERT_TRUE(view->waitUntil([&] { return model.hovered() == -1 && filled->opacity() == 0.0; }));

    // A click counts as activity before the action runs.
    view->click(view->find("hover2"));
    // After one click, the fake timer reads active, has been reset exactly once, and the store
    // holds Download as the last action.
    EXPECT_FALSE(timeManager.isInactiveState);
    EXPECT_EQ(timeManager.resets, 1);
    EXPECT_EQ(store.state().lastAction, int(MoreAction::Download));

    // The toggle shows the caller's value and asks for the other one.
    QQuickItem* toggle = view->find("toggle");
    // The click updates the model at once; the toggle's checked state and the track colour follow
    // later through bindings and animation.
    view->click(toggle);
    EXPECT_TRUE(model.toggleIsOn());
    ASSERT_TRUE(view->waitUntil([&] { return toggle->property("checked").toBool(); }));
    view->unhover();
    // The track is found by objectName among the toggle's children, and its pixel at (6, 11) is
    // awaited until it nears the system green.
    QQuickItem* track = nullptr;
    for (QQuickItem* child : toggle->findChildren<QQuickItem*>())
        if (child->objectName() == "toggleTrack") track = child;
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(view->waitUntil([&] { return near(view->pixelAt(track, {6, 11}), system::green()); }));
    view->capture("kit/small-views-toggle-on.png");
}

namespace {

// A shared page for the presenter tests. A screen button counts clicks that reach it, and the
// card's cancel and confirm handlers each bump a counter and dismiss the alert.
const char* presenterQml = R"(
    import QtQuick
    import Korvi.UiKit
    Rectangle {
        id: page
        required property ModalAlertViewModel alert
        property int screenClicks: 0
        property int cancels: 0
        property int confirms: 0
        color: Theme.offWhite
        AlertPresenter {
            objectName: "presenter"
            anchors.fill: parent
            model: page.alert
            card: Component {
                GeneralAlert {
                    objectName: "generalAlert"
                    width: 325; height: 195
                    text: "Log out?"
                    detail: "Your safe stays on this Mac. You will need your phone to open it again."
                    confirmText: "Log out"
                    onCancel: { page.cancels++; page.alert.dismiss() }
                    onConfirm: { page.confirms++; page.alert.dismiss() }
                }
            }
            KitButton {
                objectName: "screenButton"; x: 20; y: 20; text: "Lock"
                style: PrimaryStyle {}
                onClicked: page.screenClicks++
            }
        }
    }
)";

}  // namespace

// The store runs on a TestClock, so any timing inside it moves only when the test calls advance.
// The alert's visibility, scrim and hit testing are all read from the view model.
TEST_F(KitGallery, AlertPresenterTakesClicksAsTheAlertSays) {
    auto clock = std::make_shared<platform::store::TestClock>();
    Store<CindralModalAlert> store(CindralModalAlert::State{}, CindralModalAlert{}, clock);
    ModalAlertViewModel alert(store.view());
    auto view = open(QSize(560, 360));
    ASSERT_TRUE(view->load(presenterQml, {{"alert", QVariant::fromValue<QObject*>(&alert)}}))
        << view->errors().toStdString();
    QQuickItem* page = view->root();
    QQuickItem* screenButton = view->find("screenButton");
    // The card exists before any present call, so it can be found while hidden.
    QQuickItem* card = view->find("alertCard");
    ASSERT_NE(card, nullptr);

    // Hidden: the screen takes every click.
    view->capture("kit/alerts/presenter-hidden.png");
    view->click(screenButton);
    EXPECT_EQ(page->property("screenClicks").toInt(), 1);

    // Presented: the card rises into place, the scrim darkens to 60 %.
    alert.present();
    QQuickItem* presenter = view->find("presenter");
    // Waits up to 3 s for the card's opacity, the presenter's offset and the scrim's opacity to
    // all settle.
    ASSERT_TRUE(view->waitUntil(
        [&] {
            return card->opacity() == 1.0 && presenter->property("offsetY").toDouble() == 0.0 &&
                   presenter->property("scrimOpacity").toDouble() == 1.0;
        },
        3s));
    view->capture("kit/alerts/presenter-presented.png");
    // The scrim is black at alpha 153, which is 0.6 × 255, blended over offWhite. It is sampled at
    // the window's far corner, clear of the card.
    EXPECT_COLOR(view->pixel({540, 340}), over(QColor(0, 0, 0, 153), named("offWhite")));

    // Clicks on the screen under the scrim do nothing; with the default state they dismiss.
    view->click(screenButton);
    EXPECT_EQ(page->property("screenClicks").toInt(), 1);
    EXPECT_FALSE(alert.isPresented());
    EXPECT_TRUE(alert.contentAllowsHitTesting());
    view->click(screenButton);  // taken again at once, while the card leaves
    EXPECT_EQ(page->property("screenClicks").toInt(), 2);

    // The card's buttons reach the card.
    clock->advance(500ms);
    alert.present();
    ASSERT_TRUE(view->waitUntil([&] { return card->opacity() == 1.0; }, 3s));
    ASSERT_TRUE(view->waitUntil([&] { return presenter->property("offsetY").toDouble() == 0.0; }, 3s));
    // Confirm runs the card's handler, which counts the confirm and dismisses, and the card hides
    // once its exit finishes.
    view->click(view->find("alertConfirm"));
    EXPECT_EQ(page->property("confirms").toInt(), 1);
    EXPECT_FALSE(alert.isPresented());
    ASSERT_TRUE(view->waitUntil([&] { return !card->isVisible(); }, 3s));
    view->capture("kit/alerts/presenter-dismissed.png");
}

// A state built from these fixed values makes the scrim take outside clicks without dismissing.
// Only the card's own cancel ends the alert.
TEST_F(KitGallery, ScrimThatDoesNotDismiss) {
    CindralModalAlert::State fixed(false, QSizeF(0, 500), QSizeF(0, 0), QSizeF(0, 500), 0.6);
    auto clock = std::make_shared<platform::store::TestClock>();
    Store<CindralModalAlert> store(fixed, CindralModalAlert{}, clock);
    ModalAlertViewModel alert(store.view());
    auto view = open(QSize(560, 360));
    ASSERT_TRUE(view->load(presenterQml, {{"alert", QVariant::fromValue<QObject*>(&alert)}}));
    alert.present();
    QQuickItem* card = view->find("alertCard");
    ASSERT_TRUE(view->waitUntil([&] { return card->opacity() == 1.0; }, 3s));
    view->click(view->find("screenButton"));
    EXPECT_EQ(view->root()->property("screenClicks").toInt(), 0);
    EXPECT_TRUE(alert.isPresented());
    view->click(view->find("alertCancel"));
    EXPECT_EQ(view->root()->property("cancels").toInt(), 1);
    EXPECT_FALSE(alert.isPresented());
}

// Checks the general card's title, button widths, detail wrapping and centred buttons, and that
// the confirm card takes its parent's 374 × 300 size. A button without a handler does nothing; the
// confirm card's close button runs its cancel handler.
TEST_F(KitGallery, AlertCards) {
    auto view = open(QSize(800, 360));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            color: Theme.lightGray
            property int cancels: 0
            GeneralAlert {
                objectName: "general"; x: 20; y: 60; width: 325; height: 195
                text: "Log out?"
                detail: "Your safe stays on this Mac. You will need your phone to open it again, so keep it near."
                confirmText: "Log out"
            }
            Rectangle {
                x: 400; y: 40; width: 374; height: 300; radius: 10; color: Theme.windowBackground; clip: true
                ConfirmOnYourPhoneAlert { objectName: "confirm"; onCancel: parent.parent.cancels++ }
            }
        }
    )"));
    view->capture("kit/alerts/cards.png");
    QQuickItem* general = view->find("general");
    EXPECT_EQ(view->find("alertTitle")->property("text").toString(), "Log out?");
    EXPECT_EQ(view->find("alertCancel")->width(), 100);
    EXPECT_EQ(view->find("alertConfirm")->width(), 100);
    QQuickItem* detail = view->find("alertDetail");
    // The detail is at most 220 wide, so the long text here wraps onto more than one line.
    EXPECT_LE(detail->width(), 220);
    EXPECT_GT(detail->property("lineCount").toInt(), 1);  // long details wrap
    // The buttons sit side by side in the middle, 20 apart plus the row's spacing.
    const QRectF cancel = ViewHarness::windowRect(view->find("alertCancel"));
    const QRectF confirm = ViewHarness::windowRect(view->find("alertConfirm"));
    const QRectF card = ViewHarness::windowRect(general);
    // The midpoint between the cancel button's left edge and the confirm button's right edge must
    // lie within 1 px of the card's centre.
    EXPECT_NEAR((cancel.left() + confirm.right()) / 2, card.center().x(), 1);
    EXPECT_EQ(view->find("confirm")->width(), 374);
    EXPECT_EQ(view->find("confirm")->height(), 300);
    EXPECT_EQ(view->find("confirmTitle")->property("text").toString(), "Confirm on your phone");
    // Buttons without handlers do nothing; the confirm card's close calls its cancel.
    view->click(view->find("alertCancel"));
    // The close button is internal to the confirm card and is found by objectName. Clicking it
    // raises cancels from 0 to 1.
    QQuickItem* close = nullptr;
    for (QQuickItem* child : view->find("confirm")->findChildren<QQuickItem*>())
        if (child->objectName() == "closeButton") close = child;
    ASSERT_NE(close, nullptr);
    view->click(close);
    EXPECT_EQ(view->root()->property("cancels").toInt(), 1);
}

namespace {

// The main screen's hint look, with its paddings and arrow.
TooltipConfig hintConfig(TooltipSide side) {
    // Builds the hint look field by field on a default config. Its transition is Identity; the
    // fade test below switches to Opacity.
    TooltipConfig c;
    c.side = side;
    c.margin = 6;
    c.zIndex = 10000;
    c.borderRadius = 16;
    c.borderRadiusStyle = RoundedCornerStyle::Continuous;
    c.borderWidth = 5;
    c.borderColor = named("maroon");
    c.backgroundColor = named("white");
    // The shadow is black at alpha 51 of 255, that is 20 %.
    c.shadowColor = QColor(0, 0, 0, 51);
    c.shadowRadius = 5;
    c.shadowOffset = QPointF(2, 2);
    c.contentPaddingLeft = 16;
    c.contentPaddingRight = 16;
    c.contentPaddingTop = 8;
    c.contentPaddingBottom = 12;
    c.arrowWidth = 30;
    c.arrowHeight = 14;
    c.transition = TooltipTransition::Identity;
    return c;
}

}  // namespace

// For each side: a fresh view, the config passed as a QVariant to a required tooltipConfig
// property, and the side passed as an int. The checks cover the bubble's position, its white
// inside and, when there is one, the arrow.
TEST_F(KitGallery, TooltipsOnEverySide) {
    const std::pair<TooltipSide, const char*> sides[] = {
        {TooltipSide::Center, "center"},
        {TooltipSide::Left, "left"},
        {TooltipSide::Right, "right"},
        {TooltipSide::Top, "top"},
        {TooltipSide::Bottom, "bottom"},
        {TooltipSide::TopLeft, "top-left"},
        {TooltipSide::TopRight, "top-right"},
        {TooltipSide::BottomLeft, "bottom-left"},
        {TooltipSide::BottomRight, "bottom-right"},
    };
    for (const auto& [side, name] : sides) {
        SCOPED_TRACE(name);
        auto view = open(QSize(760, 360));
        const TooltipConfig config = hintConfig(side);
        ASSERT_TRUE(view->load(R"(
            import QtQuick
            import Korvi.UiKit
            Rectangle {
                required property tooltipConfig hint
                required property int side
                color: Theme.offWhite
                Rectangle {
                    objectName: "anchor"; x: 330; y: 160; width: 100; height: 40; radius: 6; color: Theme.lightGray
                    Tooltip {
                        objectName: "tooltip"
                        side: parent.parent.side
                        config: parent.parent.hint
                        content: Component {
                            Column {
                                spacing: 4
                                Text { text: "Upload your files"; font: Theme.karlaBold16Alt; color: Theme.textDark }
                                Text { text: "Drop them here or use the button."; font: Theme.karlaRegular12; color: Theme.textMedium }
                            }
                        }
                    }
                }
            }
        )",
                               {{"hint", QVariant::fromValue(config)}, {"side", int(side)}}))
            << view->errors().toStdString();
        QQuickItem* anchor = view->find("anchor");
        auto* controller = qvariant_cast<TooltipController*>(view->find("tooltip")->property("controller"));
        ASSERT_NE(controller, nullptr);
        // Waits for the controller's content size to move off 10 × 10 before any position is
        // computed from it.
        ASSERT_TRUE(view->waitUntil([&] { return controller->contentSize() != QSizeF(10, 10); }));
        QQuickItem* bubble = view->find("tooltipBubble");
        ASSERT_NE(bubble, nullptr);
        view->capture(QStringLiteral("kit/tooltips/%1.png").arg(name));

        // The bubble sits where the placement table puts it.
        const QPointF origin = tooltipBubbleOrigin(controller->config(), QSizeF(100, 40), controller->contentSize(), 0);
        // Both positions are in window coordinates, so the bubble must sit exactly at the anchor's
        // corner plus that offset.
        EXPECT_EQ(ViewHarness::windowRect(bubble).topLeft(), ViewHarness::windowRect(anchor).topLeft() + origin);
        const QSizeF size = controller->contentSize();
        // White inside, a maroon outline on an edge away from the arrow.
        EXPECT_COLOR(view->pixelAt(bubble, {size.width() / 2, size.height() - 4}), named("white"));
        const TooltipGeometry g = controller->geometry();
        // A geometry without an arrow ends this side's checks here; the loop goes on to the next
        // side.
        if (!g.hasArrow) continue;
        // The arrow's body is filled white just outside the bubble, on the anchor's side.
        const QPointF centre(size.width() / 2, size.height() / 2);
        const QPointF arrowCentre = centre + g.arrowOffset;
        EXPECT_COLOR(view->pixelAt(bubble, arrowCentre), named("white"));
        // For the bottom side, the top edge is sampled 40 px right of centre, where a column 4 px
        // tall must come near the outline at half coverage. Under the arrow's base, at the centre,
        // nothing may come near it (distance above 150).
        if (side == TooltipSide::Bottom) {
            // The outline is cut under the arrow's base and drawn beside it.
            // The 1-point outline straddles the edge: two rows half covered.
            const QImage image = view->grab();
            const QPointF edge = bubble->mapToScene(QPointF(size.width() / 2 + 40, 0));
            // 0x80 at alpha 128 over white gives about (191, 127, 127).
            const QColor half = over(QColor(0x80, 0, 0, 128));
            EXPECT_LE(closestDistance(image, QRect(int(edge.x()), int(edge.y()) - 2, 1, 4), half), 20);
            const QPointF cut = bubble->mapToScene(QPointF(size.width() / 2, 0));
            EXPECT_GT(closestDistance(image, QRect(int(cut.x()), int(cut.y()) - 2, 1, 4), half), 150);
        }
    }
}

// With the Opacity transition: hiding sets the tooltip invisible and removes its bubble; showing
// again makes a new bubble and fades it back to full opacity.
TEST_F(KitGallery, TooltipGoesAwayWithItsFlag) {
    auto view = open(QSize(400, 240));
    TooltipConfig config = hintConfig(TooltipSide::Bottom);
    config.transition = TooltipTransition::Opacity;
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            required property tooltipConfig hint
            property bool shown: true
            color: Theme.white
            Rectangle {
                x: 150; y: 40; width: 100; height: 40; color: Theme.lightGray
                Tooltip { objectName: "tooltip"; shown: parent.parent.shown; config: parent.parent.hint
                          content: Component { Text { text: "Lock your safe"; font: Theme.karlaBold16Alt } } }
            }
        }
    )",
                           {{"hint", QVariant::fromValue(config)}}));
    QQuickItem* tooltip = view->find("tooltip");
    ASSERT_TRUE(view->waitUntil([&] { return tooltip->opacity() == 1.0; }));
    view->root()->setProperty("shown", false);
    ASSERT_TRUE(view->waitUntil([&] { return !tooltip->isVisible(); }));
    EXPECT_EQ(view->find("tooltipBubble"), nullptr);
    view->root()->setProperty("shown", true);
    ASSERT_TRUE(view->waitUntil([&] { return view->find("tooltipBubble") != nullptr && tooltip->opacity() == 1.0; }));
}

// The query is trimmed and matched without regard to case, so both "Re" and "re" match: indexes
// 0–1 and 7–8. Pixels are sampled one row from the top, above the glyphs.
TEST_F(KitGallery, HighlightedText) {
    auto view = open(QSize(360, 80));
    const QList<int> matches = HighlightableText::searchMatches("Report re.txt", " Re ");
    ASSERT_EQ(matches, (QList<int>{0, 1, 7, 8}));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            required property var matches
            color: Theme.white
            HighlightableText { objectName: "name"; x: 20; y: 20; text: "Report re.txt"; highlightIndexes: parent.matches
                                fontSize: 14; font: Theme.karlaRegular14 }
            HighlightableText { objectName: "short"; x: 20; y: 50; width: 60; text: "A very long name that is cut.txt"
                                highlightIndexes: [0, 25]; fontSize: 14; font: Theme.karlaRegular14 }
        }
    )",
                           {{"matches", QVariant::fromValue(matches)}}));
    view->capture("kit/highlight.png");
    auto* text = qobject_cast<HighlightableText*>(view->find("name"));
    ASSERT_NE(text, nullptr);
    const QList<qreal> widths = text->characterWidths();
    // One width per character: "Report re.txt" has 13 characters.
    ASSERT_EQ(widths.size(), 13);
    const QColor tint = over(named("search_highlite"));
    // The tint covers "Re" (0, 1) and "re" (7, 8) and nothing in between; check a column at the
    // top of the line, above the glyphs.
    EXPECT_COLOR(view->pixelAt(text, {widths[0] / 2, 1}), tint);
    EXPECT_COLOR(view->pixelAt(text, {widths[0] + widths[1] / 2, 1}), tint);
    // The left edge of character 7 is the sum of widths 0 to 6.
    qreal x7 = 0;
    for (int i = 0; i < 7; ++i) x7 += widths[i];
    EXPECT_COLOR(view->pixelAt(text, {x7 + widths[7] / 2, 1}), tint);
    // The left edge of character 3 ('o') plus 1 px lies inside an unmatched character, so it must
    // be white.
    EXPECT_COLOR(view->pixelAt(text, {widths[0] + widths[1] + widths[2] + 1, 1}), QColor(Qt::white));
    // A new name on screen is measured again, so the tints follow its characters.
    text->setText("Renamed");
    // Setting new text measures it again: "Renamed" gives 7 widths.
    EXPECT_EQ(text->characterWidths().size(), 7);
}

// The progress screen splits 1062 × 635 into two halves, each 531 wide. The left half holds the
// logo gradient and the right half the loading view on white.
TEST_F(KitGallery, LoadingAnimationAndProgressScreen) {
    auto view = open(QSize(1062, 635));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        CindralProgressView {}
    )"));
    auto* animation = view->find("loadingAnimation");
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->property("loaded").toBool());
    EXPECT_TRUE(animation->property("playing").toBool());
    // Waits for the animation to reach at least frame 12, so the capture shows it in progress.
    ASSERT_TRUE(view->waitUntil([&] { return animation->property("currentFrame").toDouble() >= 12; }));
    view->capture("kit/progress.png");
    // The logo panel on the left half, the loading view on the right, no gap, on white.
    QQuickItem* logo = view->find("progressLogo");
    QQuickItem* loading = view->find("progressLoading");
    EXPECT_EQ(ViewHarness::windowRect(logo), QRectF(0, 0, 531, 635));
    EXPECT_EQ(ViewHarness::windowRect(loading), QRectF(531, 0, 531, 635));
    EXPECT_COLOR(view->pixel({1, 1}), logoGradientStart());
    EXPECT_COLOR(view->pixel({529, 633}), logoGradientEnd());
    EXPECT_COLOR(view->pixel({1060, 5}), named("white"));
    EXPECT_EQ(view->find("loadingText")->property("text").toString(), QString::fromUtf8("Getting your safe ready…"));
    // The spinner draws maroon in its 82 × 82 square.
    const QImage image = view->grab();
    // Somewhere in the spinner's rectangle, a pixel must come within a summed distance of 40 of
    // maroon.
    EXPECT_LE(closestDistance(image, ViewHarness::windowRect(animation).toAlignedRect(), named("maroon")), 40);
}

// Checks three views: one not started stays at frame 0; one with an unknown name neither loads nor
// draws; one set to play once stops on its last frame. Its name is read once, and playback pauses
// while the application is inactive.
TEST_F(KitGallery, VectorAnimationStatesAndAMissingAnimation) {
    auto view = open(QSize(300, 120));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            color: Theme.white
            property string later: "CindralLoading"
            VectorAnimationView { objectName: "still"; x: 10; y: 10; width: 82; height: 82; named: "CindralLoading"; autostart: false }
            VectorAnimationView { objectName: "missing"; x: 110; y: 10; width: 82; height: 82; named: "NoSuchAnimation"; autostart: true }
            VectorAnimationView { objectName: "once"; x: 210; y: 10; width: 82; height: 82; named: "CindralLoading"
                                  loopMode: LoopMode.PlayOnce; autostart: true }
        }
    )"));
    auto* still = view->find("still");
    EXPECT_TRUE(still->property("loaded").toBool());
    EXPECT_FALSE(still->property("playing").toBool());
    EXPECT_EQ(still->property("currentFrame").toDouble(), 0);
    auto* missing = view->find("missing");
    EXPECT_FALSE(missing->property("loaded").toBool());
    EXPECT_FALSE(missing->property("playing").toBool());
    auto* once = view->find("once");
    ASSERT_TRUE(view->waitUntil([&] { return !once->property("playing").toBool(); }, 5s));
    EXPECT_EQ(once->property("currentFrame").toDouble(), once->property("totalFrames").toInt() - 1);
    view->capture("kit/animation/states.png");
    const QImage image = view->grab();
    // The missing animation's square must be exactly white, so it draws nothing.
    EXPECT_EQ(closestDistance(image, ViewHarness::windowRect(missing).toAlignedRect(), QColor(Qt::white)), 0);
    // The name is read once: changing it later keeps the first animation.
    still->setProperty("named", "NoSuchAnimation");
    // Setting a new name afterwards keeps the first animation loaded.
    EXPECT_TRUE(still->property("loaded").toBool());
    // Playing pauses while the application is in the background and goes on when it returns.
    QMetaObject::invokeMethod(still, "play");
    EXPECT_TRUE(still->property("playing").toBool());
    // Emitting the application's signal directly changes playback at once, without the application
    // actually leaving the foreground.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(still->property("playing").toBool());
    const double pausedAt = still->property("currentFrame").toDouble();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(still->property("playing").toBool());
    // After returning to active, the frame must move past where it paused.
    ASSERT_TRUE(view->waitUntil([&] { return still->property("currentFrame").toDouble() > pausedAt; }));
}

// The still image is ready from the start. Playback must start and pass 300 ms within 10 s. The
// clip lasts 14000 ms, and after a seek to 13600 the loop counts one pass and play resumes at
// 11000 ms or later.
TEST_F(KitGallery, BackgroundVideoPlaysAndLoopsFromElevenSeconds) {
    auto view = open(QSize(480, 270));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        VideoView { objectName: "video"; videoTye: VideoType.Background }
    )")) << view->errors().toStdString();
    QQuickItem* video = view->find("video");
    auto* player = qvariant_cast<QMediaPlayer*>(video->property("player"));
    auto* loop = qvariant_cast<VideoLoop*>(video->property("loop"));
    ASSERT_NE(player, nullptr);
    ASSERT_NE(loop, nullptr);
    // The still lies underneath from the start.
    EXPECT_EQ(view->find("videoStill")->property("status").toInt(), 1);  // Image.Ready
    ASSERT_TRUE(view->waitUntil(
        [&] { return player->playbackState() == QMediaPlayer::PlayingState && player->position() > 300; }, 10s))
        << "state " << player->playbackState() << ", error " << player->errorString().toStdString();
    view->capture("kit/video.png");
    // The check is exact: the loaded clip must report exactly 14000 ms.
    EXPECT_EQ(player->duration(), 14000);
    // Near the end, playing goes on from 11 s instead of 0.
    player->setPosition(13600);
    ASSERT_TRUE(view->waitUntil([&] { return loop->loopsPlayed() >= 1; }, 10s));
    ASSERT_TRUE(view->waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_GE(player->position(), 11000);
    // The view going away stops the video.
    view->load("import QtQuick\nItem {}");
}

// A video view can go away at any moment of its start (a lock screen left as soon as the key
// comes): the media pipeline is taken down while its player still stands, so nothing of it calls
// back into a player already half destroyed.
TEST_F(KitGallery, AVideoViewGoesAwayAtAnyMomentOfItsStart) {
    // Forty rounds: each loads a video view, waits 5 × (round mod 20) ms (0 to 95 ms, twice over)
    // and then replaces it. Teardown thus lands at many moments of start-up; round 23, for
    // example, waits 15 ms.
    auto view = open(QSize(240, 135));
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(view->load(R"(
            import QtQuick
            import Korvi.UiKit
            VideoView { videoTye: VideoType.Background }
        )")) << view->errors().toStdString();
        testsupport::spin(std::chrono::milliseconds(5 * (round % 20)));
        ASSERT_TRUE(view->load("import QtQuick\nItem {}"));
    }
}

}  // namespace gallery_test

#include "GalleryTest.moc"
