// The app group's defaults client over real suite files in a private folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AccountTestSupport.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/account/UserSettings.h"

namespace user_defaults_client_test {  // this file's own names, apart from its unity batch's

using namespace cindral;

namespace {

// Each test gets a fresh temporary folder and a live client whose suites open as files there.
// Members are built in declaration order, so the folder already exists when the client takes its
// path.
class UserDefaultsClientTest : public ::testing::Test {
protected:
    // Its log collects the messages that the test without a team prefix looks for.
    accounttest::Environment env;
    QTemporaryDir folder;
    UserDefaultsClient client = UserDefaultsClient::live(fileSuiteOpener(folder.path()));

    // Opens a second store over the same suite file the client writes, under the identifier the
    // first test expects from AppGroup. Each call makes a new store, so it sees what is on disk at
    // that moment.
    std::shared_ptr<platform::defaults::DefaultsStore> suite() {
        return platform::defaults::makeFileDefaults(QStringLiteral("ZRWQ3HNV8B.com.dravik.Cindral"), folder.path());
    }
    // Writes each of the seven keys the client has setters for. The "all seven" case of the
    // removal test expects exactly these names. accounttest::run finishes each write before the
    // next one starts.
    void fillAllKeys() {
        accounttest::run(client.setPaired(true));
        accounttest::run(client.setManageYourSafeScreen(true));
        accounttest::run(client.setIsBackupActive(true));
        accounttest::run(client.setNewAccount(QStringLiteral("new")));
        accounttest::run(client.setOldAccount(QStringLiteral("old")));
        accounttest::run(client.setUserSettings(UserSettings{}.encoded()));
        accounttest::run(client.setTooltip(true));
    }
    // Sorted, because the cases list their remaining keys in alphabetical order and the store's
    // own key order must not matter.
    QStringList storedKeys() {
        QStringList keys = suite()->keys();
        keys.sort();
        return keys;
    }
};

}  // namespace

// The suite file in the folder is the identifier plus ".conf". A separately opened store reads the
// key the client wrote.
TEST_F(UserDefaultsClientTest, SuiteNameIsTheTeamPrefixFollowedByTheGroup) {
    EXPECT_EQ(AppGroup::appGroupIdentifier(), QStringLiteral("ZRWQ3HNV8B.com.dravik.Cindral"));
    accounttest::run(client.setPaired(true));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("ZRWQ3HNV8B.com.dravik.Cindral.conf"))));
    EXPECT_TRUE(suite()->boolValue(QStringLiteral("paired")));
}

// With nothing stored, a bool key reads false and an optional key reads empty. Setting an optional
// key to nullopt removes it, so it reads empty again.
TEST_F(UserDefaultsClientTest, EveryKeyRoundTripsThroughTheSuiteFile) {
    EXPECT_FALSE(client.paired());
    EXPECT_FALSE(client.newAccount());
    EXPECT_FALSE(client.userSettings());
    fillAllKeys();

    // A client opened afresh reads what the first one wrote.
    const UserDefaultsClient other = UserDefaultsClient::live(fileSuiteOpener(folder.path()));
    EXPECT_TRUE(other.paired());
    EXPECT_TRUE(other.manageYourSafeScreen());
    EXPECT_TRUE(other.isBackupActive());
    EXPECT_EQ(other.newAccount(), QStringLiteral("new"));
    EXPECT_EQ(other.oldAccount(), QStringLiteral("old"));
    EXPECT_EQ(other.userSettings(), UserSettings{}.encoded());
    EXPECT_TRUE(other.tooltip());

    // An int and a string, so values of mixed types must come back equal.
    const QVariantMap map{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}};
    accounttest::run(client.setDictionary(map, QStringLiteral("extra")));
    // `other` was opened before this write and still sees it, so each read goes to the file, not
    // to a copy taken when the client opened.
    EXPECT_EQ(other.dictionaryForKey(QStringLiteral("extra")), map);

    accounttest::run(client.setNewAccount(std::nullopt));
    accounttest::run(client.setUserSettings(std::nullopt));
    accounttest::run(client.setDictionary(std::nullopt, QStringLiteral("extra")));
    EXPECT_FALSE(other.newAccount());
    EXPECT_FALSE(other.userSettings());
    EXPECT_FALSE(other.dictionaryForKey(QStringLiteral("extra")));
}

// Every client key not in the keep list goes, while a key the client does not know stays. A key
// named twice is kept once. client.removeAll and removeAllExcept on a suite must leave the same
// keys.
TEST_F(UserDefaultsClientTest, RemoveAllKeepsOnlyTheListedKeys) {
    using K = UserDefaultsKey;
    struct Case {
        const char* what;
        QList<K> keep;
        QStringList remaining;
    };
    const Case cases[] = {
        {"empty keep list", {}, {QStringLiteral("unrelated")}},
        {"all seven", allUserDefaultsKeys(),
         {"isBackupActive", "manageYourSafeScreen", "newAccount", "oldAccount", "paired", "tooltip", "unrelated", "userSettings"}},
        {"the preferences, one named twice", {K::isBackupActive, K::userSettings, K::tooltip, K::tooltip},
         {"isBackupActive", "tooltip", "unrelated", "userSettings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled again each round, because the previous round's removal took keys out.
        fillAllKeys();
        // A key outside the client's set, which every case expects to survive.
        suite()->setValue(QStringLiteral("unrelated"), 5);
        accounttest::run(client.removeAll(c.keep));
        EXPECT_EQ(storedKeys(), c.remaining);

        // Filled again so the suite form starts from the same state as the client form.
        fillAllKeys();
        auto direct = suite();
        removeAllExcept(*direct, c.keep);
        EXPECT_EQ(storedKeys(), c.remaining) << "the suite form";
    }
}

// userPreferenceKeys() keeps isBackupActive, userSettings and tooltip. Pairing and both account
// keys are cleared.
TEST_F(UserDefaultsClientTest, LogoutClearsPairingButKeepsPreferences) {
    fillAllKeys();
    accounttest::run(client.removeAll(userPreferenceKeys()));
    EXPECT_FALSE(client.paired());
    EXPECT_FALSE(client.manageYourSafeScreen());
    EXPECT_FALSE(client.newAccount());
    EXPECT_FALSE(client.oldAccount());
    EXPECT_TRUE(client.isBackupActive());
    EXPECT_TRUE(client.userSettings());
    EXPECT_TRUE(client.tooltip());
}

// In the test value, reads give false or empty and raise no issue, while each write reports
// "Unimplemented: 'UserDefaultsClient.<name>'" in call order. In the preview value, a write does
// not stick.
TEST_F(UserDefaultsClientTest, TestValueReportsEveryWrite) {
    QStringList issues;
    setIssueHandler([&](const QString& message) { issues << message; });
    const UserDefaultsClient test = UserDefaultsClient::testValue();
    EXPECT_FALSE(test.boolForKey(QStringLiteral("paired")));
    EXPECT_FALSE(test.stringForKey(QStringLiteral("newAccount")));
    EXPECT_FALSE(test.dataForKey(QStringLiteral("userSettings")));
    EXPECT_FALSE(test.dictionaryForKey(QStringLiteral("x")));
    accounttest::run(test.remove(QStringLiteral("paired")));
    accounttest::run(test.setBool(true, QStringLiteral("paired")));
    accounttest::run(test.setString(QStringLiteral("x"), QStringLiteral("newAccount")));
    accounttest::run(test.setData(QByteArray("x"), QStringLiteral("userSettings")));
    accounttest::run(test.setDictionary(QVariantMap{}, QStringLiteral("x")));
    // Cleared before the preview calls, so they cannot append to this local list.
    setIssueHandler({});
    EXPECT_EQ(issues, (QStringList{"Unimplemented: 'UserDefaultsClient.remove'", "Unimplemented: 'UserDefaultsClient.setBool'",
                                   "Unimplemented: 'UserDefaultsClient.setString'", "Unimplemented: 'UserDefaultsClient.setData'",
                                   "Unimplemented: 'UserDefaultsClient.setDictionary'"}));

    const UserDefaultsClient preview = UserDefaultsClient::previewValue();
    accounttest::run(preview.setBool(true, QStringLiteral("paired")));
    EXPECT_FALSE(preview.boolForKey(QStringLiteral("paired")));
}

// The bundle is swapped after the fixture built the client, and the write still fails. So the
// client looks up the team prefix at each call: no file is made, the read is false, and the reason
// is logged.
TEST_F(UserDefaultsClientTest, WithoutATeamPrefixNothingIsReadOrWritten) {
    platform::Bundle::setMain(accounttest::cindralBundle(/*withTeamPrefix=*/false));
    accounttest::run(client.setPaired(true));
    EXPECT_FALSE(client.paired());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "no suite named like the standard one";
    EXPECT_TRUE(env.log.messages().contains(QStringLiteral("[MachPort] Could not get TeamIdentifierPrefix from plist.")));
}

}  // namespace user_defaults_client_test
