// The browser's orders and its search match, over lists of folders and files.

#include <ctime>

#include "main-app/browser/ItemOrdering.h"
#include "tests/main-app/browser/BrowserTestSupport.h"

namespace browsertest {

namespace item_ordering_test {  // this file's own names, apart from its unity batch's
namespace {

// Each file gets the helper's defaults (no folder, size 10, created at the base moment), so in
// these tests only the names differ and any difference in order comes from the names alone.
SecureFolderItemList filesNamed(const QStringList& names) {
    SecureFolderItemList list;
    for (const QString& name : names) list.push_back(file(name));
    return list;
}

// The name order ignores case and is stable. Names that compare equal keep their input order: "b",
// "A", "a" becomes "A", "a", "b" because "A" came first. Digits compare one character at a time,
// so "item10" sorts before "item2".
TEST(ItemOrderingTest, NamesSortIgnoringCaseAndTiesKeepTheirOrder) {
    struct Case {
        const char* what;
        QStringList before;
        bool asc;
        QStringList after;
    };
    const Case cases[] = {
        {"upper first stays first", {"b", "A", "a"}, true, {"A", "a", "b"}},
        {"lower first stays first", {"b", "a", "A"}, true, {"a", "A", "b"}},
        {"descending keeps the tie's order", {"A", "b", "a"}, false, {"b", "A", "a"}},
        {"digits are characters", {"item2", "item10", "item1"}, true, {"item1", "item10", "item2"}},
        {"Report and report are the same name", {"report", "Report", "Apple"}, true, {"Apple", "report", "Report"}},
        {"an accent composed or not is one name",
         {QString::fromUtf8("e\u0301t\u00e9"), QString::fromUtf8("\u00e9t\u00e9"), "d"},
         true,
         {"d", QString::fromUtf8("e\u0301t\u00e9"), QString::fromUtf8("\u00e9t\u00e9")}},
        {"case folding beyond ASCII",
         {QString::fromUtf8("\u00c9b"), QString::fromUtf8("\u00e9a")},
         true,
         {QString::fromUtf8("\u00e9a"), QString::fromUtf8("\u00c9b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files and folders are each sorted from a fresh copy of the input, so the folder run
        // never sees the list the file sort has just reordered.
        auto files = filesNamed(c.before);
        sortFiles(files, SortBy(SortType::name, c.asc));
        EXPECT_EQ(namesOf(files), c.after);
        FolderList folders;
        for (const auto& each : filesNamed(c.before)) folders.push_back(Folder::make(*each));
        sortFolders(folders, SortBy(SortType::name, c.asc));
        EXPECT_EQ(namesOf(folders), c.after);
    }
}

// Each sort starts from the previous sort's result, and equal keys keep their current order in
// both directions. Created times are 30, 10, 10 and 5 seconds; sizes are 300, 20, 20 and 1000.
// Descending by date therefore gives late, tie1, tie2, early, with the tie left as it was instead
// of reversed.
TEST(ItemOrderingTest, DatesAndSizesSortBothWaysWithStableTies) {
    SecureFolderItemList files{file("late", nullptr, 300, 30), file("tie1", nullptr, 20, 10),
                               file("tie2", nullptr, 20, 10), file("early", nullptr, 1000, 5)};
    sortFiles(files, SortBy(SortType::date, true));
    EXPECT_EQ(namesOf(files), (QStringList{"early", "tie1", "tie2", "late"}));
    sortFiles(files, SortBy(SortType::date, false));
    EXPECT_EQ(namesOf(files), (QStringList{"late", "tie1", "tie2", "early"}));
    sortFiles(files, SortBy(SortType::size, true));
    EXPECT_EQ(namesOf(files), (QStringList{"tie1", "tie2", "late", "early"}));
    sortFiles(files, SortBy(SortType::size, false));
    EXPECT_EQ(namesOf(files), (QStringList{"early", "late", "tie1", "tie2"}));
}

// Sorting by wall-clock time would put file 1 (02:10) before file 0 (02:30). Ordering by instant
// gives 2 (40 days earlier), 0, 4 (+20 min), 1 (+40 min), 3 (100 days later).
TEST(ItemOrderingTest, LocalDatesSortByTheirInstantAcrossADaylightSavingChange) {
    // The old TZ value is saved so the end of the test can restore it. A null value means TZ was
    // unset, and it is unset again in that case.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library read the new TZ before any local times are computed.
    tzset();
    // 02:30 summer time comes before 02:10 winter time of the same night; then days apart.
    const qint64 night = QDateTime(QDate(2023, 10, 29), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch();
    const qint64 offsets[] = {0, 40 * 60 * 1000, -86400000LL * 40, 86400000LL * 100, 20 * 60 * 1000};
    SecureFolderItemList files;
    for (int i = 0; i < 5; ++i) {
        auto each = file(QString::number(i));
        each->setCreated(QDateTime::fromMSecsSinceEpoch(night + offsets[i], Qt::UTC).toLocalTime());
        files.push_back(each);
    }
    // These checks confirm the zone took effect: the first two files really do show 02:30 and then
    // 02:10 on the wall clock.
    ASSERT_EQ(files[0]->created().time(), QTime(2, 30));
    ASSERT_EQ(files[1]->created().time(), QTime(2, 10));
    // The second round sorts a list that is already in order and must give the same result.
    for (int round = 0; round < 2; ++round) {  // the second round takes the remembered offsets
        sortFiles(files, SortBy(SortType::date, true));
        EXPECT_EQ(namesOf(files), (QStringList{"2", "0", "4", "1", "3"}));
    }
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    // The process time zone is shared by every later test, so the C library is told about the
    // restored TZ as well.
    tzset();
}

// A folder's size comes from its files. The folder entries themselves have size 0, so the two
// empty folders tie at 0 and keep their order both ways, and "full" counts 50.
TEST(ItemOrderingTest, FolderSizeIsWhatTheFolderValueAddsUp) {
    auto empty1 = Folder::make(*folder("empty1")), full = Folder::make(*folder("full")),
         empty2 = Folder::make(*folder("empty2"));
    full->setFiles({file("x", nullptr, 50)});
    FolderList folders{empty1, full, empty2};
    sortFolders(folders, SortBy(SortType::size, true));
    EXPECT_EQ(namesOf(folders), (QStringList{"empty1", "empty2", "full"}));
    sortFolders(folders, SortBy(SortType::size, false));
    EXPECT_EQ(namesOf(folders), (QStringList{"full", "empty1", "empty2"}));
}

// The plain order compares raw character values, so every uppercase letter comes before every
// lowercase one, and a prefix comes before its extensions: "B", "Zeta", "a", "alpha", "b".
TEST(ItemOrderingTest, PlainOrderIsCaseSensitiveByScalarValue) {
    auto files = filesNamed({"b", "a", "B", "alpha", "Zeta"});
    sortByPlainName(files);
    EXPECT_EQ(namesOf(files), (QStringList{"B", "Zeta", "a", "alpha", "b"}));
    // The same order as the safe's own text order.
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_FALSE(textLess(files[i]->name(), files[i - 1]->name()));
}

// The query is split on spaces only, and every word must occur somewhere in the name, ignoring
// case. "Tax_2022" fails because "2023" is missing. A blank query has no words and matches
// everything. A tab stays inside a word, so it needs a literal tab in the name. Accents are
// matched, not dropped: "cafe" does not find "café".
TEST(ItemOrderingTest, SearchMatchesEveryWordAnywhereIgnoringCase) {
    struct Case {
        QString query;
        QString name;
        bool matches;
    };
    const Case cases[] = {
        {"  Tax   2023 ", "2023-tax-return.pdf", true},
        {"  Tax   2023 ", "Tax_2023", true},
        {"  Tax   2023 ", "Tax_2022", false},
        {"TAX", "tax.txt", true},
        {"2023 tax", "TAX2023", true},
        {"   ", "anything", true},
        {"a\tb", "a b", false},  // only spaces separate words
        {"a\tb", "xa\tby", true},
        // Composed and decomposed forms of a letter are the same letter, on either side.
        {QString::fromUtf8("caf\u00e9"), QString::fromUtf8("Cafe\u0301 menu.pdf"), true},
        {QString::fromUtf8("CAFE\u0301"), QString::fromUtf8("caf\u00e9.txt"), true},
        {QString::fromUtf8("\u00e9"), QString::fromUtf8("re\u0301sume\u0301"), true},
        {"cafe", QString::fromUtf8("caf\u00e9"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString() + " / " + c.name.toStdString());
        EXPECT_EQ(matchesSearch(c.name, searchWords(c.query)), c.matches);
    }
    // Words come back lowercased, with empty pieces between repeated spaces dropped.
    EXPECT_TRUE(searchWords("   ").isEmpty());
    EXPECT_EQ(searchWords("  Tax   2023 "), (QStringList{"tax", "2023"}));
}

}  // namespace

}  // namespace item_ordering_test
}  // namespace browsertest
