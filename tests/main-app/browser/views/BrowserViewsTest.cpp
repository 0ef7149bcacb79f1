// The folder navigator and the action bar, over a real safe: what the user does on screen must end
// up in the view model and in the safe on disk. The file list with its rows is tested where the
// main screen shows it (tests/main-app/mainscreen/FileListViewTest.cpp).
#include "main-app/browser/FolderTreeModel.h"
#include "tests/main-app/browser/views/BrowserViewSupport.h"

namespace browserviews {

namespace browser_views_test {  // this file's own names, apart from its unity batch's
namespace {

const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new controllertest::BundleEnvironment);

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
    // Pictured once the move icon has turned into its filled form.
    QQuickItem* moveButton = view->find("moveButton");
    auto iconOpacity = [&](const char* name) { return itemsNamed(moveButton, name).value(0)->opacity(); };
    ASSERT_TRUE(view->waitUntil([&] { return iconOpacity("hoverButtonFilled") == 1.0; }));
    EXPECT_EQ(iconOpacity("hoverButtonPlain"), 0.0);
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
    // Pictured once every icon is back in its plain form.
    ASSERT_TRUE(view->waitUntil([&] {
        for (const char* button : {"downloadButton", "moveButton", "deleteButton"})
            if (itemsNamed(view->find(button), "hoverButtonPlain").value(0)->opacity() != 1.0) return false;
        return true;
    }));
    // Disabled, the icons are dimmed to the disabled grey.
    const QImage disabled = view->capture("browser/action-bar/disabled.png");
    for (const char* button : {"downloadButton", "moveButton", "deleteButton"})
        EXPECT_PRED3(::browserviews::near, darkest(disabled, view->find(button)), named("lightGray"), 20)
            << button << ": " << darkest(disabled, view->find(button)).name().toStdString();
}

}  // namespace

}  // namespace browser_views_test
}  // namespace browserviews
