// The storage section's figures: the texts and the share of a backup size, the size taken from
// the safe controller's notification, and the usage level of the bar.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "main-app/account/UserDefaultsClient.h"
#include "main-app/management/StorageUsageLevel.h"
#include "main-app/management/StorageViewModel.h"

namespace storage_texts_test {  // this file's own names, apart from its unity batch's

namespace {

using cindral::BackupSize;
using cindral::StorageUsageLevel;
using cindral::StorageViewModel;

// Builds a BackupSize with only its size and capacity set.
BackupSize sizeOf(quint64 size, quint64 capacity) {
    BackupSize backup;
    backup.size = size;
    backup.capacity = capacity;
    return backup;
}

// The size takes the largest unit that fits it (512 B, 1.5 KB for 1536, 512 KB, 5 MB), while the
// capacity is always shown in whole MB. So a 3-byte capacity reads "0 MB". For example, 1073741824
// of 16106127360 is 1/15, which is 6.67% once rounded to two places, with trailing zeros dropped
// ("50%"). No capacity gives 0%, and a size over the capacity gives 300%.
TEST(StorageTextsTest, TheUsedStorageReadsAsTheSizeOfTheCapacity) {
    struct Case {
        const char* what;
        std::optional<BackupSize> size;
        const char* text;
        float percentage;
        const char* percentageText;
    };
    const Case cases[] = {
        {"no size known yet", std::nullopt, "0 MB of 0 MB used", 0, "0%"},
        {"1 GiB of 15 GiB", sizeOf(1073741824ull, 16106127360ull), "1024 MB of 15360 MB used", 6.666667f, "6.67%"},
        {"5 MB of 15 GiB", sizeOf(5242880ull, 16106127360ull), "5 MB of 15360 MB used", 0.03255208f, "0.03%"},
        {"bytes", sizeOf(512, 1048576), "512 B of 1 MB used", 0.048828125f, "0.05%"},
        {"kilobytes", sizeOf(1536, 1048576), "1.5 KB of 1 MB used", 0.146484375f, "0.15%"},
        {"a third", sizeOf(1, 3), "1 B of 0 MB used", 33.333336f, "33.33%"},
        {"a half", sizeOf(524288, 1048576), "512 KB of 1 MB used", 50, "50%"},
        {"no capacity", sizeOf(10, 0), "10 B of 0 MB used", 0, "0%"},
        {"more than the capacity", sizeOf(3145728, 1048576), "3 MB of 1 MB used", 300, "300%"},
    };
    platform::NotificationCenter center;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, all on the same center, so no case's size carries into the
        // next.
        StorageViewModel model(&center);
        model.setBackupSize(c.size);
        EXPECT_EQ(model.usedStorageText(), QString::fromUtf8(c.text));
        EXPECT_FLOAT_EQ(model.usedPercentage(), c.percentage);
        EXPECT_EQ(model.percentageText(), QString::fromUtf8(c.percentageText));
    }
}

// Only a post that holds a BackupSize under backupSizeUserInfoKey sets the size and emits
// backupSizeChanged. An empty user info, a string value or another key leave the size as it was
// and emit nothing.
TEST(StorageTextsTest, TheSizeComesWithTheControllersNotification) {
    platform::NotificationCenter center;
    StorageViewModel model(&center);
    QSignalSpy changed(&model, &StorageViewModel::backupSizeChanged);
    const QString name = QString::fromLatin1(cindral::isBackupSizeChangedNotification);
    const QString key = QString::fromLatin1(cindral::backupSizeUserInfoKey);

    center.post(name, {{key, QVariant::fromValue(sizeOf(1073741824ull, 16106127360ull))}});
    ASSERT_TRUE(model.backupSize());
    EXPECT_EQ(model.backupSize()->size, 1073741824ull);
    EXPECT_EQ(changed.count(), 1);

    // Anything else leaves the size as it was.
    center.post(name, {});
    center.post(name, {{key, QStringLiteral("1 GB")}});
    center.post(name, {{QStringLiteral("size"), QVariant::fromValue(sizeOf(1, 2))}});
    EXPECT_EQ(model.backupSize()->capacity, 16106127360ull);
    EXPECT_EQ(changed.count(), 1);
}

// The bands are green below 51, yellow from 51 to below 81, and red from 81 to 100. Above 100,
// below 0 or NaN there is no level, and colorName() of no level is empty.
TEST(StorageTextsTest, TheBarIsColouredByHowFullTheStorageIs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float percentage;
        std::optional<StorageUsageLevel> level;
        const char* color;
    };
    const Case cases[] = {
        {0, StorageUsageLevel::green, "lightGreen"},
        {50.99f, StorageUsageLevel::green, "lightGreen"},
        {51, StorageUsageLevel::yellow, "yellow"},
        {80.99f, StorageUsageLevel::yellow, "yellow"},
        {81, StorageUsageLevel::red, "red"},
        {100, StorageUsageLevel::red, "red"},
        {100.01f, std::nullopt, ""},
        {-1, std::nullopt, ""},
        {nan, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        EXPECT_EQ(cindral::storageUsageLevel(c.percentage), c.level);
        EXPECT_EQ(cindral::colorName(c.level).value_or(QString()), QString::fromLatin1(c.color));
    }
    EXPECT_EQ(cindral::rawValue(StorageUsageLevel::yellow), QStringLiteral("yellow"));
}

}  // namespace

}  // namespace storage_texts_test
