// The key request end to end: Cindral's client connection service against the development
// backend (relay over TLS on 127.0.0.1), the simulated phone (its own process) and real Avahi
// discovery on loopback. Skipped when avahi-daemon is not reachable, unless KORVI_REQUIRE_AVAHI=1.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/phone/Async.h"
#include "main-app/account/JsonCoding.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/KeychainRecords.h"
#include "main-app/account/NetworkAccess.h"
#include "main-app/account/SessionService.h"
#include "main-app/phone/ClientConnectionService.h"
#include "main-app/phone/PhoneAccess.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/dnssd/ServiceBrowser.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace phone_connection_e2_e_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace cindral;
using namespace std::chrono_literals;
using devbackend::testing::DevBackend;
using phonesim::testing::PhoneSim;
using phonesim::testing::PhoneSimOptions;
using Json = nlohmann::json;

constexpr const char* token = "e2e-phone-token";
const QString deviceId = QStringLiteral("7C0D9E52-3A1B-4F6E-8D2C-9B4A1E7F3C60");

// The unlock request exactly as the phone must receive it: keys sorted, "/" not escaped.
constexpr const char* unlockPlaintext =
    R"({"data":{"getCindralKey":{"data":{"acceptTitle":"Unlock","confirmationRequired":false,"declineTitle":"Cancel",)"
    R"("deviceName":"Cindral on Linux","message":"is requesting permission to unlock your files.","title":"Unlock Cindral"}}},)"
    R"("type":"CindralMessageRequest"})";

#define NEED_AVAHI()                                                                              \
    do {                                                                                          \
        if (!platform::dnssd::avahiAvailable()) {                                                 \
            if (qEnvironmentVariableIntValue("KORVI_REQUIRE_AVAHI") == 1)                         \
                FAIL() << "avahi-daemon is not reachable (run scripts/services)";                 \
            GTEST_SKIP() << "avahi-daemon is not reachable";                                      \
        }                                                                                         \
    } while (0)

platform::Bundle cindralBundle() {
    return platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"),
                            QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.Cindral")},
                                        {QStringLiteral("CFBundleName"), QStringLiteral("Cindral")},
                                        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
                                        {QStringLiteral("CFBundleVersion"), QStringLiteral("1")},
                                        {QStringLiteral("TeamIdentifierPrefix"), QStringLiteral("ZRWQ3HNV8B.")}});
}

// Real Avahi browsing as on a network where only this test's phones are listed. Other tests
// running beside this one publish phones of the same type, and every change of the listing drops
// the link and opens it again: a report caused by their services alone is left out, or a request
// of this test could meet the link reconnecting and go over the relay.
class OwnPhonesBrowser : public platform::dnssd::ServiceBrowser {
public:
    explicit OwnPhonesBrowser(std::shared_ptr<const QStringList> names)
        : names_(std::move(names)), inner_(platform::dnssd::makeAvahiServiceBrowser()) {}

    void setStateHandler(StateHandler handler) override { inner_->setStateHandler(std::move(handler)); }
    void setResultsHandler(ResultsHandler handler) override {
        inner_->setResultsHandler(
            [this, handler = std::move(handler)](const QList<platform::dnssd::ServiceInfo>&,
                                                 const QList<platform::dnssd::ServiceChange>& changes) {
                QList<platform::dnssd::ServiceChange> own;
                for (const auto& change : changes)
                    if (isOwn(change.service)) own.append(change);
                if (!changes.isEmpty() && own.isEmpty()) return;
                handler(results(), own);
            });
    }
    void start(const QString& type) override { inner_->start(type); }
    void cancel() override { inner_->cancel(); }
    QList<platform::dnssd::ServiceInfo> results() const override {
        QList<platform::dnssd::ServiceInfo> own;
        for (const auto& service : inner_->results())
            if (isOwn(service)) own.append(service);
        return own;
    }

private:
    bool isOwn(const platform::dnssd::ServiceInfo& service) const { return names_->contains(service.name); }

    std::shared_ptr<const QStringList> names_;
    std::unique_ptr<platform::dnssd::ServiceBrowser> inner_;
};

// Shorter waits for the local road where a test expects it to find nothing; the lines are the same.
const ClientConnectionService::Timing quickTiming{3, 500ms, 100ms, 5000ms, 5000ms, 2000ms};

using PendingKey = std::shared_ptr<std::optional<std::optional<platform::crypto::SymmetricKey>>>;

class PhoneConnectionE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new DevBackend;
        QString error;
        if (!backend->start(&error)) {
            startError = error;
            delete backend;
            backend = nullptr;
            return;
        }
        setExtraCaCertificateFiles({backend->caFile()});
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
        setExtraCaCertificateFiles({});
    }

    void SetUp() override {
        NEED_AVAHI();
        ASSERT_NE(backend, nullptr) << startError.toStdString();
        backend->reset();
        backend->seedAccount(Json{{"token", token}, {"userId", "user-e2e"}});
        platform::Bundle::setMain(cindralBundle());
        scope.set<KeychainBackendKey>(std::make_shared<platform::keychain::InMemoryKeychain>());
        ASSERT_TRUE(platform::Dependencies::get<EnvironmentKeychainKey>().simple->storeData(
            jsonEncoded(URLEnvironment{backend->host()}), QStringLiteral("environment")));
        ASSERT_TRUE(platform::Dependencies::get<DeviceKeychainKey>().simple->storeData(
            jsonEncoded(Device{deviceId}), QString::fromLatin1(DeviceKeychain::account)));
    }
    void TearDown() override {
        service.reset();
        phones.clear();  // before the backend, so no relayed call is left waiting on a phone
        SessionService::clear();
    }

    // A phone that knows this Mac, with the backend forwarding relayed requests to it.
    PhoneSim& launchPhone(PhoneSimOptions options,
                          phonesim::testing::PhoneKeys keys = phonesim::testing::PhoneKeys::generate()) {
        options.backendControlPort = backend->controlPort();
        options.clients.emplace(deviceId, macKey.publicKey());
        if (!options.serviceName.isEmpty()) ownPhones->append(options.serviceName);
        phones.push_back(std::make_unique<PhoneSim>(std::move(keys)));
        QString error;
        EXPECT_TRUE(phones.back()->launch(options, &error)) << error.toStdString();
        return *phones.back();
    }
    PhoneSim& startPhone(PhoneSimOptions options,
                         phonesim::testing::PhoneKeys keys = phonesim::testing::PhoneKeys::generate()) {
        PhoneSim& phone = launchPhone(std::move(options), std::move(keys));
        QString error;
        EXPECT_TRUE(phone.waitUntilReady(&error)) << error.toStdString();
        return phone;
    }

    // Pairing left these behind: the session with the phone's keys, and the phone's service name.
    void pairWith(const PhoneSim& phone, const QString& serviceName) {
        SecurityCredentials credentials;
        credentials.authToken = QString::fromLatin1(token);
        credentials.phoneEcdsaPublicKey = phone.keys().signing.publicKey().x963();
        credentials.phoneEcdhPublicKey = phone.keys().agreement.publicKey().x963();
        credentials.localNetworkConfig = common::LocalNetworkConfig{serviceName, QStringLiteral("1234")};
        ASSERT_TRUE(platform::Dependencies::get<SecurityCredentialsKeychainKey>().simple->storeData(
            jsonEncoded(credentials), QString::fromLatin1(SecurityCredentialsKeychain::account)));
        SessionService::setSession(Session{QString::fromLatin1(token), deviceId, macKey, phone.keys().signing.publicKey(),
                                           phone.keys().agreement.publicKey()});
    }

    void startService(ClientConnectionService::Timing timing = {}) {
        service = std::make_shared<ClientConnectionService>(
            makeLivePhoneAccess(), [names = ownPhones] { return std::make_unique<OwnPhonesBrowser>(names); }, timing);
        service->restartBonjourBrowser();
    }
    bool waitForLink(PhoneSim& phone) {
        return testsupport::waitUntil([&] { return service->isLinkReady() && !phone.events("initialize").empty(); }, 15s);
    }

    // Runs one key request to its end; fails the test when it does not end in time.
    std::optional<platform::crypto::SymmetricKey> requestKey(std::chrono::milliseconds limit = 30s) {
        auto result = std::make_shared<std::optional<std::optional<platform::crypto::SymmetricKey>>>();
        common::startTask(service->requestKey(CindralMessageType::unlock), [result](auto key) { *result = std::move(key); });
        EXPECT_TRUE(testsupport::waitUntil([&] { return result->has_value(); }, limit)) << "the key request did not end";
        return result->value_or(std::nullopt);
    }

    // Starts a key request without waiting for it.
    PendingKey startRequest() {
        auto result = std::make_shared<std::optional<std::optional<platform::crypto::SymmetricKey>>>();
        common::startTask(service->requestKey(CindralMessageType::unlock),
                          [result](auto key) { *result = std::move(key); });
        return result;
    }
    static bool ended(const PendingKey& request, std::chrono::milliseconds limit) {
        return testsupport::waitUntil([&] { return request->has_value(); }, limit);
    }

    int relayRequests() {
        auto requests = backend->requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.path == QStringLiteral("/api/message"); }));
    }
    static int roadCount(PhoneSim& phone, const char* kind, const char* road) {
        auto events = phone.events(kind);
        return int(std::count_if(events.begin(), events.end(), [&](const Json& e) { return e.value("road", "") == road; }));
    }
    int lineIndex(const QString& text, int from = 0) const {
        const QStringList lines = log.messages();
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return -1;
    }
    int lineCount(const QString& text) const {
        const QStringList lines = log.messages();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); }));
    }
    bool isSafeKey(const std::optional<platform::crypto::SymmetricKey>& key, const PhoneSim& phone) const {
        return key && key->bytes().toByteArray() == phone.keys().safeKey;
    }

    static DevBackend* backend;
    static QString startError;

    platform::log::ScopedLogCapture log;
    platform::crash::ScopedCrashRecorder crashes;
    platform::DependencyScope scope{platform::DependencyMode::test};
    platform::crypto::P256PrivateKey macKey = platform::crypto::P256PrivateKey::generate();
    std::vector<std::unique_ptr<PhoneSim>> phones;
    std::shared_ptr<QStringList> ownPhones = std::make_shared<QStringList>();  // the service names they publish
    std::shared_ptr<ClientConnectionService> service;
};

DevBackend* PhoneConnectionE2E::backend = nullptr;
QString PhoneConnectionE2E::startError;

TEST_F(PhoneConnectionE2E, ReadyLinkCarriesExactlyOneClientMessageAndNoRelayRequest) {
    const QString name = phonesim::testing::uniqueServiceName();
    PhoneSim& phone = startPhone({.serviceName = name});
    pairWith(phone, name);
    startService();
    ASSERT_TRUE(waitForLink(phone)) << "the link to the published phone did not become ready";
    EXPECT_EQ(phone.events("initialize").front().value("clientId", ""), deviceId.toStdString());
    backend->clearRequests();

    EXPECT_TRUE(isSafeKey(requestKey(), phone));
    auto requests = phone.events("request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("road", ""), "link");
    EXPECT_EQ(requests[0].value("plaintext", ""), unlockPlaintext);
    EXPECT_EQ(relayRequests(), 0);
    EXPECT_EQ(lineIndex(QStringLiteral("Started sending API request")), -1);
}

TEST_F(PhoneConnectionE2E, WithoutALinkTheRelayWinsAndTheLocalRoadStops) {
    // The phone is reachable through the backend only: nothing is published under its name.
    PhoneSim& phone = startPhone({.waitMs = 300});
    pairWith(phone, phonesim::testing::uniqueServiceName(QStringLiteral("korvi-absent")));
    startService();

    EXPECT_TRUE(isSafeKey(requestKey(), phone));
    EXPECT_EQ(relayRequests(), 1);
    auto requests = phone.events("request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("road", ""), "relay");
    EXPECT_EQ(requests[0].value("plaintext", ""), unlockPlaintext);

    const int apiKey = lineIndex(QStringLiteral("API returned a key"));
    const int first = lineIndex(QStringLiteral("First response received, canceling the other task"));
    const int canceled = lineIndex(QStringLiteral("Bonjour task was canceled during wait"));
    const int noKey = lineIndex(QStringLiteral("Bonjour did not return a key"));
    ASSERT_GE(apiKey, 0);
    EXPECT_LT(apiKey, first);
    EXPECT_LT(first, canceled);
    EXPECT_LT(canceled, noKey);
    EXPECT_EQ(lineCount(QStringLiteral("Both API and Bonjour failed")), 0);
}

TEST_F(PhoneConnectionE2E, LinkThatBecomesReadyDuringTheRaceCarriesTheAnswer) {
    // The phone answers the relayed request on the Mac's link as soon as the Mac introduces itself.
    const QString name = phonesim::testing::uniqueServiceName();
    PhoneSim& phone = startPhone({.serviceName = name, .answerRelayedOnLink = true});
    pairWith(phone, name);
    startService();
    ASSERT_FALSE(service->isLinkReady()) << "discovery is never this fast; the race must start without a link";

    EXPECT_TRUE(isSafeKey(requestKey(), phone));
    EXPECT_EQ(roadCount(phone, "request", "link"), 0) << "the local road only listens";
    EXPECT_EQ(roadCount(phone, "request", "relay"), 1);
    EXPECT_GE(roadCount(phone, "reply", "link"), 1);
    EXPECT_GE(lineIndex(QStringLiteral("Bonjour returned a key")), 0);
    EXPECT_GE(lineIndex(QStringLiteral("First response received, canceling the other task")), 0);
}

TEST_F(PhoneConnectionE2E, BothRoadsFailingEndsWithoutAKey) {
    // No link ever, and the relayed answer is not a reply.
    PhoneSim& phone = startPhone({.policy = QStringLiteral("garbage")});
    pairWith(phone, phonesim::testing::uniqueServiceName(QStringLiteral("korvi-absent")));
    startService(quickTiming);

    EXPECT_FALSE(requestKey());
    EXPECT_EQ(roadCount(phone, "reply", "relay"), 1);
    EXPECT_GE(lineIndex(QStringLiteral("API did not return a key")), 0);
    EXPECT_EQ(lineCount(QStringLiteral("bonjourConnection is nil after waiting. Retrying...")), 3);
    EXPECT_EQ(lineCount(QStringLiteral("Failed after retries")), 0);
    const int lastRetry = log.messages().lastIndexOf(QRegularExpression(QStringLiteral("nil after waiting")));
    const int failed = lineIndex(QStringLiteral("Both API and Bonjour failed"));
    EXPECT_GT(failed, lastRetry);
    EXPECT_GT(failed, lineIndex(QStringLiteral("Bonjour did not return a key")));
}

// Phones that answer badly on a ready link: the request ends without a key, in bounded time, and
// the app is left in working order.
TEST_F(PhoneConnectionE2E, BadAnswersOnAReadyLinkYieldNoKey) {
    struct Case {
        const char* policy;
        const char* logged;  // a line that shows how the app saw it
    };
    const Case cases[] = {
        {"decline", "Failed to process response data: "},
        {"garbage", "Ignoring a message that is not a reply: "},
        {"drop-mid-frame", "Error in listenForBonjourConnection: "},
        {"oversize", "Error in listenForBonjourConnection: "},
    };
    // All phones get ready at the same time; each case then pairs with its own.
    std::vector<QString> names;
    for (const Case& c : cases) {
        names.push_back(phonesim::testing::uniqueServiceName());
        launchPhone({.serviceName = names.back(), .policy = QString::fromLatin1(c.policy)});
    }
    for (auto& phone : phones) {
        QString error;
        ASSERT_TRUE(phone->waitUntilReady(&error)) << error.toStdString();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].policy);
        PhoneSim& phone = *phones[i];
        log.sink().clear();
        pairWith(phone, names[i]);
        startService(quickTiming);
        ASSERT_TRUE(waitForLink(phone));
        backend->clearRequests();

        EXPECT_FALSE(requestKey(20s));
        EXPECT_GE(roadCount(phone, "request", "link"), 1);
        EXPECT_EQ(relayRequests(), 0) << "a failure on a ready link is final";
        EXPECT_GE(lineCount(QString::fromLatin1(cases[i].logged)), 1);
        service.reset();
    }
}

TEST_F(PhoneConnectionE2E, StaleOrUnopenableRelayAnswersYieldNoKey) {
    // A reply to another request through the relay, while no link exists.
    PhoneSim& phone = startPhone({.policy = QStringLiteral("stale")});
    pairWith(phone, phonesim::testing::uniqueServiceName(QStringLiteral("korvi-absent")));
    startService(quickTiming);

    EXPECT_FALSE(requestKey());
    EXPECT_FALSE(requestKey()) << "the second answer belongs to the first request";
    EXPECT_EQ(roadCount(phone, "reply", "relay"), 2);
    EXPECT_EQ(lineCount(QStringLiteral("API returned a key")), 0);
}

// The relay fails at once, the link becomes ready while the local road waits for it, and the
// phone, which never got the request, stays silent: the request still ends, and the one queued
// behind it is served.
TEST_F(PhoneConnectionE2E, ASilentPhoneEndsTheRequestAndTheNextOneIsServed) {
    const QString name = phonesim::testing::uniqueServiceName();
    PhoneSim& phone = startPhone({.serviceName = name});
    pairWith(phone, name);
    backend->addRule(Json{{"path", "/api/message"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
    ClientConnectionService::Timing timing;  // the usual waits for the link, a short one for the reply
    timing.replyWait = 1500ms;
    startService(timing);
    ASSERT_FALSE(service->isLinkReady());

    const PendingKey first = startRequest();
    const PendingKey second = startRequest();
    ASSERT_TRUE(ended(first, 20s)) << "the silent phone held the request";
    EXPECT_FALSE(first->value());
    EXPECT_GE(lineIndex(QStringLiteral("API did not return a key")), 0);
    EXPECT_GE(lineIndex(QStringLiteral("Error in listenForBonjourConnection: timedOut")), 0);
    ASSERT_TRUE(ended(second, 20s)) << "the request queued behind it never ran";
    EXPECT_TRUE(isSafeKey(second->value(), phone));
}

// The request went out on the ready link, then the phone leaves the network's listings without
// closing the link: the link is dropped at once, the request ends, and the next one is served.
TEST_F(PhoneConnectionE2E, APhoneThatVanishesMidRequestEndsItAndTheNextOneIsServed) {
    const QString name = phonesim::testing::uniqueServiceName();
    PhoneSim& phone = startPhone({.serviceName = name, .waitMs = 120000});  // sees the request, never answers in time
    pairWith(phone, name);
    auto timing = quickTiming;
    timing.replyWait = 120s;  // only the phone's leaving can end it
    startService(timing);
    ASSERT_TRUE(waitForLink(phone));

    const PendingKey first = startRequest();
    const PendingKey second = startRequest();
    ASSERT_TRUE(phone.waitForEvent("request"));
    // From now on the phone answers through the backend only (a stand-in with the same keys).
    PhoneSim& reachable = startPhone({}, phone.keys());
    phone.unpublish();
    ASSERT_TRUE(phone.waitForEvent("unpublished"));

    ASSERT_TRUE(ended(first, 10s)) << "the link to the vanished phone held the request";
    EXPECT_FALSE(first->value());
    EXPECT_GE(lineIndex(QStringLiteral("Error in listenForBonjourConnection: cancelled")), 0);
    ASSERT_TRUE(ended(second, 20s)) << "the request queued behind it never ran";
    EXPECT_TRUE(isSafeKey(second->value(), reachable));
    EXPECT_EQ(roadCount(reachable, "reply", "relay"), 1);
}

// The phone's lock notice waits on the link when the next request goes out: it is no reply.
TEST_F(PhoneConnectionE2E, ALockNoticeBeforeARequestIsPassedOver) {
    const QString name = phonesim::testing::uniqueServiceName();
    PhoneSim& phone = startPhone({.serviceName = name});
    pairWith(phone, name);
    // The replies come over the link; a loaded machine must not push them past the reply wait.
    auto patientReplies = quickTiming;
    patientReplies.replyWait = 15000ms;
    startService(patientReplies);
    ASSERT_TRUE(waitForLink(phone));
    phone.lock();
    ASSERT_TRUE(phone.waitForEvent("lockNotice"));
    backend->clearRequests();

    const PendingKey first = startRequest();
    const PendingKey second = startRequest();
    ASSERT_TRUE(ended(first, 20s));
    ASSERT_TRUE(ended(second, 20s));
    EXPECT_TRUE(isSafeKey(first->value(), phone));
    EXPECT_TRUE(isSafeKey(second->value(), phone));
    EXPECT_EQ(lineCount(QStringLiteral("Ignoring a message that is not a reply: ")), 1);
    EXPECT_EQ(relayRequests(), 0) << "both went over the ready link";
}

}  // namespace

}  // namespace phone_connection_e2_e_test
