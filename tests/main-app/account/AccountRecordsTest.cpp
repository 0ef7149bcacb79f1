// JSON forms of the stored records, the backend's answers and the user settings.
#include <gtest/gtest.h>

#include "main-app/account/BackendRequests.h"
#include "main-app/account/BackupRecords.h"
#include "main-app/account/KeychainRecords.h"
#include "main-app/account/UserSettings.h"

namespace account_records_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using Json = nlohmann::json;

namespace {

Json parsed(const QByteArray& bytes) { return Json::parse(bytes.toStdString()); }

}  // namespace

TEST(AccountRecords, OptionalMembersAreLeftOutAndReadBackAsAbsent) {
    EXPECT_EQ(parsed(jsonEncoded(User{QStringLiteral("u-1"), true, std::nullopt, std::nullopt})),
              Json({{"userId", "u-1"}, {"isCurrent", true}}));
    EXPECT_EQ(parsed(jsonEncoded(GoogleDriveModel{})), Json::object());
    auto empty = jsonDecoded<GoogleDriveModel>(QByteArray("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, GoogleDriveModel{});
    auto nulls = jsonDecoded<User>(QByteArray(R"({"userId":"u","isCurrent":false,"googleRefreshToken":null})"));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->googleRefreshToken.has_value());
}

TEST(AccountRecords, RecordsRoundTrip) {
    const SecurityCredentials credentials{QStringLiteral("token-1"), QByteArray("\x01\x02\xff", 3), QByteArray(65, '\x04'),
                                          QByteArray(65, '\x05'),
                                          common::LocalNetworkConfig{QStringLiteral("phone"), QStringLiteral("pass")}};
    auto credentialsBack = jsonDecoded<SecurityCredentials>(jsonEncoded(credentials));
    ASSERT_TRUE(credentialsBack);
    EXPECT_EQ(*credentialsBack, credentials);
    EXPECT_EQ(parsed(jsonEncoded(credentials))["ecdsaKey"], "AQL/");

    const GoogleDriveModel drive{QStringLiteral("root"), DriveFile{QStringLiteral("drive#file"), QStringLiteral("f1"),
                                                                   QStringLiteral("DEVICE"), std::nullopt}};
    EXPECT_EQ(parsed(jsonEncoded(drive)),
              Json({{"rootFolderId", "root"}, {"backupFolder", {{"kind", "drive#file"}, {"id", "f1"}, {"name", "DEVICE"}}}}));
    auto driveBack = jsonDecoded<GoogleDriveModel>(jsonEncoded(drive));
    ASSERT_TRUE(driveBack);
    EXPECT_EQ(*driveBack, drive);
}

// Stored "credentials" items must keep reading back, and new ones must be written exactly as before.
TEST(AccountRecords, CredentialsKeepTheirStoredBytes) {
    const QByteArray ecdsaKey("\x01\x02\xff", 3);
    struct Case {
        const char* what;
        std::optional<common::LocalNetworkConfig> localNetworkConfig;
        QByteArray stored;
    };
    const Case cases[] = {
        {"with the phone's service", common::LocalNetworkConfig{QStringLiteral("Ana's phone"), QStringLiteral("4711")},
         R"({"authToken":"t/1","ecdsaKey":"AQL/","localNetworkConfig":{"name":"Ana's phone","passcode":"4711"},)"
         R"("phoneEcdhPublicKey":"BQ==","phoneEcdsaPublicKey":"BA=="})"},
        {"with an empty passcode", common::LocalNetworkConfig{QStringLiteral("P"), QString()},
         R"({"authToken":"t/1","ecdsaKey":"AQL/","localNetworkConfig":{"name":"P","passcode":""},)"
         R"("phoneEcdhPublicKey":"BQ==","phoneEcdsaPublicKey":"BA=="})"},
        {"without the phone's service", std::nullopt,
         R"({"authToken":"t/1","ecdsaKey":"AQL/","phoneEcdhPublicKey":"BQ==","phoneEcdsaPublicKey":"BA=="})"},
    };
    for (const Case& c : cases) {
        const SecurityCredentials credentials{QStringLiteral("t/1"), ecdsaKey, QByteArray(1, '\x04'), QByteArray(1, '\x05'),
                                              c.localNetworkConfig};
        EXPECT_EQ(jsonEncoded(credentials), c.stored) << c.what;
        auto read = jsonDecoded<SecurityCredentials>(c.stored);
        ASSERT_TRUE(read) << c.what << ": " << read.error().toStdString();
        EXPECT_EQ(*read, credentials) << c.what;
    }
    auto nullConfig = jsonDecoded<SecurityCredentials>(
        QByteArray(R"({"authToken":"t","ecdsaKey":"","phoneEcdsaPublicKey":"","phoneEcdhPublicKey":"","localNetworkConfig":null})"));
    ASSERT_TRUE(nullConfig);
    EXPECT_FALSE(nullConfig->localNetworkConfig) << "null reads as no service";
}

TEST(AccountRecords, MalformedRecordsFailToDecode) {
    using Decodes = bool (*)(const QByteArray&);
    const Decodes device = [](const QByteArray& text) { return bool(jsonDecoded<Device>(text)); };
    const Decodes credentials = [](const QByteArray& text) { return bool(jsonDecoded<SecurityCredentials>(text)); };
    const Decodes users = [](const QByteArray& text) { return bool(jsonDecoded<UserList>(text)); };
    struct Case {
        const char* what;
        Decodes decodes;
        QByteArray text;
    };
    const Case cases[] = {
        {"empty device object", device, "{}"},
        {"device id of another type", device, R"({"deviceId":7})"},
        {"truncated JSON", device, "{\"deviceId\":"},
        {"invalid Base64", credentials, R"({"authToken":"t","ecdsaKey":"***","phoneEcdsaPublicKey":"","phoneEcdhPublicKey":""})"},
        {"unpadded Base64", credentials, R"({"authToken":"t","ecdsaKey":"AQL","phoneEcdsaPublicKey":"","phoneEcdhPublicKey":""})"},
        {"network config without passcode", credentials,
         R"({"authToken":"t","ecdsaKey":"","phoneEcdsaPublicKey":"","phoneEcdhPublicKey":"","localNetworkConfig":{"name":"n"}})"},
        {"network config passcode of another type", credentials,
         R"({"authToken":"t","ecdsaKey":"","phoneEcdsaPublicKey":"","phoneEcdhPublicKey":"","localNetworkConfig":{"name":"n","passcode":1}})"},
        {"network config not an object", credentials,
         R"({"authToken":"t","ecdsaKey":"","phoneEcdsaPublicKey":"","phoneEcdhPublicKey":"","localNetworkConfig":"n"})"},
        {"user without isCurrent", users, R"([{"userId":"a"}])"},
        {"users not a list", users, R"({"userId":"a","isCurrent":true})"},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.decodes(c.text)) << c.what;
}

TEST(AccountRecords, UserSettingsJson) {
    struct Case {
        const char* text;
        std::optional<SecuritySettings> expected;
    };
    const Case cases[] = {
        {R"({"securitySettings":{"saveChanges":true,"needToExport":true,"openFile":false}})", SecuritySettings{true, true, false}},
        {R"({"securitySettings":{"saveChanges":false,"needToExport":false,"openFile":true},"other":1})", SecuritySettings{false, false, true}},
        {R"({"securitySettings":{"saveChanges":false,"needToExport":false}})", std::nullopt},
        {R"({"securitySettings":{"saveChanges":1,"needToExport":true,"openFile":true}})", std::nullopt},
        {R"({"saveChanges":true,"needToExport":true,"openFile":true})", std::nullopt},
        {R"({"securitySettings":null})", std::nullopt},
    };
    for (const Case& c : cases) {
        auto decoded = UserSettings::decode(QByteArray(c.text));
        ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << c.text;
        if (c.expected) {
            EXPECT_EQ(decoded->securitySettings, *c.expected) << c.text;
        }
    }
    const UserSettings settings{SecuritySettings{false, true, false}};
    auto back = UserSettings::decode(settings.encoded());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, settings);
}

TEST(AccountRecords, DeviceListAnswers) {
    auto withNull = jsonDecoded<UserDevicesResponse>(QByteArray(R"({"deviceLimit":3,"devices":null})"));
    auto withoutKey = jsonDecoded<UserDevicesResponse>(QByteArray(R"({"deviceLimit":3})"));
    auto empty = jsonDecoded<UserDevicesResponse>(QByteArray(R"({"deviceLimit":5,"devices":[]})"));
    ASSERT_TRUE(withNull && withoutKey && empty);
    EXPECT_FALSE(withNull->devices.has_value());
    EXPECT_FALSE(withoutKey->devices.has_value());
    ASSERT_TRUE(empty->devices.has_value());
    EXPECT_TRUE(empty->devices->isEmpty());
    EXPECT_NE(UserDevices(withNull->deviceLimit, withNull->devices), UserDevices(empty->deviceLimit, empty->devices));
    EXPECT_EQ(UserDevices(3, withNull->devices), UserDevices(9, withoutKey->devices)) << "the limit takes no part";

    auto devices = jsonDecoded<UserDevicesResponse>(QByteArray(
        R"({"deviceLimit":2,"devices":[{"name":"Mac","cloudEmail":"a@b"},{"name":"Mac","cloudEmail":"a@b"},)"
        R"({"id":"6f1c3a2e-0b7d-4c59-9a3e-2d8f5b1c7e90","name":"Other","extra":true}]})"));
    ASSERT_TRUE(devices);
    const UserDevices models(devices->deviceLimit, devices->devices);
    ASSERT_EQ(models.devices->size(), 3);
    EXPECT_FALSE(models.devices->at(0).id.has_value());
    EXPECT_EQ(models.devices->at(0), models.devices->at(1));
    EXPECT_EQ(models.devices->at(2).id, QUuid(QStringLiteral("6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90")));

    for (const char* bad : {R"({"deviceLimit":2,"devices":[{"id":"not-a-uuid"}]})", R"({"devices":[]})",
                            R"({"deviceLimit":null})", R"({"deviceLimit":"2"})"})
        EXPECT_FALSE(jsonDecoded<UserDevicesResponse>(QByteArray(bad))) << bad;
}

TEST(AccountRecords, AccountAndTokenAnswers) {
    auto account = jsonDecoded<AccountResponse>(
        QByteArray(R"({"account":{"displayName":"Ana","creationDateUtc":"2024-03-05T14:07:09.123Z"},"plan":"x"})"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->account.creationDateUTC, QStringLiteral("2024-03-05T14:07:09.123Z"));
    EXPECT_FALSE(jsonDecoded<AccountResponse>(QByteArray(R"({"account":{"displayName":"Ana"}})")));
    EXPECT_FALSE(jsonDecoded<AccountResponse>(QByteArray(R"({"account":null})")));

    auto token = jsonDecoded<GoogleOAuthToken>(
        QByteArray(R"({"access_token":"at","expires_in":3599,"token_type":"Bearer","scope":"s","refresh_token":null})"));
    ASSERT_TRUE(token);
    EXPECT_EQ(token->expiresIn, 3599);
    EXPECT_FALSE(token->refreshToken.has_value());
    EXPECT_FALSE(jsonDecoded<GoogleOAuthToken>(QByteArray(R"({"access_token":"at","token_type":"Bearer","scope":"s"})")));
}

TEST(AccountRecords, BackupSizeAnswers) {
    auto size = jsonDecoded<BackupSize>(QByteArray(
        R"({"size":1024,"capacity":18446744073709551615,"folders":[{"folderId":"f","folderSize":-5},{"folderId":"g","folderName":null}]})"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->capacity, std::numeric_limits<quint64>::max());
    EXPECT_EQ(size->folders.at(0).folderSize, -5);
    EXPECT_FALSE(size->folders.at(1).folderName.has_value());
    for (const char* bad : {R"({"size":-1,"capacity":1,"folders":[]})", R"({"size":1.5,"capacity":1,"folders":[]})",
                            R"({"size":1,"capacity":1})", R"({"size":1,"capacity":1,"folders":[{"folderName":"x"}]})"})
        EXPECT_FALSE(jsonDecoded<BackupSize>(QByteArray(bad))) << bad;
}

}  // namespace account_records_test
