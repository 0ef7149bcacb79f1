// The backend environment: which host texts count as a backend, and the hidden picker's choices.
#include <gtest/gtest.h>

#include "main-app/account/NetworkAccess.h"
#include "main-app/pairing/BackendEnvironment.h"
#include "tests/main-app/account/AccountTestSupport.h"

namespace backend_environment_test {  // this file's own names, apart from its unity batch's

using namespace cindral;

namespace {

// A backend is a bare host name or an IPv4 address, with an optional port from 1 to 65535.
// Anything with a scheme, path, user, query, fragment, space, empty or hyphen-edged label,
// bracketed IPv6, second port or non-ASCII character is refused.
TEST(BackendEnvironment, OnlyAHostNameWithAnOptionalPortIsABackend) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"api.korvi.app", true},       {"127.0.0.1:8443", true},      {"localhost", true},
        {"dev-1.example.org:1", true}, {"host:65535", true},          {"", false},
        {"https://api.korvi.app", false}, {"api.korvi.app/api", false}, {"user@evil.example", false},
        {"evil.example?x=1", false},   {"evil.example#a", false},     {"host:0", false},
        {"host:65536", false},         {"host:", false},              {"a b", false},
        {"-bad.example", false},       {"bad-.example", false},       {"host..example", false},
        {"[::1]:443", false},          {"host:80:90", false},         {"hé.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isBackendHost(QString::fromUtf8(c.text)), c.accepted) << c.text;
    // backendHostOrProduction() gives productionHost for an unusable stored host and for none
    // stored, and passes a valid host through unchanged.
    EXPECT_EQ(backendHostOrProduction(URLEnvironment{"evil.example/x"}), productionHost);
    EXPECT_EQ(backendHostOrProduction(std::nullopt), productionHost);
    EXPECT_EQ(backendHostOrProduction(URLEnvironment{"127.0.0.1:9"}), "127.0.0.1:9");
}

TEST(EnvironmentPicker, ShowsTheStoredChoiceAndStoresOnlyChanges) {
    accounttest::Environment env;
    const auto keychain = platform::Dependencies::get<EnvironmentKeychainKey>();
    auto stored = [&]() -> std::optional<QString> {
        auto value = keychain.simple->getDecodedData<URLEnvironment>(QStringLiteral("environment"));
        return value ? std::optional(value->url) : std::nullopt;
    };
    struct Case {
        std::optional<QString> host;
        int selection;
    };
    // Selection 0 is Dev, 1 is QA and 2 is Prod. Any other stored text shows as Prod, including
    // none, a bad host and the QA host in capitals, since the match is case-sensitive.
    const Case cases[] = {{std::nullopt, 2}, {QString(developmentHost), 0}, {QString(qaHost), 1}, {QString(productionHost), 2},
                          {QStringLiteral("other.example"), 2}, {QStringLiteral("QA.API.KORVI.APP"), 2}, {QStringLiteral("x/y"), 2}};
    for (const auto& c : cases) {
        (void)keychain.simple->removeItem(QStringLiteral("environment"));
        if (c.host) {
            ASSERT_TRUE(keychain.simple->storeData(jsonEncoded(URLEnvironment{*c.host}), QStringLiteral("environment")));
        }
        EnvironmentPicker picker(keychain);
        // Before loading, the selection is 3, which is none of the three options.
        EXPECT_EQ(picker.selection(), 3);
        picker.loadSelectedEnvironment();
        EXPECT_EQ(picker.selection(), c.selection) << (c.host ? c.host->toStdString() : "none");
        EXPECT_EQ(stored(), c.host) << "loading writes nothing";
    }

    EnvironmentPicker picker(keychain);
    picker.loadSelectedEnvironment();  // "x/y" is stored and shows as Prod
    // operationCount() counts the keychain's operations, so an unchanged count shows that nothing
    // was written.
    const int writesBefore = env.keychain->operationCount();
    // The picker already shows Prod, so choosing 2 writes nothing, even though "x/y" is what is
    // stored.
    picker.choose(2);
    EXPECT_EQ(env.keychain->operationCount(), writesBefore) << "choosing the chosen entry writes nothing";
    picker.choose(1);
    EXPECT_EQ(stored(), QString(qaHost));
    picker.choose(2);
    EXPECT_EQ(stored(), QString(productionHost)) << "Prod is stored explicitly";
    // Index 7 matches no option, and the stored host stays Prod.
    picker.saveEnvironment(7);
    EXPECT_EQ(stored(), QString(productionHost));

    // The picker starts hidden, and each toggle flips it.
    EXPECT_FALSE(picker.showPicker());
    picker.toggleShowPicker();
    EXPECT_TRUE(picker.showPicker());
    picker.toggleShowPicker();
    EXPECT_FALSE(picker.showPicker());
    EXPECT_EQ(EnvironmentPicker::options(), (QStringList{"Dev", "QA", "Prod"}));
}

}  // namespace

}  // namespace backend_environment_test
