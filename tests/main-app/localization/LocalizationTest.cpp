// Texts by localisation key: tables from a folder of JSON files, read in name order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "main-app/localization/Localization.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/log/SystemLog.h"

namespace localization_test {  // this file's own names, apart from its unity batch's

using cindral::LocalizationTable;

namespace {

// Each test gets a fresh fixture, so the temporary folder starts empty and the log capture starts
// with no messages.
class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::setMain(
            platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"),
                             {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.Cindral")}}));
    }

    // The QFile closes when this helper returns, so the content is on disk before the test calls
    // load. A failed open returns from this helper only, and the test goes on.
    void write(const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Matches on part of a line, so a case only needs to name the text it expects to see reported.
    bool logged(const QString& part) const {
        for (const auto& line : log.messages())
            if (line.contains(part)) return true;
        return false;
    }

    QTemporaryDir folder;
    platform::log::ScopedLogCapture log;
    platform::crash::ScopedCrashRecorder crashes;
};

// notes.txt is skipped because it does not end in .json. The tables come back in name order. A key
// found in no table, such as "other", comes back as itself. A clean folder logs nothing.
TEST_F(LocalizationTest, EveryTableOfTheFolderAddsItsTexts) {
    write("mainscreen.json", R"({"mainPage.lock": "Lock", "mainPage.search": "Search"})");
    write("shell.json", R"({"lockScreen.title": "Your safe is locked"})");
    write("notes.txt", R"({"other": "not a table"})");
    const auto table = LocalizationTable::load(folder.path());
    EXPECT_EQ(table.tables(), (QStringList{"mainscreen.json", "shell.json"}));
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.text("lockScreen.title"), "Your safe is locked");
    EXPECT_EQ(table.text("mainPage.search"), "Search");
    EXPECT_EQ(table.text("other"), "other");
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST_F(LocalizationTest, AKeyWithoutTextShowsTheKeyItself) {
    const auto table = LocalizationTable::load(folder.path());
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.text("lockScreen.title"), "lockScreen.title");
    EXPECT_FALSE(table.find("lockScreen.title"));
}

// a.json stays the same in every case, while b.json is rewritten each time. Kept must come through
// each time, and "a" must never get a text.
TEST_F(LocalizationTest, BadTablesAndValuesAreLeftOutAndReported) {
    struct Case {
        const char* content;
        const char* reported;
    };
    const Case cases[] = {
        {R"({"a": "A",)", "b.json is not a JSON object of texts"},
        {R"(["a", "A"])", "b.json is not a JSON object of texts (not an object)"},
        {R"({"a": 1, "b": "B"})", "b.json: the value of \"a\" is not text"},
        {R"({"a": {"nested": "A"}, "b": "B"})", "b.json: the value of \"a\" is not text"},
    };
    write("a.json", R"({"kept": "Kept"})");
    for (const Case& c : cases) {
        // Clearing the log means a report left over from the previous case cannot make this case
        // pass.
        log.sink().clear();
        write("b.json", c.content);
        const auto table = LocalizationTable::load(folder.path());
        EXPECT_EQ(table.text("kept"), "Kept") << c.content;
        EXPECT_EQ(table.text("a"), "a") << c.content;
        EXPECT_TRUE(logged(c.reported)) << c.content << "\n" << log.messages().join('\n').toStdString();
    }
}

// b.json is written first, but a.json still wins, which shows that the order comes from the file
// names and not from the order they were written.
TEST_F(LocalizationTest, AKeyInTwoTablesKeepsTheTextOfTheFirstByName) {
    write("b.json", R"({"shared": "from b", "onlyB": "B"})");
    write("a.json", R"({"shared": "from a"})");
    const auto table = LocalizationTable::load(folder.path());
    EXPECT_EQ(table.text("shared"), "from a");
    EXPECT_EQ(table.text("onlyB"), "B");
    EXPECT_TRUE(logged("b.json: \"shared\" is already in a.json, whose text stays"))
        << log.messages().join('\n').toStdString();
}

// The translator answers keys from the table under any context. A text that is not in the table
// passes through unchanged.
TEST_F(LocalizationTest, InstalledAsTranslatorItAnswersKeysAndLeavesOtherTextsAlone) {
    write("texts.json", R"({"lockScreen.title": "Your safe is locked"})");
    const auto table = LocalizationTable::load(folder.path());
    cindral::LocalizedTextTranslator translator(table);
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(QCoreApplication::translate("LockView", "lockScreen.title"), "Your safe is locked");
    EXPECT_EQ(QCoreApplication::translate("CheckForUpdatesView", "Check for Updates…"), "Check for Updates…");
    EXPECT_EQ(QCoreApplication::translate("LockView", "lockScreen.unknown"), "lockScreen.unknown");
    // The translator is a local, so it must be removed before it goes out of scope. Otherwise the
    // application would keep a pointer to a destroyed object.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace

}  // namespace localization_test
