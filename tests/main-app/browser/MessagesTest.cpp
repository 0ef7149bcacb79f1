// Result messages, the delete confirmation's texts, the name rules and the texts table.

#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/DeletionState.h"
#include "main-app/browser/DroppedItems.h"
#include "main-app/browser/ItemNames.h"
#include "main-app/browser/MoreAction.h"
#include "main-app/browser/PopupMessages.h"
#include "tests/main-app/browser/BrowserTestSupport.h"

namespace browsertest {

namespace messages_test {  // this file's own names, apart from its unity batch's
namespace {

// Table-driven check that each PopupState factory yields its exact sentence and popup kind. The
// icon and colour are then checked per kind rather than per case, so every state of one kind must
// share the same image and colour.
TEST(PopupMessagesTest, EachCaseHasItsSentenceImageAndColour) {
    // Several failure states share this one generic sentence, so their cases compare against it
    // rather than against a text of their own.
    const QString error = "There has been an error";
    struct Case {
        PopupState state;
        QString message;
        PopupKind kind;
    };
    const Case cases[] = {
        {PopupState::fileReplaced("report.pdf"), "\"report.pdf\" has been successfully replaced!", PopupKind::success},
        {PopupState::fileUpdated("notes.txt"), "The \"notes.txt\" has been successfully updated!", PopupKind::success},
        {PopupState::successRenamed(true), "You have successfully renamed the folder.", PopupKind::success},
        {PopupState::successRenamed(false), "You have successfully renamed the file.", PopupKind::success},
        {PopupState::failedRename(true), "There was an error during the renaming process. Folder has not been renamed.",
         PopupKind::failure},
        {PopupState::failedRename(false), "There was an error during the renaming process. File has not been renamed.",
         PopupKind::failure},
        {PopupState::successDownloaded("x has been successfully downloaded."), "x has been successfully downloaded.",
         PopupKind::success},
        {PopupState::successUpload(), "Item(s) successfully uploaded", PopupKind::success},
        {PopupState::failedUpload(), error, PopupKind::failure},
        {PopupState::successCreate(), "New folder successfully created.", PopupKind::success},
        {PopupState::failedCreate(), error, PopupKind::failure},
        {PopupState::failedDelete(), error, PopupKind::failure},
        {PopupState::successDelete(), "Your item(s) have been successfully deleted.", PopupKind::success},
        {PopupState::folderDuplicaton(), "The folder you are attempting to upload is a duplicate. Please try again.",
         PopupKind::failure},
        {PopupState::failedUpdated(), error, PopupKind::failure},
        {PopupState::waitingForApprove(), "Waiting for response from your phone.", PopupKind::waiting},
        {PopupState::settingsUpdated(), "Settings have been successfully updated.", PopupKind::success},
        {PopupState::failedDownload(), "There was an error while downloading. Please try again.", PopupKind::failure},
        {PopupState::failed(), error, PopupKind::failure},
        {PopupState::none(), "", PopupKind::hidden},
    };
    for (const Case& c : cases) {
        // The expected message labels any failing assertion, so a mismatch names its case; the
        // none case gets an empty label.
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(message(c.state), c.message);
        EXPECT_EQ(popupKind(c.state), c.kind);
        // Failure and hidden share one branch: both expect no icon and "red", so even a hidden
        // popup reports a colour.
        switch (c.kind) {
            case PopupKind::success:
                EXPECT_EQ(iconName(c.state), "upload_success");
                EXPECT_EQ(color(c.state), "lightGreen");
                break;
            case PopupKind::waiting:
                EXPECT_EQ(iconName(c.state), "upload_feild");
                EXPECT_EQ(color(c.state), "systemBlue");
                break;
            case PopupKind::failure:
            case PopupKind::hidden:
                EXPECT_EQ(iconName(c.state), "");
                EXPECT_EQ(color(c.state), "red");
                break;
        }
    }
}

// Equality takes in both the factory and its argument: the same factory with different names
// differs, and two argument-free states of one factory compare equal.
TEST(PopupMessagesTest, PayloadsTakePartInEquality) {
    EXPECT_NE(PopupState::fileReplaced("a"), PopupState::fileReplaced("b"));
    EXPECT_EQ(PopupState::successUpload(), PopupState::successUpload());
    EXPECT_NE(PopupState::successRenamed(true), PopupState::successRenamed(false));
    // Both sides carry the same false flag, so this inequality shows that the kind is compared as
    // well as the payload.
    EXPECT_NE(PopupState::failedRename(false), PopupState::successRenamed(false));
    // A name that looks like a placeholder is shown as it is.
    EXPECT_EQ(message(PopupState::fileReplaced("%1 %2")), "\"%1 %2\" has been successfully replaced!");
}

// Concatenates piece the given number of times; zero or fewer gives an empty string. With
// multi-unit pieces such as an emoji or a letter plus accent, it builds names whose character
// count differs from their UTF-16 length.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The confirmation is three runs: a plain lead-in, a bold target and a plain closing line. The
// lead-in joins part1 and part2 with a space for one item and a newline for several.
TEST(DeletionStateTest, TheSentenceNamesOneItemOrCountsSeveral) {
    const QString part1 = browserText("deletionState.confirmation.part1");
    const QString part2 = browserText("deletionState.confirmation.part2");
    // The closing run begins with its own newline, so it always sits on a line apart from the bold
    // target.
    const QString undone = "\n" + browserText("deletionState.process.undone");
    EXPECT_EQ(browserText("deletionState.deleteItem"), "Delete item");  // the table is there

    // With both a folder and a file given, the single deletion names the folder, "Invoices", not
    // "a.txt".
    const auto invoices = Folder::make(*folder("Invoices"));
    const auto single = DeletionState::single(invoices, file("a.txt"));
    EXPECT_EQ(single.title(), browserText("deletionState.deleteItem"));
    EXPECT_EQ(single.confirmationText(),
              (std::vector<TextRun>{{part1 + " " + part2, false}, {"Invoices? ", true}, {undone, false}}));

    // With neither a folder nor a file, the bold run keeps only its trailing "? ".
    EXPECT_EQ(DeletionState::single(nullptr, nullptr).confirmationText()[1], (TextRun{"? ", true}));

    // Two folders plus three files: the bold run is the multiple-items text filled with 5, so
    // folders and files are counted together.
    const auto several = DeletionState::multiple(FolderList{invoices, Folder::make(*folder("B"))},
                                                 SecureFolderItemList{file("1"), file("2"), file("3")});
    EXPECT_EQ(several.title(), browserText("deletionState.deleteItems"));
    EXPECT_EQ(several.confirmationText(),
              (std::vector<TextRun>{{part1 + "\n" + part2, false},
                                    {browserText("deletionState.item.multiple").arg(5), true},
                                    {undone, false}}));
    // An absent folder list counts as no folders, so three files alone give a count of 3.
    EXPECT_EQ(DeletionState::multiple(std::nullopt, SecureFolderItemList{file("1"), file("2"), file("3")}).itemCount(),
              3);
}

// Traced: 23 characters stay as they are. From 24 on, the first 24 are kept and "..." is appended,
// so exactly 24 gains the ellipsis although nothing is removed.
TEST(DeletionStateTest, LongNamesAreCutAfterTwentyFourCharacters) {
    // Each emoji is two UTF-16 units, so 23 of them are 46 units yet stay uncut.
    const QString emoji = QString::fromUtf8("\U0001F600");
    // A letter plus a combining accent is two code points but one character. Twenty-five of them
    // are cut to 24, with each accent kept on its letter.
    const QString accented = QString::fromUtf8("e\u0301");
    struct Case {
        QString name;
        QString shown;
    };
    const Case cases[] = {
        {repeated("a", 23), repeated("a", 23)},
        {repeated("a", 24), repeated("a", 24) + "..."},
        {repeated("b", 30), repeated("b", 24) + "..."},
        {repeated(emoji, 23), repeated(emoji, 23)},  // characters, not bytes or UTF-16 units
        {repeated(accented, 25), repeated(accented, 24) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Only a file is given, so itemNames shows that file's name.
        EXPECT_EQ(DeletionState::single(nullptr, file(c.name)).itemNames(), c.shown);
    }
}

// approvalKind follows the target: a folder wins over a file, multiple gives deleteItems even with
// empty lists, and nothing to delete gives no kind at all.
TEST(DeletionStateTest, ApprovalKindAndStyledTextFollowTheTarget) {
    const auto f = Folder::make(*folder("F"));
    EXPECT_EQ(DeletionState::single(f, file("a")).approvalKind(), CindralMessageType::deleteFolder);
    EXPECT_EQ(DeletionState::single(nullptr, file("a")).approvalKind(), CindralMessageType::deleteFile);
    EXPECT_EQ(DeletionState::multiple(FolderList{}, SecureFolderItemList{}).approvalKind(),
              CindralMessageType::deleteItems);
    EXPECT_FALSE(DeletionState::single(nullptr, nullptr).approvalKind());
    EXPECT_FALSE(DeletionState::none().approvalKind());

    // The HTML form escapes the name before bolding it, so "<b>&x" becomes "&lt;b&gt;&amp;x". The
    // "? " stays inside the bold tag, and the closing line's newline becomes <br/>.
    const QString html = DeletionState::single(nullptr, file("<b>&x")).confirmationHtml();
    EXPECT_TRUE(html.contains("<b>&lt;b&gt;&amp;x? </b>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<br/>"));

    // Items are compared by identity: the same pointer twice is equal, while a second file with
    // the same name is a different item.
    const auto a = file("a");
    EXPECT_EQ(DeletionState::single(nullptr, a), DeletionState::single(nullptr, a));
    EXPECT_NE(DeletionState::single(nullptr, a), DeletionState::single(nullptr, file("a")));
    // An absent list is not an empty one.
    EXPECT_NE(DeletionState::multiple(std::nullopt, SecureFolderItemList{}),
              DeletionState::multiple(FolderList{}, SecureFolderItemList{}));
}

TEST(ItemNamesTest, ForbiddenCharactersAreRemovedOthersKept) {
    struct Case {
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {"a/b", "ab"},
        {"a\\b:c*d<e>f|g?h", "abcdefgh"},
        {"say \"hi\"", "say \"hi\""},
        {"  spaced  ", "  spaced  "},
        {QString::fromUtf8("/\u0301x"), "x"},  // a forbidden character with a mark goes whole
        {QString::fromUtf8("\U0001F600?"), QString::fromUtf8("\U0001F600")},
    };
    // The typed text goes into the failure message, so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(removeForbiddenCharacters(c.typed), c.kept) << c.typed.toStdString();
}

// Refused are the two dot names, a slash, and control characters such as tab, newline, NUL and
// DEL. Three dots, a leading dot and inner dots are all allowed.
TEST(ItemNamesTest, RefusedNamesAndDotParts) {
    for (const QString& name : {QString("."), QString(".."), QString("a/b"), QString("a\tb"), QString("x\ny"),
                                QString(QChar(0)), QString("del\x7f")})
        EXPECT_TRUE(isRefusedName(name)) << name.toStdString();
    for (const QString& name : {QString("..."), QString(".hidden"), QString("a.b"), QString("name with space")})
        EXPECT_FALSE(isRefusedName(name)) << name.toStdString();

    // dotParts splits at every dot and keeps empty pieces at either end, so "a." gives a trailing
    // "" and ".bashrc" a leading one.
    EXPECT_EQ(dotParts("report.final.pdf"), (QStringList{"report", "final", "pdf"}));
    EXPECT_EQ(dotParts("a."), (QStringList{"a", ""}));
    EXPECT_EQ(dotParts(".bashrc"), (QStringList{"", "bashrc"}));
    EXPECT_EQ(dotParts("plain"), (QStringList{"plain"}));
    // A dot followed by a combining mark forms one character with it, so it is no separator and
    // the name stays whole.
    EXPECT_EQ(dotParts(QString::fromUtf8("a.\u0301b")), (QStringList{QString::fromUtf8("a.\u0301b")}));
    // Counting is by character: e plus accent is one, the emoji is one and x is one, giving 3.
    EXPECT_EQ(characterCount(QString::fromUtf8("e\u0301\U0001F600x")), 3);
}

// Of four dropped URLs, only the existing local file and folder are handed on; the web address and
// the missing file are left out. Each kept item carries a flag for whether it is a directory.
TEST(DroppedItemsTest, OnlyLocalFilesThatExistAreHandedOn) {
    // QTemporaryDir deletes itself and its contents when the test ends.
    QTemporaryDir dir;
    controllertest::writeFile(dir.filePath("a.txt"), "a");
    QDir().mkpath(dir.filePath("folder"));
    const QList<QUrl> dropped{QUrl::fromLocalFile(dir.filePath("a.txt")), QUrl("https://example.org/x"),
                              QUrl::fromLocalFile(dir.filePath("gone.txt")),
                              QUrl::fromLocalFile(dir.filePath("folder"))};
    EXPECT_EQ(existingDroppedItems(dropped),
              (std::vector<DroppedItem>{{QUrl::fromLocalFile(dir.filePath("a.txt")), false},
                                        {QUrl::fromLocalFile(dir.filePath("folder")), true}}));
    // The empty safe hands on every file address, unchecked.
    EXPECT_EQ(droppedFileUrls(dropped), (QList<QUrl>{dropped[0], dropped[2], dropped[3]}));
}

// id gives an action's label key, and moreActionFromId reverses it. The lookup is case-sensitive,
// so "rename" finds no action.
TEST(MoreActionTest, IdsAreTheLabelsKeys) {
    EXPECT_EQ(id(MoreAction::move), "Move");
    EXPECT_EQ(id(MoreAction::download), "Download");
    EXPECT_EQ(id(MoreAction::deleteItem), "Delete");
    EXPECT_EQ(moreActionFromId("Rename"), MoreAction::rename);
    EXPECT_FALSE(moreActionFromId("rename"));
}

}  // namespace

}  // namespace messages_test
}  // namespace browsertest
