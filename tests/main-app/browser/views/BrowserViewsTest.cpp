// The file list, its more popup and its drops, the folder navigator and the action bar, over a
// real safe: what the user does on screen must end up in the view model and in the safe on disk.
#include <QSignalSpy>
#include <QTest>

#include "main-app/browser/DeletionConfirmation.h"
#include "main-app/browser/FolderTreeModel.h"
#include "main-app/browser/ItemListModel.h"
#include "tests/main-app/browser/views/BrowserViewSupport.h"

namespace browserviews {

namespace browser_views_test {  // this file's own names, apart from its unity batch's
namespace {

const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new controllertest::BundleEnvironment);

// The content area's place for the list: 32 points from the window's leading, trailing and bottom
// edges. Row deletes go to the delete confirmation, as the content area does it.
const char* fileListPage = R"(
    import QtQuick
    import Korvi.UiKit
    import Cindral.Browser
    Rectangle {
        id: page
        required property QtObject model
        required property QtObject confirmation
        property int popupToggles: 0
        property int hoverDisables: 0
        property var downloads: []
        color: Theme.white
        FileListView {
            id: list
            x: 32; width: parent.width - 64; height: parent.height - 32
            model: page.model
            onDeleteRequested: (itemId) => page.confirmation.openForRow(itemId)
            onDownloadRequested: (itemId) => page.downloads = page.downloads.concat([itemId])
            onTogglePopupShown: page.popupToggles++
            onHoverDisabled: page.hoverDisables++
        }
        Loader {
            anchors.fill: parent
            active: page.confirmation.isShown
            sourceComponent: DeleteConfirmationView { confirmation: page.confirmation }
        }
    }
)";

class FileListViewTest : public BrowserViewTest {
protected:
    std::unique_ptr<DeletionConfirmation> confirmation;
    std::unique_ptr<ViewHarness> view;

    void show(QSize size = QSize(862, 560)) {
        confirmation = std::make_unique<DeletionConfirmation>(model.get());
        view = window(size);
        ASSERT_TRUE(view->load(fileListPage, {{"model", QVariant::fromValue<QObject*>(model.get())},
                                              {"confirmation", QVariant::fromValue<QObject*>(confirmation.get())}}))
            << view->errors().toStdString();
        model->itemList()->syncNow();
        ASSERT_TRUE(view->waitForFrame());
    }
    QQuickItem* list() const { return view->find("fileList"); }
    QStringList rowNames() const { return textsNamed(list(), "rowName"); }
    // Hovers a row and clicks its more button, once it shows; the button, or null.
    QQuickItem* clickMore(QQuickItem* row) {
        view->hover(row);
        QQuickItem* more = nullptr;
        view->waitUntil([&] { return (more = itemsNamed(row, "moreButton").value(0)) != nullptr; });
        if (more) view->click(more);
        return more;
    }
    QQuickItem* row(const QString& name) const {
        for (QQuickItem* item : itemsNamed(list(), "rowName"))
            if (item->property("text").toString() == name) return item->parentItem()->parentItem();
        return nullptr;
    }
    bool arrowShown(const char* header) const {
        QQuickItem* arrow = itemsNamed(view->find(header), "columnArrow").value(0);
        return arrow && arrow->opacity() == 1.0;
    }
    QString arrowImage(const char* header) const {
        QQuickItem* arrow = itemsNamed(view->find(header), "columnArrow").value(0);
        return arrow ? arrow->property("source").toUrl().fileName() : QString();
    }
};

TEST_F(FileListViewTest, AHeaderTapSortsByItsColumnAndShowsItsArrow) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    importFile("gamma.txt", QByteArray(300, 'g'), nullptr);
    importFile("beta.txt", QByteArray(20, 'b'), nullptr);
    importFile("alpha.txt", QByteArray(5000, 'a'), nullptr);
    model->openFolder(nullptr, false);
    show();

    // Shown in the view model's order (by name, ascending), files above folders; only "Name"
    // shows its arrow.
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().size() == 4; })) << rowNames().join(", ").toStdString();
    EXPECT_EQ(rowNames(), (QStringList{"alpha.txt", "beta.txt", "gamma.txt", "Docs"}));
    EXPECT_TRUE(arrowShown("nameHeader"));
    EXPECT_FALSE(arrowShown("dateHeader"));
    EXPECT_FALSE(arrowShown("sizeHeader"));
    EXPECT_COLOR(view->pixelAt(list(), {400, 4}), named("veryLightGrey"));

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
    EXPECT_EQ(model->sortBy()->field, SortType::size);
    EXPECT_TRUE(model->sortBy()->asc);
    view->unhover();
    view->capture("browser/file-list/sorted-by-size.png");

    view->click(view->find("sizeHeader"));
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().value(0) == "alpha.txt"; }));
    EXPECT_EQ(arrowImage("sizeHeader"), "arrow_down.svg");
}

TEST_F(FileListViewTest, TheMorePopupActsOnTheRowItWasOpenedFor) {
    writeSafe({});
    open();
    importFile("a.txt", "alpha", nullptr);
    importFile("b.txt", "beta", nullptr);
    importFile("c.txt", "gamma", nullptr);
    model->openFolder(nullptr, false);
    // Something else selected: the row's action must still go to the row.
    model->setSelectedFiles({shown("a.txt")});
    show();
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().size() == 3; }));

    // The more button shows on the row under the pointer.
    QQuickItem* b = row("b.txt");
    ASSERT_NE(b, nullptr);
    QQuickItem* more = clickMore(b);
    ASSERT_NE(more, nullptr);
    QQuickItem* popup = view->find("morePopup");
    ASSERT_TRUE(view->waitUntil([&] { return popup->isVisible(); }));
    EXPECT_EQ(view->root()->property("popupToggles").toInt(), 1);
    // It opens under the button that opened it.
    EXPECT_GT(ViewHarness::windowRect(popup).top(), ViewHarness::windowRect(more).top());
    view->capture("browser/file-list/more-popup.png");

    // Download reports the row's item.
    view->click(view->find("more_download"));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(view->root()->property("popupToggles").toInt(), 2);
    EXPECT_EQ(view->root()->property("hoverDisables").toInt(), 1);
    EXPECT_EQ(view->root()->property("downloads").toStringList(), QStringList{idOf("b.txt")});

    // Moving the pointer away from the popup closes it without an action.
    ASSERT_NE(clickMore(b), nullptr);
    ASSERT_TRUE(popup->isVisible());
    view->hover(ViewHarness::windowRect(row("a.txt")).topLeft().toPoint() + QPoint(40, 10));
    ASSERT_TRUE(view->waitUntil([&] { return !popup->isVisible(); }));
    EXPECT_EQ(view->root()->property("popupToggles").toInt(), 4);

    // Delete asks about the row's item, and the confirmed delete removes exactly that.
    ASSERT_NE(clickMore(b), nullptr);
    ASSERT_TRUE(popup->isVisible());
    view->click(view->find("more_delete"));
    ASSERT_TRUE(view->waitUntil([&] { return view->find("deleteConfirmationView") != nullptr; }));
    EXPECT_TRUE(view->find("deleteSentence")->property("text").toString().contains("<b>b.txt? </b>"));
    view->capture("browser/delete-confirmation/single.png");
    view->click(view->find("deleteButton"));
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(model->popupState(), PopupState::successDelete());
    EXPECT_FALSE(onDisk("b.txt"));
    EXPECT_TRUE(onDisk("a.txt"));
    EXPECT_TRUE(onDisk("c.txt"));
    ASSERT_TRUE(view->waitUntil([&] {
        return rowNames() == QStringList({"a.txt", "c.txt"});
    })) << rowNames().join(", ").toStdString();
}

TEST_F(FileListViewTest, NearTheWindowsBottomTheMorePopupOpensAboveItsButton) {
    writeSafe({});
    open();
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) importFile(name, "x", nullptr);
    model->openFolder(nullptr, false);
    show(QSize(862, 560));
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().size() == 5; }));
    QQuickItem* last = row("e.txt");
    ASSERT_NE(last, nullptr);
    ASSERT_LT(view->window()->height() - ViewHarness::windowRect(last).center().y(), 145);
    QQuickItem* more = clickMore(last);
    ASSERT_NE(more, nullptr);
    QQuickItem* popup = view->find("morePopup");
    ASSERT_TRUE(view->waitUntil([&] { return popup->isVisible(); }));
    EXPECT_LT(ViewHarness::windowRect(popup).bottom(), ViewHarness::windowRect(more).bottom());
    EXPECT_LE(ViewHarness::windowRect(popup).bottom(), view->window()->height());
    view->capture("browser/file-list/more-popup-near-bottom.png");
}

TEST_F(FileListViewTest, DropsImportIntoTheFolderRowTheyFallOnOrTheShownFolder) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    importFile("a.txt", "alpha", nullptr);
    model->openFolder(nullptr, false);
    show();
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().size() == 2; }));
    QSignalSpy intoFolder(list(), SIGNAL(droppedIntoFolder(QUrl, bool)));
    QSignalSpy onList(list(), SIGNAL(dropped(QUrl, bool)));

    // Two files and a folder dropped on the folder row: each one that exists, into that folder.
    const QString notes = outsideFile("notes.txt", "notes"), plan = outsideFile("plan.txt", "plan");
    const QString album = root.filePath("outside/album");
    QDir().mkpath(album);
    dropFiles(*view, centerOf(row("Docs")),
              {QUrl::fromLocalFile(notes), QUrl::fromLocalFile(root.filePath("outside/gone.txt")),
               QUrl::fromLocalFile(plan), QUrl::fromLocalFile(album)});
    ASSERT_EQ(intoFolder.size(), 3);
    EXPECT_EQ(onList.size(), 0);
    EXPECT_EQ(intoFolder[0][0].toUrl().toLocalFile(), notes);
    EXPECT_FALSE(intoFolder[0][1].toBool());
    EXPECT_EQ(intoFolder[2][0].toUrl().toLocalFile(), album);
    EXPECT_TRUE(intoFolder[2][1].toBool());
    ASSERT_TRUE(model->hoveredFolder());
    EXPECT_EQ(model->hoveredFolder()->name(), "Docs");

    // The content area imports each into the hovered folder; the safe then holds them there.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            finish(controller->archiveFiles(intoFolder[i][0].toUrl().toLocalFile(), key, model->hoveredFolder())));
    ASSERT_TRUE(onDisk("notes.txt") && onDisk("plan.txt"));
    EXPECT_EQ(onDisk("notes.txt")->rootFolderId(), onDisk("Docs")->id());
    EXPECT_EQ(onDisk("plan.txt")->folderPath(), "Docs/plan.txt");
    EXPECT_EQ(model->selectedFolder()->name(), "Docs");

    // Dropped on the list away from any folder row: for the folder the list shows.
    model->openFolder(nullptr, false);
    ASSERT_TRUE(view->waitUntil([&] { return rowNames() == QStringList({"a.txt", "Docs"}); }));
    model->clearHover();
    const QString photo = outsideFile("photo.jpg", "jpeg");
    dropFiles(*view, centerOf(list()) + QPoint(0, 150), {QUrl::fromLocalFile(photo)});
    ASSERT_EQ(onList.size(), 1);
    EXPECT_EQ(intoFolder.size(), 3);
    EXPECT_EQ(onList[0][0].toUrl().toLocalFile(), photo);
    EXPECT_FALSE(model->hoveredFolder());
    // A row of a file takes no drop either.
    dropFiles(*view, centerOf(row("a.txt")), {QUrl::fromLocalFile(photo)});
    EXPECT_EQ(onList.size(), 2);
    EXPECT_EQ(intoFolder.size(), 3);
}

TEST_F(FileListViewTest, AnEmptyFolderAndASearchWithoutResultsHaveTheirNotices) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Empty", nullptr));
    importFile("tax-2023.pdf", "t", nullptr);
    model->openFolder(treeFolder("Empty"), false);
    show();
    QQuickItem* empty = view->find("emptyFolderNotice");
    ASSERT_TRUE(view->waitUntil([&] { return empty->isVisible(); }));
    EXPECT_FALSE(view->find("fileRows")->isVisible());
    EXPECT_EQ(view->find("emptyFolderTitle")->property("text").toString(), "This folder is empty");
    EXPECT_EQ(view->find("emptyFolderDetail")->property("text").toString(),
              "Add files with <b>Upload</b> or <b>Create folder</b> ");
    view->capture("browser/file-list/empty-folder.png");

    model->setSearchText("  Tax   2023 ");
    model->search(model->searchText());
    ASSERT_TRUE(view->waitUntil([&] { return rowNames() == QStringList{"tax-2023.pdf"}; }));
    model->setSearchText("invoice");
    model->search(model->searchText());
    QQuickItem* noResults = view->find("noResultsNotice");
    ASSERT_TRUE(view->waitUntil([&] { return noResults->isVisible(); }));
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(view->find("noResultsTitle")->property("text").toString(), "No Results found");
    view->capture("browser/file-list/no-results.png");
}

TEST_F(FileListViewTest, RowsSelectOnAClickAndOpenOnADoubleClick) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    importFile("a.txt", "alpha", nullptr);
    model->openFolder(nullptr, false);
    show();
    ASSERT_TRUE(view->waitUntil([&] { return rowNames().size() == 2; }));

    view->click(row("a.txt"), {200, 40});
    ASSERT_EQ(model->selectedFiles().size(), 1u);
    EXPECT_EQ(model->selectedFiles().front()->name(), "a.txt");
    ASSERT_TRUE(view->waitUntil([&] { return itemsNamed(row("a.txt"), "rowCheckbox").size() == 1; }));
    view->unhover();
    EXPECT_EQ(itemsNamed(row("a.txt"), "rowCheckbox").value(0)->property("source").toUrl().fileName(),
              "checkbox_filled.svg");
    view->capture("browser/file-list/selected-row.png");
    view->click(row("a.txt"), {200, 40});
    EXPECT_TRUE(model->selectedFiles().empty());

    const QPoint docs = ViewHarness::windowRect(row("Docs")).topLeft().toPoint() + QPoint(200, 40);
    QTest::mouseDClick(view->window(), Qt::LeftButton, Qt::NoModifier, docs);
    ASSERT_TRUE(view->waitUntil([&] { return model->selectedFolder() != nullptr; }));
    EXPECT_EQ(model->selectedFolder()->name(), "Docs");
    // Entered from the list, the folder's path opens in the tree.
    EXPECT_TRUE(model->folderItems().front()->opened());
}

// ---- The folder navigator ----

class FolderNavigatorTest : public BrowserViewTest {
protected:
    std::unique_ptr<ViewHarness> view;

    void show() {
        view = window(QSize(200, 635));
        ASSERT_TRUE(view->load(R"(
            import QtQuick
            import Korvi.UiKit
            import Cindral.Browser
            Rectangle {
                required property QtObject model
                color: Theme.offWhite
                FolderListView { anchors.fill: parent; model: parent.model }
            }
        )",
                               {{"model", QVariant::fromValue<QObject*>(model.get())}}))
            << view->errors().toStdString();
        model->folderTree()->syncNow();
        ASSERT_TRUE(view->waitForFrame());
    }
    QStringList treeNames() const { return textsNamed(view->root(), "folderName"); }
    QQuickItem* treeRow(const QString& name) const {
        for (QQuickItem* text : itemsNamed(view->root(), "folderName"))
            if (text->property("text").toString() == name) return text->parentItem()->parentItem();
        return nullptr;
    }
    QQuickItem* iconOf(const QString& name) const { return itemsNamed(treeRow(name), "folderIcon").value(0); }
};

TEST_F(FolderNavigatorTest, TheTreeExpandsAndTheCurrentFolderIsHighlighted) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Docs", nullptr));
    ASSERT_TRUE(controller->createFolder("Photos", nullptr));
    model->openFolder(treeFolder("Docs"), false);
    ASSERT_TRUE(controller->createFolder("Tax", model->selectedFolder()));
    model->openFolder(treeFolder("Tax"), false);
    ASSERT_TRUE(controller->createFolder("2023", model->selectedFolder()));
    model->openFolder(nullptr, false);
    show();

    // At the top of the safe the tree is hidden and the all-files bar highlighted.
    QQuickItem* bar = view->find("allFilesBar");
    EXPECT_FALSE(view->find("folderTree")->isVisible());
    EXPECT_EQ(view->find("treeArrow")->property("source").toUrl().fileName(), "arrow_down.svg");
    EXPECT_COLOR(view->pixelAt(bar, {190, 4}), named("veryLightGrey"));
    view->capture("browser/navigator/tree-hidden.png");

    view->click(view->find("treeArrowButton"));
    ASSERT_TRUE(view->waitUntil([&] { return view->find("folderTree")->isVisible(); }));
    EXPECT_EQ(view->find("treeArrow")->property("source").toUrl().fileName(), "arrow_up.svg");
    ASSERT_TRUE(view->waitUntil([&] {
        return treeNames() == QStringList({"Docs", "Photos"});
    })) << treeNames().join(", ").toStdString();
    EXPECT_EQ(iconOf("Docs")->childItems().value(0)->property("source").toUrl().fileName(), "folder_closed.svg");
    EXPECT_EQ(iconOf("Photos")->childItems().value(0)->property("source").toUrl().fileName(), "folder_empty.svg");

    // The icon opens a folder's subfolders without opening the folder.
    view->click(iconOf("Docs"));
    ASSERT_TRUE(view->waitUntil([&] { return treeNames() == QStringList({"Docs", "Tax", "Photos"}); }));
    EXPECT_FALSE(model->selectedFolder());
    view->click(iconOf("Tax"));
    ASSERT_TRUE(view->waitUntil([&] { return treeNames() == QStringList({"Docs", "Tax", "2023", "Photos"}); }));
    EXPECT_EQ(treeRow("Tax")->property("indent").toInt(), 30);
    EXPECT_EQ(treeRow("2023")->property("indent").toInt(), 40);
    EXPECT_EQ(ViewHarness::windowRect(iconOf("2023")).left() - ViewHarness::windowRect(iconOf("Docs")).left(), 20);

    // A click on a row opens that folder; its row takes the highlight from the bar.
    view->click(treeRow("Tax"), {100, 12});
    ASSERT_TRUE(model->selectedFolder());
    EXPECT_EQ(model->selectedFolder()->name(), "Tax");
    ASSERT_TRUE(view->waitUntil([&] { return treeRow("Tax")->property("isHighlighted").toBool(); }));
    EXPECT_COLOR(view->pixelAt(treeRow("Tax"), {5, 12}), named("veryLightGrey"));
    EXPECT_COLOR(view->pixelAt(treeRow("Docs"), {5, 12}), named("offWhite"));
    EXPECT_COLOR(view->pixelAt(bar, {190, 4}), named("offWhite"));
    view->unhover();
    view->capture("browser/navigator/tree-open.png");

    // Closing an ancestor moves the highlight up to it.
    view->click(iconOf("Docs"));
    ASSERT_TRUE(view->waitUntil([&] { return treeNames() == QStringList({"Docs", "Photos"}); }));
    EXPECT_TRUE(treeRow("Docs")->property("isHighlighted").toBool());

    // While the settings menu is open nothing is highlighted; a click on the navigator closes it.
    model->folderTree()->setSettingsTapped(true);
    ASSERT_TRUE(view->waitForFrame());
    EXPECT_COLOR(view->pixelAt(treeRow("Docs"), {5, 12}), named("offWhite"));
    view->click(view->find("folderNavigator"), {100, 600});
    EXPECT_FALSE(model->folderTree()->isSettingsTapped());

    // All files returns to the top and hides the tree.
    view->click(view->find("allFilesButton"));
    EXPECT_FALSE(model->selectedFolder());
    ASSERT_TRUE(view->waitUntil([&] { return !view->find("folderTree")->isVisible(); }));
}

// ---- The action bar ----

// The darkest pixel of an item as drawn.
QColor darkest(const QImage& image, QQuickItem* item) {
    const QRect area = ViewHarness::windowRect(item).toAlignedRect() & image.rect();
    QColor found = Qt::white;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(found.rgb())) found = image.pixelColor(x, y);
    return found;
}

TEST_F(BrowserViewTest, TheActionBarNamesTheButtonUnderThePointerAndReportsItsAction) {
    auto view = window(QSize(256, 68));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        import Cindral.Browser
        Rectangle {
            color: Theme.white
            property var actions: []
            property alias barEnabled: bar.enabled
            SelectedItemActionsView {
                id: bar
                anchors.centerIn: parent
                onAction: (moreAction) => parent.actions = parent.actions.concat([moreAction])
            }
        }
    )")) << view->errors().toStdString();
    // At rest the icons are drawn in "textDark".
    view->unhover();
    const QImage enabled = view->capture("browser/action-bar/enabled.png");
    for (const char* button : {"downloadButton", "moveButton", "deleteButton"})
        EXPECT_PRED3(::browserviews::near, darkest(enabled, view->find(button)), named("textDark"), 20)
            << button << ": " << darkest(enabled, view->find(button)).name().toStdString();
    view->hover(view->find("moveButton"));
    ASSERT_TRUE(view->waitUntil([&] { return view->find("moveLabel")->isVisible(); }));
    EXPECT_FALSE(view->find("downloadLabel")->isVisible());
    view->capture("browser/action-bar/move-hovered.png");
    view->hover(view->find("deleteButton"));
    ASSERT_TRUE(view->waitUntil([&] { return view->find("deleteLabel")->isVisible(); }));
    EXPECT_FALSE(view->find("moveLabel")->isVisible());

    view->click(view->find("deleteButton"));
    view->click(view->find("downloadButton"));
    auto actions = [&] {
        QList<int> list;
        for (const QVariant& each : view->root()->property("actions").toList()) list << each.toInt();
        return list;
    };
    EXPECT_EQ(actions(), (QList<int>{0, 3}));  // Delete, Download

    // Disabled (nothing selected): a click calls nothing.
    view->root()->setProperty("barEnabled", false);
    view->click(view->find("moveButton"));
    EXPECT_EQ(actions().size(), 2);
    view->unhover();
    // Disabled, the icons are dimmed to the disabled grey.
    const QImage disabled = view->capture("browser/action-bar/disabled.png");
    for (const char* button : {"downloadButton", "moveButton", "deleteButton"})
        EXPECT_PRED3(::browserviews::near, darkest(disabled, view->find(button)), named("lightGray"), 20)
            << button << ": " << darkest(disabled, view->find(button)).name().toStdString();
}

}  // namespace

}  // namespace browser_views_test
}  // namespace browserviews
