// The main page view model without a safe behind it: loading, the tree, the shown level, search,
// sort, the controller's list updates, targets, name checks, download messages, the backup flag
// and the feedback form.

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QSignalSpy>
#include <QUrlQuery>
#include <algorithm>

#include "main-app/browser/MainPageViewModel.h"
#include "platform/crash/CrashReporter.h"
#include "tests/main-app/browser/BrowserTestSupport.h"
#include "tests/support/TestSupport.h"

namespace browsertest {

namespace main_page_view_model_test {  // this file's own names, apart from its unity batch's
namespace {

// Blocks until the coroutine task completes and returns its value. QCoro::waitFor runs an event
// loop while it waits.
template <class T>
T finish(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// A small safe:
//   Docs/ (Tax/ (Tax_2023.pdf), B.txt, a.txt), Photos/, 2023-tax-return.pdf, Tax_2022, root.txt
class ViewModelTest : public ::testing::Test {
protected:
    // Each service records what it was asked into these fields. createFailure, when set, makes
    // device-folder creation fail with that text, and machine is the model name the device
    // reports.
    platform::NotificationCenter notifications;
    std::shared_ptr<platform::defaults::InMemoryDefaults> standard =
        std::make_shared<platform::defaults::InMemoryDefaults>();
    std::vector<QUrl> opened;
    int folderDeletions = 0;
    std::optional<QString> createFailure;
    std::optional<QString> machine = QString("Lab PC");

    std::unique_ptr<MainPageViewModel> model;
    // All items are created at the same moment. Sizes are 5 for Tax_2023.pdf, 300 for B.txt and 20
    // for a.txt.
    SecureFolderItemPtr docs = folder("Docs"), tax = folder("Tax", docs), photos = folder("Photos");
    SecureFolderItemPtr taxFile = file("Tax_2023.pdf", tax, 5), b = file("B.txt", docs, 300),
                        a = file("a.txt", docs, 20);
    SecureFolderItemPtr returnFile = file("2023-tax-return.pdf"), tax2022 = file("Tax_2022"),
                        rootFile = file("root.txt");

    // The manifest lists each folder before its content.
    SecureFolderItemList all() const { return {docs, tax, taxFile, b, a, photos, returnFile, tax2022, rootFile}; }

    MainPageViewModel::Services services() {
        MainPageViewModel::Services s;
        s.standardDefaults = [this] { return standard; };
        s.notifications = &notifications;
        s.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        s.machineModel = [this] { return machine; };
        s.appVersion = [] { return QString("1.0 (7)"); };
        s.systemVersion = [] { return QString("Debian 12"); };
        // Counts every deletion and always succeeds.
        s.deleteDeviceFolder = [this]() -> QCoro::Task<platform::Expected<void, BackupError>> {
            ++folderDeletions;
            co_return platform::Expected<void, BackupError>{};
        };
        // Fails with createFailure's text whenever it is set, and succeeds otherwise.
        s.createDeviceFolder = [this]() -> QCoro::Task<platform::Expected<void, BackupError>> {
            if (createFailure) co_return platform::unexpected(BackupError{*createFailure});
            co_return platform::Expected<void, BackupError>{};
        };
        return s;
    }

    void SetUp() override {
        // Each test gets a new model with the full manifest loaded.
        model = std::make_unique<MainPageViewModel>(services());
        model->setItems(all());
    }

    // Finds the tree's own folder object for an item by id, or nullptr when the item has no node.
    FolderPtr node(const SecureFolderItemPtr& item) const {
        auto found = FolderItem::find(item->id(), model->folderItems());
        return found ? found->folder() : nullptr;
    }
};

// The tree links nodes by parent id, so a reversed manifest, which lists content before its
// folders, builds the same tree. Loading leaves every node closed.
TEST_F(ViewModelTest, TheTreeIsKeyedByIdWhateverOrderTheManifestHas) {
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Tax) Photos");
    auto reversed = all();
    std::reverse(reversed.begin(), reversed.end());  // content before its folder
    model->setItems(reversed);
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Tax) Photos");
    for (const auto& each : flattenFolderItems(model->folderItems())) EXPECT_FALSE(each->opened());
    EXPECT_EQ(FolderItem::find(tax->id(), model->folderItems())->parent()->folder()->id(), docs->id());

    // The top level: folders in plain name order, files as listed.
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Docs", "Photos"}));
    // Top-level files stay in the order the manifest lists them, which here is the reversed order.
    EXPECT_EQ(namesOf(model->files()), (QStringList{"root.txt", "Tax_2022", "2023-tax-return.pdf"}));
    // The listed top-level folders are the tree's own, with their sub-folders.
    ASSERT_TRUE(model->foldersForPresent()[0]->subFolders());
    EXPECT_EQ(namesOf(*model->foldersForPresent()[0]->subFolders()), (QStringList{"Tax"}));
}

// Two same-named folders get a node each, and both x folders hang under the first A. The "loop"
// folder names itself as parent, yet it shows at the top and its descendants stop at its one file.
TEST_F(ViewModelTest, SameNamedFoldersEachHaveANodeAndAFolderListedUnderItselfShowsAtTheTop) {
    auto a1 = folder("A"), a2 = folder("A"), x1 = folder("x", a1), x2 = folder("x", a1);
    auto loop = SecureFolderItem::make(QUuid::createUuid(), std::nullopt, "loop", "loop/", std::nullopt, 0, at(0),
                                       std::nullopt, std::nullopt, true);
    loop->setRootFolderId(loop->id());
    auto inLoop = file("in-loop.txt", loop);
    model->setItems({a1, a2, x1, x2, loop, inLoop});
    EXPECT_EQ(treeText(model->folderItems()), "A(x x) A loop");
    EXPECT_EQ(namesOf(model->descendants(*loop)), QStringList{"in-loop.txt"});
    EXPECT_EQ(model->descendants(*a1).size(), 2u);

    // A manifest with no folders at all leaves the tree and the folder list empty, and lists the
    // files in manifest order.
    model->setItems({file("only.txt"), file("second.txt")});
    EXPECT_TRUE(model->folderItems().empty());
    EXPECT_TRUE(model->foldersForPresent().empty());
    EXPECT_EQ(namesOf(model->files()), (QStringList{"only.txt", "second.txt"}));
}

// Opening with true expands every node on the path (Docs and Tax) but not Photos, and clears the
// search text. The opened folder's own file list is also filled.
TEST_F(ViewModelTest, OpeningAFolderShowsItsChildrenSortedAndExpandsItsPath) {
    model->setSearchText("something");
    model->openFolder(node(tax), true);
    EXPECT_EQ(model->selectedFolder()->id(), tax->id());
    EXPECT_EQ(namesOf(model->files()), (QStringList{"Tax_2023.pdf"}));
    EXPECT_EQ(namesOf(model->selectedFolder()->files()), (QStringList{"Tax_2023.pdf"}));
    EXPECT_TRUE(FolderItem::find(docs->id(), model->folderItems())->opened());
    EXPECT_TRUE(FolderItem::find(tax->id(), model->folderItems())->opened());
    EXPECT_FALSE(FolderItem::find(photos->id(), model->folderItems())->opened());
    EXPECT_EQ(model->searchText(), "");

    // Without expanding, currentItems keeps manifest order, while files() uses the plain order,
    // where "B.txt" comes before "a.txt" because uppercase sorts first.
    model->openFolder(node(docs), false);
    EXPECT_EQ(namesOf(model->currentItems()), (QStringList{"Tax", "B.txt", "a.txt"}));
    EXPECT_EQ(namesOf(model->files()), (QStringList{"B.txt", "a.txt"}));  // plain order
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Tax"}));

    model->openFolder(nullptr, false);
    EXPECT_FALSE(model->selectedFolder());
    // In the plain order, '2' sorts before 'T' and 'T' before 'r'.
    EXPECT_EQ(namesOf(model->files()), (QStringList{"2023-tax-return.pdf", "Tax_2022", "root.txt"}));
}

TEST_F(ViewModelTest, SearchCoversTheWholeSafeAndAnEmptyTextShowsTheFolderAgain) {
    model->openFolder(node(docs), false);
    // The search covers the whole safe, not just Docs. Tax_2022 and the folder Tax lack "2023",
    // and the selected folder stays Docs.
    model->search("  Tax   2023 ");
    EXPECT_EQ(namesOf(model->files()), (QStringList{"Tax_2023.pdf", "2023-tax-return.pdf"}));  // allItems order
    EXPECT_TRUE(model->foldersForPresent().empty());
    EXPECT_EQ(model->selectedFolder()->id(), docs->id());

    // A blank query matches every item: all 6 files and the 3 folders Docs, Photos and Tax.
    model->search("   ");
    EXPECT_EQ(model->files().size(), 6u);
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Docs", "Photos", "Tax"}));

    // An empty text ends the search and shows Docs's content again.
    model->search("");
    EXPECT_EQ(namesOf(model->files()), (QStringList{"B.txt", "a.txt"}));
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Tax"}));
}

TEST_F(ViewModelTest, SortKeepsTheOrderObjectAndOrdersBothShownLists) {
    model->openFolder(node(docs), false);
    auto bySize = SortBy::make(SortType::size, false);
    // The model keeps the very SortBy object it was given. Size descending puts B (300) before a
    // (20).
    model->sort(bySize);
    EXPECT_EQ(model->sortBy(), bySize);
    EXPECT_EQ(namesOf(model->files()), (QStringList{"B.txt", "a.txt"}));
    // Because the object is shared, flipping asc and sorting again with it reverses the list.
    bySize->asc = true;  // the header changes the same object in place
    model->sort(model->sortBy());
    EXPECT_EQ(namesOf(model->files()), (QStringList{"a.txt", "B.txt"}));
    // Name order ignores case, so "a.txt" comes before "B.txt".
    model->sort(SortBy::make(SortType::name, true));
    EXPECT_EQ(namesOf(model->files()), (QStringList{"a.txt", "B.txt"}));
}

TEST_F(ViewModelTest, ControllerUpdatesKeepListsAndTreeInStep) {
    // A new folder inside the folder shown: a node under that folder's node, listed and sorted.
    model->openFolder(node(docs), false);
    auto fresh = folder("Archive", docs);
    auto freshFolder = Folder::make(*fresh);
    // A new folder needs both calls: addFolder gives it a node in the tree and addItem adds its
    // entry to allItems. It lists before Tax in the shown folders.
    model->addFolder(freshFolder);
    model->addItem(fresh);
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Tax Archive) Photos");
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Archive", "Tax"}));
    EXPECT_EQ(model->allItems().back(), fresh);

    // A file deleted while its folder is shown.
    model->removeItem(b);
    // Removing the file updates both the shown files and the selected folder's own list.
    EXPECT_EQ(namesOf(model->files()), (QStringList{"a.txt"}));
    EXPECT_EQ(namesOf(model->selectedFolder()->files()), (QStringList{"a.txt"}));

    // A renamed folder: the tree's node takes the new name.
    tax->setName("Taxes");
    // updateItem makes the tree node take the item's new name.
    model->updateItem(tax);
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Taxes Archive) Photos");

    // A folder deleted while search results show what was in it.
    model->search("pdf");
    // "pdf" matches Tax_2023.pdf and 2023-tax-return.pdf.
    ASSERT_EQ(model->files().size(), 2u);
    // The descendants are collected while the folder is still in the tree, then passed with the
    // folder itself as the full set of removed items. Afterwards the node, the search hit inside
    // it and the allItems entry are all gone.
    const auto gone = model->descendants(*tax);
    SecureFolderItemList removed{tax};
    removed.insert(removed.end(), gone.begin(), gone.end());
    model->removeFolder(Folder::make(*tax), removed);
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Archive) Photos");
    EXPECT_EQ(namesOf(model->files()), (QStringList{"2023-tax-return.pdf"}));
    EXPECT_FALSE(MainPageViewModel::indexOfItem(*taxFile, model->allItems()));
}

// Each case loads a manifest whose folders never reach the top through their parents. The ones
// that cannot be placed are listed at the top, and files whose parent is missing or is a file show
// there too.
TEST_F(ViewModelTest, TheTopLevelIsLaidOutWhenNoFolderIsThere) {
    // Safes whose folders all hang below something: the files at the top level still show, and
    // a folder whose chain of parents never reaches the top (a parent missing, or parents that
    // loop) shows there too, with its content inside it.
    auto gone = folder("Gone"), stray = folder("Stray", gone), inStray = file("in-stray.txt", stray);
    auto left = folder("Left"), right = folder("Right", left), inLeft = file("in-left.txt", left);
    left->setRootFolderId(right->id());  // each the other's parent
    auto strayFile = file("stray.txt", gone);
    auto top = file("top.txt");
    struct Case {
        const char* what;
        SecureFolderItemList items;
        QStringList folders;
        QStringList files;
        QString tree;
    };
    const Case cases[] = {
        {"a folder whose parent is missing", {stray, inStray, top}, {"Stray"}, {"top.txt"}, "Stray"},
        {"two folders each the other's parent",
         {left, right, inLeft, top},
         {"Left", "Right"},
         {"top.txt"},
         "Left Right"},
        {"a file whose folder is missing", {strayFile, top}, {}, {"stray.txt", "top.txt"}, ""},
        {"a file below a file", {top, file("loose.txt", top)}, {}, {"top.txt", "loose.txt"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading the full manifest first means each case begins from a model that was showing
        // other content.
        model->setItems(all());  // what was shown before goes
        model->setItems(c.items);
        EXPECT_EQ(namesOf(model->foldersForPresent()), c.folders);
        EXPECT_EQ(namesOf(model->files()), c.files);
        EXPECT_EQ(treeText(model->folderItems()), c.tree);
        // Opening the top level, and an empty search there, show the same.
        model->openFolder(nullptr, false);
        EXPECT_EQ(namesOf(model->foldersForPresent()), c.folders);
        const QStringList opened = namesOf(model->files());
        EXPECT_EQ(QSet<QString>(opened.begin(), opened.end()), QSet<QString>(c.files.begin(), c.files.end()));
        model->search("");
        EXPECT_EQ(namesOf(model->foldersForPresent()), c.folders);
    }
    // The stray folder's content is reached through it, and so is a looped folder's.
    model->setItems({stray, inStray, top});
    // The stray folder must have its own node for its content to be opened.
    ASSERT_TRUE(node(stray));
    model->openFolder(node(stray), false);
    EXPECT_EQ(namesOf(model->files()), (QStringList{"in-stray.txt"}));
    model->setItems({left, right, inLeft, top});
    ASSERT_TRUE(node(left));
    // Right's parent is Left, but the two form a loop, so Right stays at the top and does not
    // appear inside Left.
    model->openFolder(node(left), false);
    EXPECT_EQ(namesOf(model->files()), (QStringList{"in-left.txt"}));
    EXPECT_TRUE(model->foldersForPresent().empty()) << "Right is shown at the top, not inside Left";
}

// The fixture adds Deep under Tax. After a folder is deleted, the view stands in the nearest
// ancestor of the shown folder that still exists, or at the top level. Deleting an unrelated
// folder leaves the view and the search as they were.
TEST_F(ViewModelTest, AfterADeleteTheViewStandsInTheNearestFolderThatExists) {
    auto deep = folder("Deep", tax);
    auto items = all();
    items.push_back(deep);
    struct Case {
        const char* what;
        SecureFolderItemPtr open;
        SecureFolderItemPtr deleted;
        SecureFolderItemPtr expected;  // none: the top level
        bool moved;
    };
    const Case cases[] = {
        {"the folder shown", tax, tax, docs, true},
        {"the folder shown, at the top", docs, docs, nullptr, true},
        {"a folder above the one shown", deep, docs, nullptr, true},
        {"the folder above, one level up", deep, tax, docs, true},
        {"another folder", tax, photos, tax, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->setItems(items);
        // Each case opens with the path expanded and then shows search results.
        model->openFolder(node(c.open), true);
        model->setSearchText("tax");  // results shown: the delete may come from them
        model->search("tax");
        SecureFolderItemList removed{c.deleted};
        // The removed list is the deleted folder plus everything below it, collected before
        // removal.
        const auto below = model->descendants(*c.deleted);
        removed.insert(removed.end(), below.begin(), below.end());
        model->removeFolder(Folder::make(*c.deleted), removed);
        ASSERT_EQ(bool(model->selectedFolder()), bool(c.expected));
        if (c.expected) {
            EXPECT_EQ(model->selectedFolder()->id(), c.expected->id());
        }
        if (c.moved) {
            // It shows where it now stands.
            EXPECT_EQ(model->searchText(), "");
            // When the view moved, it shows the whole new level (files plus folders, as many as
            // that place's children) rather than the old results.
            const auto& children = model->childrenOf(c.expected ? std::optional<QUuid>(c.expected->id()) : std::nullopt);
            EXPECT_EQ(model->files().size() + model->foldersForPresent().size(), children.size());
        } else {
            EXPECT_EQ(model->searchText(), "tax");
        }
    }
}

TEST_F(ViewModelTest, ImportedFoldersJoinTheTreeWhicheverComesFirst) {
    model->openFolder(node(docs), false);
    auto outer = folder("Outer", docs), inner = folder("Inner", outer), deep = file("deep.txt", inner);
    // The imported items are added to allItems first and then given to rebuildFolders with
    // children listed before their folders. The tree still joins Outer under Docs and Inner under
    // Outer.
    auto imported = SecureFolderItemList{deep, inner, outer};  // children before their folder
    auto everything = model->allItems();
    everything.insert(everything.end(), imported.begin(), imported.end());
    model->setAllItems(everything);
    model->rebuildFolders(imported);
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Tax Outer(Inner)) Photos");

    // A top-level import shows the top level as it now is.
    auto top = folder("Top");
    everything.push_back(top);
    model->setAllItems(everything);
    model->rebuildFolders({top});
    EXPECT_EQ(treeText(model->folderItems()), "Docs(Tax Outer(Inner)) Photos Top");
    EXPECT_EQ(namesOf(model->foldersForPresent()), (QStringList{"Docs", "Photos", "Top"}));
}

// Descendants list a folder's direct children in manifest order, then each child's descendants in
// turn. For Docs that is Tax, B.txt, a.txt, Sub, then Tax_2023.pdf, then s.txt.
TEST_F(ViewModelTest, DescendantsListChildrenThenEachChildsDescendants) {
    auto sub = folder("Sub", docs), subFile = file("s.txt", sub);
    auto items = all();
    items.push_back(sub);
    items.push_back(subFile);
    model->setItems(items);
    EXPECT_EQ(namesOf(model->descendants(*docs)),
              (QStringList{"Tax", "B.txt", "a.txt", "Sub", "Tax_2023.pdf", "s.txt"}));
}

// Zero or one selected item counts as a single target, and so does any hovered file or folder,
// whatever is selected. The deletion target's kind follows the same rule.
TEST_F(ViewModelTest, SingleTargetAndWhatADeleteIsAbout) {
    auto fa = Folder::make(*docs), fb = Folder::make(*photos);
    struct Case {
        const char* what;
        SecureFolderItemPtr hoveredFile;
        FolderPtr hoveredFolder;
        SecureFolderItemList files;
        FolderList folders;
        bool single;
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr, {}, {}, true},
        {"one file selected", nullptr, nullptr, {a}, {}, true},
        {"two files", nullptr, nullptr, {a, b}, {}, false},
        {"two folders", nullptr, nullptr, {}, {fa, fb}, false},
        {"a file and a folder", nullptr, nullptr, {a}, {fa}, false},
        {"hovered beats the selection", a, nullptr, {a, b}, {fa}, true},
        {"hovered folder", nullptr, fa, {a, b}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->setHoveredFile(c.hoveredFile);
        model->setHoveredFolder(c.hoveredFolder);
        model->setSelectedFiles(c.files);
        model->setSelectedFolders(c.folders);
        EXPECT_EQ(model->isSingleTarget(), c.single);
        EXPECT_EQ(model->deletionTarget().kind(),
                  c.single ? DeletionState::Case::single : DeletionState::Case::multiple);
    }

    // A file row's delete while a folder is selected names the file, not the folder.
    model->setSelectedFiles({});
    model->setSelectedFolders({fa});
    model->setHoveredFolder(nullptr);
    model->setHoveredFile(a);
    // The hovered file wins over the selected folder: the target names the file and asks for the
    // file-delete approval.
    EXPECT_EQ(model->deletionTarget(), DeletionState::single(nullptr, a));
    EXPECT_EQ(model->deletionTarget().approvalKind(), CindralMessageType::deleteFile);
    // The action bar with one selected file names that file.
    model->setHoveredFile(nullptr);
    model->setSelectedFolders({});
    model->setSelectedFiles({a});
    EXPECT_EQ(model->deletionTarget(), DeletionState::single(nullptr, a));
    // Several selected files give a multiple target with no folders.
    model->setSelectedFiles({a, b, returnFile});
    EXPECT_EQ(model->deletionTarget(), DeletionState::multiple(FolderList{}, SecureFolderItemList{a, b, returnFile}));
}

// The shown folder is Docs, so the target's siblings are Tax, B.txt and a.txt. Each case pairs a
// target with a name and states what the check gives: for a file, any sibling's exact name (its
// own included, and after trimming blanks) is taken, while a different case or a name used
// elsewhere is free. For a folder, its own name in another case and with blanks is taken. With no
// target, the name is checked as a new folder in Docs.
TEST_F(ViewModelTest, NameChecksLookAtTheTargetsSiblings) {
    model->openFolder(node(docs), false);
    struct Case {
        const char* what;
        SecureFolderItemPtr file;
        FolderPtr folder;
        QString name;
        bool available;
    };
    const auto taxFolder = Folder::make(*tax);
    const Case cases[] = {
        {"a file's own name", a, nullptr, "a.txt", false},
        {"a sibling file's name", a, nullptr, "B.txt", false},
        {"a sibling's name in other case", a, nullptr, "b.txt", true},
        {"a sibling's name with a blank after it", a, nullptr, "B.txt ", false},
        {"a sibling folder's name", a, nullptr, "Tax", false},
        {"a name used elsewhere in the safe", a, nullptr, "root.txt", true},
        {"a folder's sibling in other case", nullptr, taxFolder, "b.TXT", true},  // files do not clash
        {"a folder's own name, other case", nullptr, taxFolder, " tax ", false},
        {"no target: a folder in the folder shown", nullptr, nullptr, "TAX", false},
        {"no target: a free name", nullptr, nullptr, "Receipts", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->setHoveredFile(c.file);
        model->setHoveredFolder(c.folder);
        EXPECT_EQ(model->isNameAvailable(c.name), c.available);
    }

    // A new folder is checked against the folder shown, also when it came from a list and
    // carries no sub-folders of its own, and whatever is hovered.
    model->setHoveredFile(a);
    // A folder made from a list item has no sub-folders of its own, yet the new-folder check still
    // sees Tax in Docs, and the hovered file does not change that. A file's name ("a.txt") stays
    // free for a new folder.
    model->openFolder(Folder::make(*docs), false);
    ASSERT_FALSE(model->selectedFolder()->subFolders());
    EXPECT_FALSE(model->isNameAvailableForNewFolder("tax"));
    EXPECT_TRUE(model->isNameAvailableForNewFolder("a.txt"));
    model->openFolder(nullptr, false);
    // At the top, the name is trimmed and case is ignored, so " photos " clashes with Photos.
    EXPECT_FALSE(model->isNameAvailableForNewFolder(" photos "));
}

TEST_F(ViewModelTest, ExtensionChecksForFilesOnly) {
    // With a.txt hovered, its extension "txt" is the reference. By the cases, a trailing dot or no
    // dot means no extension, and a name that starts with its dot has an empty base. Any
    // difference after the dot counts as a change, including case and a trailing blank.
    model->setHoveredFile(a);  // a.txt
    struct Case {
        QString name;
        bool hasExtension, baseEmpty, changed;
    };
    const Case cases[] = {
        {"b.txt", true, false, false}, {"b.TXT", true, false, true},  {"b.md", true, false, true},
        {"b.", false, false, true},    {".txt", true, true, false},   {"noext", false, false, true},
        {"", false, true, true},       {"a.txt ", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(model->hasExtension(c.name), c.hasExtension);
        EXPECT_EQ(model->isBaseNameEmpty(c.name), c.baseEmpty);
        EXPECT_EQ(model->isExtensionChanged(c.name), c.changed);
    }
    model->setHoveredFile(nullptr);
    model->setHoveredFolder(Folder::make(*docs));
    // With a folder hovered, all three checks give the answers that let any folder name through.
    EXPECT_TRUE(model->hasExtension("noext"));
    EXPECT_FALSE(model->isBaseNameEmpty(".x"));
    EXPECT_FALSE(model->isExtensionChanged("x.md"));
}

TEST_F(ViewModelTest, DownloadMessagesNameTheItemOrTheKindsSelected) {
    // The message names the file when there is one and otherwise the folder. With neither it says
    // "File". false gives the failure popup and no outcome clears the popup.
    model->showFileDownloadedPopup(true, Folder::make(*docs), a);
    EXPECT_EQ(model->popupState(), PopupState::successDownloaded("a.txt has been successfully downloaded."));
    model->showFileDownloadedPopup(true, Folder::make(*docs), nullptr);
    EXPECT_EQ(model->popupMessage(), "Docs has been successfully downloaded.");
    model->showFileDownloadedPopup(true, nullptr, nullptr);
    EXPECT_EQ(model->popupMessage(), "File has been successfully downloaded.");
    model->showFileDownloadedPopup(false, nullptr, a);
    EXPECT_EQ(model->popupState(), PopupState::failedDownload());
    model->showFileDownloadedPopup(std::nullopt, nullptr, a);
    EXPECT_EQ(model->popupState(), PopupState::none());

    struct Case {
        SecureFolderItemList files;
        FolderList folders;
        QString text;
    };
    // With several items selected, the message names the kinds of items selected rather than any
    // one item.
    const Case cases[] = {
        {{a, b}, {}, "Your files have been successfully downloaded."},
        {{}, {Folder::make(*docs), Folder::make(*photos)}, "Your folders have been successfully downloaded."},
        {{a}, {Folder::make(*docs)}, "Your files and folders have been successfully downloaded."},
    };
    for (const Case& c : cases) {
        model->setSelectedFiles(c.files);
        model->setSelectedFolders(c.folders);
        model->showItemsDownloadedPopup(true);
        EXPECT_EQ(model->popupMessage(), c.text);
    }
}

TEST_F(ViewModelTest, OperationsWithoutAControllerEndInTheirFailureMessage) {
    std::vector<PopupState> shown;
    // Records every popup state at the moment it is announced, so the whole sequence can be
    // compared.
    QObject::connect(model.get(), &MainPageViewModel::popupStateChanged, [&] { shown.push_back(model->popupState()); });
    // Opening a file first asks for approval and then fails, and the in-progress flag is cleared
    // afterwards.
    finish(model->openFile(a));
    EXPECT_EQ(shown, (std::vector<PopupState>{PopupState::waitingForApprove(), PopupState::failed()}));
    EXPECT_FALSE(model->isOpenFileRequestInProgress());

    // The rename failure's flag differs between having no target and having a hovered folder with
    // a new name.
    EXPECT_EQ(finish(model->renameTarget()), PopupState::failedRename(false));  // nothing to rename
    model->setHoveredFolder(Folder::make(*docs));
    model->setNewName("New");
    EXPECT_EQ(finish(model->renameTarget()), PopupState::failedRename(true));

    shown.clear();
    // Creating a folder reports false, and deletion ends in its failure popup.
    EXPECT_FALSE(finish(model->createFolder("New")));
    EXPECT_EQ(shown, (std::vector<PopupState>{PopupState::waitingForApprove(), PopupState::failedCreate()}));
    EXPECT_FALSE(finish(model->confirmDeletion(model->deletionTarget())));
    EXPECT_EQ(model->popupState(), PopupState::failedDelete());
}

TEST_F(ViewModelTest, BackupOffWritesTheStandardDefaultsAndPostsOnlyRealChanges) {
    int posted = 0;
    // The observer counts every "isBackupActiveChanged" notice.
    auto token = notifications.observe("isBackupActiveChanged", [&](const QString&, const QVariantMap&) { ++posted; });
    // Setting the same value twice posts only once.
    model->applyBackupActive(true);
    model->applyBackupActive(true);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(model->isBackupActive());

    // Turning backup off writes false to the standard defaults under "isBackupActive". The device
    // folder deletion finishes later, hence the wait for the counter.
    model->disableBackup();
    EXPECT_FALSE(model->isBackupActive());
    EXPECT_EQ(standard->value("isBackupActive"), QVariant(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return folderDeletions == 1; }));
    EXPECT_EQ(posted, 1);  // the flag was already off when the switch ran

    // Switching on again when the device folder cannot be made: reported, flag unchanged.
    platform::crash::ScopedCrashRecorder crashes;
    // A creation failure is reported through the crash recorder with the service's text, and the
    // flag stays off. Once the failure is cleared, switching on succeeds and posts a second
    // notice.
    createFailure = QString("quota");
    QCoro::waitFor(model->switchBackup(true));
    EXPECT_FALSE(model->isBackupActive());
    const auto events = crashes.events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().message.contains("BackupService error: quota")) << events.back().message.toStdString();
    createFailure.reset();
    QCoro::waitFor(model->switchBackup(true));
    EXPECT_TRUE(model->isBackupActive());
    EXPECT_EQ(posted, 2);
}

// The form URL is handed to the openUrl service. Its query carries the fields the services report,
// and they are compared as an ordered list, so the order of the parameters matters.
TEST_F(ViewModelTest, FeedbackFormCarriesTheDeviceAndVersions) {
    model->openFeedbackForm();
    ASSERT_EQ(opened.size(), 1u);
    const QUrlQuery query(opened[0]);
    const QList<QPair<QString, QString>> expected{{"usp", "pp_url"},
                                                  {"entry.1844119454", "Apple"},
                                                  {"entry.95800165", "Lab PC"},
                                                  {"entry.485536021", "Debian 12"},
                                                  {"entry.1533154067", "1.0 (7)"}};
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded), expected);
    machine.reset();
    // With no machine model reported, that field carries "-1".
    EXPECT_EQ(QUrlQuery(model->feedbackFormUrl()).queryItemValue("entry.95800165"), "-1");
}

}  // namespace

}  // namespace main_page_view_model_test
}  // namespace browsertest
