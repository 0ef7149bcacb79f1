// The browser's screens and popups in their main states: what they show, where, and what their
// buttons do; each state is written to <build>/screenshots/browser/.
#include <QSignalSpy>
#include <algorithm>

#include "common/utils/TextFormat.h"
#include "main-app/browser/CreateFolderForm.h"
#include "main-app/browser/DeletionConfirmation.h"
#include "main-app/browser/InactivityWarning.h"
#include "main-app/browser/LockScreenModel.h"
#include "main-app/browser/RenameForm.h"
#include "main-app/browser/TamperingScreenModel.h"
#include "tests/main-app/browser/views/BrowserViewSupport.h"

namespace browserviews {

namespace screens_view_test {  // this file's own names, apart from its unity batch's
namespace {

// AddGlobalTestEnvironment hands the environment to gtest, which runs its SetUp before the first
// test of the binary. The pointer is kept only so the registration runs during static
// initialization, and it sits in this file's own namespace so that other files in the unity batch
// can register theirs under the same name.
const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new controllertest::BundleEnvironment);

// Every screen and popup here is shown at this size, and the lock screen's insets are measured
// from it. For example, the sign-out link's bottom is expected at 635 - 24 = 611 and its right
// edge at 1062 - 40 = 1022.
const QSize windowSize(1062, 635);

// A popup of the browser over a stand-in of the main window, with its one state object.
QByteArray popupPage(const char* component, const char* property, const char* handlers = "") {
    // The page is built by concatenation: `component` becomes the popup's type, `property` names
    // the popup property bound to page.state, and `handlers` adds raw signal-handler lines, empty
    // by default. `state` is required, so every load must pass it as an initial property. Each
    // close increments `closes`, while `extensionRequests` changes only through handlers a test
    // supplies.
    return QByteArray(R"(
        import QtQuick
        import Korvi.UiKit
        import Cindral.Browser
        Rectangle {
            id: page
            required property QtObject state
            property int closes: 0
            property int extensionRequests: 0
            color: Theme.offWhite
            Rectangle { x: 200; width: parent.width - 200; height: parent.height; color: Theme.white }
            )") +
           component + R"( {
                )" +
           property + R"(: page.state
                onClosed: page.closes++
                )" +
           handlers + R"(
            }
        }
    )";
}

// ---- Lock screen ----

// The lowest row of the backdrop's padlock, whose outline is the one light drawing on the dark
// ground, in a band around the middle of the window; `skip` holds what else is drawn light there
// (texts and buttons).
int padlockBase(const QImage& image, const QList<QRectF>& skip) {
    // This stays -1 when no light pixel lies outside the skipped areas, and the caller catches
    // that with EXPECT_GT(base, 0).
    int lowest = -1;
    // Rows are scanned top to bottom, and each row only within a 320-pixel band centred on the
    // window. At a width of 1062 that band runs from x = 371 to x = 690.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 2 - 160; x < image.width() / 2 + 160; ++x) {
            // Pixels whose green channel is below 90 count as the dark ground and are passed over.
            if (qGreen(image.pixel(x, y)) < 90) continue;
            // Light pixels inside any rectangle in `skip`, such as the content or the sign-out
            // link, are not taken for the padlock.
            if (std::any_of(skip.begin(), skip.end(), [&](const QRectF& r) { return r.contains(QPointF(x, y)); }))
                continue;
            // This is overwritten by every later light pixel, so after the loop it holds the
            // largest y found.
            lowest = y;
        }
    return lowest;
}

// Each case builds its own LockScreenModel, spy and window, so the signal count and the click
// counters start at zero in every iteration.
TEST_F(BrowserViewTest, TheLockScreenShowsItsStateAndReportsItsButtons) {
    // An empty title means the message block must be hidden. `bottomInset` is the distance from
    // the window's bottom edge to the bottom of the shown content.
    struct Case {
        LockState lockState;
        bool signedOut, timedOut;
        const char* screenshot;
        bool progress;
        QString title;
        int bottomInset;
    };
    // Only the plain locked case puts its content higher, at 132 above the bottom; the others sit
    // at 635 - 47 = 588. When both flags are set, the timed-out title wins.
    const Case cases[] = {
        {LockState::locked, false, false, "locked", false, "", 132},
        {LockState::locked, false, true, "key-request-timed-out", false, "Your phone did not answer", 47},
        {LockState::locked, true, false, "signed-out", false, "Your safe was locked", 47},
        {LockState::locked, true, true, "timed-out-and-signed-out", false, "Your phone did not answer", 47},
        {LockState::unlocking, false, false, "unlocking", true, "", 47},
    };
    // The `unlocks` and `logouts` counters are on a fresh root each time, so the expectations of 1
    // below hold per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenshot);
        LockScreenModel lock(c.lockState, c.signedOut, c.timedOut);
        // The spy is attached before the view loads, so an emission made when the progress content
        // first appears is counted.
        QSignalSpy unlocking(&lock, &LockScreenModel::unlockingShown);
        auto view = window(windowSize);
        ASSERT_TRUE(view->load(R"(
            import QtQuick
            import Cindral.Browser
            LockView {
                required property QtObject lock
                property int unlocks: 0
                property int logouts: 0
                model: lock
                onUnlockClicked: unlocks++
                onLogoutClicked: logouts++
            }
        )",
                               {{"lock", QVariant::fromValue<QObject*>(&lock)}}))
            << view->errors().toStdString();
        // In the unlocking state the progress content stands in place of the locked content, so
        // the item checked depends on the case.
        QQuickItem* content = view->find(c.progress ? "lockProgress" : "lockedContent");
        ASSERT_TRUE(content->isVisible());
        // The rectangle's bottom is compared exactly, so any change to the layout's anchoring or
        // margins shows up here.
        EXPECT_EQ(ViewHarness::windowRect(content).bottom(), windowSize.height() - c.bottomInset);
        // The progress content asks for the key as soon as it is on screen, once.
        EXPECT_EQ(unlocking.size(), c.progress ? 1 : 0);
        // The unlock button shows exactly when the progress content does not.
        EXPECT_EQ(view->find("unlockButton")->isVisible(), !c.progress);
        // The message block's visibility follows the title: it shows only when a title is
        // expected.
        EXPECT_EQ(view->find("lockMessage")->isVisible(), !c.title.isEmpty());
        if (!c.title.isEmpty()) {
            EXPECT_EQ(view->find("lockMessageTitle")->property("text").toString(), c.title);
        }
        // The top stays clear of the darkening; the bottom is 40 % darker.
        const QImage image = view->capture(QStringLiteral("browser/lock-screen/%1.png").arg(c.screenshot));
        // The texts and the button stand below the padlock, not on it.
        const QRectF contentRect = ViewHarness::windowRect(content);
        // The content and the sign-out link are the light areas excluded from the scan, so only
        // the padlock's outline is left to find.
        const int base = padlockBase(image, {contentRect, ViewHarness::windowRect(view->find("signOutLink"))});
        EXPECT_GT(base, 0) << "the padlock is drawn";
        // The padlock must end at least 8 pixels above the top of the content.
        EXPECT_LT(base, contentRect.top() - 8) << "padlock down to " << base << ", content from " << contentRect.top();

        // The unlock button is hidden while unlocking, so it is clicked only in the locked cases.
        if (!c.progress) {
            view->click(view->find("unlockButton"));
            EXPECT_EQ(view->root()->property("unlocks").toInt(), 1);
        }
        // The sign-out link answers in every state, the progress state included.
        view->click(view->find("signOutLink"));
        EXPECT_EQ(view->root()->property("logouts").toInt(), 1);
        QQuickItem* link = view->find("signOutLink");
        // The link is expected 40 pixels from the right edge and 24 from the bottom of the window.
        EXPECT_EQ(ViewHarness::windowRect(link).right(), windowSize.width() - 40);
        EXPECT_EQ(ViewHarness::windowRect(link).bottom(), windowSize.height() - 24);
    }
}

TEST_F(BrowserViewTest, TheLockScreensBackgroundVideoPlaysOverTheBackdrop) {
    LockScreenModel lock(LockState::locked, false, false);
    auto view = window(windowSize);
    ASSERT_TRUE(
        view->load("import QtQuick\nimport Cindral.Browser\nLockView { required property QtObject lock; model: lock }",
                   {{"lock", QVariant::fromValue<QObject*>(&lock)}}))
        << view->errors().toStdString();
    QQuickItem* video = view->find("lockVideo");
    // The video covers the whole window from the origin, 1062 by 635 here.
    EXPECT_EQ(ViewHarness::windowRect(video), QRectF(QPointF(0, 0), QSizeF(windowSize)));
    // The gradient darkens the lower part: the same picture is darker at 90 % of the height than
    // the still picture alone would be there.
    const QImage frame = view->grab();
    // The sample is taken near the left edge at y = int(635 * 0.9) = 571, inside the darkened
    // lower band.
    const QColor low = frame.pixelColor(20, int(windowSize.height() * 0.9));
    EXPECT_LT(low.lightness(), 160);
}

// ---- Inactivity warning ----

TEST_F(BrowserViewTest, TheInactivityWarningCountsDownAndLocksOrContinues) {
    // A real TimeManager is used, so the view's Continue and Lock-now buttons act on a live timer
    // that is checked afterwards.
    TimeManager timer;
    timer.setInactiveState(true);
    timer.setTimeRemaining(300);
    // These count the four callbacks handed to InactivityWarning, in the order of the initializer
    // list below. The callbacks only count calls; they do nothing else.
    int toggles = 0, keysDropped = 0, locks = 0, signOuts = 0;
    InactivityWarning warning(&timer,
                              {[&] { ++keysDropped; }, [&] { ++locks; }, [&] { ++signOuts; }, [&] { ++toggles; }});
    auto view = window(windowSize);
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        import Cindral.Browser
        Rectangle {
            required property QtObject warning
            color: Theme.offWhite
            Rectangle { x: 200; width: parent.width - 200; height: parent.height; color: Theme.white }
            InactivityView { warning: parent.warning }
        }
    )",
                           {{"warning", QVariant::fromValue<QObject*>(&warning)}}))
        << view->errors().toStdString();
    // The warning toggles its popup once just by being shown, before any click.
    EXPECT_EQ(toggles, 1);
    QQuickItem* detail = view->find("inactivityDetail");
    // The 300 seconds set above format as minutes and seconds, zero-padded to two digits each.
    EXPECT_EQ(detail->property("text").toString(), "Without activity, your safe locks in 05m 00s.");
    EXPECT_EQ(view->find("popupCard")->width(), 324);
    view->capture("browser/inactivity/five-minutes.png");
    // The text follows the timer asynchronously, so each new value is awaited rather than read at
    // once.
    timer.setTimeRemaining(61);
    ASSERT_TRUE(view->waitUntil([&] { return detail->property("text").toString().contains("01m 01s"); }));
    timer.setTimeRemaining(9);
    ASSERT_TRUE(view->waitUntil([&] { return detail->property("text").toString().contains("00m 09s"); }));
    view->capture("browser/inactivity/nine-seconds.png");

    // Continue: a full countdown again.
    view->click(view->find("continueButton"));
    // Continue leaves the inactive state, resets the countdown to 600 seconds, keeps the timer
    // running and toggles the popup a second time, without locking.
    EXPECT_FALSE(timer.isInactiveState());
    EXPECT_EQ(timer.timeRemaining(), 600);
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(locks, 0);

    // Lock now: the key goes, the safe locks, the countdown stops where it is.
    timer.setInactiveState(true);
    view->click(view->find("lockNowButton"));
    // Lock now drops the key once and locks once; signing out is a separate path that is not taken
    // here.
    EXPECT_EQ(keysDropped, 1);
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(signOuts, 0);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.isInactiveState());
}

// ---- Empty safe ----

TEST_F(BrowserViewTest, TheEmptySafeInvitesAndHandsOnDroppedFiles) {
    auto view = window(QSize(862, 583));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        import Cindral.Browser
        Rectangle {
            color: Theme.white
            property var dropped: []
            EmptyView { anchors.fill: parent; onDropped: (url) => parent.dropped = parent.dropped.concat([url.toString()]) }
        }
    )")) << view->errors().toStdString();
    // The invitation's height is checked exactly, so a text change that wraps to a third line
    // would fail it.
    EXPECT_EQ(view->find("emptyTitle")->property("text").toString(), "Your safe is empty");
    EXPECT_EQ(view->find("emptyInvitation")->height(), 48);
    view->capture("browser/empty-safe/empty.png");

    // Every local file, one at a time, whether or not it exists; other addresses are not files.
    const QString a = outsideFile("a.txt", "a");
    const QUrl missing = QUrl::fromLocalFile(root.filePath("outside/missing.txt"));
    // All three URLs arrive in one drop at one point. The https address is not a local file and is
    // left out of what the view reports.
    dropFiles(*view, QPoint(431, 200), {QUrl::fromLocalFile(a), QUrl("https://example.com/x"), missing});
    // The two local files are reported one by one and in their drop order, the nonexistent one
    // included.
    EXPECT_EQ(view->root()->property("dropped").toStringList(),
              (QStringList{QUrl::fromLocalFile(a).toString(), missing.toString()}));
}

// ---- Tampering screen ----

TEST_F(BrowserViewTest, TheTamperingScreenListsTheFilesThatDidNotComeBack) {
    using browsertest::file;
    // The controller's order c-big, A-small, b-mid is sorted neither by name nor by size, so any
    // sort shows up as a change in the rows.
    auto big = file("c-big", nullptr, 3000), small = file("A-small", nullptr, 20), mid = file("b-mid", nullptr, 300);
    writeSafe({big, small, mid});
    // All three files are listed as unrestored, and the next assertions show that the controller
    // then reports the safe as tampered.
    interactor->unrestored = {big, small, mid};
    open();
    ASSERT_TRUE(controller->isTampered());
    // The screen model reads its rows from the controller.
    TamperingScreenModel screen(controller);
    auto view = window(windowSize);
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        import Cindral.Browser
        Rectangle {
            required property QtObject screen
            property int toggles: 0
            property int dismissals: 0
            color: Theme.white
            TamperingDetectedView { model: parent.screen; onTogglePopupShown: parent.toggles++; onDismissed: parent.dismissals++ }
        }
    )",
                           {{"screen", QVariant::fromValue<QObject*>(&screen)}}))
        << view->errors().toStdString();
    // The popup toggles once on appearing, just as the inactivity warning does.
    EXPECT_EQ(view->root()->property("toggles").toInt(), 1);
    EXPECT_EQ(view->find("popupCard")->height(), 329);
    EXPECT_EQ(view->find("popupCard")->width(), 468);
    auto names = [&] { return textsNamed(view->find("tamperingRows"), "tamperingName"); };
    // The rows come from a delegate list and may appear after the first frame, so the test waits
    // until all three are present.
    ASSERT_TRUE(view->waitUntil([&] { return names().size() == 3; }));
    EXPECT_EQ(names(), (QStringList{"c-big", "A-small", "b-mid"}));  // the controller's order
    view->capture("browser/tampering/listed.png");

    // A tap on a header sorts the controller's list by that column and direction; the rows follow
    // the model's order.
    auto modelOrder = [&] {
        QStringList order;
        for (int row = 0; row < screen.rowCount(); ++row)
            order << screen.data(screen.index(row, 0), TamperingScreenModel::NameRole).toString();
        return order;
    };
    // This returns the file name of the arrow image inside a column header.
    auto arrow = [&](const char* header) {
        return itemsNamed(view->find(header), "columnArrow").value(0)->property("source").toUrl().fileName();
    };
    EXPECT_EQ(arrow("tamperingNameHeader"), "arrow_up.svg");
    // Tapping the name header turns its arrow to arrow_down.svg, and after the tap
    // header()->nameIsSelected() reports false.
    view->click(view->find("tamperingNameHeader"));
    EXPECT_FALSE(screen.header()->nameIsSelected());
    EXPECT_EQ(arrow("tamperingNameHeader"), "arrow_down.svg");
    // The model's order must first differ from the start, so that the following wait proves the
    // rows followed a change.
    ASSERT_NE(modelOrder(), (QStringList{"c-big", "A-small", "b-mid"}));
    ASSERT_TRUE(view->waitUntil([&] { return names() == modelOrder(); })) << names().join(", ").toStdString();
    // After the size header is tapped the rows run by size from smallest to largest: 20, 300,
    // 3000.
    view->click(view->find("tamperingSizeHeader"));
    ASSERT_TRUE(view->waitUntil([&] { return names() == QStringList({"A-small", "b-mid", "c-big"}); }));
    // The third row shows 3000 bytes formatted by common::fileSizeText, the same function the
    // view's expectation is built from.
    EXPECT_EQ(textsNamed(view->find("tamperingRows"), "tamperingSize").value(2), common::fileSizeText(3000));
    view->capture("browser/tampering/by-size.png");

    // OK toggles the popup a second time and dismisses the screen once.
    view->click(view->find("okButton"));
    EXPECT_EQ(view->root()->property("toggles").toInt(), 2);
    EXPECT_EQ(view->root()->property("dismissals").toInt(), 1);
    EXPECT_TRUE(controller->isTampered());  // the screen changes nothing in the safe

    // With a null controller the model has no rows. The card shrinks from 329 to 195 pixels high,
    // and the table is hidden.
    TamperingScreenModel none(nullptr);
    auto empty = window(windowSize);
    ASSERT_TRUE(
        empty->load("import QtQuick\nimport Cindral.Browser\n"
                    "Item { required property QtObject screen; TamperingDetectedView { model: parent.screen } }",
                    {{"screen", QVariant::fromValue<QObject*>(&none)}}))
        << empty->errors().toStdString();
    EXPECT_EQ(empty->find("popupCard")->height(), 195);
    EXPECT_FALSE(empty->find("tamperingTable")->isVisible());
    empty->capture("browser/tampering/without-items.png");
}

// ---- The notice of a safe moved aside ----

TEST_F(BrowserViewTest, ASafeMovedAsideIsToldWithTheFolderItWasKeptIn) {
    // The manifest written here cannot be read as an archive. The assertion after open() shows
    // that the controller then reports a moved-aside folder.
    controllertest::writeFile(safe + "/manifest.archive", "not an archive");
    // When a new safe is created, this hook removes every file, hidden ones included, from the
    // safe folder and writes an empty safe. Subfolders are not touched.
    interactor->onCreate = [this] {
        for (const QString& name : QDir(safe).entryList(QDir::Files | QDir::Hidden)) QFile::remove(safe + "/" + name);
        writeSafe({});
    };
    open();
    ASSERT_FALSE(controller->movedAsideFolder().isEmpty());
    auto view = window(windowSize);
    // The view model is passed as the initial property `viewModel`, which SafeNoticeView itself
    // must declare.
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        import Cindral.Browser
        SafeNoticeView {
            Rectangle { anchors.fill: parent; color: Theme.white }
        }
    )",
                           {{"viewModel", QVariant::fromValue<QObject*>(model.get())}}))
        << view->errors().toStdString();
    QQuickItem* card = view->find("alertCard");
    // The card animates in, so the test waits up to 5 seconds for full opacity and a zero vertical
    // offset before reading texts.
    ASSERT_TRUE(view->waitUntil(
        [&] { return card->opacity() == 1.0 && view->root()->property("offsetY").toDouble() == 0; }, 5s));
    const QString detail = view->find("safeNoticeDetail")->property("text").toString();
    // The folder is expected with native separators, so on Windows it contains backslashes.
    EXPECT_TRUE(detail.contains(QDir::toNativeSeparators(controller->movedAsideFolder()))) << detail.toStdString();
    EXPECT_TRUE(detail.contains("Nothing was deleted")) << detail.toStdString();
    EXPECT_EQ(view->find("safeNoticeTitle")->property("text").toString(), "Your safe could not be opened");
    view->capture("browser/safe-notice/moved-aside.png");

    // The button clears the notice in the view model at once, while the card disappears only after
    // its animation ends.
    view->click(view->find("safeNoticeButton"));
    EXPECT_FALSE(model->hasSafeNotice());
    ASSERT_TRUE(view->waitUntil([&] { return !card->isVisible(); }, 5s));
}

// ---- Popups over the main window ----

TEST_F(BrowserViewTest, TheCreateFolderPopupTellsWhereAndWhyNot) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    model->openFolder(treeFolder("Docs"), false);
    ASSERT_TRUE(controller->createFolder("Tax", model->selectedFolder()));
    // Docs is opened again after Tax is created inside it, so the form's destination is Docs.
    model->openFolder(treeFolder("Docs"), false);
    CreateFolderForm form(model.get());
    auto view = window(windowSize);
    // The popup's `form` property is bound to page.state, which holds the CreateFolderForm.
    ASSERT_TRUE(view->load(popupPage("CreateFolderView", "form"), {{"state", QVariant::fromValue<QObject*>(&form)}}))
        << view->errors().toStdString();
    EXPECT_EQ(view->find("popupCard")->size(), QSizeF(400, 300));
    EXPECT_EQ(view->find("createFolderDestination")->property("text").toString(), "Docs");
    EXPECT_FALSE(view->find("createFolderError")->isVisible());
    EXPECT_FALSE(view->find("createButton")->isEnabled());
    // The window behind is dimmed by 40 % black.
    EXPECT_COLOR(view->pixel({100, 40}), over(QColor(0, 0, 0, 102), named("offWhite")));
    view->capture("browser/create-folder/empty.png");

    // " tax " with spaces and in lower case is reported as taken by Tax, so names are compared
    // after trimming and without regard to case.
    form.setName(" tax ");
    ASSERT_TRUE(view->waitUntil([&] { return view->find("createFolderError")->isVisible(); }));
    EXPECT_EQ(view->find("createFolderError")->property("message").toString(),
              "A folder with this name already exists.");
    EXPECT_FALSE(view->find("createButton")->isEnabled());
    view->capture("browser/create-folder/taken-name.png");

    // 128 letters of two bytes each: fewer than 200 characters, more than a file name holds.
    form.setName(QString(128, QChar(0x0436)));
    ASSERT_TRUE(view->waitUntil([&] {
        return view->find("createFolderError")->property("message").toString() == "This name is too long.";
    }));
    EXPECT_FALSE(view->find("createButton")->isEnabled());
    view->capture("browser/create-folder/too-long.png");

    // A valid name enables the button only once validation has run, hence the wait.
    form.setName("2023");
    ASSERT_TRUE(view->waitUntil([&] { return view->find("createButton")->isEnabled(); }));
    view->click(view->find("createButton"));
    EXPECT_EQ(view->root()->property("closes").toInt(), 1);
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(model->popupState(), PopupState::successCreate());
    ASSERT_TRUE(onDisk("2023"));
    // The new folder's parent is Docs, the folder that was open when the form was made.
    EXPECT_EQ(onDisk("2023")->rootFolderId(), onDisk("Docs")->id());
    // A successful create empties the form's name, just as Cancel does below.
    EXPECT_EQ(form.name(), "");

    // Cancel leaves nothing behind.
    form.setName("Letters");
    view->click(view->find("cancelButton"));
    EXPECT_EQ(view->root()->property("closes").toInt(), 2);
    EXPECT_EQ(form.name(), "");
    EXPECT_FALSE(onDisk("Letters"));
}

TEST_F(BrowserViewTest, ARenameThatChangesTheExtensionAsksFirst) {
    writeSafe({});
    open();
    importFile("report.final.pdf", "report", nullptr);
    importFile("notes.txt", "notes", nullptr);
    model->openFolder(nullptr, false);
    // The hovered row is the item the RenameForm created next will rename.
    model->hoverRow(idOf("report.final.pdf"));
    RenameForm form(model.get());
    auto view = window(windowSize);
    // The extra handler counts the popup's requests to hand over to the extension warning.
    ASSERT_TRUE(view->load(popupPage("RenameAlertView", "form", "onExtensionChangeRequested: page.extensionRequests++"),
                           {{"state", QVariant::fromValue<QObject*>(&form)}}))
        << view->errors().toStdString();
    // It opens with the item's own name, which is taken (by the item itself).
    EXPECT_EQ(form.name(), "report.final.pdf");
    EXPECT_EQ(view->find("renameTitle")->property("text").toString(), "Rename <b>report.final.pdf</b>");
    EXPECT_EQ(view->find("renameLocation")->property("text").toString(), "All files");
    // Its own name counts as taken, so the error shows and Save stays disabled until the name
    // changes.
    EXPECT_TRUE(view->find("renameError")->isVisible());
    EXPECT_FALSE(view->find("saveButton")->isEnabled());
    // The name row's icon is the document icon, since the item is a file.
    EXPECT_EQ(itemsNamed(view->root(), "nameRowIcon").value(0)->property("source").toUrl().fileName(), "doc.svg");
    view->capture("browser/rename/opened.png");

    // A file name without a dot is refused with its own message.
    form.setName("report");
    ASSERT_TRUE(view->waitUntil([&] {
        return view->find("renameError")->property("message").toString() ==
               "The file needs an extension, such as .txt.";
    }));
    view->capture("browser/rename/no-extension.png");

    // Another extension: the popup hands over to the warning with the typed name.
    form.setName("summary.md");
    ASSERT_TRUE(view->waitUntil([&] { return view->find("saveButton")->isEnabled(); }));
    // Save with a different extension does not rename. It asks for the warning and closes, keeps
    // the typed name in the form, and leaves the file under its old name.
    view->click(view->find("saveButton"));
    EXPECT_EQ(view->root()->property("extensionRequests").toInt(), 1);
    EXPECT_EQ(view->root()->property("closes").toInt(), 1);
    EXPECT_EQ(form.name(), "summary.md");
    EXPECT_TRUE(onDisk("report.final.pdf"));

    // The warning is a separate popup over the same form, so it renames using the name typed in
    // the first popup.
    auto warning = window(windowSize);
    ASSERT_TRUE(warning->load(popupPage("ChangeFileExtensionAlertView", "form"),
                              {{"state", QVariant::fromValue<QObject*>(&form)}}))
        << warning->errors().toStdString();
    EXPECT_EQ(warning->find("popupCard")->size(), QSizeF(324, 195));
    EXPECT_EQ(warning->find("extensionTitle")->property("text").toString(), "Change the extension?");
    warning->capture("browser/rename/extension-warning.png");
    // Yes performs the rename and closes the warning; the success message follows asynchronously.
    warning->click(warning->find("yesButton"));
    EXPECT_EQ(warning->root()->property("closes").toInt(), 1);
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(model->popupState(), PopupState::successRenamed(false));
    EXPECT_TRUE(onDisk("summary.md"));
    EXPECT_FALSE(onDisk("report.final.pdf"));

    // While that message is up the warning does not answer.
    model->hoverRow(idOf("notes.txt"));
    form.setName("notes.md");
    auto busy = window(windowSize);
    ASSERT_TRUE(busy->load(popupPage("ChangeFileExtensionAlertView", "form"),
                           {{"state", QVariant::fromValue<QObject*>(&form)}}));
    // Both answers are disabled while that message shows.
    EXPECT_FALSE(busy->find("yesButton")->isEnabled());
    EXPECT_FALSE(busy->find("noButton")->isEnabled());
    // The click on the disabled Yes renames nothing, so notes.txt stays on disk.
    busy->click(busy->find("yesButton"));
    EXPECT_TRUE(onDisk("notes.txt"));
    busy->capture("browser/rename/extension-warning-while-message.png");
}

TEST_F(BrowserViewTest, TheDeleteConfirmationOfSeveralItemsCountsThem) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Old", nullptr));
    importFile("a.txt", "alpha", nullptr);
    importFile("b.txt", "beta", nullptr);
    model->openFolder(nullptr, false);
    // The two files plus every folder of the present view, here only Old, make three selected
    // items.
    model->setSelectedFiles({shown("a.txt"), shown("b.txt")});
    model->setSelectedFolders(model->foldersForPresent());
    DeletionConfirmation confirmation(model.get());
    // openForSelection prepares the confirmation from the model's current selection, which is why
    // the selection is set first.
    confirmation.openForSelection();
    auto view = window(windowSize);
    ASSERT_TRUE(view->load(popupPage("DeleteConfirmationView", "confirmation"),
                           {{"state", QVariant::fromValue<QObject*>(&confirmation)}}))
        << view->errors().toStdString();
    EXPECT_EQ(view->find("popupCard")->size(), QSizeF(324, 195));
    EXPECT_EQ(view->find("deleteTitle")->property("text").toString(), "Delete items");
    // The sentence counts the whole selection, files and folders together.
    EXPECT_TRUE(view->find("deleteSentence")->property("text").toString().contains("<b>3 items?</b>"))
        << view->find("deleteSentence")->property("text").toString().toStdString();
    view->capture("browser/delete-confirmation/several.png");

    // Cancel closes the popup, marks the confirmation as no longer shown and deletes nothing.
    view->click(view->find("cancelButton"));
    EXPECT_EQ(view->root()->property("closes").toInt(), 1);
    EXPECT_FALSE(confirmation.isShown());
    EXPECT_TRUE(onDisk("a.txt") && onDisk("b.txt") && onDisk("Old"));
}

}  // namespace

}  // namespace screens_view_test
}  // namespace browserviews
