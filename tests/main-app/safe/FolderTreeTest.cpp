// The folder model and the navigator's tree built from it.
#include <gtest/gtest.h>

#include "main-app/safe/Folder.h"
#include "main-app/safe/FolderItem.h"
#include "tests/main-app/safe/SafeTestSupport.h"

namespace folder_tree_test {  // this file's own names, apart from its unity batch's

using cindral::Folder;
using cindral::FolderForest;
using cindral::FolderItem;
using cindral::FolderPtr;

namespace {

FolderPtr makeFolder(const QString& name) { return Folder::make(*safetest::folder(name)); }

std::vector<QString> folderNames(const FolderForest& nodes) {
    std::vector<QString> result;
    for (const auto& node : nodes) result.push_back(node->folder()->name());
    return result;
}

TEST(Folder, IsBuiltFromAFolderItem) {
    const auto work = safetest::folder("Work");
    const auto item = safetest::folder("2024", work->id(), "Work/2024/");
    const auto folder = Folder::make(*item);
    EXPECT_EQ(folder->id(), item->id());
    EXPECT_EQ(folder->rootId(), std::optional<QUuid>(work->id()));
    EXPECT_EQ(folder->path(), QStringLiteral("Work/2024/"));
    EXPECT_EQ(folder->created(), item->created());
    EXPECT_FALSE(folder->subFolders());
    EXPECT_TRUE(folder->files().empty());
    EXPECT_TRUE(folder->isFolder());

    item->setFolderPath(std::nullopt);
    EXPECT_EQ(Folder::make(*item)->path(), QString());
}

TEST(Folder, FoldersAreOrderedByNameCaseSensitivelyAndStably) {
    const auto firstA = safetest::folder("a"), secondA = safetest::folder("a");
    const auto folders = Folder::folders({safetest::folder("b"), firstA, safetest::folder("B"), secondA,
                                          safetest::folder("\u00e9"), safetest::folder("e\u0301z"), safetest::folder("Zeta")});
    std::vector<QString> order;
    for (const auto& f : folders) order.push_back(f->name());
    // Upper case first; é composed and decomposed compare as the same letter.
    EXPECT_EQ(order, (std::vector<QString>{"B", "Zeta", "a", "a", "b", "\u00e9", "e\u0301z"}));
    EXPECT_EQ(folders[2]->id(), firstA->id());
    EXPECT_EQ(folders[3]->id(), secondA->id());
}

TEST(Folder, SizeAddsFilesAndTheWholeSubTree) {
    const auto top = makeFolder("top");
    EXPECT_EQ(top->size(), 0u);
    top->files() = {safetest::file("a", 10), safetest::file("b", 20)};
    const auto inner = makeFolder("inner");
    inner->files() = {safetest::file("c", 5)};
    const auto innermost = makeFolder("innermost");
    innermost->files() = {safetest::file("d", std::uint64_t(1) << 33)};
    inner->addSubFolder(innermost);
    top->addSubFolder(inner);
    EXPECT_EQ(top->size(), 35u + (std::uint64_t(1) << 33));
    ASSERT_TRUE(top->subFolders());
    EXPECT_EQ(top->subFolders()->size(), 1u);
}

TEST(FolderItem, MakeFolderItemBuildsTheSubTreeWithParentLinks) {
    const auto root = makeFolder("root"), a = makeFolder("a"), b = makeFolder("b"), a1 = makeFolder("a1");
    a->addSubFolder(a1);
    root->addSubFolder(a);
    root->addSubFolder(b);
    const auto node = root->makeFolderItem();
    EXPECT_FALSE(node->opened());
    EXPECT_FALSE(node->parent());
    EXPECT_EQ(folderNames(node->subItems()), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(node->subItems()[0]->parent(), node);
    EXPECT_EQ(node->subItems()[1]->parent(), node);
    ASSERT_EQ(node->subItems()[0]->subItems().size(), 1u);
    EXPECT_EQ(node->subItems()[0]->subItems()[0]->parent(), node->subItems()[0]);
    EXPECT_EQ(folderNames(node->allDescendants()), (std::vector<QString>{"root", "a", "a1", "b"}));
}

TEST(FolderItem, ChildrenWithARepeatedFolderNameAreLeftOut) {
    const auto x1 = FolderItem::make(makeFolder("x"), false, {});
    const auto y = FolderItem::make(makeFolder("y"), false, {});
    const auto x2 = FolderItem::make(makeFolder("x"), false, {});
    const auto node = FolderItem::make(makeFolder("p"), true, {x1, y, x2});
    ASSERT_EQ(node->subItems().size(), 2u);
    EXPECT_EQ(node->subItems()[0], x1);
    EXPECT_EQ(node->subItems()[1], y);
    EXPECT_EQ(x2->parent(), node);
}

TEST(FolderItem, FindSearchesInPreOrder) {
    const auto deep = makeFolder("deep");
    const auto shared = makeFolder("shared");
    const auto level3 = FolderItem::make(deep, false, {});
    const auto sharedLow = FolderItem::make(shared, false, {});
    const auto level2 = FolderItem::make(makeFolder("l2"), false, {level3, sharedLow});
    const auto top1 = FolderItem::make(makeFolder("l1"), false, {level2});
    const auto sharedTop = FolderItem::make(shared, false, {});
    const FolderForest forest{top1, sharedTop};

    EXPECT_EQ(FolderItem::find(deep->id(), forest), level3);
    EXPECT_EQ(FolderItem::find(shared->id(), forest), sharedLow) << "the node met first in pre-order";
    EXPECT_EQ(FolderItem::find(QUuid::createUuid(), forest), nullptr);
    EXPECT_EQ(folderNames(cindral::flattenFolderItems(forest)), (std::vector<QString>{"l1", "l2", "deep", "shared", "shared"}));
}

TEST(FolderItem, AncestorsStopWhereTheNodeAboveIsGone) {
    auto child = FolderItem::make(makeFolder("child"), false, {});
    auto middle = FolderItem::make(makeFolder("middle"), false, {child});
    auto top = FolderItem::make(makeFolder("top"), false, {middle});
    EXPECT_EQ(folderNames(child->ancestors()), (std::vector<QString>{"child", "middle", "top"}));
    EXPECT_EQ(folderNames(top->ancestors()), (std::vector<QString>{"top"}));
    EXPECT_TRUE(cindral::ancestors(nullptr).empty());

    middle.reset();
    top.reset();  // releases the tree above the child
    EXPECT_EQ(folderNames(child->ancestors()), (std::vector<QString>{"child"}));
}

TEST(FolderItem, RemoveTakesEveryNodeOfTheFolderFromBelow) {
    const auto gone = makeFolder("gone");
    const auto a = FolderItem::make(makeFolder("a"), false, {FolderItem::make(gone, false, {}), FolderItem::make(makeFolder("keep"), false, {})});
    const auto b = FolderItem::make(makeFolder("b"), false, {FolderItem::make(makeFolder("c"), false, {FolderItem::make(gone, false, {})})});
    const auto goneDirect = FolderItem::make(gone, false, {});
    const auto root = FolderItem::make(makeFolder("root"), false, {a, b, goneDirect});
    root->remove(*FolderItem::make(gone, false, {}));
    EXPECT_EQ(folderNames(root->allDescendants()), (std::vector<QString>{"root", "a", "keep", "b", "c"}));
}

TEST(FolderItem, NodesAreEqualOnlyToThemselves) {
    const auto folder = makeFolder("same");
    const auto one = FolderItem::make(folder, false, {});
    const auto two = FolderItem::make(folder, false, {});
    EXPECT_TRUE(*one == *one);
    EXPECT_FALSE(*one == *two);
}

TEST(FolderTree, RemoveFromFolderTreeDetachesOnlyUnderTheParentsNode) {
    const auto parent = makeFolder("parent"), child = makeFolder("child"), other = makeFolder("other");
    parent->addSubFolder(child);
    FolderForest forest{parent->makeFolderItem()};

    child->removeFromFolderTree(other, forest);  // the other folder has no node: nothing changes
    child->removeFromFolderTree(nullptr, forest);
    EXPECT_EQ(forest[0]->subItems().size(), 1u);

    child->removeFromFolderTree(parent, forest);
    EXPECT_TRUE(forest[0]->subItems().empty());
}

TEST(FolderTree, ReplaceInFolderTreeTakesOutEveryNodeOfTheFolder) {
    const auto moved = makeFolder("moved");
    const auto deepCopy = FolderItem::make(moved, false, {});
    const auto holder = FolderItem::make(makeFolder("holder"), false, {FolderItem::make(makeFolder("mid"), false, {deepCopy})});
    FolderForest forest{FolderItem::make(moved, false, {}), holder};
    moved->replaceInFolderTree(forest);
    EXPECT_EQ(folderNames(cindral::flattenFolderItems(forest)), (std::vector<QString>{"holder", "mid"}));
}

TEST(FolderTree, OpeningANodeIsAnnouncedBeforeItChanges) {
    const auto node = FolderItem::make(makeFolder("n"), false, {});
    std::vector<bool> seenBefore;
    QObject::connect(node.get(), &FolderItem::willChange, [&] { seenBefore.push_back(node->opened()); });
    node->setOpened(true);
    EXPECT_EQ(seenBefore, std::vector<bool>{false});
    EXPECT_TRUE(node->opened());
}

}  // namespace

}  // namespace folder_tree_test
