// The file list as the main page shows it, with the row the app uses, over a real safe: the column
// headers, the rows' hover, selection and more popup, drops on folder rows and on the list, and
// the notices of an empty folder and of a search without results. What the user does on screen
// must end up in the view model and in the safe on disk. Pictures go to screenshots/main/file-list/.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "common/uikit/Colors.h"
#include "tests/main-app/mainscreen/MainScreenTestSupport.h"

namespace file_list_view_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using mainscreentest::MainScreenTest;
using testsupport::ViewHarness;

namespace {

// The visible items under `within` with that objectName, top to bottom.
void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName() == name) found << child;
        collectNamed(child, name, found);
    }
}
QList<QQuickItem*> itemsNamed(QQuickItem* within, const QString& name) {
    QList<QQuickItem*> found;
    if (within) collectNamed(within, name, found);
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return ViewHarness::windowRect(a).top() < ViewHarness::windowRect(b).top();
    });
    return found;
}

bool near(const QColor& actual, const QColor& expected) {
    return std::abs(actual.red() - expected.red()) <= 4 && std::abs(actual.green() - expected.green()) <= 4 &&
           std::abs(actual.blue() - expected.blue()) <= 4;
}

class FileListViewTest : public MainScreenTest {
protected:
    // The main page of a later run (no first-use hint over the list) over a safe of these files
    // and folders, once the list shows `count` rows.
    void showList(const QMap<QString, QByteArray>& files, const QStringList& folders) {
        secondRun();
        writeSafe(files, folders);
        showMainPage();
        const int count = int(files.size() + folders.size());
        ASSERT_TRUE(view->waitUntil([&] { return rowNames().size() == count; }, std::chrono::seconds(10)))
            << rowNames().join(", ").toStdString();
    }
    QQuickItem* list() const { return view->find("fileListView"); }
    QStringList rowNames() const {
        QStringList names;
        for (QQuickItem* name : itemsNamed(list(), "rowName")) names << name->property("text").toString();
        return names;
    }
    QQuickItem* row(const QString& name) const { return view->find("itemRow-" + name); }
    SecureFolderItemPtr shown(const QString& name) const {
        for (const auto& item : viewModel->allItems())
            if (item->name() == name) return item;
        return nullptr;
    }
    QString idOf(const QString& name) const { return shown(name)->id().toString(QUuid::WithoutBraces).toUpper(); }
    // Puts the pointer on the row and clicks its more button once it shows; the button, or null.
    QQuickItem* clickMore(QQuickItem* onRow) {
        QQuickItem* more = nullptr;
        view->waitUntil([&] {
            view->unhover();
            view->hover(onRow);
            return (more = itemsNamed(onRow, "rowMoreButton").value(0)) != nullptr;
        });
        if (more) view->click(more);
        return more;
    }
    bool arrowShown(const char* header) const {
        QQuickItem* arrow = itemsNamed(view->find(header), "columnArrow").value(0);
        return arrow && arrow->opacity() == 1.0;
    }
    QString arrowImage(const char* header) const {
        QQuickItem* arrow = itemsNamed(view->find(header), "columnArrow").value(0);
        return arrow ? arrow->property("source").toUrl().fileName() : QString();
    }
    cindral::SecureFolderItemPtr onDisk(const QString& name) const {
        auto read = storage().readManifest(key);
        if (!read) return nullptr;
        for (const auto& item : (*read)->items())
            if (item->name() == name) return item;
        return nullptr;
    }
};

TEST_F(FileListViewTest, AHeaderTapSortsByItsColumnAndShowsItsArrow) {
    showList(
        {{"gamma.txt", QByteArray(300, 'g')}, {"beta.txt", QByteArray(20, 'b')}, {"alpha.txt", QByteArray(5000, 'a')}},
        {"Docs"});
    // Shown in the view model's order (by name, ascending), files above folders; only "Name"
    // shows its arrow.
    EXPECT_EQ(rowNames(), (QStringList{"alpha.txt", "beta.txt", "gamma.txt", "Docs"}));
    EXPECT_TRUE(arrowShown("nameHeader"));
    EXPECT_FALSE(arrowShown("dateHeader"));
    EXPECT_FALSE(arrowShown("sizeHeader"));
    EXPECT_PRED2(near, view->pixelAt(list(), {400, 4}), uikit::color("veryLightGrey"));

    // The first tap on the column that shows the order as it stands turns its flag over: down.
    view->click(view->find("nameHeader"));
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().value(0) == "gamma.txt"; }));
    EXPECT_EQ(rowNames(), (QStringList{"gamma.txt", "beta.txt", "alpha.txt", "Docs"}));
    EXPECT_EQ(arrowImage("nameHeader"), "arrow_down.svg");
    view->click(view->find("nameHeader"));
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().value(0) == "alpha.txt"; }));
    EXPECT_EQ(arrowImage("nameHeader"), "arrow_up.svg");

    // Another column starts ascending and takes the arrow.
    view->click(view->find("sizeHeader"));
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().value(0) == "beta.txt"; }));
    EXPECT_EQ(rowNames(), (QStringList{"beta.txt", "gamma.txt", "alpha.txt", "Docs"}));
    EXPECT_TRUE(arrowShown("sizeHeader"));
    EXPECT_EQ(arrowImage("sizeHeader"), "arrow_up.svg");
    EXPECT_FALSE(arrowShown("nameHeader"));
    EXPECT_EQ(viewModel->sortBy()->field, SortType::size);
    EXPECT_TRUE(viewModel->sortBy()->asc);
    view->unhover();
    // The rows are the app's: a grey folder icon, 81 points from one row to the next.
    EXPECT_EQ(itemsNamed(row("Docs"), "rowKindIcon").value(0)->property("source").toUrl().fileName(), "folder.svg");
    EXPECT_EQ(ViewHarness::windowRect(row("gamma.txt")).top() - ViewHarness::windowRect(row("beta.txt")).top(), 81);
    view->capture("main/file-list/sorted-by-size.png");

    view->click(view->find("sizeHeader"));
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().value(0) == "alpha.txt"; }));
    EXPECT_EQ(arrowImage("sizeHeader"), "arrow_down.svg");
}

TEST_F(FileListViewTest, TheMorePopupActsOnTheRowItWasOpenedFor) {
    showList({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}}, {});
    // Something else selected: the row's action must still go to the row.
    viewModel->setSelectedFiles({shown("a.txt")});

    // The more button shows on the row under the pointer; its popup opens under it.
    QQuickItem* more = clickMore(row("b.txt"));
    ASSERT_NE(more, nullptr);
    QQuickItem* popup = view->find("morePopup");
    ASSERT_TRUE(view->waitUntil([&] { return popup->isVisible(); }));
    EXPECT_TRUE(window()->isPopupShown());
    EXPECT_GT(ViewHarness::windowRect(popup).top(), ViewHarness::windowRect(more).top());
    view->capture("main/file-list/more-popup.png");

    // Download exports the row's item, once the phone approved: what lands where the save panel
    // points is the content of the archive named by b.txt's id, not the selected a.txt's.
    const QString saved = root.filePath("saved/b.txt");
    ASSERT_TRUE(QDir().mkpath(root.filePath("saved")));
    panels->save = {ExportPanels::Outcome::chosen, saved};
    keyPhone.asked.clear();
    view->click(view->find("more_download"));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(window()->isPopupShown());
    EXPECT_FALSE(window()->isHoverEnabled());
    ASSERT_TRUE(view->waitUntil([&] { return viewModel->popupState().kind == PopupState::Kind::successDownloaded; }))
        << viewModel->popupMessage().toStdString();
    EXPECT_EQ(keyPhone.asked, (std::vector<CindralMessageType>{CindralMessageType::downloadFile}));
    EXPECT_EQ(viewModel->popupMessage(), "b.txt has been successfully downloaded.");
    EXPECT_EQ(controllertest::readFile(saved), "beta");
    viewModel->setPopupState(PopupState::none());

    // Moving the pointer away from the popup closes it without an action.
    ASSERT_NE(clickMore(row("b.txt")), nullptr);
    ASSERT_TRUE(view->waitUntil([&] { return popup->isVisible(); }));
    view->hover(ViewHarness::windowRect(row("a.txt")).topLeft().toPoint() + QPoint(40, 10));
    ASSERT_TRUE(view->waitUntil([&] { return !popup->isVisible(); }));
    EXPECT_FALSE(window()->isPopupShown());

    // Delete asks about the row's item, and the confirmed delete removes exactly that.
    ASSERT_NE(clickMore(row("b.txt")), nullptr);
    ASSERT_TRUE(view->waitUntil([&] { return popup->isVisible(); }));
    view->click(view->find("more_delete"));
    ASSERT_TRUE(view->waitUntil([&] { return view->find("deleteConfirmation") != nullptr; }));
    EXPECT_TRUE(view->find("deleteSentence")->property("text").toString().contains("<b>b.txt? </b>"));
    view->capture("main/file-list/delete-confirmation.png");
    view->click(view->find("deleteConfirmation")->findChild<QQuickItem*>("deleteButton"));
    ASSERT_TRUE(view->waitUntil([&] { return viewModel->popupState() == PopupState::successDelete(); }));
    EXPECT_FALSE(onDisk("b.txt"));
    EXPECT_TRUE(onDisk("a.txt") && onDisk("c.txt"));
    ASSERT_TRUE(view->waitUntil([&] {
        return rowNames() == QStringList({"a.txt", "c.txt"});
    })) << rowNames().join(", ").toStdString();
}

TEST_F(FileListViewTest, NearTheWindowsBottomTheMorePopupOpensAboveItsButton) {
    showList({{"a.txt", "x"}, {"b.txt", "x"}, {"c.txt", "x"}, {"d.txt", "x"}, {"e.txt", "x"}}, {});
    QQuickItem* last = row("e.txt");
    ASSERT_NE(last, nullptr);
    ASSERT_LT(view->window()->height() - ViewHarness::windowRect(last).center().y(), 145);
    QQuickItem* more = clickMore(last);
    ASSERT_NE(more, nullptr);
    QQuickItem* popup = view->find("morePopup");
    ASSERT_TRUE(view->waitUntil([&] { return popup->isVisible(); }));
    EXPECT_LT(ViewHarness::windowRect(popup).bottom(), ViewHarness::windowRect(more).bottom());
    EXPECT_LE(ViewHarness::windowRect(popup).bottom(), view->window()->height());
    view->capture("main/file-list/more-popup-near-bottom.png");
}

TEST_F(FileListViewTest, DropsImportIntoTheFolderRowTheyFallOnOrTheShownFolder) {
    showList({{"a.txt", "alpha"}}, {"Docs"});

    // Two files and a folder dropped on the folder row: each one that exists goes into that folder.
    const QString notes = sourceFile("notes.txt", "notes"), plan = sourceFile("plan.txt", "plan");
    const QString album = root.filePath("desktop/album");
    ASSERT_TRUE(QDir().mkpath(album));
    drop({notes, root.filePath("desktop/gone.txt"), plan, album}, row("Docs"));
    ASSERT_TRUE(view->waitUntil([&] { return onDisk("notes.txt") && onDisk("plan.txt") && onDisk("album"); }));
    const auto docs = onDisk("Docs");
    for (const char* name : {"notes.txt", "plan.txt", "album"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(onDisk(name)->rootFolderId(), docs->id());
    }
    EXPECT_EQ(onDisk("plan.txt")->folderPath(), "Docs/plan.txt");
    EXPECT_FALSE(onDisk("gone.txt"));
    ASSERT_TRUE(viewModel->selectedFolder());
    EXPECT_EQ(viewModel->selectedFolder()->name(), "Docs") << "the folder they went into is shown";

    // Dropped on the list away from any folder row: into the folder the list shows.
    viewModel->openFolder(nullptr, false);
    ASSERT_TRUE(view->waitUntil([&] { return rowNames() == QStringList({"a.txt", "Docs"}); }));
    viewModel->clearHover();
    drop({sourceFile("photo.jpg", "jpeg")}, list(), QPointF(list()->width() / 2, list()->height() - 10));
    ASSERT_TRUE(view->waitUntil([&] { return onDisk("photo.jpg") != nullptr; }));
    EXPECT_FALSE(onDisk("photo.jpg")->rootFolderId());
    // A file's row takes no drop of its own: the list takes it.
    drop({sourceFile("scan.jpg", "jpeg")}, row("a.txt"));
    ASSERT_TRUE(view->waitUntil([&] { return onDisk("scan.jpg") != nullptr; }));
    EXPECT_FALSE(onDisk("scan.jpg")->rootFolderId());
    EXPECT_FALSE(viewModel->hoveredFolder());
}

TEST_F(FileListViewTest, AnEmptyFolderAndASearchWithoutResultsHaveTheirNotices) {
    showList({{"tax-2023.pdf", "t"}}, {"Empty"});
    viewModel->openFolderById(idOf("Empty"), false);
    QQuickItem* empty = view->find("emptyFolderNotice");
    ASSERT_TRUE(view->waitUntil([&] { return empty->isVisible(); }));
    EXPECT_FALSE(view->find("fileRows")->isVisible());
    EXPECT_EQ(view->find("emptyFolderTitle")->property("text").toString(), "This folder is empty");
    EXPECT_EQ(view->find("emptyFolderDetail")->property("text").toString(),
              "Add files with <b>Upload</b> or <b>Create folder</b> ");
    view->capture("main/file-list/empty-folder.png");

    viewModel->setSearchText("  Tax   2023 ");
    ASSERT_TRUE(view->waitUntil([&] { return rowNames() == QStringList{"tax-2023.pdf"}; }));
    viewModel->setSearchText("invoice");
    QQuickItem* noResults = view->find("noResultsNotice");
    ASSERT_TRUE(view->waitUntil([&] { return noResults->isVisible(); }));
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(view->find("noResultsTitle")->property("text").toString(), "No Results found");
    view->capture("main/file-list/no-results.png");
}

TEST_F(FileListViewTest, RowsSelectOnAClickAndOpenOnADoubleClick) {
    showList({{"a.txt", "alpha"}}, {"Docs"});

    view->click(row("a.txt"), {200, 40});
    ASSERT_EQ(viewModel->selectedFiles().size(), 1u);
    EXPECT_EQ(viewModel->selectedFiles().front()->name(), "a.txt");
    view->unhover();
    ASSERT_TRUE(view->waitUntil([&] { return itemsNamed(row("a.txt"), "rowCheckbox").size() == 1; }));
    EXPECT_EQ(itemsNamed(row("a.txt"), "rowCheckbox").value(0)->property("source").toUrl().fileName(),
              "checkbox_filled.svg");
    EXPECT_TRUE(itemsNamed(row("Docs"), "rowCheckbox").empty());
    view->capture("main/file-list/selected-row.png");
    view->click(row("a.txt"), {200, 40});
    EXPECT_TRUE(viewModel->selectedFiles().empty());

    const QPoint docs = ViewHarness::windowRect(row("Docs")).topLeft().toPoint() + QPoint(200, 40);
    QTest::mouseDClick(view->window(), Qt::LeftButton, Qt::NoModifier, docs);
    ASSERT_TRUE(view->waitUntil([&] { return viewModel->selectedFolder() != nullptr; }));
    EXPECT_EQ(viewModel->selectedFolder()->name(), "Docs");
    // Entered from the list, the folder's path opens in the tree.
    EXPECT_TRUE(viewModel->folderItems().front()->opened());
}

}  // namespace

}  // namespace file_list_view_test
