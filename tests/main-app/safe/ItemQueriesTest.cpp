// Checksums of stored content and the look-ups over item lists.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "main-app/safe/Checksum.h"
#include "main-app/safe/ItemQueries.h"
#include "tests/main-app/safe/SafeTestSupport.h"

namespace item_queries_test {  // this file's own names, apart from its unity batch's

namespace {

TEST(Checksum, MatchesTheStandardCrc32) {
    struct Case {
        QByteArray bytes;
        std::uint64_t crc;
    };
    for (const auto& c : std::vector<Case>{{QByteArray(), 0},
                                           {"123456789", 0xCBF43926u},
                                           {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
                                           {QByteArray(1, '\0'), 0xD202EF8Du}}) {
        EXPECT_EQ(cindral::crc32(c.bytes), c.crc) << c.bytes.toStdString();
    }
}

TEST(Checksum, AFileGivesTheChecksumOfItsWholeContent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Larger than one read, and not a multiple of it.
    QByteArray content;
    for (std::uint32_t i = 0; i < 700000; ++i) content.append(char((i * 7919u) % 251u));
    QFile file(dir.filePath("content"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    EXPECT_EQ(cindral::crc32OfFile(file.fileName()), std::optional<std::uint64_t>(cindral::crc32(content)));

    QFile empty(dir.filePath("empty"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(cindral::crc32OfFile(empty.fileName()), std::optional<std::uint64_t>(0));
    EXPECT_FALSE(cindral::crc32OfFile(dir.filePath("missing")));
    EXPECT_FALSE(cindral::crc32OfFile(dir.path())) << "a folder is not content";
}

TEST(ItemQueries, ItemsWithNameIgnoresLetterCaseAndNothingElse) {
    const auto items = cindral::SecureFolderItemList{safetest::file("Report.PDF"), safetest::file("report.pdf "),
                                                     safetest::file("REPORT.pdf"), safetest::file("report.pdf.zip"),
                                                     safetest::folder("report.pdf")};
    EXPECT_EQ(safetest::names(cindral::itemsWithName("report.pdf", items)),
              (std::vector<QString>{"Report.PDF", "REPORT.pdf", "report.pdf"}));
    EXPECT_EQ(safetest::names(cindral::itemsWithName(QStringLiteral("\u00e9t\u00e9.txt"), {safetest::file("\u00c9T\u00c9.txt")})),
              (std::vector<QString>{"\u00c9T\u00c9.txt"}));
}

TEST(ItemQueries, ChildItemsAreOnlyTheDirectChildren) {
    const auto work = safetest::folder("Work");
    const auto sub = safetest::folder("2024", work->id());
    const auto report = safetest::file("report", 1, work->id());
    const auto deep = safetest::file("deep", 1, sub->id());
    const auto top = safetest::file("top");
    const cindral::SecureFolderItemList all{top, work, sub, deep, report};
    EXPECT_EQ(safetest::names(cindral::childItems(*work, all)), (std::vector<QString>{"2024", "report"}));
    EXPECT_TRUE(cindral::childItems(*top, all).empty());

    const auto folder = cindral::Folder::make(*work);
    const auto matching = cindral::itemsMatchingFolder(*folder, all);
    ASSERT_EQ(matching.size(), 1u);
    EXPECT_EQ(matching[0], work) << "the same object, not a copy";
}

TEST(ItemQueries, RemoveItemsKeepsTheRestInOrder) {
    cindral::SecureFolderItemList items{safetest::file("1"), safetest::file("2"), safetest::file("3"), safetest::file("4"),
                                        safetest::file("5")};
    const auto original = items;
    cindral::removeItems({}, items);
    EXPECT_TRUE(cindral::sameItems(items, original));
    cindral::removeItems({items[4]->id(), QUuid::createUuid(), items[0]->id()}, items);
    EXPECT_EQ(safetest::names(items), (std::vector<QString>{"2", "3", "4"}));
}

}  // namespace

}  // namespace item_queries_test
