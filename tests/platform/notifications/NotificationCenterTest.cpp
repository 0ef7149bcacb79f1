/*
 * Tests a NotificationCenter that hands each posted name to the observers of that name, in the
 * order they were added, along with a map of user info. observe returns a Token, and resetting it,
 * move-assigning over it or destroying it ends that observer's delivery. Handlers may reset
 * tokens, add observers and post again while a post is running. A token may also be reset after
 * its centre is gone.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/notifications/NotificationCenter.h"

namespace notification_center_test {  // this file's own names, apart from its unity batch's

using platform::NotificationCenter;

namespace {

TEST(NotificationCenterTest, DeliversByNameInOrderWithUserInfo) {
    NotificationCenter center;
    QStringList calls;
    // The handler gets the posted name and the info map, so value("backupSize") turns the 42
    // posted below into "42".
    auto first = center.observe("isBackupSizeChanged", [&](const QString& name, const QVariantMap& info) {
        calls << name + "/1/" + info.value("backupSize").toString();
    });
    auto second = center.observe("isBackupSizeChanged", [&](const QString&, const QVariantMap&) { calls << "2"; });
    // This observes a different name, so the post below must not reach it, and calls holds only
    // the two size observers, first before second.
    auto other = center.observe("isBackupActiveChanged", [&](const QString&, const QVariantMap&) { calls << "other"; });

    center.post("isBackupSizeChanged", {{"backupSize", 42}});
    EXPECT_EQ(calls, (QStringList{"isBackupSizeChanged/1/42", "2"}));
}

TEST(NotificationCenterTest, ATokenStopsDeliveryWhenResetMovedOrDestroyed) {
    NotificationCenter center;
    int count = 0;
    auto counter = [&](const QString&, const QVariantMap&) { ++count; };

    auto reset = center.observe("n", counter);
    reset.reset();
    { auto scoped = center.observe("n", counter); }
    auto moved = center.observe("n", counter);
    NotificationCenter::Token target = center.observe("n", counter);
    target = std::move(moved);  // drops the observer target held, keeps the moved one
    // Of the four observers, only the one now held by target is left: reset, leaving scope and
    // being overwritten by the move stopped the others. So this post raises count to exactly 1.
    center.post("n");
    EXPECT_EQ(count, 1);

    // Resetting the token that received the move stops the last observer, so the second post adds
    // nothing.
    target.reset();
    center.post("n");
    EXPECT_EQ(count, 1);
}

TEST(NotificationCenterTest, HandlersMayChangeObserversWhilePosting) {
    NotificationCenter center;
    QStringList calls;
    std::optional<NotificationCenter::Token> second;
    NotificationCenter::Token added;
    auto first = center.observe("n", [&](const QString&, const QVariantMap&) {
        calls << "1";
        second.reset();  // stopped during this post: must not be called
        // An observer added during a post is not called by that same post, which is why "added" is
        // absent from the expected list.
        added = center.observe("n", [&](const QString&, const QVariantMap&) { calls << "added"; });
        // A post made from inside a handler is delivered at once, so "nested" lands right after
        // "1", before the outer post resumes.
        center.post("nested");
    });
    second.emplace(center.observe("n", [&](const QString&, const QVariantMap&) { calls << "2"; }));
    auto nested = center.observe("nested", [&](const QString&, const QVariantMap&) { calls << "nested"; });

    center.post("n");
    EXPECT_EQ(calls, (QStringList{"1", "nested"}));
}

TEST(NotificationCenterTest, ATokenMayOutliveItsCentre) {
    NotificationCenter::Token token;
    {
        NotificationCenter center;
        token = center.observe("n", [](const QString&, const QVariantMap&) {});
    }
    token.reset();  // no crash, nothing to do
    SUCCEED();
}

}  // namespace

}  // namespace notification_center_test
