// The list models the views show: the file list's rows and body, the navigator's rows, highlight
// and state. Changes reach the views as row changes, never as a reset.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <algorithm>
#include <random>

#include "main-app/browser/FolderTreeModel.h"
#include "main-app/browser/ItemListModel.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/browser/SortHeader.h"
#include "tests/main-app/browser/BrowserTestSupport.h"

namespace browsertest {

namespace list_models_test {  // this file's own names, apart from its unity batch's
namespace {

// Reads one role for every row of column 0 as text. Through QVariant, bools become "true"/"false"
// and ints become digits like "20", which the navigator checks compare against.
QStringList column(const QAbstractItemModel& model, int role) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) values << model.data(model.index(row, 0), role).toString();
    return values;
}

// A list of labelled rows brought to each new list by the row diff.
class LabelModel : public DiffedListModel {
public:
    // Two rows are equal when their labels match; the id plays no part in that comparison.
    struct Row {
        QUuid id;
        QString label;
        bool operator==(const Row& other) const { return label == other.label; }
    };
    std::vector<Row> rows;
    // The model is flat: any valid parent has no rows.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return rows[std::size_t(index.row())].label;
    }
    // applyRowDiff moves the current rows to the next list in the steps diffSteps gives. The test
    // below requires row signals instead of a reset, except when an id repeats.
    void show(std::vector<Row> next) { applyRowDiff(rows, std::move(next), diffSteps()); }
};

// A property test: 300 random transitions from a fixed seed, so any failure reproduces on every
// run.
TEST(RowDiffTest, AnyChangeEndsInTheNewRowsAndHeldRowsFollowTheirItems) {
    std::vector<QUuid> ids(12);
    for (auto& id : ids) id = QUuid::createUuid();
    LabelModel model;
    // In Fatal mode the tester aborts on any signal sequence that leaves the model inconsistent
    // with what it announced.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // A random subset of the ids in a random order, some relabelled.
        std::vector<QUuid> chosen = ids;
        std::shuffle(chosen.begin(), chosen.end(), random);
        // The new list keeps between 0 and all 12 ids, so both emptying the list and keeping every
        // row come up.
        chosen.resize(std::size_t(random() % (ids.size() + 1)));
        std::vector<LabelModel::Row> next;
        // Each label is the id's text followed by "0" or "1", so a kept row may or may not change
        // its label between rounds.
        for (const QUuid& id : chosen) next.push_back({id, id.toString() + QString::number(random() % 2)});
        // Persistent indexes of rows that stay must follow their row.
        std::vector<std::pair<QPersistentModelIndex, QUuid>> held;
        // The persistent indexes are taken before the update so they can be checked after it.
        for (int row = 0; row < model.rowCount(); ++row)
            held.emplace_back(model.index(row, 0), model.rows[std::size_t(row)].id);
        model.show(next);
        ASSERT_EQ(model.rows.size(), next.size());
        for (std::size_t i = 0; i < next.size(); ++i) {
            ASSERT_EQ(model.rows[i].id, next[i].id);
            ASSERT_EQ(model.rows[i].label, next[i].label);
        }
        for (const auto& [index, id] : held) {
            const bool stays = std::find(chosen.begin(), chosen.end(), id) != chosen.end();
            // A removed row's index must become invalid, and a kept row's index must stay valid
            // and point at the same id.
            ASSERT_EQ(index.isValid(), stays);
            if (stays) {
                ASSERT_EQ(model.rows[std::size_t(index.row())].id, id);
            }
        }
    }
    // Across all 300 rounds the diff never fell back to a reset.
    EXPECT_EQ(resets.count(), 0);
    // A list holding an id twice is shown whole, by a reset.
    model.show({{ids[0], "a"}, {ids[0], "b"}});
    // A list where an id repeats is not diffed: it is shown whole, with exactly one reset.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
}

// The fixture tree is Docs/Tax/Deep plus an empty Photos. The three top-level files are a (20
// bytes, created at 3 s), b (10, 1 s) and c (30, 2 s), so size and date orders differ from name
// order.
class ListModelsTest : public ::testing::Test {
protected:
    MainPageViewModel model{MainPageViewModel::Services{}};
    SecureFolderItemPtr docs = folder("Docs"), tax = folder("Tax", docs), deep = folder("Deep", tax),
                        photos = folder("Photos");
    SecureFolderItemPtr a = file("a.txt", nullptr, 20, 3), b = file("b.txt", nullptr, 10, 1),
                        c = file("c.txt", nullptr, 30, 2);

    void SetUp() override { model.setItems({docs, tax, deep, photos, a, b, c}); }
};

TEST_F(ListModelsTest, FileRowsComeBeforeFolderRowsAndChangesAreRowChanges) {
    ItemListModel* list = model.itemList();
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // syncNow applies the pending changes immediately, so each check sees the list the view would
    // get next.
    list->syncNow();
    EXPECT_EQ(column(*list, ItemListModel::NameRole), (QStringList{"a.txt", "b.txt", "c.txt", "Docs", "Photos"}));
    EXPECT_EQ(list->bodyState(), ItemListModel::BodyState::list);

    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(list, &QAbstractItemModel::layoutChanged);
    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);

    // c.txt is at row 2 before sorting by size, descending. The sort gives c (30), a (20), b (10)
    // in a single layout change, and the held index moves with c to row 0.
    const QPersistentModelIndex cRow = list->index(2, 0);
    model.sort(SortBy::make(SortType::size, false));
    list->syncNow();
    EXPECT_EQ(column(*list, ItemListModel::NameRole), (QStringList{"c.txt", "a.txt", "b.txt", "Docs", "Photos"}));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(cRow.row(), 0);  // a row the view holds follows its item

    // Selecting a (now at row 1) changes only that row: there is one dataChanged signal and
    // IsSelectedRole turns true there.
    model.setRowSelected(a->id().toString(), true);
    list->syncNow();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_TRUE(list->data(list->index(1, 0), ItemListModel::IsSelectedRole).toBool());

    // A removal, an insertion and a change of level are made before syncing once, so they must
    // reach the view as exactly one removal and one insertion.
    model.removeItem(b);
    model.addItem(file("new.txt", nullptr, 5));
    model.openFolder(nullptr, false);
    list->syncNow();  // several changes, one update
    EXPECT_EQ(column(*list, ItemListModel::NameRole), (QStringList{"a.txt", "c.txt", "new.txt", "Docs", "Photos"}));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);

    // Renaming the item itself and emitting itemsContentChanged updates the row's data without a
    // reset. IdRole gives the id uppercase and without braces.
    a->setName("renamed.txt");
    emit model.itemsContentChanged();
    list->syncNow();
    EXPECT_EQ(list->data(list->index(0, 0), ItemListModel::NameRole).toString(), "renamed.txt");
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(list->data(list->index(0, 0), ItemListModel::IdRole).toString(),
              a->id().toString(QUuid::WithoutBraces).toUpper());
}

// Each check goes through the meta-object (property and invokeMethod), the same way a QML binding
// or call reaches the model.
TEST_F(ListModelsTest, TheViewModelReachesViewsThroughItsProperties) {
    // What a QML view binds to.
    EXPECT_EQ(model.property("itemList").value<ItemListModel*>(), model.itemList());
    EXPECT_EQ(model.property("folderTree").value<FolderTreeModel*>(), model.folderTree());
    QSignalSpy popup(&model, SIGNAL(popupStateChanged()));
    model.setPopupState(PopupState::successCreate());
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(model.property("popupMessage").toString(), "New folder successfully created.");
    EXPECT_EQ(model.property("popupColor").toString(), "lightGreen");
    EXPECT_TRUE(model.property("hasItems").toBool());
    EXPECT_TRUE(
        QMetaObject::invokeMethod(&model, "openFolderById", Q_ARG(QString, docs->id().toString()), Q_ARG(bool, true)));
    EXPECT_EQ(model.property("selectedFolderName").toString(), "Docs");
    EXPECT_TRUE(FolderItem::find(docs->id(), model.folderItems())->opened());
}

// The body shows emptyFolder for the empty Deep, then noResults for a search that finds nothing. A
// search matching the folder Docs shows the list with just that row, even from inside Deep.
TEST_F(ListModelsTest, TheBodyIsTheListNoResultsOrAnEmptyFolder) {
    ItemListModel* list = model.itemList();
    model.openFolder(Folder::make(*deep), false);
    list->syncNow();
    EXPECT_EQ(list->bodyState(), ItemListModel::BodyState::emptyFolder);
    model.setSearchText("zzz");
    model.search("zzz");
    list->syncNow();
    EXPECT_EQ(list->bodyState(), ItemListModel::BodyState::noResults);
    model.setSearchText("doc");
    model.search("doc");
    list->syncNow();
    EXPECT_EQ(list->bodyState(), ItemListModel::BodyState::list);
    EXPECT_EQ(column(*list, ItemListModel::NameRole), (QStringList{"Docs"}));
}

TEST_F(ListModelsTest, TheNavigatorShowsOpenNodesAndHighlightsThePlaceInTheTree) {
    FolderTreeModel* tree = model.folderTree();
    QAbstractItemModelTester tester(tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree->syncNow();
    EXPECT_EQ(column(*tree, FolderTreeModel::NameRole), (QStringList{"Docs", "Photos"}));
    // The icon follows the node's children: Docs has a sub-folder, so it shows closed; Photos has
    // none, so it shows empty.
    EXPECT_EQ(column(*tree, FolderTreeModel::IconNameRole), (QStringList{"folder_closed", "folder_empty"}));
    EXPECT_TRUE(tree->isAllFilesSelected());
    EXPECT_TRUE(tree->isShowingTree());  // hidden at the top level

    // Opening a folder from the list expands nothing: the outermost closed node carries the
    // highlight, and the navigator shows its tree.
    tree->setSettingsTapped(true);
    // Deep is opened without expanding its path, so Docs, its outermost ancestor that is still
    // closed, holds the highlight. The settings tap is cleared by the change of folder.
    model.openFolder(FolderItem::find(deep->id(), model.folderItems())->folder(), false);
    tree->syncNow();
    EXPECT_FALSE(tree->isAllFilesSelected());
    EXPECT_FALSE(tree->isShowingTree());
    EXPECT_FALSE(tree->isSettingsTapped());
    EXPECT_EQ(column(*tree, FolderTreeModel::IsHighlightedRole), (QStringList{"true", "false"}));

    // Expanding Docs inserts Tax below it and moves the highlight to Tax, now the outermost closed
    // node on the way to Deep. Indent is 20 at the top and 10 more for each level.
    tree->iconClicked(0);  // Docs opens
    EXPECT_EQ(column(*tree, FolderTreeModel::NameRole), (QStringList{"Docs", "Tax", "Photos"}));
    EXPECT_EQ(column(*tree, FolderTreeModel::IsHighlightedRole), (QStringList{"false", "true", "false"}));
    EXPECT_EQ(column(*tree, FolderTreeModel::IndentRole), (QStringList{"20", "30", "20"}));
    // With Tax expanded Deep becomes visible, so it is highlighted itself. It sits at indent 40
    // and shows the empty icon because it has no sub-folders.
    tree->iconClicked(1);  // Tax opens
    EXPECT_EQ(column(*tree, FolderTreeModel::IsHighlightedRole), (QStringList{"false", "false", "true", "false"}));
    EXPECT_EQ(tree->data(tree->index(2, 0), FolderTreeModel::IndentRole).toInt(), 40);
    EXPECT_EQ(tree->data(tree->index(2, 0), FolderTreeModel::IconNameRole).toString(), "folder_empty");

    // A row click opens its folder and clears the list's selection; the tree stays as it is.
    model.setSelectedFiles({a});
    // Row 3 is Photos once Docs and Tax are expanded.
    tree->rowClicked(3);
    EXPECT_EQ(model.selectedFolder()->id(), photos->id());
    EXPECT_TRUE(model.selectedFiles().empty());
    tree->syncNow();
    // The row count stays at 4, so opening Photos collapsed nothing.
    EXPECT_EQ(tree->rowCount(), 4);

    // All files goes back to the top and hides the tree.
    tree->allFilesClicked();
    EXPECT_FALSE(model.selectedFolder());
    EXPECT_TRUE(tree->isAllFilesSelected());
    EXPECT_TRUE(tree->isShowingTree());
    // arrowClicked turns the tree off again after allFilesClicked showed it.
    tree->arrowClicked();
    EXPECT_FALSE(tree->isShowingTree());
}

// By these checks, a column's flag is true only while that column is active and ascending. Date
// descending gives a (3 s), c (2 s), b (1 s). Tapping name twice gives name descending: c, b, a.
// Tapping size starts ascending: b (10), a (20), c (30).
TEST_F(ListModelsTest, HeaderTapsReverseTheActiveColumnAndStartOthersAscending) {
    // The header is owned here. It is made again after the sort so the new one starts from that
    // order, and appear reads the model's order into it.
    std::unique_ptr<SortHeader> header(model.newFileListHeader());
    model.sort(SortBy::make(SortType::date, false));
    header.reset(model.newFileListHeader());
    header->appear();
    EXPECT_EQ(header->activeField(), int(SortType::date));
    EXPECT_FALSE(header->dateIsSelected());
    EXPECT_EQ(namesOf(model.files()), (QStringList{"a.txt", "c.txt", "b.txt"}));

    header->tap(SortType::name);
    EXPECT_TRUE(header->nameIsSelected());
    EXPECT_TRUE(model.sortBy()->asc);
    EXPECT_EQ(model.sortBy()->field, SortType::name);
    header->tap(SortType::name);
    EXPECT_FALSE(header->nameIsSelected());
    EXPECT_EQ(namesOf(model.files()), (QStringList{"c.txt", "b.txt", "a.txt"}));
    header->tap(SortType::size);
    EXPECT_TRUE(header->sizeIsSelected());
    EXPECT_FALSE(header->nameIsSelected());
    EXPECT_EQ(header->activeField(), int(SortType::size));
    EXPECT_EQ(namesOf(model.files()), (QStringList{"b.txt", "a.txt", "c.txt"}));
}

}  // namespace

}  // namespace list_models_test
}  // namespace browsertest
