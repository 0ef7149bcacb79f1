// The dispatcher and the pairing-data lookup, with the pairing item in an in-memory keychain.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "browser-host/AppState.h"
#include "browser-host/BonjourService.h"
#include "browser-host/MessageService.h"
#include "browser-host/PrimeQRKeychain.h"
#include "common/phone/Async.h"
#include "platform/deps/Dependencies.h"
#include "platform/dnssd/FakeServiceBrowser.h"
#include "platform/log/SystemLog.h"
#include "tests/browser-host/HostTestSupport.h"

namespace dispatcher_test {  // this file's own names, apart from its unity batch's

using host::BrowserType;
using platform::keychain::InMemoryKeychain;

namespace {

// Every config lives in this one keychain item, keyed by entry name; store() and stored() read and
// write it directly.
const QString service = QStringLiteral("com.dravik.primeQR.pairing");
const QString account = QStringLiteral("deviceConfigs");

// Every string field is derived from the id, so entries compare by value. A browser makes it an
// "extension" entry. The id-bearing passcode and token are what the log checks search for.
common::DeviceConfig config(const QString& id, std::optional<QString> browser) {
    common::DeviceConfig c;
    c.id = id;
    c.type = browser ? QStringLiteral("extension") : QStringLiteral("cindral");
    c.browser = browser;
    c.name = id + QStringLiteral(" on Linux");
    c.authenticationToken = QStringLiteral("token-") + id;
    c.localNetworkConfig = common::LocalNetworkConfig{QStringLiteral("Phone"), QStringLiteral("passcode-") + id};
    c.keys.client.ecdsa = {QStringLiteral("cpub"), QStringLiteral("cpriv")};
    c.keys.phone.ecdh.publicKey = QStringLiteral("pdh");
    c.keys.phone.ecdsa.publicKey = QStringLiteral("pds");
    return c;
}

// Each test gets a fresh in-memory keychain, wrapped with a lock file in a temporary folder. SetUp
// installs that wrapper in a test dependency scope, so code looking up PrimeQRKeychainKey finds
// it.
class PairingItemFixture : public ::testing::Test {
protected:
    // The folder must exist for the lock path built from it to be usable; failing here stops the
    // test before any keychain access.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        scope.set<host::PrimeQRKeychainKey>(keychainValue);
    }
    // Writes encoded configs straight into the item, bypassing the wrapper; the set result is
    // ignored.
    void store(const common::DeviceConfigs& configs) { (void)memory->set(service, account, common::encodeDeviceConfigs(configs)); }
    // Decodes with passcodes optional. A missing item and an undecodable one both give nullopt, so
    // callers cannot tell them apart.
    std::optional<common::DeviceConfigs> stored() {
        auto data = memory->get(service, account);
        if (!data) return std::nullopt;
        auto configs = common::decodeDeviceConfigs(*data, common::PasscodeRule::optional);
        if (!configs) return std::nullopt;
        return *configs;
    }

    // Declared before the keychain wrapper because members initialise in declaration order, and
    // the lock path is taken from this folder.
    QTemporaryDir folder;
    std::shared_ptr<InMemoryKeychain> memory = std::make_shared<InMemoryKeychain>();
    std::shared_ptr<host::PrimeQRKeychain> keychainValue =
        std::make_shared<host::PrimeQRKeychain>(memory, folder.filePath(QStringLiteral("pairing.lock")));
    // Declared last, so it is destroyed first, before the keychain objects it refers to.
    platform::DependencyScope scope{platform::DependencyMode::test};
};

using PrimeQRKeychainTest = PairingItemFixture;

}  // namespace

// Removal takes both "extension-chrome" and "extension-chromeX" but keeps "Extension-chrome".
// Matching therefore goes by key and is case-sensitive, not by each entry's browser field, which
// is "chrome" for the kept upper-case entry too.
TEST_F(PrimeQRKeychainTest, FindsAndRemovesOnlyTheBrowsersEntries) {
    store({{QStringLiteral("cindral"), config(QStringLiteral("CINDRAL"), std::nullopt)},
           {QStringLiteral("extension-chrome"), config(QStringLiteral("CHROME"), QStringLiteral("chrome"))},
           {QStringLiteral("extension-chromeX"), config(QStringLiteral("CHROMEX"), QStringLiteral("chrome"))},
           {QStringLiteral("Extension-chrome"), config(QStringLiteral("UPPER"), QStringLiteral("chrome"))},
           {QStringLiteral("extension-edge"), config(QStringLiteral("EDGE"), QStringLiteral("edge"))}});

    // The lookup returns the "extension-chrome" entry, not the "extension-chromeX" one that shares
    // its prefix.
    EXPECT_EQ(keychainValue->deviceConfig(BrowserType::chrome), config(QStringLiteral("CHROME"), QStringLiteral("chrome")));
    keychainValue->removeConfigs(BrowserType::chrome);
    const auto left = stored();
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (common::DeviceConfigs{
                         {QStringLiteral("cindral"), config(QStringLiteral("CINDRAL"), std::nullopt)},
                         {QStringLiteral("Extension-chrome"), config(QStringLiteral("UPPER"), QStringLiteral("chrome"))},
                         {QStringLiteral("extension-edge"), config(QStringLiteral("EDGE"), QStringLiteral("edge"))}}));
    EXPECT_FALSE(keychainValue->deviceConfig(BrowserType::chrome));
    // Safari was never stored, so its lookup yields nothing as well.
    EXPECT_FALSE(keychainValue->deviceConfig(BrowserType::safari));
}

// The three cases are no item, bytes that are not JSON, and JSON whose id is a number. Each makes
// the lookup fail. Removal then leaves the item untouched: absent stays absent, and bad bytes stay
// byte for byte.
TEST_F(PrimeQRKeychainTest, AMissingOrUnreadableItemYieldsNothingAndIsNotWritten) {
    struct Case {
        std::optional<QByteArray> data;
    };
    const Case cases[] = {{std::nullopt}, {QByteArray("not json")}, {QByteArray(R"({"extension-chrome":{"id":1}})")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data ? c.data->constData() : "missing");
        (void)memory->removeAll(service);
        if (c.data) (void)memory->set(service, account, *c.data);
        platform::log::ScopedLogCapture capture;
        EXPECT_FALSE(keychainValue->deviceConfig(BrowserType::chrome));
        keychainValue->removeConfigs(BrowserType::chrome);
        auto after = memory->get(service, account);
        EXPECT_EQ(after.has_value(), c.data.has_value());
        if (c.data && after) {
            EXPECT_EQ(*after, *c.data);
        }
        // The lookup and the removal each read the item once. Even the missing-item case logs a
        // read failure with this prefix.
        ASSERT_EQ(capture.messages().size(), 2);  // one line per read
        EXPECT_TRUE(capture.messages()[0].startsWith(QStringLiteral("[PrimeQRKeychain] Failed to read device configs: ")));
    }
}

namespace {

// The real handling chain on top of the fixture: app state, a Bonjour service built from a fake
// service-browser factory, and the message service that decodes and dispatches requests. Replies
// are captured by output.
class DispatcherTest : public PairingItemFixture {
protected:
    // Starts the asynchronous handling task and waits for its completion callback, so output and
    // state can be checked right after. A timeout fails the test.
    void handle(const QByteArray& body) {
        bool done = false;
        common::startTask(messages.handle(body), [&] { done = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    }
    // Serialises the object and feeds the bytes through the same path as raw input.
    void handle(const nlohmann::json& message) { handle(QByteArray::fromStdString(message.dump())); }

    hosttest::ExtensionOutput output;
    host::AppState state;
    platform::dnssd::FakeServiceBrowserFactory browsers;
    host::BonjourService bonjour{state, browsers.factory()};
    // Needs both state and bonjour, which are declared, and so constructed, before it.
    host::MessageService messages{state, bonjour};
};

}  // namespace

// The entry is handed out once: the first request gets success with the stored config and the
// second gets a bare failure. Only the firefox entry is removed from the item.
TEST_F(DispatcherTest, PairingDataIsHandedOutOnceAndOtherEntriesStay) {
    const auto firefox = config(QStringLiteral("FIREFOX"), QStringLiteral("firefox"));
    store({{QStringLiteral("cindral"), config(QStringLiteral("CINDRAL"), std::nullopt)},
           {QStringLiteral("extension-firefox"), firefox}});
    platform::log::ScopedLogCapture capture;
    handle(nlohmann::json{{"transaction", "T1"}, {"rpc", {{"type", "GetPairingDataRequest"}, {"browser", "firefox"}}}});
    handle(nlohmann::json{{"transaction", "T2"}, {"rpc", {{"type", "GetPairingDataRequest"}, {"browser", "firefox"}}}});

    ASSERT_EQ(output.frames().size(), 2u);
    const auto& first = output.frames()[0];
    EXPECT_EQ(first["transaction"], "T1");
    EXPECT_EQ(first["rpc"]["success"], true);
    // Read back with passcodes optional, it must equal the stored config field by field.
    auto handed = common::DeviceConfig::fromJson(first["rpc"]["config"], common::PasscodeRule::optional);
    ASSERT_TRUE(handed);
    EXPECT_EQ(*handed, firefox);
    EXPECT_EQ(output.frames()[1], (nlohmann::json{{"transaction", "T2"}, {"rpc", {{"type", "GetPairingDataResponse"}, {"success", false}}}}));
    EXPECT_EQ(stored(), (common::DeviceConfigs{{QStringLiteral("cindral"), config(QStringLiteral("CINDRAL"), std::nullopt)}}));

    // The configuration and its passcode never reach the log.
    for (const auto& line : capture.messages()) {
        // Every captured line is searched for the passcode and token strings that config() built
        // from the id.
        EXPECT_FALSE(line.contains(QStringLiteral("passcode-FIREFOX"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("token-FIREFOX"))) << line.toStdString();
    }
}

// With nothing stored the reply is a bare failure, and neither the lookup nor the removal creates
// the item.
TEST_F(DispatcherTest, NoPairingItemMeansSuccessFalseAndNoItemIsCreated) {
    handle(nlohmann::json{{"transaction", "T"}, {"rpc", {{"type", "GetPairingDataRequest"}, {"browser", "chrome"}}}});
    ASSERT_EQ(output.frames().size(), 1u);
    EXPECT_EQ(output.frames()[0]["rpc"], (nlohmann::json{{"type", "GetPairingDataResponse"}, {"success", false}}));
    EXPECT_FALSE(memory->get(service, account));
}

// A name of 1 << 20 = 1048576 characters pushes the encoded reply past maximumReplySize. The host
// then sends success false instead, the raw frame stays within the limit, and the entry is not
// removed.
TEST_F(DispatcherTest, AReplyTooLargeForTheBrowserIsAFailureAndKeepsTheEntry) {
    auto huge = config(QStringLiteral("CHROME"), QStringLiteral("chrome"));
    huge.name = QString(1 << 20, QLatin1Char('n'));
    store({{QStringLiteral("extension-chrome"), huge}});
    handle(nlohmann::json{{"transaction", "T"}, {"rpc", {{"type", "GetPairingDataRequest"}, {"browser", "chrome"}}}});
    ASSERT_EQ(output.frames().size(), 1u);
    EXPECT_EQ(output.frames()[0]["rpc"], (nlohmann::json{{"type", "GetPairingDataResponse"}, {"success", false}}));
    EXPECT_LE(output.rawFrames()[0].size(), host::maximumReplySize);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->count(QStringLiteral("extension-chrome")), 1u);
}

// Inputs that get no reply, each recognised by the log line explaining why. They cover setting the
// browser, starting local-network browsing, a type that is an event or a response rather than a
// request, and undecodable input.
TEST_F(DispatcherTest, MessagesWithoutAnAnswerWriteNothing) {
    struct Case {
        QByteArray body;
        QString logLine;  // the line that tells why nothing was answered
    };
    const Case cases[] = {
        {R"({"transaction":"T","rpc":{"type":"SetBrowserRequest","browser":"edge"}})", QStringLiteral("[AppState] Setting browser to edge")},
        {R"({"transaction":"T","rpc":{"type":"ConnectLocalNetworkRequest","name":"N","clientId":"C"}})",
         QStringLiteral("[BonjourService] Bonjour browsing started")},
        {R"({"transaction":"T","rpc":{"type":"ConnectedEvent"}})", QStringLiteral("[MessageService] Invalid rpc type: ConnectedEvent")},
        {R"({"transaction":"T","rpc":{"type":"GetPairingDataResponse","success":true,"config":{"id":"x","type":"extension","name":"n","keys":{"client":{"ecdsa":{"public":"a","private":"b"}},"phone":{"ecdh":{"public":"c"},"ecdsa":{"public":"d"}}}}}})",
         QStringLiteral("[MessageService] Invalid rpc type: GetPairingDataResponse(success: true, config: <private>)")},
        {"this is not json", QStringLiteral("[MessageService] Failed to decode request due to error: ")},
        {"[1,2,3]", QStringLiteral("[MessageService] Failed to decode request due to error: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.constData());
        platform::log::ScopedLogCapture capture;
        handle(c.body);
        const QStringList lines = capture.messages();
        // Matches by prefix, because decode-failure lines end with the decoder's own error text.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(c.logLine); }))
            << lines.join(QLatin1Char('\n')).toStdString();
    }
    // After all cases no frame was written, and the single SetBrowserRequest left the browser on
    // edge with its icon name.
    EXPECT_TRUE(output.frames().empty());
    EXPECT_EQ(state.browser(), BrowserType::edge);
    EXPECT_EQ(state.iconName(), QStringLiteral("EdgeKv"));
}

// Without an established connection, the request is only logged and the extension gets no reply.
TEST_F(DispatcherTest, ASendMessageRequestWithoutALinkIsLoggedAndNotAnswered) {
    platform::log::ScopedLogCapture capture;
    handle(nlohmann::json{{"transaction", "T"}, {"rpc", {{"type", "SendMessageRequest"}, {"message", hosttest::phoneMessageJson(QStringLiteral("P"))}}}});
    EXPECT_TRUE(capture.messages().contains(
        QStringLiteral("[BonjourService] Connection must be established before sending a message to the phone")));
    EXPECT_TRUE(output.frames().empty());
}

// send() returns false in each case and writes exactly one frame of at most 1024 bytes. A reply
// that is too large shrinks to its failure form under the same short transaction. With a 2 << 20 =
// 2097152-character transaction even a small reply cannot fit, so an ErrorResponse goes out under
// a new 36-character transaction.
TEST_F(DispatcherTest, TheFailureFormOfAnOverlargeReplyIsSmallWhateverItsTransaction) {
    common::PhoneResponse large{QStringLiteral("1.1"), QStringLiteral("P"), QStringLiteral("s"), QString(2 << 20, QLatin1Char('x')),
                                std::nullopt};
    const QString longTransaction(2 << 20, QLatin1Char('t'));
    struct Case {
        const char* name;
        QString transaction;
        host::AgentRPC rpc;
        // nullptr marks the cases where the transaction cannot be kept and an ErrorResponse is
        // expected.
        nlohmann::json expected;  // the rpc that goes out
    };
    const Case cases[] = {
        {"short transaction", QStringLiteral("T"), host::rpc::SendMessageResponse{true, large},
         {{"type", "SendMessageResponse"}, {"success", false}}},
        {"2 MiB transaction, small reply", longTransaction, host::rpc::GetPairingDataResponse{false, std::nullopt}, nullptr},
        {"2 MiB transaction, large reply", longTransaction, host::rpc::SendMessageResponse{true, large}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames accumulate across cases, so each case waits for exactly one frame more than it
        // started with.
        const size_t before = output.rawFrames().size();
        EXPECT_FALSE(host::MessageService::send(c.transaction, c.rpc));
        ASSERT_TRUE(testsupport::waitUntil([&] { return output.rawFrames().size() == before + 1; }));
        EXPECT_LE(output.rawFrames().back().size(), 1024);
        const auto& frame = output.frames().back();
        if (c.expected.is_null()) {
            // No reply can carry this transaction: the extension hears of it under a new one.
            EXPECT_EQ(frame["rpc"]["type"], "ErrorResponse");
            // Only the length of the replacement transaction is fixed, not its content.
            EXPECT_EQ(frame["transaction"].get<std::string>().size(), 36u);
        } else {
            EXPECT_EQ(frame["rpc"], c.expected);
            EXPECT_EQ(frame["transaction"], c.transaction.toStdString());
        }
    }
}

}  // namespace dispatcher_test
