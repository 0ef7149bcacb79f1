// The view model in front of the real safe controller, over a real safe on disk; only the phone,
// the backup and the panels are doubles. What the user does through the view model and its forms
// must end up in the manifest on disk, and the lists must show what the safe holds.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <cerrno>
#include <cstring>

#include "common/utils/TextFormat.h"
#include "main-app/browser/CreateFolderForm.h"
#include "main-app/browser/DeletionConfirmation.h"
#include "main-app/browser/FolderTreeModel.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/browser/RenameForm.h"
#include "main-app/browser/TamperingScreenModel.h"
#include "tests/main-app/browser/BrowserTestSupport.h"
#include "tests/main-app/browser/OpenSafeFixture.h"
#include "tests/support/SmallVolume.h"
#include "tests/support/TestSupport.h"

namespace browsertest {

namespace browser_controller_test {  // this file's own names, apart from its unity batch's
namespace {

using controllertest::FakePhone;
using controllertest::finish;

// Registered during static initialization, so the environment is set up before any test of the
// program runs. Google Test takes ownership of the object; the pointer is kept only so the call
// has a place to run at namespace scope.
const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new controllertest::BundleEnvironment);

using BrowserControllerTest = OpenSafeFixture;

TEST_F(BrowserControllerTest, FoldersAndFilesMadeAndRenamedHereAreWhatTheSafeHolds) {
    // An empty safe is written and opened, so every folder and file below is made through the
    // forms and the controller, and onDisk() sees only what they stored.
    writeSafe({});
    open();
    EXPECT_FALSE(model->hasItems());

    CreateFolderForm create(model.get());
    // The padded name is stored trimmed: the next steps find the folder as "Docs", and the form's
    // field is empty again after a successful create.
    create.setName("  Docs ");
    EXPECT_TRUE(finish(create.createNow()));
    EXPECT_EQ(model->popupState(), PopupState::successCreate());
    EXPECT_EQ(create.name(), "");
    model->openFolder(treeFolder("Docs"), false);
    create.setName("Tax");
    EXPECT_TRUE(finish(create.createNow()));
    // "tax" differs from the stored "Tax" only in case, and the form already counts it as taken,
    // so folder names among siblings are compared without regard to case.
    create.setName("tax");
    EXPECT_TRUE(create.isCreateDisabled());  // now taken
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Tax)");
    // A folder's folderPath is its full path from the top level and ends in '/'. rootFolderId is
    // the parent's id, which ties Tax to the Docs entry on disk.
    EXPECT_EQ(onDisk("Tax")->folderPath(), "Docs/Tax/");
    EXPECT_EQ(onDisk("Tax")->rootFolderId(), onDisk("Docs")->id());

    importFile("a.txt", "alpha", model->selectedFolder());
    importFile("c.txt", "gamma", model->selectedFolder());
    EXPECT_EQ(namesOf(model->files()), (QStringList{"a.txt", "c.txt"}));

    // A file: its name, and its path's last part.
    RenameForm rename(model.get());
    // The rename form takes its target from the hovered row when it is opened, so the hover has to
    // come before rename.open().
    model->hoverRow(shown("a.txt")->id().toString());
    rename.open();
    rename.setName("c.txt");
    EXPECT_TRUE(rename.isSaveDisabled());  // a sibling has it
    rename.setName("b.txt");
    // The rename is under way when save() returns. The popup and the manifest are checked only
    // after waitForMessage() sees the result arrive.
    EXPECT_EQ(rename.save(), RenameForm::SaveOutcome::renaming);
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(model->popupState(), PopupState::successRenamed(false));
    EXPECT_EQ(onDisk("b.txt")->folderPath(), "Docs/b.txt");
    EXPECT_EQ(namesOf(model->files()), (QStringList{"b.txt", "c.txt"}));

    // A folder: everything below it moves along.
    model->openFolder(nullptr, false);
    model->hoverRow(shown("Docs")->id().toString());
    rename.open();
    rename.setName("Papers");
    EXPECT_EQ(rename.save(), RenameForm::SaveOutcome::renaming);
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(model->popupState(), PopupState::successRenamed(true));
    // Renaming a folder rewrites the folderPath of everything below it, files and sub-folders
    // alike, while their ids and parents stay as they were.
    EXPECT_EQ(onDisk("Papers")->folderPath(), "Papers/");
    EXPECT_EQ(onDisk("Tax")->folderPath(), "Papers/Tax/");
    EXPECT_EQ(onDisk("b.txt")->folderPath(), "Papers/b.txt");
    EXPECT_EQ(treeText(model->folderItems()), "Papers(Tax)");
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Papers"}));

    // A name that would leave its folder never reaches the safe.
    model->hoverRow(shown("Papers")->id().toString());
    // ".." would lead out of the folder. renameTarget answers failedRename(true) because the
    // target is a folder, and the Papers entry is left unchanged.
    model->setNewName("..");
    EXPECT_EQ(finish(model->renameTarget()), PopupState::failedRename(true));
    EXPECT_TRUE(onDisk("Papers"));
}

TEST_F(BrowserControllerTest, ADeleteRemovesWhatTheConfirmationNamedWithItsApproval) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Keep", nullptr));
    importFile("a.txt", "alpha", nullptr);
    importFile("b.txt", "beta", nullptr);
    model->openFolder(nullptr, false);

    // A file row's delete while a folder is selected: the file goes, the folder stays.
    DeletionConfirmation confirmation(model.get());
    // A folder is selected, yet the confirmation is opened for a row: the row's item is what gets
    // deleted, and the selected folder stays.
    model->setSelectedFolders({model->foldersForPresent().front()});
    confirmation.openForRow(shown("a.txt")->id().toString());
    ASSERT_TRUE(confirmation.isShown());
    EXPECT_TRUE(confirmation.confirmationHtml().contains("<b>a.txt? </b>"));
    // The hover moving on before the user confirms changes nothing of what was confirmed.
    model->hoverRow(shown("b.txt")->id().toString());
    // The phone's log is cleared so the check below sees only the message this one delete asked
    // for. A single file asks deleteFile.
    phone.asked.clear();
    EXPECT_EQ(finish(confirmation.confirmNow()), std::optional<bool>(true));
    EXPECT_FALSE(confirmation.isShown());
    EXPECT_EQ(phone.asked, (std::vector<CindralMessageType>{CindralMessageType::deleteFile}));
    EXPECT_EQ(model->popupState(), PopupState::successDelete());
    EXPECT_FALSE(onDisk("a.txt"));
    EXPECT_TRUE(onDisk("b.txt"));
    EXPECT_TRUE(onDisk("Keep"));
    EXPECT_EQ(namesOf(model->files()), (QStringList{"b.txt"}));

    // While the message is up the confirmation does not answer.
    model->setSelectedFiles({shown("b.txt")});
    confirmation.openForSelection();
    EXPECT_FALSE(confirmation.canAnswer());
    EXPECT_FALSE(finish(confirmation.confirmNow()).has_value());
    EXPECT_TRUE(onDisk("b.txt"));
    confirmation.cancel();
    model->dismissPopup();

    // Several items, declined on the phone: nothing goes.
    model->clearHover();
    model->setSelectedFolders({model->foldersForPresent().front()});
    model->setSelectedFiles({shown("b.txt")});
    const DeletionState both = model->deletionTarget();
    ASSERT_EQ(both.kind(), DeletionState::Case::multiple);
    // Declined on the phone, the result is empty and the popup says the delete failed. The same
    // DeletionState can then be confirmed again with approval.
    phone.mode = FakePhone::Mode::decline;
    EXPECT_FALSE(finish(model->confirmDeletion(both)).has_value());
    EXPECT_EQ(model->popupState(), PopupState::failedDelete());
    EXPECT_TRUE(onDisk("Keep") && onDisk("b.txt"));
    phone.mode = FakePhone::Mode::approve;
    EXPECT_EQ(finish(model->confirmDeletion(both)), std::optional<bool>(true));
    EXPECT_EQ(phone.asked.back(), CindralMessageType::deleteItems);
    EXPECT_FALSE(onDisk("Keep") || onDisk("b.txt"));
    EXPECT_FALSE(model->hasItems());
    EXPECT_TRUE(model->folderItems().empty());
}

TEST_F(BrowserControllerTest, AFolderSelectedWithItsOwnSubFolderIsOneSuccessfulDelete) {
    // Both found by a search and selected there, in either order: the sub-folder goes with its
    // parent, and the delete succeeded.
    for (const bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst ? "the parent selected first" : "the sub-folder selected first");
        // Each round starts from an empty list and a freshly written safe, so the first round's
        // deletes do not leak into the second.
        model->setItems({});
        writeSafe({});
        open();
        ASSERT_TRUE(controller->createFolder("Papers", nullptr));
        ASSERT_TRUE(controller->createFolder("Old papers", treeFolder("Papers")));
        importFile("keep.txt", "k", nullptr);
        model->setSearchText("papers");
        model->search("papers");
        // The search lists both folders by name, sub-folder and parent side by side at one level,
        // which is what lets both be selected at once.
        ASSERT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Old papers", "Papers"}));
        const QString parent = shown("Papers")->id().toString(), sub = shown("Old papers")->id().toString();
        // The selection order is the only thing that differs between the two rounds. Either way,
        // deleting the parent also takes the sub-folder, and that sub-folder must not then count
        // as a failed delete.
        for (const QString& id : parentFirst ? QStringList{parent, sub} : QStringList{sub, parent})
            model->setRowSelected(id, true);
        const DeletionState both = model->deletionTarget();
        ASSERT_EQ(both.kind(), DeletionState::Case::multiple);

        EXPECT_EQ(finish(model->confirmDeletion(both)), std::optional<bool>(true));
        EXPECT_EQ(model->popupState(), PopupState::successDelete());
        EXPECT_FALSE(onDisk("Papers") || onDisk("Old papers"));
        EXPECT_TRUE(onDisk("keep.txt"));
        // After the delete no selection points at removed folders, and the tree is empty because
        // keep.txt is a file.
        EXPECT_TRUE(model->selectedFolders().empty());
        EXPECT_TRUE(model->folderItems().empty());
    }
}

// File systems of a test's own (tests/support/SmallVolume.h), mounted in a mount namespace of the
// main thread's own, where the safe's work runs here.
using testsupport::haveOwnMounts;
using testsupport::SmallVolume;

// While it lives, the calling thread reads and writes files as their modes say, root or not.
class WithoutFileAccessOverride {
public:
    // Reads the thread's capabilities with the version-3 layout, two 32-bit data words, and drops
    // CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the effective set. Both bits lie in the first
    // word. If capget fails nothing is changed and lowered_ stays false. Linux keeps capabilities
    // per thread, so other threads keep their override.
    WithoutFileAccessOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    // The saved set is restored only when the lowering took effect, so a failed capset never leads
    // to a second call.
    ~WithoutFileAccessOverride() {
        if (lowered_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

private:
    // A pid of 0 in the header means the calling thread for both capget and capset.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

// Fills size / 4 32-bit words. With the 512 * 1024 bytes asked for below, that is 131072 words,
// covering every byte.
QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Every entry on disk sits at the top level or in a folder entry that is on disk.
::testing::AssertionResult everyParentExists(const SecureFolderManifest& manifest) {
    // First gathers the ids of folder entries, then checks each item's parent against them. An
    // item with no rootFolderId is top-level and passes. A parent id that names a file, or
    // nothing, fails with that item's name.
    QSet<QUuid> folders;
    for (const auto& item : manifest.items())
        if (item->isFolder()) folders.insert(item->id());
    for (const auto& item : manifest.items())
        if (item->rootFolderId() && !folders.contains(*item->rootFolderId()))
            return ::testing::AssertionFailure() << item->name().toStdString() << " has a parent that is gone";
    return ::testing::AssertionSuccess();
}

TEST_F(BrowserControllerTest, DeletingTheFolderYouAreInLeavesNothingToAddUnderIt) {
    // The two ways of deleting the folder the view stands in leave the view in different places.
    // Both are checked by making something new and seeing where it lands.
    enum class Route { doubleClickThenActionBar, rowOfASearchInsideIt };
    struct Case {
        const char* what;
        Route route;
        const char* expectedFolder;  // where the view stands after the delete; empty: the top level
    };
    const Case cases[] = {
        {"a double click selects and opens; the action bar deletes it", Route::doubleClickThenActionBar, "Docs"},
        {"a search inside the folder shows its parent; the row's delete takes both", Route::rowOfASearchInsideIt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->setItems({});
        writeSafe({});
        open();
        ASSERT_TRUE(controller->createFolder("Docs", nullptr));
        model->openFolder(treeFolder("Docs"), false);
        ASSERT_TRUE(controller->createFolder("Sub", model->selectedFolder()));
        model->openFolder(treeFolder("Docs"), false);

        DeletionConfirmation confirmation(model.get());
        const QString subId = shown("Sub")->id().toString();
        // Selecting Sub and opening it by double click puts the view inside Sub with Sub still
        // selected. The action bar then deletes the very folder being shown, and the view falls
        // back to Docs.
        if (c.route == Route::doubleClickThenActionBar) {
            model->setRowSelected(subId, true);
            model->openFolderById(subId, true);
            ASSERT_EQ(model->selectedFolder()->name(), "Sub");
            confirmation.openForSelection();
        } else {
            // Inside Sub, a search for "docs" shows Docs itself as a row. Deleting that row takes
            // Sub with it, leaving no folder to stand in, so the view goes to the top level.
            model->openFolderById(subId, true);
            model->setSearchText("docs");
            model->search("docs");
            ASSERT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Docs"}));
            confirmation.openForRow(model->foldersForPresent().front()->id().toString());
        }
        model->dismissPopup();  // the confirmation answers once no message is up
        ASSERT_EQ(finish(confirmation.confirmNow()), std::optional<bool>(true));
        EXPECT_FALSE(onDisk("Sub"));
        model->dismissPopup();

        // An empty expectedFolder means the top level. Only its first character is tested.
        if (*c.expectedFolder) {
            ASSERT_TRUE(model->selectedFolder());
            EXPECT_EQ(model->selectedFolder()->name(), c.expectedFolder);
        } else {
            EXPECT_FALSE(model->selectedFolder());
        }
        // What comes next goes where the view stands.
        CreateFolderForm create(model.get());
        create.setName("Next");
        EXPECT_TRUE(finish(create.createNow()));
        importFile("next.txt", "n", model->selectedFolder());
        // For the top-level case the lookup of an empty name is expected to find nothing. The new
        // folder and file must then have no parent at all, not one that pointed at Docs or Sub.
        const auto expected = onDisk(c.expectedFolder);
        for (const char* name : {"Next", "next.txt"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(onDisk(name));
            EXPECT_EQ(onDisk(name)->rootFolderId(), expected ? std::optional<QUuid>(expected->id()) : std::nullopt);
        }
        // Read back from storage with the key, so the parent rule is checked on what was written,
        // not only on the controller's memory.
        EXPECT_TRUE(everyParentExists(**storage().readManifest(key)));
    }
}

TEST_F(BrowserControllerTest, TheSafeRefusesToAddUnderAFolderThatIsGone) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    const FolderPtr docs = treeFolder("Docs");
    // docs still holds the folder after its delete. The calls below pass this stale handle to the
    // controller.
    ASSERT_TRUE(controller->deleteFolder(docs));
    // A snapshot of the safe's folder. Comparing against it after the refused calls proves that
    // neither the manifest nor any archive was written.
    const auto before = controllertest::snapshot(safe);

    EXPECT_FALSE(controller->createFolder("Orphan", docs));
    EXPECT_FALSE(finish(controller->archiveFiles(outsideFile("orphan.txt", "o"), key, docs)));
    EXPECT_TRUE(controllertest::snapshot(safe) == before) << "something was written";
    EXPECT_TRUE(everyParentExists(*controller->manifest()));
    EXPECT_FALSE(shown("Orphan") || shown("orphan.txt"));
}

TEST_F(BrowserControllerTest, TheSafeRefusesNamesASiblingHasOrTheDiskCannotHold) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    // The letter e followed by a combining acute accent, that is, a decomposed form.
    ASSERT_TRUE(controller->createFolder(QString::fromUtf8("Cafe\u0301"), nullptr));
    importFile("a.txt", "alpha", nullptr);
    importFile("c.txt", "gamma", nullptr);
    model->openFolder(nullptr, false);
    // Each U+0436 takes two bytes in UTF-8, so 128 of them make 256 bytes, one more than the 255
    // that fit.
    const QString longName = QString(128, QChar(0x0436));  // 256 bytes in UTF-8

    // Through the view model's rename, with nothing but the name in the way.
    struct Case {
        const char* what;
        const char* target;
        QString name;
    };
    const Case cases[] = {
        {"a file to a sibling's name", "a.txt", "c.txt"},
        {"a folder to a sibling's name in other case", "Docs", QString::fromUtf8("CAF\u00c9")},
        {"a file to a name of 256 bytes", "a.txt", longName + ".txt"},
        {"a folder to a name of 256 bytes", "Docs", longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot is taken per case, so a refused rename that still wrote something is caught
        // in the case that did it.
        const auto before = controllertest::snapshot(safe);
        model->clearHover();
        ASSERT_TRUE(shown(c.target));
        model->hoverRow(shown(c.target)->id().toString());
        model->setNewName(c.name);
        const bool isFolder = shown(c.target)->isFolder();
        EXPECT_EQ(finish(model->renameTarget()), PopupState::failedRename(isFolder));
        EXPECT_TRUE(onDisk(c.target));
        EXPECT_TRUE(controllertest::snapshot(safe) == before) << "the safe on disk changed";
    }
    // The controller's own operations hold the same rules, whoever calls them.
    ASSERT_TRUE(shown("a.txt") && treeFolder("Docs"));
    // updateItem for files and renameItem or createFolder for folders refuse the same names as the
    // forms, without the view model in between.
    EXPECT_FALSE(controller->updateItem(shown("a.txt"), "c.txt"));
    EXPECT_FALSE(controller->updateItem(shown("a.txt"), longName));
    EXPECT_FALSE(controller->renameItem(treeFolder("Docs"), QString::fromUtf8("caf\u00e9")));
    EXPECT_FALSE(controller->renameItem(treeFolder("Docs"), longName));
    EXPECT_FALSE(controller->createFolder(QString::fromUtf8("Caf\u00e9"), nullptr));
    EXPECT_FALSE(controller->createFolder(longName, nullptr));
    EXPECT_TRUE(onDisk("a.txt") && onDisk("Docs") && !onDisk(longName));

    // What fits is stored: 255 bytes, a name differing in case for a file, its own name.
    const QString fits = QString(85, QChar(0x20ac));  // 255 bytes
    EXPECT_TRUE(controller->createFolder(fits, nullptr));
    EXPECT_TRUE(controller->updateItem(shown("a.txt"), "C.txt"));
    // Renaming a folder to its own name is accepted, so the sibling check leaves out the item
    // itself.
    EXPECT_TRUE(controller->renameItem(treeFolder("Docs"), "Docs"));
    EXPECT_TRUE(onDisk(fits) && onDisk("C.txt") && onDisk("c.txt"));
}

TEST_F(BrowserControllerTest, EveryItemIsReachableFromTheTopLevel) {
    // Left and Right each the other's parent; Stray under a folder the manifest lost.
    auto left = folder("Left"), right = folder("Right", left), gone = folder("Gone");
    // Left's parent is now Right and Right's is Left, a loop with no way up. Gone is never
    // written, so Stray's parent is missing from the manifest.
    left->setRootFolderId(right->id());
    auto inLeft = file("in-left.txt", left), inRight = file("in-right.txt", right);
    auto stray = folder("Stray", gone), inStray = file("in-stray.txt", stray);
    auto top = file("top.txt");
    writeSafe({left, right, inLeft, inRight, stray, inStray, top});
    open();

    // The top level shows the folders of the loop and the stray, and each folder its content.
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Left", "Right", "Stray"}));
    EXPECT_EQ(namesOf(model->files()), (QStringList{"top.txt"}));
    // treeText lists top-level folders separated by spaces, with children in parentheses. Neither
    // folder of the loop shows inside the other.
    EXPECT_EQ(treeText(model->folderItems()), "Left Right Stray");
    const struct {
        const char* folder;
        QStringList files;
    } insides[] = {{"Left", {"in-left.txt"}}, {"Right", {"in-right.txt"}}, {"Stray", {"in-stray.txt"}}};
    for (const auto& inside : insides) {
        SCOPED_TRACE(inside.folder);
        // Each folder opened shows only its own files, and no sub-folders, since the loop's other
        // member is shown at the top level instead.
        model->openFolder(Folder::make(*shown(inside.folder)), false);
        EXPECT_EQ(namesOf(model->files()), inside.files);
        EXPECT_TRUE(model->foldersForPresent().empty());
    }
    model->openFolder(nullptr, false);

    // The folders of the loop are siblings at the top level: one cannot take the other's name.
    const FolderPtr leftFolder = Folder::make(*left);
    // Left and Right are shown as siblings, so "right" is refused as taken, ignoring case.
    EXPECT_FALSE(controller->renameItem(leftFolder, "right"));
    EXPECT_TRUE(onDisk("Left"));

    // A folder of the loop goes with what it shows, not with the folder shown beside it.
    ASSERT_TRUE(controller->deleteFolder(leftFolder));
    EXPECT_FALSE(onDisk(left->name()) || onDisk("in-left.txt"));
    EXPECT_TRUE(onDisk("Right") && onDisk("in-right.txt"));
    EXPECT_EQ(treeText(model->folderItems()), "Right Stray");
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Right", "Stray"}));
}

TEST_F(BrowserControllerTest, DeletingAFolderOfALoopLaysTheTreeOutAsTheSafeNowHoldsIt) {
    // A in C, B in A, C in B: all three show at the top level. With A gone, B shows there with C
    // inside it, on screen as after reopening the safe.
    enum class Place { topLevel, searchInsideB };
    for (const Place place : {Place::topLevel, Place::searchInsideB}) {
        SCOPED_TRACE(place == Place::topLevel ? "the top level shown" : "A found by a search inside B");
        model->setItems({});
        auto a = folder("A"), b = folder("B", a), c = folder("C", b);
        // A's parent is C, closing the loop A → C → B → A, so no folder of it has a way up and all
        // three show at the top level.
        a->setRootFolderId(c->id());
        auto inC = file("in-c.txt", c);
        writeSafe({a, b, c, inC});
        open();
        ASSERT_EQ(treeText(model->folderItems()), "A B C");
        ASSERT_EQ(namesOf(model->foldersForPresent()), (QStringList{"A", "B", "C"}));
        // With B opened, the search shows A as a row while the view stands in B, which A's delete
        // is about to make B's new top.
        if (place == Place::searchInsideB) {
            model->openFolder(treeFolder("B"), false);
            model->setSearchText("a");
            model->search("a");
            ASSERT_EQ(namesOf(model->foldersForPresent()), QStringList{"A"});
        }

        model->hoverRow(a->id().toString());
        ASSERT_EQ(finish(model->confirmDeletion(model->deletionTarget())), std::optional<bool>(true));
        EXPECT_FALSE(onDisk("A"));
        // With A gone, B's parent no longer exists, so B comes to the top level and C, whose
        // parent is B, appears inside it.
        EXPECT_EQ(treeText(model->folderItems()), "B(C)");
        if (place == Place::topLevel) {
            EXPECT_FALSE(model->selectedFolder());
            EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"B"}));
        } else {
            EXPECT_TRUE(model->foldersForPresent().empty()) << "nothing else matches";
            ASSERT_TRUE(model->selectedFolder());
            // After the delete, the view's selected folder is the tree's B, not the one it held
            // before the delete, and clearing the search lists C inside it.
            EXPECT_EQ(model->selectedFolder(), treeFolder("B")) << "the folder shown is the tree's";
            model->setSearchText("");
            model->search("");
            EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"C"}));
        }
        // C is inside B now: the top level takes a new C, and B does not.
        model->openFolder(nullptr, false);
        // B already holds C, so "c" is refused there, ignoring case. The top level has no C any
        // more and takes a new one.
        EXPECT_FALSE(controller->createFolder("c", treeFolder("B")));
        EXPECT_TRUE(controller->createFolder("C", nullptr));
        EXPECT_EQ(treeText(model->folderItems()), "B(C) C");

        // Opened again from disk, the tree is the same as shown before, so the live view matches a
        // fresh load.
        open();
        EXPECT_EQ(treeText(model->folderItems()), "B(C) C");
        model->openFolder(treeFolder("B"), false);
        EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"C"}));
    }
}

TEST_F(BrowserControllerTest, AFileWhoseArchiveStaysIsStillListedWhicheverWayItWasDeleted) {
    // Docs/Sub/stuck.txt, whose archive cannot be removed, Docs/other.txt and top.txt.
    enum class Route { theFile, itsFolder, theFolderAbove, aSelectionWithItsFolder };
    const struct {
        const char* what;
        Route route;
        bool otherGoes;  // Docs/other.txt was part of the delete
    } cases[] = {
        {"the file's own row", Route::theFile, false},
        {"its folder's row", Route::itsFolder, false},
        {"the row of the folder above it", Route::theFolderAbove, true},
        {"its folder selected with another file", Route::aSelectionWithItsFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the safe's folder from nothing, because the stuck archive left by the
        // previous case would get in the way.
        model->setItems({});
        QDir(safe).removeRecursively();
        QDir().mkpath(safe);
        writeSafe({});
        open();
        ASSERT_TRUE(controller->createFolder("Docs", nullptr));
        ASSERT_TRUE(controller->createFolder("Sub", treeFolder("Docs")));
        importFile("stuck.txt", "s", treeFolder("Sub"));
        importFile("other.txt", "o", treeFolder("Docs"));
        importFile("top.txt", "t", nullptr);
        // An item's archive is named after its id, upper case and without braces, plus ".archive".
        const QString stuckId = onDisk("stuck.txt")->id().toString(QUuid::WithoutBraces).toUpper();
        const QString stuckArchive = safe + "/" + stuckId + ".archive";
        // The archive file is swapped for a folder holding a file, so removing it as a file fails
        // and the delete of stuck.txt cannot complete.
        ASSERT_TRUE(QFile::remove(stuckArchive));
        controllertest::writeFile(stuckArchive + "/in-the-way", "x");
        // Reports from setting the case up are cleared, so the check below sees only the reports
        // of this delete.
        crashes.recorder().clear();

        model->clearHover();
        switch (c.route) {
            case Route::theFile:
                model->openFolder(treeFolder("Sub"), false);
                model->hoverRow(shown("stuck.txt")->id().toString());
                break;
            case Route::itsFolder:
                model->openFolder(treeFolder("Docs"), false);
                model->hoverRow(shown("Sub")->id().toString());
                break;
            case Route::theFolderAbove:
                model->openFolder(nullptr, false);
                model->hoverRow(shown("Docs")->id().toString());
                break;
            case Route::aSelectionWithItsFolder:
                model->openFolder(treeFolder("Docs"), false);
                model->setRowSelected(shown("Sub")->id().toString(), true);
                model->setRowSelected(shown("other.txt")->id().toString(), true);
                break;
        }
        // An answer of false means the delete finished but did not fully succeed, unlike the empty
        // answer given when it was declined.
        EXPECT_EQ(finish(model->confirmDeletion(model->deletionTarget())), std::optional<bool>(false));
        EXPECT_EQ(model->popupState(), PopupState::failedDelete());
        // The report names the item by its id, not by its name.
        const QString reported = "[SecureFolderView] Unable to delete item " + stuckId + " - ";
        const auto events = crashes.events();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                [&](const auto& event) { return event.message.contains(reported); }));

        // The file stays where it was, with the folders that lead to it; the rest of the delete went.
        const QStringList expected = c.otherGoes ? QStringList{"Docs", "Sub", "stuck.txt", "top.txt"}
                                                 : QStringList{"Docs", "Sub", "stuck.txt", "other.txt", "top.txt"};
        const auto held = storage().readManifest(key);
        ASSERT_TRUE(held) << held.error().toString().toStdString();
        EXPECT_EQ(namesOf((*held)->items()), expected);
        EXPECT_EQ(namesOf(controller->manifest()->items()), expected);
        EXPECT_EQ(namesOf(model->allItems()), expected);
        EXPECT_TRUE(everyParentExists(*controller->manifest()));
        ASSERT_TRUE(onDisk("Docs") && onDisk("Sub") && onDisk("stuck.txt"));
        EXPECT_EQ(onDisk("Sub")->rootFolderId(), onDisk("Docs")->id());
        EXPECT_EQ(onDisk("stuck.txt")->rootFolderId(), onDisk("Sub")->id());
        // Every archive in the safe is listed.
        QSet<QString> listed;
        // Each file or folder named *.archive in the safe, including the stuck folder, must belong
        // to an item in the manifest, apart from the manifest's own archive.
        for (const auto& item : controller->manifest()->items())
            listed.insert(item->id().toString(QUuid::WithoutBraces).toUpper() + ".archive");
        for (const QString& name : QDir(safe).entryList({"*.archive"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(name == "manifest.archive" || listed.contains(name))
                << name.toStdString() << " is listed nowhere";

        // On screen and after reopening: Docs(Sub) in the tree, the file inside Sub.
        for (const bool reopened : {false, true}) {
            SCOPED_TRACE(reopened ? "reopened" : "as shown after the delete");
            if (reopened) open();
            EXPECT_EQ(treeText(model->folderItems()), "Docs(Sub)");
            model->openFolder(treeFolder("Sub"), false);
            EXPECT_EQ(namesOf(model->files()), QStringList{"stuck.txt"});
            model->openFolder(treeFolder("Docs"), false);
            EXPECT_EQ(namesOf(model->foldersForPresent()), QStringList{"Sub"});
            EXPECT_EQ(namesOf(model->files()), c.otherGoes ? QStringList{} : QStringList{"other.txt"});
        }
        model->dismissPopup();
    }
}

TEST_F(BrowserControllerTest, ItemsShownAtTheTopLevelForWantOfAParentCountAmongItsSiblings) {
    // a.txt and Stray under a folder the manifest lost: both are shown at the top level.
    auto gone = folder("Gone");
    // Stray and a.txt both name Gone as their parent, but Gone is not written, so both are shown
    // at the top level beside b.txt.
    auto stray = folder("Stray", gone), strayFile = file("a.txt", gone), top = file("b.txt");
    writeSafe({stray, strayFile, top});
    open();
    ASSERT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Stray"}));
    ASSERT_EQ(namesOf(model->files()), (QStringList{"a.txt", "b.txt"}));

    // Their names are taken there, whoever asks: the controller refuses as the forms do.
    const auto before = controllertest::snapshot(safe);
    // a.txt is shown at the top level, so b.txt cannot take its name there, even though a.txt's
    // stored parent is another folder.
    EXPECT_FALSE(controller->updateItem(shown("b.txt"), "a.txt"));
    EXPECT_FALSE(controller->createFolder("stray", nullptr));
    EXPECT_TRUE(controllertest::snapshot(safe) == before) << "the safe on disk changed";
    model->openFolder(nullptr, false);
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Stray"}));
    EXPECT_EQ(namesOf(model->files()), (QStringList{"a.txt", "b.txt"}));
}

TEST_F(BrowserControllerTest, ReportsAndLogLinesTellTheOperationAndTheReasonButNoPathOrName) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("SecretFolder", nullptr));
    importFile("inside.txt", "i", treeFolder("SecretFolder"));
    model->openFolder(nullptr, false);

    // A named pipe dropped into the safe cannot be stored.
    const QString pipe = root.filePath("outside/secret-pipe");
    ASSERT_TRUE(QDir().mkpath(root.filePath("outside")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(finish(controller->archiveFiles(pipe, key, nullptr)));
    // The folder exported where a file of its name stands cannot be made.
    const QString inTheWay = root.filePath("exported/SecretFolder");
    controllertest::writeFile(inTheWay, "in the way");
    panels->save = {ExportPanels::Outcome::chosen, inTheWay};
    model->hoverRow(shown("SecretFolder")->id().toString());
    // Only the popup tells the outcome of the download. The returned result is not looked at.
    finish(model->downloadTarget());
    EXPECT_EQ(model->popupState(), PopupState::failedDownload());

    QStringList reports;
    // Each report contributes two lines, the error's type and description together, and the
    // message, so both are searched for names.
    for (const auto& event : crashes.events())
        reports << event.error.typeName + ": " + event.error.description << event.message;
    const QStringList lines = logs.messages();
    const QString all = (reports + lines).join('\n');
    EXPECT_TRUE(reports.contains("FileSystemError: open: " + QString::fromLocal8Bit(std::strerror(EINVAL))))
        << all.toStdString();
    EXPECT_TRUE(reports.contains("FileSystemError: mkdir: " + QString::fromLocal8Bit(std::strerror(EEXIST))))
        << all.toStdString();
    EXPECT_TRUE(all.contains("SecureFolderService.archiveFile - open: ")) << all.toStdString();
    // None of the item names, the test's root, or the home folder may appear in any report or log
    // line, while the operation and the reason do appear.
    for (const QString& secret :
         {QStringLiteral("secret-pipe"), QStringLiteral("SecretFolder"), root.path(), QDir::homePath() + "/"}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(all.contains(secret)) << all.toStdString();
    }
}

TEST_F(BrowserControllerTest, ImportsAndExportsReportWhatReallyFailed) {
    enum class Operation { import, download };
    enum class Condition {
        unreadableFile,         // the file imported, or the item's archive, cannot be read
        fullSafe,               // the safe's file system has no room left
        readOnlySafe,           // the safe's file system is mounted read-only
        readOnlyDestination,    // the folder chosen for the download is on a read-only file system
        fullDestination,        // the folder chosen for the download has no room left
        archiveOfAnotherFormat  // the item's archive is not in the current format
    };
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const struct {
        const char* what;
        Operation operation;
        Condition condition;
        QString reason;  // the reported error's text, or how it ends
    } cases[] = {
        {"an import of a file that cannot be read", Operation::import, Condition::unreadableFile,
         "open: " + QString::fromLocal8Bit(std::strerror(EACCES))},
        {"an import into a full safe", Operation::import, Condition::fullSafe, ": " + full},
        {"an import into a read-only safe", Operation::import, Condition::readOnlySafe,
         ": " + QString::fromLocal8Bit(std::strerror(EROFS))},
        {"a download of an archive that cannot be read", Operation::download, Condition::unreadableFile,
         "open: " + QString::fromLocal8Bit(std::strerror(EACCES))},
        {"a download while the safe is full", Operation::download, Condition::fullSafe, ": " + full},
        {"a download into a read-only folder", Operation::download, Condition::readOnlyDestination,
         "open: " + QString::fromLocal8Bit(std::strerror(EROFS))},
        {"a download into a full folder", Operation::download, Condition::fullDestination, ": " + full},
        {"a download of an archive in another format", Operation::download, Condition::archiveOfAnotherFormat,
         "unableToCreateDecryptionContext"},
    };
    // Whether mounts are possible is asked once. Cases needing a volume are set aside in notRun
    // and reported after the loop, so the others still run.
    const bool mounts = haveOwnMounts();
    QStringList notRun;  // cases that need a file system of the test's own, where none can be mounted
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool onVolumes = c.condition == Condition::fullSafe || c.condition == Condition::readOnlySafe ||
                               c.condition == Condition::readOnlyDestination ||
                               c.condition == Condition::fullDestination;
        if (onVolumes && !mounts) {
            notRun << QString::fromLatin1(c.what);
            continue;
        }
        // Each case gets a place of its own, so volumes and safes from earlier cases cannot
        // collide with it.
        const QString place = root.filePath(QStringLiteral("case-%1").arg(++index));
        SmallVolume safeVolume(place + "/safe-volume", 2048), destinationVolume(place + "/destination", 256);
        // The volume must be mounted exactly when mounts are possible, so a case that needs one
        // never runs on an unmounted folder.
        ASSERT_EQ(safeVolume.mounted(), mounts);
        // The safe moves onto the case's volume, and the backup double's user folder follows it.
        safe = place + "/safe-volume/user-1";
        QDir().mkpath(safe);
        backup->userDirectory = safe;
        model->setItems({});
        writeSafe({});
        open();
        // 512 KiB of random bytes is stored once, and the same content is what the import case
        // brings in again.
        const QByteArray content = randomBytes(512 * 1024);
        importFile("stored.bin", content, nullptr);
        model->openFolder(nullptr, false);
        const QString incoming = outsideFile(QStringLiteral("incoming-%1.bin").arg(index), content);
        const QString archive =
            safe + "/" + shown("stored.bin")->id().toString(QUuid::WithoutBraces).toUpper() + ".archive";
        const QString destination = place + "/destination/stored.bin";

        switch (c.condition) {
            // Mode 0 is set on the file being read: the incoming file for an import, the stored
            // archive for a download.
            case Condition::unreadableFile:
                ASSERT_EQ(
                    ::chmod(QFile::encodeName(c.operation == Operation::import ? incoming : archive).constData(), 0),
                    0);
                break;
            case Condition::fullSafe:
                ASSERT_TRUE(safeVolume.fill());
                break;
            case Condition::readOnlySafe:
                ASSERT_TRUE(safeVolume.makeReadOnly());
                break;
            case Condition::readOnlyDestination:
                ASSERT_TRUE(destinationVolume.makeReadOnly());
                break;
            case Condition::fullDestination:
                ASSERT_TRUE(destinationVolume.fill());
                break;
            case Condition::archiveOfAnotherFormat:
                controllertest::writeFile(archive, "AEA1 an archive of another kind");
                break;
        }
        const auto before = controllertest::snapshot(safe);
        crashes.recorder().clear();
        // The override is lowered only for the unreadable case, because a process with
        // CAP_DAC_OVERRIDE, root for example, would read a file of mode 0 anyway.
        std::optional<WithoutFileAccessOverride> asTheModesSay;
        if (c.condition == Condition::unreadableFile) asTheModesSay.emplace();

        QString reported;
        if (c.operation == Operation::import) {
            EXPECT_FALSE(finish(controller->archiveFiles(incoming, key, nullptr)));
            EXPECT_EQ(namesOf(controller->manifest()->items()), QStringList{"stored.bin"});
            for (const auto& event : crashes.events()) {
                // Takes the last message event that holds the archiveFile prefix, and from it only
                // the rest of that line, the reported reason.
                if (event.kind != platform::crash::RecordingCrashReporter::Event::Kind::message) continue;
                const QString prefix = "\nMessage: SecureFolderService.archiveFile - ";
                const auto at = event.message.indexOf(prefix);
                if (at >= 0) reported = event.message.mid(at + prefix.size()).section('\n', 0, 0);
            }
        } else {
            panels->save = {ExportPanels::Outcome::chosen, destination};
            model->hoverRow(shown("stored.bin")->id().toString());
            finish(model->downloadTarget());
            EXPECT_EQ(model->popupState(), PopupState::failedDownload());
            EXPECT_FALSE(QFileInfo::exists(destination)) << "a part of the file was left";
            // For a download, the description of the last error event is what was reported.
            for (const auto& event : crashes.events())
                if (event.kind == platform::crash::RecordingCrashReporter::Event::Kind::error)
                    reported = event.error.description;
        }
        // The capabilities come back before the snapshot and the cleanup, which must read files as
        // before.
        asTheModesSay.reset();
        // A reason starting with ": " names only the errno text, so it is matched at the end.
        // Other reasons must match whole.
        EXPECT_TRUE(reported == c.reason || (c.reason.startsWith(": ") && reported.endsWith(c.reason)))
            << "reported: " << reported.toStdString();
        // A failed import or download leaves the safe's files exactly as they were.
        EXPECT_TRUE(controllertest::snapshot(safe) == before) << "the safe changed";
        model->dismissPopup();
        model->clearHover();
        // The controller is dropped before the case's volumes are unmounted at the end of the
        // iteration.
        controller.reset();
    }
    // Skipped cases are named in one reason. KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE then either
    // skips the test or fails it, after all the runnable cases have run.
    if (!notRun.isEmpty()) {
        const std::string reason = "no file system of the test's own can be mounted here (it needs root); not run: " +
                                   notRun.join(QStringLiteral(", ")).toStdString();
        KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(reason);
    }
}

TEST_F(BrowserControllerTest, AReplacedFileIsImportedBeforeTheOldOneGoes) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    model->openFolder(treeFolder("Docs"), false);
    importFile("report.pdf", "old", model->selectedFolder());
    const QUuid oldId = shown("report.pdf")->id();

    // The incoming name differs from the stored report.pdf only in case, so the upload replaces
    // the old file instead of being refused.
    const QString incoming = root.filePath("incoming/Report.PDF");
    controllertest::writeFile(incoming, "new");
    EXPECT_TRUE(finish(controller->uploadFiles(incoming)));
    EXPECT_FALSE(onDisk("report.pdf"));
    ASSERT_TRUE(onDisk("Report.PDF"));
    // The old archive is gone as well as its manifest entry, after the new file was stored under
    // its own id.
    EXPECT_FALSE(QFileInfo::exists(safe + "/" + oldId.toString(QUuid::WithoutBraces).toUpper() + ".archive"));
    EXPECT_EQ(namesOf(model->files()), (QStringList{"Report.PDF"}));
    EXPECT_EQ(namesOf(model->selectedFolder()->files()), (QStringList{"Report.PDF"}));
    // An item built with only the old id is looked up by that id, and must not be found among the
    // model's items.
    EXPECT_FALSE(MainPageViewModel::indexOfItem(*SecureFolderItem::make(oldId, {}, "", {}, {}, 0, {}, {}, {}, false),
                                                model->allItems()));
}

TEST_F(BrowserControllerTest, OpeningAndDownloadingReportThroughTheMessage) {
    writeSafe({});
    open();
    importFile("a.txt", "alpha", nullptr);
    const auto a = shown("a.txt");

    // Declined on the phone, opening fails with the generic failed popup and nothing is handed to
    // an application.
    phone.mode = FakePhone::Mode::decline;
    finish(model->openFile(a));
    EXPECT_EQ(model->popupState(), PopupState::failed());
    phone.mode = FakePhone::Mode::approve;
    finish(model->openFile(a));
    EXPECT_EQ(model->popupState(), PopupState::none());
    ASSERT_EQ(openedInApplication.size(), 1);
    // The approved open hands exactly one file to an application, holding the decrypted content.
    EXPECT_EQ(controllertest::readFile(openedInApplication[0]), "alpha");

    const QString destination = root.filePath("exported/a.txt");
    QDir().mkpath(root.filePath("exported"));
    panels->save = {ExportPanels::Outcome::chosen, destination};
    model->hoverRow(a->id().toString());
    phone.asked.clear();
    finish(model->downloadTarget());
    // A download asks the phone with downloadFile, and the file lands where the save panel double
    // chose.
    EXPECT_EQ(phone.asked, (std::vector<CindralMessageType>{CindralMessageType::downloadFile}));
    EXPECT_EQ(model->popupMessage(), "a.txt has been successfully downloaded.");
    EXPECT_EQ(controllertest::readFile(destination), "alpha");
}

TEST_F(BrowserControllerTest, ASafeMovedAsideIsToldWithWhereItWasKept) {
    // A manifest that is not an archive cannot be opened, so the safe is moved aside.
    controllertest::writeFile(safe + "/manifest.archive", "not an archive");
    // onCreate clears the safe's folder and writes an empty safe in its place. movedAsideFolder()
    // then gives where the old one was kept.
    interactor->onCreate = [this] {
        for (const QString& name : QDir(safe).entryList(QDir::Files | QDir::Hidden)) QFile::remove(safe + "/" + name);
        writeSafe({});
    };
    open();
    ASSERT_FALSE(controller->movedAsideFolder().isEmpty());
    EXPECT_TRUE(model->hasSafeNotice());
    EXPECT_EQ(model->safeNotice(), MainPageViewModel::SafeNotice::movedAside);
    // The notice gives the folder with the platform's separators, as the user would type it.
    EXPECT_TRUE(model->safeNoticeText().contains(QDir::toNativeSeparators(controller->movedAsideFolder())))
        << model->safeNoticeText().toStdString();
    EXPECT_FALSE(model->safeNoticeTitle().isEmpty());
    model->dismissSafeNotice();
    EXPECT_FALSE(model->hasSafeNotice());
}

TEST_F(BrowserControllerTest, TheTamperingScreenListsWhatDidNotComeBack) {
    auto big = file("c-big", nullptr, 3000), small = file("A-small", nullptr, 20), mid = file("b-mid", nullptr, 300);
    writeSafe({big, small, mid});
    // All three items are reported as not restored, which makes the controller count the safe as
    // tampered.
    interactor->unrestored = {big, small, mid};
    open();
    ASSERT_TRUE(controller->isTampered());

    TamperingScreenModel screen(controller);
    // Fatal mode aborts the test on the first inconsistency the tester finds in the model's rows,
    // indexes or signals.
    QAbstractItemModelTester tester(&screen, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto rows = [&] {
        QStringList names;
        for (int row = 0; row < screen.rowCount(); ++row)
            names << screen.data(screen.index(row, 0), TamperingScreenModel::NameRole).toString();
        return names;
    };
    EXPECT_EQ(screen.cardHeight(), 329);
    // The first listing keeps the order of the unrestored items, although name shows as the
    // selected sort.
    EXPECT_EQ(rows(), (QStringList{"c-big", "A-small", "b-mid"}));
    EXPECT_TRUE(screen.header()->nameIsSelected());
    // A tap on size sorts by size from small to large and selects size instead of name. A second
    // tap reverses the order.
    screen.header()->tap(SortType::size);
    EXPECT_EQ(rows(), (QStringList{"A-small", "b-mid", "c-big"}));
    EXPECT_TRUE(screen.header()->sizeIsSelected());
    EXPECT_FALSE(screen.header()->nameIsSelected());
    screen.header()->tap(SortType::size);
    EXPECT_EQ(rows(), (QStringList{"c-big", "b-mid", "A-small"}));
    EXPECT_EQ(screen.data(screen.index(0, 0), TamperingScreenModel::SizeTextRole).toString(),
              common::fileSizeText(3000));

    // With no controller, the screen has no items and a card height of its own.
    TamperingScreenModel none(nullptr);
    EXPECT_EQ(none.cardHeight(), 195);
    EXPECT_FALSE(none.hasItems());
}

}  // namespace

}  // namespace browser_controller_test
}  // namespace browsertest
