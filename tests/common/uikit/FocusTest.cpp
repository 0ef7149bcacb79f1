// The text field's focus, key and limit rules, with real key events. Typing needs the display's
// input focus, so this suite runs alone.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "common/uikit/UiKit.h"
#include "platform/store/Store.h"
#include "tests/common/uikit/GalleryModel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

namespace focus_test {  // this file's own names, apart from its unity batch's

using platform::store::Store;
using testsupport::ViewHarness;
using namespace std::chrono_literals;

class KitFocus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::rendersWithOpenGL()) GTEST_SKIP() << "the gallery renders under the test command's Xvfb";
    }
    std::unique_ptr<ViewHarness> open(QSize size) {
        auto view = std::make_unique<ViewHarness>(size);
        uikit::initialize(view->engine());
        EXPECT_TRUE(view->isExposed());
        return view;
    }
};

TEST_F(KitFocus, TextField) {
    Store<Gallery> store(Gallery::State{});
    GalleryViewModel model(store.view());
    auto view = open(QSize(360, 160));
    ASSERT_TRUE(view->load(R"(
        import QtQuick
        import Korvi.UiKit
        Rectangle {
            id: root
            required property QtObject gallery
            property int accepted: 0
            color: Theme.white
            Rectangle {
                x: 20; y: 20; width: 300; height: 32; radius: 6; color: Theme.veryLightGrey
                CustomTextField {
                    id: nameField
                    objectName: "name"; x: 10; width: 280; anchors.verticalCenter: parent.verticalCenter
                    text: root.gallery.name; placeholderString: "Folder name"; charsLimit: 5; maxHeight: 21
                    selectionStart: 0; selectionLength: 3
                    onEdited: (text, cursor) => root.gallery.edit(text, cursor)
                    Connections { target: nameField.input; function onAccepted() { root.accepted++ } }
                }
            }
            Rectangle {
                x: 20; y: 80; width: 300; height: 32; radius: 6; color: Theme.veryLightGrey
                CustomTextField { objectName: "other"; x: 10; width: 280; anchors.verticalCenter: parent.verticalCenter
                                  placeholderString: "Another field" }
            }
        }
    )",
                           {{"gallery", QVariant::fromValue<QObject*>(&model)}}))
        << view->errors().toStdString();
    ASSERT_TRUE(view->activate());
    QQuickItem* field = view->find("name");
    QQuickItem* input = qvariant_cast<QQuickItem*>(field->property("input"));
    QQuickItem* other = qvariant_cast<QQuickItem*>(view->find("other")->property("input"));
    const qreal natural = input->implicitHeight();
    EXPECT_EQ(field->height(), std::min<qreal>(natural, 21));
    field->setProperty("maxHeight", 12);
    EXPECT_EQ(field->implicitHeight(), 12);  // a cap below the natural height wins
    field->setProperty("maxHeight", 21);
    view->capture("kit/textfield/placeholder.png");

    view->click(input);
    ASSERT_TRUE(input->hasActiveFocus());
    view->typeText("abc");
    EXPECT_EQ(store.state().name, "abc");
    EXPECT_EQ(store.state().cursor, 3);
    view->pressKey(Qt::Key_Return);
    view->pressKey(Qt::Key_Enter, Qt::AltModifier);
    EXPECT_EQ(view->root()->property("accepted").toInt(), 0);
    EXPECT_EQ(store.state().name, "abc");
    view->capture("kit/textfield/typed.png");

    // Over the limit the focus stays; once short enough it may move.
    view->typeText(QString::fromUtf8("de👍🏽f"));
    EXPECT_EQ(store.state().name, QString::fromUtf8("abcde👍🏽f"));
    view->click(other);
    ASSERT_TRUE(view->waitUntil([&] { return input->hasActiveFocus(); }));
    // Editing goes on where it was: nothing got selected on the way.
    EXPECT_EQ(input->property("selectedText").toString(), "");
    EXPECT_EQ(input->property("cursorPosition").toInt(), store.state().name.size());
    view->capture("kit/textfield/over-limit.png");
    // Backspace takes one code point at a time: "f", the skin tone, then the thumb.
    for (int i = 0; i < 3; ++i) view->pressKey(Qt::Key_Backspace);
    EXPECT_EQ(store.state().name, "abcde");
    view->click(other);
    ASSERT_TRUE(view->waitUntil([&] { return other->hasActiveFocus(); }));

    // Gaining focus selects the given range (a click would then place the cursor itself).
    QMetaObject::invokeMethod(input, "forceActiveFocus");
    ASSERT_TRUE(view->waitUntil([&] { return input->property("selectedText").toString() == "abc"; }));
    view->capture("kit/textfield/selected.png");
}

}  // namespace focus_test
