// Typing in the create and rename popups: characters a name cannot hold vanish as they are typed,
// and the rename popup opens with the name selected up to its extension, so typing replaces just
// that. These cases need the display's input focus.
#include "main-app/browser/CreateFolderForm.h"
#include "main-app/browser/RenameForm.h"
#include "tests/main-app/browser/views/BrowserViewSupport.h"

namespace browserviews {

namespace name_fields_view_test {  // this file's own names, apart from its unity batch's
namespace {

const auto* const bundleEnvironment = ::testing::AddGlobalTestEnvironment(new controllertest::BundleEnvironment);

const QSize windowSize(1062, 635);

QByteArray popupPage(const char* component) {
    return QByteArray(R"(
        import QtQuick
        import Korvi.UiKit
        import Cindral.Browser
        Rectangle {
            id: page
            required property QtObject form
            property int closes: 0
            color: Theme.white
            )") +
           component + R"( { form: page.form; onClosed: page.closes++ }
        }
    )";
}

class NameFieldTest : public BrowserViewTest {
protected:
    std::unique_ptr<ViewHarness> view;
    QQuickItem* input = nullptr;

    void show(const char* component, QObject* form) {
        view = window(windowSize);
        ASSERT_TRUE(view->load(popupPage(component), {{"form", QVariant::fromValue(form)}}))
            << view->errors().toStdString();
        ASSERT_TRUE(view->activate());
        input = qvariant_cast<QQuickItem*>(view->find("nameField")->property("input"));
        ASSERT_NE(input, nullptr);
        // The field takes the focus on the next turn after the popup came on screen.
        ASSERT_TRUE(view->waitUntil([&] { return input->hasActiveFocus(); }));
    }
    QString shownText() const { return input->property("text").toString(); }
    QString selectedText() const { return input->property("selectedText").toString(); }
};

TEST_F(NameFieldTest, TypingANewFolderNameDropsWhatANameCannotHold) {
    writeSafe({});
    open();
    CreateFolderForm form(model.get());
    show("CreateFolderView", &form);
    view->typeText("Tax/2023:Q1?");
    EXPECT_EQ(shownText(), "Tax2023Q1");
    EXPECT_EQ(form.name(), "Tax2023Q1");
    view->typeText("\"");
    EXPECT_EQ(form.name(), "Tax2023Q1\"");  // a double quote may stay
    view->capture("browser/create-folder/typed.png");
    view->pressKey(Qt::Key_Backspace);
    // Return does not create the folder.
    view->pressKey(Qt::Key_Return);
    EXPECT_EQ(view->root()->property("closes").toInt(), 0);
    EXPECT_FALSE(onDisk("Tax2023Q1"));
    view->click(view->find("createButton"));
    EXPECT_EQ(view->root()->property("closes").toInt(), 1);
    ASSERT_TRUE(waitForMessage());
    EXPECT_TRUE(onDisk("Tax2023Q1"));
    view.reset();  // before the form it shows
}

TEST_F(NameFieldTest, RenameSelectsTheNameWithoutItsExtension) {
    writeSafe({});
    open();
    ASSERT_TRUE(controller->createFolder("Old papers", nullptr));
    importFile("report.final.pdf", "report", nullptr);
    importFile("README", "readme", nullptr);
    model->openFolder(nullptr, false);

    struct Case {
        const char* item;
        QString selected;
    };
    const Case cases[] = {{"report.final.pdf", "report.final"}, {"README", "README"}, {"Old papers", "Old papers"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        model->hoverRow(idOf(c.item));
        RenameForm form(model.get());
        show("RenameAlertView", &form);
        EXPECT_EQ(shownText(), c.item);
        ASSERT_TRUE(view->waitUntil([&] { return selectedText() == c.selected; })) << selectedText().toStdString();
        if (QString(c.item) == "report.final.pdf") view->capture("browser/rename/name-selected.png");
        view.reset();
    }

    // Typing replaces the selection: the extension stays, and the rename keeps it.
    model->hoverRow(idOf("report.final.pdf"));
    RenameForm form(model.get());
    show("RenameAlertView", &form);
    ASSERT_TRUE(view->waitUntil([&] { return selectedText() == "report.final"; }));
    view->typeText("summary");
    EXPECT_EQ(shownText(), "summary.pdf");
    view->typeText("/");
    EXPECT_EQ(shownText(), "summary.pdf");
    ASSERT_TRUE(view->find("saveButton")->isEnabled());
    view->click(view->find("saveButton"));
    EXPECT_EQ(view->root()->property("closes").toInt(), 1);
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(model->popupState(), PopupState::successRenamed(false));
    EXPECT_TRUE(onDisk("summary.pdf"));
    EXPECT_FALSE(onDisk("report.final.pdf"));
    view.reset();  // before the form it shows
}

}  // namespace

}  // namespace name_fields_view_test
}  // namespace browserviews
