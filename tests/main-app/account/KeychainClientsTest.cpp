// The typed keychain clients over an in-memory keychain: read failures, the user-list rules and
// every record going in and out through its client.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "main-app/account/KeychainClients.h"

namespace keychain_clients_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using platform::crash::RecordingCrashReporter;

namespace {

// Every test gets a fresh accounttest::Environment. The helpers read and write the raw "users"
// item of the user service directly, around the client, so a test can seed any bytes and check
// exactly what the client wrote.
class KeychainClientsTest : public ::testing::Test {
protected:
    accounttest::Environment env;

    // Resolves the UserKeychain client from platform::Dependencies on each call, so every call
    // goes through whatever the environment registered under UserKeychainKey.
    UserKeychain users() { return platform::Dependencies::get<UserKeychainKey>(); }
    // Seeds raw bytes, which may be malformed, under the account "users". ASSERT_TRUE inside a
    // void helper only leaves this helper, not the calling test.
    void storeUsers(const QByteArray& text) {
        ASSERT_TRUE(env.keychain->set(QString::fromLatin1(UserKeychain::service), QStringLiteral("users"), text));
    }
    // Decodes the stored item as a UserList. A decode failure is recorded as a test failure and
    // yields an empty list, so the comparison that follows still runs and reports the difference.
    QList<User> storedUsers() {
        auto list = jsonDecoded<UserList>(env.keychain->items().at({QString::fromLatin1(UserKeychain::service), QStringLiteral("users")}));
        EXPECT_TRUE(list);
        return list ? list->users : QList<User>{};
    }
};

// Builds a User in the field order id, current, refresh, access. Both tokens default to absent, so
// user("b", true) is a current user with no tokens.
User user(const char* id, bool current, std::optional<QString> refresh = std::nullopt, std::optional<QString> access = std::nullopt) {
    return User{QString::fromLatin1(id), current, std::move(refresh), std::move(access)};
}

}  // namespace

// Each case makes the device client's getDecodedData fail in a different way: nothing stored, an
// object without fields, bytes that are not JSON, and a service forced to refuse. Every case must
// read as nothing, log exactly one BUSINESS_RULE error and send exactly one crash-reporter
// message. A refused keychain is reported as a decoding error, not as a missing key.
TEST_F(KeychainClientsTest, FailedReadsAreLoggedReportedAndReadAsNothing) {
    struct Case {
        const char* what;
        std::optional<QByteArray> stored;
        std::optional<platform::keychain::KeychainError> failure;
        const char* description;
    };
    const Case cases[] = {
        {"missing item", std::nullopt, std::nullopt, "Key not found: Current Device Identifier"},
        {"empty object", QByteArray("{}"), std::nullopt, "Decoding error for key: Current Device Identifier"},
        {"not JSON", QByteArray("\xff\xfe"), std::nullopt, "Decoding error for key: Current Device Identifier"},
        {"keychain refused", std::nullopt, platform::keychain::KeychainError::accessDenied,
         "Decoding error for key: Current Device Identifier"},
    };
    const QString service = QString::fromLatin1(DeviceKeychain::service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)env.keychain->removeAll(service);
        if (c.stored) {
            ASSERT_TRUE(env.keychain->set(service, QStringLiteral("Current Device Identifier"), *c.stored));
        }
        // Passing nullopt means no forced failure, so only the "keychain refused" case makes reads
        // fail.
        env.keychain->failService(service, c.failure);
        env.log.sink().clear();
        env.crashes.recorder().clear();

        auto device = platform::Dependencies::get<DeviceKeychainKey>().simple->getDecodedData<Device>(QStringLiteral("Current Device Identifier"));
        EXPECT_FALSE(device.has_value());

        const auto records = env.log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, QStringLiteral("BUSINESS_RULE"));
        EXPECT_EQ(records[0].level, platform::log::LogLevel::error);
        EXPECT_EQ(records[0].message, QStringLiteral("⚠️ - ") + QString::fromUtf8(c.description) + QStringLiteral("."));
        const auto events = env.crashes.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, RecordingCrashReporter::Event::Kind::message);
        EXPECT_EQ(events[0].message, QString::fromUtf8(c.description));
        // Lifts the forced failure so the next case and the later tests see a working keychain.
        env.keychain->failService(service, std::nullopt);
    }
}

// Writes one record through each of the five clients, checks the raw service and account of each
// item and the device access group, reads every record back unchanged, then removes one item by
// account and then all of one client's items.
TEST_F(KeychainClientsTest, EveryRecordRoundTripsThroughItsClient) {
    const Device device{QStringLiteral("6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90")};
    const SecurityCredentials credentials{QStringLiteral("auth"), QByteArray(70, '\x01'), QByteArray(65, '\x04'),
                                          QByteArray(65, '\x04'), std::nullopt};
    const GoogleDriveModel drive{QStringLiteral("root"), DriveFile{std::nullopt, QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("folder")}};
    const URLEnvironment environment{QStringLiteral("api.example.test")};

    auto deviceClient = platform::Dependencies::get<DeviceKeychainKey>();
    auto credentialsClient = platform::Dependencies::get<SecurityCredentialsKeychainKey>();
    auto driveClient = platform::Dependencies::get<GoogleDriveKeychainKey>();
    auto environmentClient = platform::Dependencies::get<EnvironmentKeychainKey>();
    // Device, credentials and environment go through the generic storeData with JSON the caller
    // encodes. Drive save and saveCurrentUser encode internally and return nothing to assert.
    ASSERT_TRUE(deviceClient.simple->storeData(jsonEncoded(device), QStringLiteral("Current Device Identifier")));
    ASSERT_TRUE(credentialsClient.simple->storeData(jsonEncoded(credentials), QStringLiteral("credentials")));
    driveClient.save(drive);
    ASSERT_TRUE(environmentClient.simple->storeData(jsonEncoded(environment), QStringLiteral("environment")));
    users().saveCurrentUser(user("u-1", true, QStringLiteral("r"), QStringLiteral("a")));
    EXPECT_EQ(env.log.messages(), QStringList{QStringLiteral("⚠️ - Key not found: users.")}) << "the first save reads an empty list";
    env.log.sink().clear();

    // The items sit under the exact services and accounts other programs read.
    const auto items = env.keychain->items();
    // These literal service and account pairs are checked against the raw items, so renaming a
    // client's service constant fails here.
    for (auto [service, account] : {std::pair{"com.cindral.keychain.device", "Current Device Identifier"},
                                    std::pair{"com.cindral.keychain.security", "credentials"},
                                    std::pair{"com.cindral.keychain.user", "users"},
                                    std::pair{"com.cindral.keychain.drive", "drive"},
                                    std::pair{"com.cindral.keychain.environment", "environment"}})
        EXPECT_TRUE(items.count({QString::fromLatin1(service), QString::fromLatin1(account)})) << service;
    // The access group is compared as a literal string, prefix included.
    EXPECT_EQ(deviceClient.simple->accessGroup(), QStringLiteral("ZRWQ3HNV8B.com.cindral.keychain.device"));

    EXPECT_EQ(deviceClient.simple->getDecodedData<Device>(QStringLiteral("Current Device Identifier")), device);
    EXPECT_EQ(credentialsClient.simple->getDecodedData<SecurityCredentials>(QStringLiteral("credentials")), credentials);
    EXPECT_EQ(driveClient.simple->getDecodedData<GoogleDriveModel>(QStringLiteral("drive")), drive);
    EXPECT_EQ(environmentClient.simple->getDecodedData<URLEnvironment>(QStringLiteral("environment")), environment);
    EXPECT_EQ(users().currentUser(), user("u-1", true, QStringLiteral("r"), QStringLiteral("a")));
    EXPECT_TRUE(env.log.messages().isEmpty());

    // removeItem deletes a single account. removeAllItems empties the device client's service. The
    // read after each must then yield nothing.
    ASSERT_TRUE(driveClient.simple->removeItem(QStringLiteral("drive")));
    EXPECT_FALSE(driveClient.simple->getDecodedData<GoogleDriveModel>(QStringLiteral("drive")));
    ASSERT_TRUE(deviceClient.simple->removeAllItems());
    EXPECT_FALSE(deviceClient.simple->getDecodedData<Device>(QStringLiteral("Current Device Identifier")));
}

// saveCurrentUser rules, checked against the raw stored list. On an empty keychain the user is
// stored exactly as passed, even when not current. A stored entry with the same id keeps any token
// the save leaves absent and takes any token given: b(false, rb) saved as b(true, none, new)
// becomes b(true, rb, new). Every entry with that id is updated. A current save makes all other
// entries not current. A new id is appended. A list that fails to decode is replaced by the saved
// user alone.
TEST_F(KeychainClientsTest, SaveCurrentUser) {
    struct Case {
        const char* what;
        std::optional<QByteArray> stored;
        User saved;
        QList<User> expected;
    };
    const QByteArray twoUsers = jsonEncoded(UserList{{user("a", true, QStringLiteral("ra"), QStringLiteral("aa")),
                                                      user("b", false, QStringLiteral("rb"), std::nullopt)}});
    const Case cases[] = {
        {"empty keychain: stored as passed", std::nullopt, user("a", false, QStringLiteral("r")), {user("a", false, QStringLiteral("r"))}},
        {"known id without tokens keeps its tokens", twoUsers, user("b", true),
         {user("a", false, QStringLiteral("ra"), QStringLiteral("aa")), user("b", true, QStringLiteral("rb"))}},
        {"known id takes the tokens it is given", twoUsers, user("b", true, std::nullopt, QStringLiteral("new")),
         {user("a", false, QStringLiteral("ra"), QStringLiteral("aa")), user("b", true, QStringLiteral("rb"), QStringLiteral("new"))}},
        {"a match before another current user: that one stops being current",
         jsonEncoded(UserList{{user("a", false, QStringLiteral("ra")), user("b", true, QStringLiteral("rb"))}}), user("a", true),
         {user("a", true, QStringLiteral("ra")), user("b", false, QStringLiteral("rb"))}},
        {"every entry of the id is updated",
         jsonEncoded(UserList{{user("a", false), user("b", true), user("a", false, QStringLiteral("r2"))}}),
         user("a", true, QStringLiteral("new")),
         {user("a", true, QStringLiteral("new")), user("b", false), user("a", true, QStringLiteral("new"))}},
        {"new id is appended, the others not current", twoUsers, user("c", true),
         {user("a", false, QStringLiteral("ra"), QStringLiteral("aa")), user("b", false, QStringLiteral("rb")), user("c", true)}},
        {"an unreadable list is replaced", QByteArray(R"([{"userId":"a"}])"), user("c", true), {user("c", true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)env.keychain->removeAll(QString::fromLatin1(UserKeychain::service));
        if (c.stored) {
            storeUsers(*c.stored);
        }
        users().saveCurrentUser(c.saved);
        EXPECT_EQ(storedUsers(), c.expected);
    }
}

// updateUser differs from saveCurrentUser. An unknown id changes nothing. A known id has its entry
// replaced whole, so tokens absent from the update are dropped. An unreadable list is left byte
// for byte as it was instead of being replaced.
TEST_F(KeychainClientsTest, UpdateUser) {
    const QByteArray twoUsers = jsonEncoded(UserList{{user("a", true, QStringLiteral("ra"), QStringLiteral("aa")),
                                                      user("b", false, QStringLiteral("rb"))}});
    storeUsers(twoUsers);
    users().updateUser(user("zzz", true, QStringLiteral("x")));
    // Re-encodes the decoded list and compares it with the seeded bytes. This relies on
    // jsonEncoded giving the same output for the same list.
    EXPECT_EQ(jsonEncoded(UserList{storedUsers()}), twoUsers) << "an unknown id changes nothing";

    users().updateUser(user("a", true));
    // a loses ra and aa because the update replaces the entry instead of merging tokens. b is
    // untouched.
    EXPECT_EQ(storedUsers(), (QList<User>{user("a", true), user("b", false, QStringLiteral("rb"))})) << "absent tokens are removed";
    EXPECT_EQ(users().currentUser(), user("a", true));

    const QByteArray unreadable(R"([{"userId":"a"}])");
    storeUsers(unreadable);
    users().updateUser(user("a", true));
    // Compares raw bytes: the unreadable list must survive the update unchanged, unlike
    // saveCurrentUser's replacement case.
    EXPECT_EQ(env.keychain->items().at({QString::fromLatin1(UserKeychain::service), QStringLiteral("users")}), unreadable);
    // With the list unreadable, currentUser yields nothing.
    EXPECT_FALSE(users().currentUser().has_value());
}

// A save that fails under a forced write failure is dropped silently. The earlier record stays
// and, unlike a failed read, nothing reaches the crash reporter.
TEST_F(KeychainClientsTest, WriteFailuresAreDroppedAndLeaveTheItem) {
    const GoogleDriveModel before{QStringLiteral("old"), std::nullopt};
    auto drive = platform::Dependencies::get<GoogleDriveKeychainKey>();
    drive.save(before);
    // Only the second save runs while failing. The failure is lifted before the read-back so the
    // read sees what is actually stored.
    env.keychain->failService(QString::fromLatin1(GoogleDriveKeychain::service), platform::keychain::KeychainError::accessDenied);
    drive.save(GoogleDriveModel{QStringLiteral("new"), std::nullopt});
    env.keychain->failService(QString::fromLatin1(GoogleDriveKeychain::service), std::nullopt);
    EXPECT_EQ(drive.simple->getDecodedData<GoogleDriveModel>(QStringLiteral("drive")), before);
    EXPECT_TRUE(env.crashes.events().empty());
}

}  // namespace keychain_clients_test
