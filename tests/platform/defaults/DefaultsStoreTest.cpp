/*
 * Checks one contract against two DefaultsStore back ends, chosen by the test parameter: a file
 * store and an in-memory store. `reopen()` gives a new file store over the same folder, so the
 * file suite checks that values survive a reload. For the in-memory suite it gives back the same
 * instance. The tests after the contract cover only file stores: suites named differently land in
 * separate files, writes from many threads all persist, and a file that cannot be read is set
 * aside on the first write.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>

#include "platform/defaults/DefaultsStore.h"

namespace defaults_store_test {  // this file's own names, apart from its unity batch's

using namespace platform::defaults;

namespace {

// The seven keys that `RemoveAllExceptKeepsExactlyTheListedKeys` writes before each case; the
// cases' keep lists are drawn from them.
const QStringList appGroupKeys{"paired",     "manageYourSafeScreen", "isBackupActive", "newAccount",
                               "oldAccount", "userSettings",         "tooltip"};

struct TypedCase {
    const char* key;
    QVariant value;
};

// Built once as a function-local static and shared by every parameter. Each entry must read back
// after a reopen with the same QVariant type and an equal value.
const std::vector<TypedCase>& typedCases() {
    static const std::vector<TypedCase> cases{
        {"bool", QVariant(true)},
        {"falseBool", QVariant(false)},
        {"int", QVariant(qint64(-9007199254740993LL))},  // beyond a double's exact range
        {"double", QVariant(0.1)},
        {"string", QVariant(QStringLiteral("true"))},  // text that looks like a bool stays text
        {"emptyString", QVariant(QString(""))},
        {"bytes", QVariant(QByteArray("\x00{\"a\":1}\xff", 9))},
        {"stringList", QVariant(QStringList{"a", "b,c", ""})},
        {"map", QVariant(QVariantMap{{"backupSize", qint64(42)}, {"nested", QVariantMap{{"on", true}}}})},
    };
    return cases;
}

// The same contract for the file suite and the in-memory suite.
class DefaultsContract : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = reopen();
    }
    std::shared_ptr<DefaultsStore> reopen() {
        // In memory, the first call creates the store and every later call returns that same
        // instance, so "reopening" sees the same data. With files, each call opens a new store
        // under the same suite name in `dir`.
        if (!GetParam()) return memory ? memory : (memory = std::make_shared<InMemoryDefaults>());
        return makeFileDefaults("ZRWQ3HNV8B.com.dravik.Cindral", dir.path());
    }
    QTemporaryDir dir;
    std::shared_ptr<InMemoryDefaults> memory;
    std::shared_ptr<DefaultsStore> store;
};

TEST_P(DefaultsContract, ValuesKeepTheirTypesAcrossAReopen) {
    for (const auto& item : typedCases()) store->setValue(item.key, item.value);
    // Flushes before the reopen, so a file store has its values on disk.
    store->sync();
    auto reopened = reopen();
    for (const auto& item : typedCases()) {
        auto read = reopened->value(item.key);
        ASSERT_TRUE(read) << item.key;
        // Checks the type on its own, apart from equality, so a value read back as a different
        // type fails here.
        EXPECT_EQ(read->typeId(), item.value.typeId()) << item.key;
        EXPECT_EQ(*read, item.value) << item.key;
    }
}

// A typed read gives its fallback when the key is absent or holds another type: the string "1" is
// not read as a bool or an int, the bool is not read as a string, and the string is not read as
// data.
TEST_P(DefaultsContract, TypedReadsGiveTheFallbackForAbsentOrOtherTypes) {
    store->setValue("flag", true);
    store->setValue("text", QStringLiteral("1"));
    store->setValue("data", QByteArray("{}"));
    auto s = reopen();

    EXPECT_TRUE(s->boolValue("flag"));
    EXPECT_FALSE(s->boolValue("absent"));
    EXPECT_TRUE(s->boolValue("absent", true));
    EXPECT_FALSE(s->boolValue("text"));
    EXPECT_EQ(s->intValue("text", 7), 7);
    EXPECT_EQ(s->stringValue("flag", "fallback"), "fallback");
    EXPECT_EQ(s->stringValue("text"), "1");
    EXPECT_EQ(s->optionalData("data"), QByteArray("{}"));
    EXPECT_EQ(s->optionalData("text"), std::nullopt);
    EXPECT_EQ(s->optionalData("absent"), std::nullopt);
    EXPECT_TRUE(s->dataValue("absent").isEmpty());
    EXPECT_FALSE(s->contains("absent"));
    EXPECT_TRUE(s->contains("flag"));
}

// Removing a key that was never set has no effect, and after the reopen `keys()` lists exactly the
// one key left.
TEST_P(DefaultsContract, RemoveDeletesOnlyThatKey) {
    store->setValue("newAccount", "u1");
    store->setValue("oldAccount", "u1");
    store->remove("newAccount");
    store->remove("never-set");
    auto s = reopen();
    EXPECT_FALSE(s->contains("newAccount"));
    EXPECT_EQ(s->stringValue("oldAccount"), "u1");
    EXPECT_EQ(s->keys(), QStringList{"oldAccount"});
}

TEST_P(DefaultsContract, RemoveAllExceptKeepsExactlyTheListedKeys) {
    struct Case {
        const char* name;
        QStringList keep;
        QStringList left;
    };
    const std::vector<Case> cases{
        {"empty keep list", {}, {}},
        {"all kept", appGroupKeys, appGroupKeys},
        {"logout", {"isBackupActive", "userSettings", "tooltip"}, {"isBackupActive", "tooltip", "userSettings"}},
        {"named twice", {"tooltip", "tooltip"}, {"tooltip"}},
        {"unknown key", {"hasRunBefore"}, {}},
    };
    for (const auto& c : cases) {
        // Every case starts from all seven keys set. Both lists are sorted before comparing, so
        // key order does not matter. A key named twice is kept once, and a keep name that was
        // never stored adds nothing.
        for (const auto& key : appGroupKeys) store->setValue(key, true);
        store->removeAllExcept(c.keep);
        auto left = reopen()->keys();
        left.sort();
        auto expected = c.left;
        expected.sort();
        EXPECT_EQ(left, expected) << c.name;
    }
}

// Parameter `true` runs the file suite and `false` the in-memory suite; the lambda supplies those
// names for the test names.
INSTANTIATE_TEST_SUITE_P(Suites, DefaultsContract, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "File" : "InMemory"; });

TEST(FileDefaultsTest, TwoSuitesAreSeparateFilesAndWritesFromManyThreadsAllLand) {
    QTemporaryDir dir;
    auto standard = makeFileDefaults("com.dravik.Cindral", dir.path());
    // The two suite names share one folder, so a key set in one must not show in the other, and
    // each suite is stored as `<suite>.conf`.
    auto group = makeFileDefaults("ZRWQ3HNV8B.com.dravik.Cindral", dir.path());
    standard->setValue("hasRunBefore", true);
    EXPECT_FALSE(group->contains("hasRunBefore"));
    EXPECT_TRUE(QFile::exists(dir.filePath("com.dravik.Cindral.conf")));

    QList<int> indexes;
    for (int i = 0; i < 32; ++i) indexes.append(i);
    // Writes 32 keys at once from QtConcurrent's threads. A new store over the same file must then
    // read back every one of them, with -1 as the fallback marking a lost write.
    QtConcurrent::blockingMap(indexes, [&](int i) { group->setValue(QStringLiteral("key%1").arg(i), i); });
    auto reopened = makeFileDefaults("ZRWQ3HNV8B.com.dravik.Cindral", dir.path());
    for (int i = 0; i < 32; ++i) EXPECT_EQ(reopened->intValue(QStringLiteral("key%1").arg(i), -1), i);
}

// The file holds text that does not parse. The store reads it as empty, and the first write moves
// the old bytes unchanged to `<path>.unreadable` while the new value persists.
TEST(FileDefaultsTest, AnUnreadableFileReadsAsEmptyAndIsKeptAsideOnTheFirstWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("suite.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json {");
    file.close();

    auto suite = makeFileDefaults("suite", dir.path());
    EXPECT_TRUE(suite->keys().isEmpty());
    EXPECT_FALSE(suite->boolValue("paired"));

    suite->setValue("paired", true);
    EXPECT_TRUE(makeFileDefaults("suite", dir.path())->boolValue("paired"));
    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "not json {");
}

}  // namespace

}  // namespace defaults_store_test
