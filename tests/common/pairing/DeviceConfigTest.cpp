#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/pairing/DeviceConfig.h"
#include "common/pairing/PairingPayload.h"

namespace device_config_test {  // this file's own names, apart from its unity batch's

namespace {

using common::DeviceConfig;
using common::DeviceConfigs;
using common::PasscodeRule;
using Json = nlohmann::json;

// An entry as the installer writes it for Cindral.
Json cindralEntry() {
    return Json::parse(R"({
        "id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "type": "cindral",
        "name": "Cindral on macOS",
        "authenticationToken": "token-1",
        "localNetworkConfig": {"name": "Phone of Ana", "passcode": "4711"},
        "keys": {
            "client": {"ecdsa": {"public": "BPub+/A=", "private": "AVByaXY/="}},
            "phone": {"ecdh": {"public": "BEcdh+=="}, "ecdsa": {"public": "BEcdsa/="}}
        }
    })");
}

Json chromeEntry() {
    Json entry = cindralEntry();
    entry["id"] = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    entry["type"] = "extension";
    entry["browser"] = "chrome";
    entry["name"] = "Chrome on macOS";
    return entry;
}

TEST(DeviceConfig, ReadsEveryMemberAndWritesThemBackInOrder) {
    auto config = DeviceConfig::fromJson(chromeEntry());
    ASSERT_TRUE(config) << config.error().toStdString();
    EXPECT_EQ(config->id, "7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    EXPECT_EQ(config->browser, QString("chrome"));
    EXPECT_EQ(config->authenticationToken, QString("token-1"));
    ASSERT_TRUE(config->localNetworkConfig);
    EXPECT_EQ(config->localNetworkConfig->name, "Phone of Ana");
    EXPECT_EQ(config->localNetworkConfig->passcode, QString("4711"));
    EXPECT_EQ(config->keys.client.ecdsa.publicKey, "BPub+/A=");
    EXPECT_EQ(config->keys.client.ecdsa.privateKey, "AVByaXY/=");
    EXPECT_EQ(config->keys.phone.ecdh.publicKey, "BEcdh+==");
    EXPECT_EQ(config->keys.phone.ecdsa.publicKey, "BEcdsa/=");
    EXPECT_EQ(config->entryKey(), "extension-chrome");

    const std::string written = config->toJson().dump();
    EXPECT_EQ(written,
              R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","type":"extension","browser":"chrome",)"
              R"("name":"Chrome on macOS","authenticationToken":"token-1",)"
              R"("localNetworkConfig":{"name":"Phone of Ana","passcode":"4711"},)"
              R"("keys":{"client":{"ecdsa":{"public":"BPub+/A=","private":"AVByaXY/="}},)"
              R"("phone":{"ecdh":{"public":"BEcdh+=="},"ecdsa":{"public":"BEcdsa/="}}}})");
    EXPECT_EQ(*DeviceConfig::fromJson(Json::parse(written)), *config);
}

TEST(DeviceConfig, OptionalMembersMayBeMissingOrNullAndAreLeftOutWhenWritten) {
    for (const bool asNull : {false, true}) {
        Json entry = cindralEntry();
        for (const char* key : {"browser", "authenticationToken", "localNetworkConfig"}) {
            if (asNull)
                entry[key] = nullptr;
            else
                entry.erase(key);
        }
        entry["addedLater"] = {{"x", 1}};  // unknown members are ignored
        auto config = DeviceConfig::fromJson(entry);
        ASSERT_TRUE(config) << config.error().toStdString();
        EXPECT_FALSE(config->browser);
        EXPECT_FALSE(config->authenticationToken);
        EXPECT_FALSE(config->localNetworkConfig);
        EXPECT_EQ(config->entryKey(), "cindral");
        const Json written = Json::parse(config->toJson().dump());
        for (const char* key : {"browser", "authenticationToken", "localNetworkConfig", "addedLater"})
            EXPECT_FALSE(written.contains(key)) << key;
    }
}

TEST(DeviceConfig, RequiredMembersAndTypesAreEnforcedAndTheErrorNamesThePath) {
    struct Case {
        const char* pointer;  // JSON pointer of the member to change
        Json value;           // the replacement; discarded() removes the member
        const char* path;     // what the error must name
    };
    const Json removed = Json(Json::value_t::discarded);
    const Case cases[] = {
        {"/id", removed, "id"},
        {"/type", nullptr, "type"},
        {"/name", 5, "name"},
        {"/keys", removed, "keys"},
        {"/keys/client", Json::array(), "keys.client"},
        {"/keys/client/ecdsa/public", removed, "keys.client.ecdsa.public"},
        {"/keys/client/ecdsa/private", nullptr, "keys.client.ecdsa.private"},
        {"/keys/phone/ecdh", removed, "keys.phone.ecdh"},
        {"/keys/phone/ecdh/public", removed, "keys.phone.ecdh.public"},
        {"/keys/phone/ecdsa/public", true, "keys.phone.ecdsa.public"},
        {"/browser", 1, "browser"},
        {"/authenticationToken", Json::object(), "authenticationToken"},
        {"/localNetworkConfig", "Phone", "localNetworkConfig"},
        {"/localNetworkConfig/name", removed, "localNetworkConfig.name"},
        {"/localNetworkConfig/passcode", removed, "localNetworkConfig.passcode"},
    };
    for (const auto& c : cases) {
        Json entry = cindralEntry();
        const Json::json_pointer pointer(c.pointer);
        if (c.value.is_discarded())
            entry[pointer.parent_pointer()].erase(pointer.back());
        else
            entry[pointer] = c.value;
        auto config = DeviceConfig::fromJson(entry);
        ASSERT_FALSE(config) << c.pointer;
        EXPECT_TRUE(config.error().contains(QString("\"%1\"").arg(c.path))) << config.error().toStdString();
        EXPECT_FALSE(config.error().contains("AVByaXY")) << "the error must not carry key material";
    }
}

TEST(DeviceConfig, TheBrowserHostAcceptsAMissingPasscode) {
    Json entry = cindralEntry();
    entry["localNetworkConfig"].erase("passcode");
    EXPECT_FALSE(DeviceConfig::fromJson(entry, PasscodeRule::required));
    auto config = DeviceConfig::fromJson(entry, PasscodeRule::optional);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->localNetworkConfig, (common::LocalNetworkConfig{"Phone of Ana", std::nullopt}));
    EXPECT_EQ(config->toJson()["localNetworkConfig"].dump(), R"({"name":"Phone of Ana"})");
}

TEST(DeviceConfigs, TheItemIsOneObjectAndAnyBadEntryMakesItUnreadable) {
    Json withCamelKeys = cindralEntry();
    withCamelKeys["keys"]["client"]["ecdsa"] = {{"publicKey", "BPub+/A="}, {"privateKey", "AVByaXY/="}};
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<std::vector<QString>> keys;  // none: unreadable
    };
    const Case cases[] = {
        {"empty object", "{}", std::vector<QString>{}},
        {"two entries", QByteArray::fromStdString(Json{{"cindral", cindralEntry()}, {"extension-chrome", chromeEntry()}}.dump()),
         std::vector<QString>{"cindral", "extension-chrome"}},
        {"slashes escaped", QByteArray::fromStdString(Json{{"cindral", cindralEntry()}}.dump()).replace("/", "\\/"),
         std::vector<QString>{"cindral"}},
        {"one bad entry", QByteArray::fromStdString(Json{{"cindral", cindralEntry()}, {"extension-edge", 3}}.dump()),
         std::nullopt},
        {"signing key members named publicKey and privateKey",
         QByteArray::fromStdString(Json{{"cindral", withCamelKeys}, {"extension-chrome", chromeEntry()}}.dump()), std::nullopt},
        {"array", "[]", std::nullopt},
        {"not JSON", "cindral", std::nullopt},
        {"empty data", "", std::nullopt},
        {"invalid UTF-8", "{\"\xff\":1}", std::nullopt},
        // A number too large for any number type is unreadable data, not the end of the program.
        {"number out of range", R"({"cindral":1e400})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto configs = common::decodeDeviceConfigs(c.data);
        ASSERT_EQ(bool(configs), bool(c.keys)) << c.name;
        if (!configs) continue;
        std::vector<QString> keys;
        for (const auto& [key, config] : *configs) keys.push_back(key);
        EXPECT_EQ(keys, *c.keys) << c.name;
    }
}

TEST(DeviceConfigs, EncodingRoundTripsEveryEntry) {
    auto configs = common::decodeDeviceConfigs(
        QByteArray::fromStdString(Json{{"cindral", cindralEntry()}, {"extension-chrome", chromeEntry()}}.dump()));
    ASSERT_TRUE(configs);
    const QByteArray encoded = common::encodeDeviceConfigs(*configs);
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_FALSE(encoded.contains("\\/"));
    EXPECT_EQ(*common::decodeDeviceConfigs(encoded), *configs);
    EXPECT_EQ(common::encodeDeviceConfigs({}), "{}");
}

}  // namespace

}  // namespace device_config_test
