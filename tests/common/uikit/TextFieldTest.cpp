// The text field's rules that need no window: the character limit, the height cap, Return.
#include <gtest/gtest.h>

#include "common/uikit/TextFieldCoordinator.h"

namespace text_field_test {  // this file's own names, apart from its unity batch's

using namespace uikit;

TEST(TextFieldRules, LimitCountsUserPerceivedCharacters) {
    TextFieldCoordinator coordinator;
    EXPECT_TRUE(coordinator.textShouldEndEditing(QString(5000, 'x')));  // no limit: always
    coordinator.setCharsLimit(200);
    EXPECT_TRUE(coordinator.textShouldEndEditing(QString(200, 'x')));
    EXPECT_FALSE(coordinator.textShouldEndEditing(QString(201, 'x')));
    // One emoji of several code points is one character.
    const QString thumbs = QString::fromUtf8("👍🏽");
    EXPECT_EQ(TextFieldCoordinator::characterCount(thumbs), 1);
    EXPECT_EQ(TextFieldCoordinator::characterCount(QString::fromUtf8("e\u0301te")), 3);
    EXPECT_EQ(TextFieldCoordinator::characterCount(""), 0);
    coordinator.setCharsLimit(2);
    EXPECT_TRUE(coordinator.textShouldEndEditing(thumbs + thumbs));
    EXPECT_FALSE(coordinator.textShouldEndEditing(thumbs + thumbs + "a"));
}

TEST(TextFieldRules, HeightCapAndConsumedKeys) {
    TextFieldCoordinator coordinator;
    EXPECT_EQ(coordinator.cappedHeight(22), 22);
    coordinator.setMaxHeight(21);
    EXPECT_EQ(coordinator.cappedHeight(22), 21);
    EXPECT_EQ(coordinator.cappedHeight(17), 17);
    EXPECT_TRUE(TextFieldCoordinator::isConsumedKey(Qt::Key_Return));
    EXPECT_TRUE(TextFieldCoordinator::isConsumedKey(Qt::Key_Enter));
    EXPECT_FALSE(TextFieldCoordinator::isConsumedKey(Qt::Key_Escape));
    EXPECT_FALSE(TextFieldCoordinator::isConsumedKey(Qt::Key_Tab));
}

}  // namespace text_field_test
