// Cindral's entry of the shared pairing item: reading it and removing it without touching the
// other clients' entries.
#include <gtest/gtest.h>

#include "main-app/pairing/PrimeQRConfig.h"
#include "tests/main-app/account/AccountTestSupport.h"

namespace prime_qr_config_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using Json = nlohmann::json;

namespace {

Json entry(const char* type, std::optional<const char*> browser) {
    Json value = {{"id", "7C9E6679-7425-40DE-944B-E07FC1F90AE7"},
                  {"type", type},
                  {"name", "Client on macOS"},
                  {"keys",
                   {{"client", {{"ecdsa", {{"public", "BA=="}, {"private", "AQ=="}}}}},
                    {"phone", {{"ecdh", {{"public", "BB=="}}}, {"ecdsa", {{"public", "BC=="}}}}}}}};
    if (browser) value["browser"] = *browser;
    return value;
}

TEST(PrimeQRConfig, ReadsAndRemovesCindralsEntryKeepingEveryOtherClient) {
    const Json cindral = entry("cindral", std::nullopt);
    const Json chrome = entry("extension", "chrome");
    const Json edge = entry("extension", "edge");
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no item
        bool found;
        const char* logged;                 // the read's log line, or ""
        std::optional<Json> after;          // none: unchanged
    };
    const Case cases[] = {
        {"absent", std::nullopt, false, "⚠️ - Key not found: deviceConfigs.", Json::object()},
        {"empty", "{}", false, "", Json::object()},
        {"only browsers", Json{{"extension-chrome", chrome}}.dump(), false, "", Json{{"extension-chrome", chrome}}},
        {"Cindral and two browsers", Json{{"cindral", cindral}, {"extension-chrome", chrome}, {"extension-edge", edge}}.dump(), true, "",
         Json{{"extension-chrome", chrome}, {"extension-edge", edge}}},
        {"one bad entry", Json{{"cindral", cindral}, {"extension-edge", {{"id", "x"}}}}.dump(), false,
         "⚠️ - Decoding error for key: deviceConfigs.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accounttest::Environment env;
        const auto keychain = platform::Dependencies::get<PrimeQRKeychainKey>();
        if (c.before) {
            ASSERT_TRUE(env.keychain->set(PrimeQRKeychain::service, PrimeQRKeychain::account, QByteArray::fromStdString(*c.before)));
        }

        auto config = deviceConfig(keychain);
        EXPECT_EQ(config.has_value(), c.found);
        if (config) {
            EXPECT_EQ(config->id, "7C9E6679-7425-40DE-944B-E07FC1F90AE7");
        }
        EXPECT_EQ(env.log.messages().contains(QString::fromUtf8(c.logged)), *c.logged != '\0') << env.log.messages().join('\n').toStdString();

        removeDeviceConfig(keychain);
        auto stored = env.keychain->get(PrimeQRKeychain::service, PrimeQRKeychain::account);
        if (c.after) {
            ASSERT_TRUE(stored);
            EXPECT_EQ(Json::parse(stored->toStdString()), *c.after);
            EXPECT_FALSE(deviceConfig(keychain));
        } else {
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->toStdString(), *c.before);
        }
    }
}

}  // namespace

}  // namespace prime_qr_config_test
