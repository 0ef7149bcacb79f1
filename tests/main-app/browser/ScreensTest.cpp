// The state behind the browser's popups and screens: the create and rename popups with their
// name rules, the lock screen's faces and the inactivity warning.

#include <QSignalSpy>

#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/CreateFolderForm.h"
#include "main-app/browser/FolderReducer.h"
#include "main-app/browser/InactivityWarning.h"
#include "main-app/browser/LockScreenModel.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/browser/RenameForm.h"
#include "tests/main-app/browser/BrowserTestSupport.h"

namespace browsertest {

namespace screens_test {  // this file's own names, apart from its unity batch's
namespace {

// Concatenates piece the given number of times. The cases use it to reach exact lengths, such as
// 200 characters or 128 two-byte letters.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Work holds two files, a subfolder and two names stored decomposed, while README sits at the top
// level. Opening Work makes its children the siblings that every form checks names against.
class FormsTest : public ::testing::Test {
protected:
    // The model is built from a default Services value and is driven here only through its item,
    // folder, hover and popup setters.
    MainPageViewModel model{MainPageViewModel::Services{}};
    SecureFolderItemPtr work = folder("Work"), report = file("report.final.pdf", work), notes = file("notes.txt", work),
                        sub = folder("Sub", work), plain = file("README");
    // Names stored decomposed: a letter followed by a combining accent.
    SecureFolderItemPtr cafe = folder(QString::fromUtf8("Cafe\u0301"), work),
                        resume = file(QString::fromUtf8("re\u0301sume\u0301.txt"), work);

    // setItems must come first, because the folder to open is looked up by Work's id in the tree
    // built from those items.
    void SetUp() override {
        model.setItems({work, report, notes, sub, plain, cafe, resume});
        model.openFolder(FolderItem::find(work->id(), model.folderItems())->folder(), false);
    }
};

// Each case types a name, then checks what the field keeps, the error shown and whether Create is
// off. Traced: "  sub " trims to "sub" and matches Sub regardless of case, so it gets the exist
// error. Blank-only text disables Create without an error.
TEST_F(FormsTest, CreateFolderNamesFollowTheRules) {
    CreateFolderForm form(&model);
    const QString exist = browserText("createFolder.alert.error.exist");
    const QString tooLong = browserText("createFolder.alert.error.exceedChars");
    const QString refused = browserText("createFolder.alert.error.invalidName");
    // The destination is the open folder's name; once no folder is open it becomes the all-files
    // text.
    EXPECT_EQ(form.destinationText(), "Work");
    struct Case {
        const char* what;
        QString typed;
        QString kept;
        QString error;
        bool disabled;
    };
    // Length is counted in UTF-8 bytes, not characters. 127 of a two-byte letter is 254 bytes and
    // passes, 128 is 256 and fails. 130 composed e-acute is 260 bytes and fails, 85 three-byte
    // signs is exactly 255 and passes. "notes.txt" is free because only folders count as siblings
    // here.
    const Case cases[] = {
        {"forbidden characters go", "a/b\\c:d*e<f>g|h?i", "abcdefghi", "", false},
        {"a double quote stays", "say \"hi\"", "say \"hi\"", "", false},
        {"blank only", "   ", "   ", "", true},
        {"a sibling in other case, with blanks", "  sub ", "  sub ", exist, true},
        {"exactly 200", repeated("x", 200), repeated("x", 200), "", false},
        {"201", repeated("x", 201), repeated("x", 201), tooLong, true},
        {"taken and too long: taken wins", "sub" + repeated(" ", 198), "sub" + repeated(" ", 198), exist, true},
        {"dot dot", "..", "..", refused, true},
        {"a control character", "a\tb", "a\tb", refused, true},
        {"a file's name is no folder", "notes.txt", "notes.txt", "", false},
        // A name is one file name on disk: at most 255 bytes in UTF-8, whatever the count.
        {"127 two-byte letters: 254 bytes", repeated(QString::fromUtf8("\u0436"), 127),
         repeated(QString::fromUtf8("\u0436"), 127), "", false},
        {"128 two-byte letters: 256 bytes", repeated(QString::fromUtf8("\u0436"), 128),
         repeated(QString::fromUtf8("\u0436"), 128), tooLong, true},
        {"130 composed e-acute", repeated(QString::fromUtf8("\u00e9"), 130), repeated(QString::fromUtf8("\u00e9"), 130),
         tooLong, true},
        {"85 three-byte signs: 255 bytes", repeated(QString::fromUtf8("\u20ac"), 85),
         repeated(QString::fromUtf8("\u20ac"), 85), "", false},
        {"blanks around 254 bytes: they are trimmed away", "  " + repeated(QString::fromUtf8("\u0436"), 127) + "  ",
         "  " + repeated(QString::fromUtf8("\u0436"), 127) + "  ", "", false},
        // The sibling is stored decomposed; the same name typed composed is the same name.
        {"a sibling's look-alike", QString::fromUtf8("Caf\u00e9"), QString::fromUtf8("Caf\u00e9"), exist, true},
        {"a sibling's look-alike in other case", QString::fromUtf8("CAF\u00c9"), QString::fromUtf8("CAF\u00c9"), exist,
         true},
    };
    // One form is reused for every case, so each result must depend only on the name just typed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.setName(c.typed);
        EXPECT_EQ(form.name(), c.kept);
        EXPECT_EQ(form.errorText(), c.error);
        EXPECT_EQ(form.isCreateDisabled(), c.disabled);
    }
    // reset empties the name, so Create is off and the button shows as destructive.
    form.reset();
    EXPECT_TRUE(form.isCreateDisabled());
    EXPECT_TRUE(form.isCreateDestructive());
    model.openFolder(nullptr, false);
    EXPECT_EQ(form.destinationText(), browserText("createFolder.alert.allFiles"));
}

// On open, the field holds the target's name and is selected from 0 up to before the last dot. A
// name without a dot, or a folder's name, is selected whole.
TEST_F(FormsTest, RenameOpensWithTheNameSelectedUpToItsExtension) {
    RenameForm form(&model);
    struct Case {
        const char* what;
        SecureFolderItemPtr file;
        FolderPtr folder;
        int end;
        QString icon;
    };
    // Expected ends: "report.final" is 12, "README" is 6 and "Sub" is 3. Only the last dot ends
    // the selection.
    const Case cases[] = {
        {"a file with two dots", report, nullptr, int(QString("report.final").size()), "doc"},
        {"a file without a dot", plain, nullptr, int(QString("README").size()), "doc"},
        {"a folder", nullptr, Folder::make(*sub), int(QString("Sub").size()), "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both hovered slots are set each time, one of them to null, so the previous case's target
        // does not linger.
        model.setHoveredFile(c.file);
        model.setHoveredFolder(c.folder);
        form.open();
        EXPECT_EQ(form.name(), form.targetName());
        EXPECT_EQ(form.selectionStart(), 0);
        EXPECT_EQ(form.selectionEnd(), c.end);
        EXPECT_EQ(form.iconName(), c.icon);
    }
    form.setName("other");
    EXPECT_EQ(form.selectionStart(), -1);  // once typed, the field keeps its own selection
}

// The hovered file is notes.txt and the hovered folder is Sub. A file's sibling differing only in
// case is accepted, while a folder's is not. Composed and decomposed look-alikes collide for both.
TEST_F(FormsTest, RenameErrorsComeInTheirOrder) {
    RenameForm form(&model);
    // The error texts take a noun argument, the file or folder word, to fill in.
    const QString file = browserText("replaceAlert.alert.fileName");
    const QString folderNoun = browserText("replaceAlert.alert.folderName");
    struct Case {
        const char* what;
        bool onFolder;
        QString name;
        QString error;
        bool disabled;
    };
    // Traced orders: 201 dots hits the length limit before the leading-dot or extension rules.
    // Empty and blank-only folder names disable Save without any error text. Typing the file's own
    // name also counts as taken.
    const Case cases[] = {
        {"its own name", false, "notes.txt", browserText("replaceAlert.alert.fileExist"), true},
        {"a sibling's name", false, "report.final.pdf", browserText("replaceAlert.alert.fileExist"), true},
        {"a sibling's name in other case", false, "NOTES.txt", "", false},
        {"no extension", false, "notes", browserText("replaceAlert.alert.requiredExtension", file), true},
        {"ends with a dot", false, "notes.", browserText("replaceAlert.alert.requiredExtension", file), true},
        {"starts with a dot", false, ".txt", browserText("replaceAlert.alert.requiredName", file), true},
        {"blank", false, "   ", browserText("replaceAlert.alert.requiredName", file), true},
        {"too long beats the rest", false, repeated(".", 201), browserText("replaceAlert.alert.limitExceeded", file),
         true},
        {"a control character", false, "a\tb.txt", browserText("replaceAlert.alert.invalidName", file), true},
        {"empty", false, "", "", true},
        {"folder: a sibling in other case", true, "SUB", browserText("replaceAlert.alert.folderExist"), true},
        {"folder: blank", true, "  ", "", true},
        {"folder: dot dot", true, "..", browserText("replaceAlert.alert.invalidName", folderNoun), true},
        {"folder: no extension needed", true, "Archive", "", false},
        {"over 255 bytes", false, repeated(QString::fromUtf8("\u0436"), 128) + ".txt",
         browserText("replaceAlert.alert.limitExceeded", file), true},
        {"folder: over 255 bytes", true, repeated(QString::fromUtf8("\u00e9"), 130),
         browserText("replaceAlert.alert.limitExceeded", folderNoun), true},
        {"a sibling's look-alike", false, QString::fromUtf8("r\u00e9sum\u00e9.txt"),
         browserText("replaceAlert.alert.fileExist"), true},
        {"folder: a sibling's look-alike", true, QString::fromUtf8("caf\u00e9"),
         browserText("replaceAlert.alert.folderExist"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.setHoveredFile(c.onFolder ? nullptr : notes);
        model.setHoveredFolder(c.onFolder ? Folder::make(*sub) : nullptr);
        form.setName(c.name);
        EXPECT_EQ(form.errorText(), c.error);
        EXPECT_EQ(form.isSaveDisabled(), c.disabled);
    }
}

// Saving with a new extension stops at a warning and renames nothing. Declining empties the field
// rather than restoring "notes.txt".
TEST_F(FormsTest, AChangedExtensionAsksFirstAndKeepsTheName) {
    RenameForm form(&model);
    model.setHoveredFile(notes);
    form.open();
    form.setName("notes.md");
    EXPECT_EQ(form.save(), RenameForm::SaveOutcome::extensionWarning);
    EXPECT_EQ(form.name(), "notes.md");
    EXPECT_EQ(notes->name(), "notes.txt");
    form.declineExtensionChange();
    EXPECT_EQ(form.name(), "");
    EXPECT_EQ(notes->name(), "notes.txt");

    // While a message is up the warning cannot be answered.
    form.setName("notes.md");
    // With a result popup showing, confirming the extension change leaves the typed name as it is.
    model.setPopupState(PopupState::successUpload());
    EXPECT_FALSE(form.canAnswerExtensionWarning());
    form.confirmExtensionChange();
    EXPECT_EQ(form.name(), "notes.md");
    model.setPopupState(PopupState::none());
    // An empty field makes save report disabled before any extension check.
    form.setName("");
    EXPECT_EQ(form.save(), RenameForm::SaveOutcome::disabled);
}

// Unlocking shows progress and no title, whatever the flags. When locked, timedOut picks the
// timeout title, signedOut alone picks the sign-out title, and neither gives no message. In these
// cases the inset is 47 whenever signedOut is set, and the spacing is 32 only with timedOut.
TEST(LockScreenModelTest, FacesFollowTheStateAndTheFlags) {
    struct Case {
        LockState state;
        bool timedOut, signedOut;
        bool progress;
        QString title;
        int spacing, inset;
    };
    const Case cases[] = {
        {LockState::unlocking, true, true, true, "", 32, 47},
        {LockState::locked, false, false, false, "", 18, 132},
        {LockState::locked, true, true, false, browserText("lockScreen.title"), 32, 47},
        {LockState::locked, false, true, false, browserText("lockScreen.signout.title"), 18, 47},
        {LockState::unlocked, false, false, false, "", 18, 132},
    };
    for (const Case& c : cases) {
        // The constructor takes signedOut before timedOut, the reverse of the Case fields' order.
        LockScreenModel screen(c.state, c.signedOut, c.timedOut);
        EXPECT_EQ(screen.showsProgress(), c.progress);
        EXPECT_EQ(screen.messageTitle(), c.title);
        EXPECT_EQ(screen.hasMessage(), !c.title.isEmpty());
        if (!c.progress) {
            // Spacing is checked only on faces without progress.
            EXPECT_EQ(screen.columnSpacing(), c.spacing);
        }
        EXPECT_EQ(screen.bottomInset(), c.inset);
    }
}

// unlockingShown fires on each entry into unlocking. Repeating unlocking does not fire it again,
// and a return to locked rearms it. A screen created already unlocking fires once appeared is
// called.
TEST(LockScreenModelTest, TheKeyRequestStartsWhenTheProgressComesOnScreen) {
    LockScreenModel screen(LockState::locked, false, false);
    QSignalSpy shown(&screen, &LockScreenModel::unlockingShown);
    // Appearing while locked emits nothing.
    screen.appeared();
    EXPECT_EQ(shown.count(), 0);
    screen.setLockState(LockState::unlocking);
    screen.setLockState(LockState::unlocking);  // already on screen
    EXPECT_EQ(shown.count(), 1);
    screen.setLockState(LockState::locked);
    screen.setLockState(LockState::unlocking);
    EXPECT_EQ(shown.count(), 2);
    LockScreenModel opening(LockState::unlocking, false, false);
    QSignalSpy first(&opening, &LockScreenModel::unlockingShown);
    opening.appeared();
    EXPECT_EQ(first.count(), 1);
}

// Seconds are shown as two-digit minutes and seconds: 61 becomes 01m 01s, and negative values
// clamp to zero.
TEST(InactivityWarningTest, CountdownText) {
    EXPECT_EQ(InactivityWarning::countdownText(300), "05m 00s");
    EXPECT_EQ(InactivityWarning::countdownText(59), "00m 59s");
    EXPECT_EQ(InactivityWarning::countdownText(61), "01m 01s");
    EXPECT_EQ(InactivityWarning::countdownText(9), "00m 09s");
    EXPECT_EQ(InactivityWarning::countdownText(-3), "00m 00s");
}

TEST(InactivityWarningTest, LockContinueAndTimeOut) {
    TimeManager timer;
    QStringList steps;
    bool popupShown = false;
    // The fourth hook flips popupShown on each call, so each show must be matched by one hide for
    // the flag to return to false.
    InactivityWarning::Hooks hooks{[&] { steps << "key"; }, [&] { steps << "locked"; }, [&] { steps << "signedOut"; },
                                   [&] { popupShown = !popupShown; }};
    // Each tick takes one second off the countdown. After reset and 300 ticks, the timer turns
    // inactive with 300 seconds left, which the card shows as 05m 00s.
    timer.reset();
    for (int i = 0; i < 300; ++i) timer.tick();
    ASSERT_TRUE(timer.isInactiveState());
    {
        InactivityWarning card(&timer, hooks);
        EXPECT_EQ(card.countdownText(), "05m 00s");
        EXPECT_EQ(card.detailText(), browserText("inactivityScreen.detail", "05m 00s"));
        card.appeared();
        EXPECT_TRUE(popupShown);
        // continueWorking hides the popup, clears the inactive state and restarts the countdown at
        // 600 without calling any hook.
        card.continueWorking();
        EXPECT_FALSE(popupShown);
        EXPECT_FALSE(timer.isInactiveState());
        EXPECT_EQ(timer.countDown(), 600);
        EXPECT_TRUE(timer.isRunning());
        EXPECT_TRUE(steps.isEmpty());

        // Another 300 ticks bring the timer back to inactive with 300 left, and appeared shows the
        // popup again.
        for (int i = 0; i < 300; ++i) timer.tick();
        card.appeared();
        // lockNow calls the key and lock hooks but not sign-out, stops the timer and hides the
        // popup.
        card.lockNow();
        EXPECT_EQ(steps, (QStringList{"key", "locked"}));
        EXPECT_FALSE(timer.isRunning());
        EXPECT_EQ(timer.countDown(), 300);  // stopped where it was
        EXPECT_FALSE(popupShown);
    }
    // The card has gone; the end of a later countdown still locks and signs out.
    steps.clear();
    timer.reset();
    // A full run of 600 ticks from reset calls all three hooks in order and leaves the timer out
    // of the inactive state.
    for (int i = 0; i < 600; ++i) timer.tick();
    EXPECT_EQ(steps, (QStringList{"key", "locked", "signedOut"}));
    EXPECT_FALSE(timer.isInactiveState());
}

// reduce updates the passed state in place and returns an effect; a binding only copies the text
// into searchText.
TEST(FolderReducerTest, ABindingStoresTheTextAndStartsNothing) {
    FolderReducer::State state;
    auto effect = FolderReducer{}.reduce(state, FolderReducer::Binding{"tax"});
    EXPECT_EQ(state.searchText, "tax");
    EXPECT_TRUE(effect.isNone());
}

}  // namespace

}  // namespace screens_test
}  // namespace browsertest
