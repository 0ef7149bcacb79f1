/*
 * Tests the service that gets a symmetric key from the phone, either over a framed TCP link found
 * through a fake service browser or through a fake relay, and that races the two roads when no
 * link is ready. PhoneServer plays the phone on loopback. It wraps each accepted socket in a
 * FramedLink and serves it with a coroutine that decodes every frame, records it and passes client
 * requests or introductions to the test's callbacks. ClientConnectionTest builds a service for
 * each test from FakeAccess, a browser factory and short timings. Tests drive it by publishing
 * browse results and setting relay handlers, then check the phone's recorded messages, the
 * access's counters and the captured log lines. The readiness, refusal and restart tests build
 * their own services against peers that refuse, vanish or stay silent, to check how a link that
 * never becomes ready is logged and closed.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "common/phone/FramedLink.h"
#include "common/phone/LocalNetworkMessage.h"
#include "main-app/phone/ClientConnectionService.h"
#include "platform/crypto/Base64.h"
#include "platform/dnssd/FakeServiceBrowser.h"
#include "platform/log/SystemLog.h"
#include "tests/main-app/phone/TestPhone.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestSupport.h"

namespace client_connection_service_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace cindral;
using namespace std::chrono_literals;
using common::FramedLink;
using common::LocalNetworkMessage;
using common::PhoneMessage;

// Starts the task and waits up to the timeout for its completion callback. It returns the task's
// value, or nullopt if the wait ran out first.
template <class T>
std::optional<T> run(QCoro::Task<T> task, std::chrono::milliseconds timeout = 10s) {
    // The result is held by a shared_ptr that the callback copies, so a completion that comes
    // after this function has returned still writes to live storage.
    auto result = std::make_shared<std::optional<T>>();
    common::startTask(std::move(task), [result](T value) { *result = std::move(value); });
    // The wait's own result is ignored: a timeout shows up only as an empty optional.
    testsupport::waitUntil([&] { return result->has_value(); }, timeout);
    return *result;
}

// The phone on loopback: accepts links, keeps what it is sent and answers by the test's policy.
class PhoneServer {
public:
    explicit PhoneServer(const phonetest::Keys& keys) : phone(keys) {
        // Port 0 makes the system choose a free port, which port() reads back for the browse
        // results.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Drains every pending connection, because one newConnection signal can stand for
            // several accepted sockets.
            while (auto* socket = server.nextPendingConnection()) {
                // The vector owns each link for the server's lifetime, and serve only gets a raw
                // pointer to it.
                links.push_back(std::make_unique<FramedLink>(socket));
                common::startTask(serve(links.back().get()));
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    QCoro::Task<> serve(FramedLink* link) {
        // The link can be destroyed while a receive is pending, so the guard is checked after
        // every await before the link is touched again.
        QPointer<FramedLink> guard(link);
        while (guard) {
            auto receiving = link->receive();
            auto body = co_await receiving;
            // An empty body ends serving for this link, for example when the peer closes it.
            if (!body || !guard) co_return;
            auto message = LocalNetworkMessage::decode(*body);
            // Frames that do not decode are skipped and not recorded.
            if (!message) continue;
            messages.push_back(*message);
            if (auto* event = std::get_if<LocalNetworkMessage::Event>(&message->value)) {
                // Every Event is read as a ClientMessage; std::get throws if it holds another
                // type.
                auto& client = std::get<common::LocalNetworkEventType::ClientMessage>(event->type.value);
                // events keeps the order of requests and replies, which the one-at-a-time test
                // compares.
                events.push_back(QStringLiteral("request"));
                if (onRequest) onRequest(*link, client.messageData);
            } else if (onInitialize) {
                onInitialize(*link);
            }
        }
    }
    // Counts only Event messages, so the introduction is not counted as a request.
    int clientMessages() const {
        return int(std::count_if(messages.begin(), messages.end(), [](const LocalNetworkMessage& m) {
            return std::holds_alternative<LocalNetworkMessage::Event>(m.value);
        }));
    }
    // Logs "reply" before the send finishes and ignores the send's result.
    void reply(FramedLink& link, const common::PhoneResponse& response) {
        events.push_back(QStringLiteral("reply"));
        common::startTask(link.send(response.encode()), [](auto) {});
    }
    // Writes bytes straight to the link's socket, bypassing framing, so tests can send bad headers
    // or cut-off frames. With close set, it disconnects after flushing.
    static void writeRaw(FramedLink& link, const QByteArray& bytes, bool close) {
        auto* socket = link.findChild<QTcpSocket*>();
        socket->write(bytes);
        socket->flush();
        if (close) socket->disconnectFromHost();
    }

    // Builds replies to requests and opens requests with the shared test keys.
    phonetest::Phone phone;
    QTcpServer server;
    std::vector<std::unique_ptr<FramedLink>> links;
    // Every decoded message in arrival order, starting with the link's introduction.
    std::vector<LocalNetworkMessage> messages;
    std::vector<QString> events;
    // When unset, requests go unanswered.
    std::function<void(FramedLink&, const PhoneMessage&)> onRequest;
    std::function<void(FramedLink&)> onInitialize;
};

class ClientConnectionTest : public ::testing::Test {
protected:
    // The session is set before the service is built. restartBonjourBrowser creates the first fake
    // browser, so browsers.latest() is valid in every test body.
    void SetUp() override {
        access->currentSession = keys.session();
        service = std::make_shared<ClientConnectionService>(access, browsers.factory(), timing);
        service->restartBonjourBrowser();
    }
    // Drops the service while the phone server and the log capture still exist.
    void TearDown() override { service.reset(); }

    // Publishes one loopback result named "Phone of Test" that points at the phone server's port.
    void listPhone() { browsers.latest()->setResults({platform::dnssd::loopbackService("Phone of Test", phone.port())}); }
    void listPhoneAndWait() {
        listPhone();
        // A failed ASSERT here only returns from this helper; the test body goes on.
        ASSERT_TRUE(testsupport::waitUntil([&] { return service->isLinkReady(); }));
    }
    // The relay hands each message to `answer` after `delay`; cancelling the request ends it.
    void relayAnswers(std::function<platform::Expected<RelayAnswer, QString>(const PhoneMessage&)> answer,
                      std::chrono::milliseconds delay = 0ms) {
        // The delay is slept with the request's token. If the sleep is cancelled, the handler
        // returns the error "cancelled" and never calls answer.
        access->relayHandler = [answer, delay](PhoneMessage message, common::CancellationToken token)
            -> QCoro::Task<platform::Expected<RelayAnswer, QString>> {
            auto sleeping = common::sleepFor(delay, token);
            if (!co_await sleeping) co_return platform::unexpected(QStringLiteral("cancelled"));
            co_return answer(message);
        };
    }
    // The relay never answers; it ends only when the request is cancelled.
    void relayHangs() {
        // An hour-long sleep that only cancellation ends, after which the handler returns the
        // error "cancelled".
        access->relayHandler = [](PhoneMessage, common::CancellationToken token)
            -> QCoro::Task<platform::Expected<RelayAnswer, QString>> {
            auto sleeping = common::sleepFor(1h, token);
            co_await sleeping;
            co_return platform::unexpected(QStringLiteral("cancelled"));
        };
    }
    std::optional<platform::crypto::SymmetricKey> requestKey(CindralMessageType kind = CindralMessageType::unlock) {
        // run yields an optional holding the optional key. The outer one is empty only if
        // requestKey did not finish within 20 s, and value_or folds both cases into nullopt.
        auto key = run(service->requestKey(kind), 20s);
        EXPECT_TRUE(key.has_value()) << "requestKey did not finish";
        return key.value_or(std::nullopt);
    }
    // Counts captured log lines that contain the text as a substring.
    int count(const QString& text) const {
        auto lines = capture.messages();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); }));
    }
    // Returns the first matching line's index or -1, so ordering checks also fail when a line is
    // missing: -1 sorts before every found line.
    int indexOf(const QString& text) const {
        auto lines = capture.messages();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return -1;
    }
    bool isKey(const std::optional<platform::crypto::SymmetricKey>& key) const {
        // A key counts only when its raw bytes equal safeKey.
        return key && key->bytes().toByteArray() == safeKey;
    }

    // Declared first, so it is destroyed last and still captures lines written while the service
    // and the phone server are torn down.
    platform::log::ScopedLogCapture capture;
    phonetest::Keys keys;
    // Must come after keys, which it is built from.
    PhoneServer phone{keys};
    std::shared_ptr<phonetest::FakeAccess> access = std::make_shared<phonetest::FakeAccess>();
    platform::dnssd::FakeServiceBrowserFactory browsers;
    // A test may change a field and build a new service with it, as the test that sets replyWait
    // does.
    ClientConnectionService::Timing timing{3, 300ms, 20ms, 2000ms, 3600s, 1500ms};
    std::shared_ptr<ClientConnectionService> service;
    // 32 bytes, which is 256 bits, the length the service accepts.
    const QByteArray safeKey = QByteArray(32, '\x42');
};

TEST_F(ClientConnectionTest, ReadyLinkCarriesExactlyOneRequestAndNoRelay) {
    // The phone approves every request with safeKey on the link it came from.
    phone.onRequest = [&](FramedLink& link, const PhoneMessage& m) { phone.reply(link, phone.phone.approve(m, safeKey)); };
    listPhoneAndWait();
    auto key = requestKey();
    EXPECT_TRUE(isKey(key));
    EXPECT_EQ(phone.clientMessages(), 1);
    EXPECT_EQ(access->relayCalls, 0);
    ASSERT_GE(phone.messages.size(), 2u);
    // The introduction with the device id comes first, before any request.
    EXPECT_EQ(phone.messages[0], LocalNetworkMessage::initialize("MAC-DEVICE-1"));
    auto& event = std::get<LocalNetworkMessage::Event>(phone.messages[1].value);
    auto& request = std::get<common::LocalNetworkEventType::ClientMessage>(event.type.value);
    // 36 characters is the hyphenated text form of a UUID. The message id must differ from the
    // transaction inside the sealed message.
    EXPECT_EQ(request.messageId.size(), 36);
    EXPECT_NE(request.messageId, request.messageData.transaction);
    // The request on the link is the same sealed message the phone can open.
    EXPECT_TRUE(phone.phone.openRequest(request.messageData).has_value());
}

TEST_F(ClientConnectionTest, ReadyLinkFailureIsFinal) {
    phone.onRequest = [&](FramedLink& link, const PhoneMessage& m) {
        // The reply uses the wrong additional data, so it fails to decrypt after it is received.
        phone.reply(link, phone.phone.reply(m, {{}, phonetest::keyReplyJson(safeKey), /*aadIsMacKey=*/true}));
    };
    listPhoneAndWait();
    int browsersBefore = browsers.count();
    // A failure on a ready link is final: there is no relay fallback, the session is reloaded once
    // and a new browser is started.
    EXPECT_FALSE(requestKey());
    EXPECT_EQ(access->relayCalls, 0);
    EXPECT_EQ(count("Invalid signature received"), 1);
    EXPECT_EQ(access->reloads, 1);
    EXPECT_EQ(browsers.count(), browsersBefore + 1) << "the browser is restarted";
}

TEST_F(ClientConnectionTest, BadAnswersOnTheLinkGiveNoKeyAndNoHang) {
    struct Case {
        const char* name;
        std::function<void(PhoneServer&, FramedLink&, const PhoneMessage&)> answer;
        const char* logged;
    };
    const QByteArray shortKey(16, '\x01');
    // Each case answers the request badly or not at all. The log line it names must appear, and
    // the request must end without a key and without asking the relay.
    const Case cases[] = {
        {"declined: empty key",
         [](PhoneServer& p, FramedLink& l, const PhoneMessage& m) {
             p.reply(l, p.phone.reply(m, {{}, R"({"type":"RPCMessageResponse","data":{"key":""}})"}));
         },
         "Failed to process response data: "},
        {"key of 16 bytes",
         [&](PhoneServer& p, FramedLink& l, const PhoneMessage& m) { p.reply(l, p.phone.approve(m, shortKey)); },
         "Failed to process response data: the key is not 256 bits long"},
        {"key not Base64",
         [](PhoneServer& p, FramedLink& l, const PhoneMessage& m) {
             p.reply(l, p.phone.reply(m, {{}, R"({"type":"x","data":{"key":"%%%"}})"}));
         },
         "Failed to process response data: failedToDecodeFromBase64"},
        {"garbage, then silence",
         [](PhoneServer&, FramedLink& l, const PhoneMessage&) { PhoneServer::writeRaw(l, common::frame("{]"), false); },
         "Ignoring a message that is not a reply: "},
        {"silence", [](PhoneServer&, FramedLink&, const PhoneMessage&) {},
         "Error in listenForBonjourConnection: timedOut"},
        {"oversize length",
         [](PhoneServer&, FramedLink& l, const PhoneMessage&) {
             // 64u << 20 is 67,108,864 bytes, a length header the link refuses to read.
             PhoneServer::writeRaw(l, common::frameHeader(64u << 20), false);
         },
         "Dropping the link: frameTooLarge"},
        {"drops mid-frame",
         [](PhoneServer&, FramedLink& l, const PhoneMessage&) {
             // The header promises 100 bytes, but only 10 arrive before the socket closes.
             PhoneServer::writeRaw(l, common::frameHeader(100) + "{\"version\"", true);
         },
         "Dropping the link: truncatedFrame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the log and lists the phone again, which opens a fresh link for it.
        capture.sink().clear();
        // c outlives this callback within its iteration; the next case replaces the callback.
        phone.onRequest = [&](FramedLink& link, const PhoneMessage& m) { c.answer(phone, link, m); };
        listPhoneAndWait();
        EXPECT_FALSE(requestKey());
        EXPECT_EQ(access->relayCalls, 0);
        // On failure, prints every captured line.
        EXPECT_GE(count(QString::fromUtf8(c.logged)), 1) << capture.messages().join("\n").toStdString();
    }
}

TEST_F(ClientConnectionTest, WithoutALinkTheRelayWinsAndTheListenerStops) {
    // No phone is listed, so no link is ready and the relay answers after 100 ms.
    relayAnswers([&](const PhoneMessage& m) { return RelayAnswer{true, phone.phone.approve(m, safeKey)}; }, 100ms);
    auto key = requestKey();
    EXPECT_TRUE(isKey(key));
    EXPECT_EQ(access->relayCalls, 1);
    int first = indexOf("First response received, canceling the other task");
    int canceled = indexOf("Bonjour task was canceled during wait");
    int none = indexOf("Bonjour did not return a key");
    EXPECT_GE(first, 0);
    // The order must be: the relay's key, then the first response, then cancelling the link
    // listener, then that listener reporting no key.
    EXPECT_LT(first, canceled);
    EXPECT_LT(canceled, none);
    EXPECT_LT(indexOf("API returned a key"), first);
    EXPECT_EQ(count("Retrieve key by API: SymmetricKey(bitCount: 256)"), 1);
}

TEST_F(ClientConnectionTest, BothRoadsFailingEndsWithoutAKey) {
    // The relay answers not-ok without a body, and no phone is ever listed.
    relayAnswers([](const PhoneMessage&) { return RelayAnswer{false, std::nullopt}; });
    EXPECT_FALSE(requestKey());
    // The log shows three retry lines while waiting for a link and no "Failed after retries" line.
    EXPECT_EQ(count("bonjourConnection is nil after waiting. Retrying..."), 3);
    EXPECT_EQ(count("Failed after retries"), 0);
    EXPECT_EQ(count("Unexpected web response"), 1);
    int last = indexOf("Both API and Bonjour failed");
    EXPECT_GT(last, indexOf("Bonjour did not return a key"));
    EXPECT_GT(last, indexOf("API did not return a key"));
}

TEST_F(ClientConnectionTest, ALinkThatBecomesReadyDuringTheRaceIsUsed) {
    std::optional<PhoneMessage> relayed;
    // The relay records the sealed request and then hangs until it is cancelled.
    access->relayHandler = [&](PhoneMessage message, common::CancellationToken token)
        -> QCoro::Task<platform::Expected<RelayAnswer, QString>> {
        relayed = message;
        auto sleeping = common::sleepFor(1h, token);
        co_await sleeping;
        co_return platform::unexpected(QStringLiteral("cancelled"));
    };
    // The phone got the request through the relay and answers on the link once introduced.
    phone.onInitialize = [&](FramedLink& link) {
        if (relayed) phone.reply(link, phone.phone.approve(*relayed, safeKey));
    };
    // The outer optional is set when requestKey completes; the inner one is the key or nullopt.
    auto result = std::make_shared<std::optional<std::optional<platform::crypto::SymmetricKey>>>();
    common::startTask(service->requestKey(CindralMessageType::unlock), [result](auto key) { *result = std::move(key); });
    // The phone is listed only after the relay holds the request, so the link becomes ready during
    // the race.
    ASSERT_TRUE(testsupport::waitUntil([&] { return relayed.has_value(); }));
    listPhone();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(isKey(**result));
    EXPECT_EQ(phone.clientMessages(), 0) << "the listener sends nothing";
    EXPECT_GE(indexOf("Bonjour returned a key"), 0);
    // The relay is cancelled after the link's answer wins the race.
    EXPECT_GT(indexOf("API did not return a key"), indexOf("First response received, canceling the other task"));
}

TEST_F(ClientConnectionTest, AReplyToAnotherRequestIsNotTheAnswer) {
    phone.onRequest = [&](FramedLink& link, const PhoneMessage& m) {
        // First comes a reply with another transaction and another key, which must be skipped.
        // Then comes the real approval on the same link.
        phone.reply(link, phone.phone.reply(m, {QStringLiteral("00000000-0000-4000-8000-000000000000"),
                                                phonetest::keyReplyJson(QByteArray(32, '\x01'))}));
        phone.reply(link, phone.phone.approve(m, safeKey));
    };
    listPhoneAndWait();
    EXPECT_TRUE(isKey(requestKey()));
    EXPECT_EQ(count("Ignoring a reply to another request"), 1);
}

TEST_F(ClientConnectionTest, RequestsAreServedOneAtATime) {
    phone.onRequest = [&](FramedLink& link, const PhoneMessage& m) {
        auto response = phone.phone.approve(m, safeKey);
        // Each reply is sent 50 ms later. The guard skips the reply if the link has gone by then.
        QPointer<FramedLink> guard(&link);
        QTimer::singleShot(50, [this, guard, response] {
            if (guard) phone.reply(*guard, response);
        });
    };
    listPhoneAndWait();
    std::vector<std::optional<platform::crypto::SymmetricKey>> keys;
    common::startTask(service->requestKey(CindralMessageType::unlock), [&](auto key) { keys.push_back(std::move(key)); });
    common::startTask(service->requestKey(CindralMessageType::openFile), [&](auto key) { keys.push_back(std::move(key)); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return keys.size() == 2; }));
    EXPECT_TRUE(isKey(keys[0]));
    EXPECT_TRUE(isKey(keys[1]));
    // The second request goes out only after the first one's reply, so requests and replies
    // alternate.
    EXPECT_EQ(phone.events, (std::vector<QString>{"request", "reply", "request", "reply"}));
}

TEST_F(ClientConnectionTest, BrowseResultsOpenReplaceAndDropTheLink) {
    listPhoneAndWait();
    // Kept to tell the link apart from the one that replaces it.
    auto first = service->bonjourConnection();
    // Any new result set that lists the phone opens a new link.
    browsers.latest()->setResults({platform::dnssd::loopbackService("Phone of Test", phone.port()),
                                   platform::dnssd::loopbackService("Someone else", 1)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return service->isLinkReady(); }));
    EXPECT_NE(service->bonjourConnection(), first);
    // A set without it drops the link.
    capture.sink().clear();
    browsers.latest()->setResults({platform::dnssd::loopbackService("Someone else", 1)});
    // Checked at once, without waiting: the new result set drops the link straight away.
    EXPECT_FALSE(service->bonjourConnection());
    EXPECT_GE(count("Bonjour connection canceled."), 1);
    // Without a stored service name nothing changes.
    access->serviceName.reset();
    listPhone();
    EXPECT_FALSE(service->bonjourConnection());
}

TEST_F(ClientConnectionTest, TheLinkIsNotReplacedWhileARequestUsesIt) {
    std::optional<PhoneMessage> pending;
    QPointer<FramedLink> pendingLink;
    phone.onRequest = [&](FramedLink& link, const PhoneMessage& m) {
        pending = m;
        pendingLink = &link;
    };
    listPhoneAndWait();
    auto link = service->bonjourConnection();
    auto result = std::make_shared<std::optional<std::optional<platform::crypto::SymmetricKey>>>();
    common::startTask(service->requestKey(CindralMessageType::unlock), [result](auto key) { *result = std::move(key); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return pending.has_value(); }));
    // Results that arrive while a request waits for its reply must not replace the link the
    // request is using.
    listPhone();  // new results while the request waits for its reply
    EXPECT_EQ(service->bonjourConnection(), link);
    phone.reply(*pendingLink, phone.phone.approve(*pending, safeKey));
    ASSERT_TRUE(testsupport::waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(isKey(**result));
    // The deferred results are applied once the request is done.
    EXPECT_NE(service->bonjourConnection(), link);
}

TEST_F(ClientConnectionTest, APhoneThatLeavesTheResultsTakesTheLinkWithItAtOnce) {
    bool asked = false;
    phone.onRequest = [&](FramedLink&, const PhoneMessage&) { asked = true; };  // and never answers
    // A reply wait of one hour means only the dropped link can end the request. The service from
    // SetUp is replaced by one built with this timing.
    timing.replyWait = 1h;
    service = std::make_shared<ClientConnectionService>(access, browsers.factory(), timing);
    service->restartBonjourBrowser();
    listPhoneAndWait();
    auto result = std::make_shared<std::optional<std::optional<platform::crypto::SymmetricKey>>>();
    common::startTask(service->requestKey(CindralMessageType::unlock),
                      [result](auto key) { *result = std::move(key); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked; }));
    // A result set without the phone drops the link while its receive is pending.
    browsers.latest()->setResults({platform::dnssd::loopbackService("Someone else", 1)});
    EXPECT_FALSE(service->bonjourConnection()) << "dropped while the request waits on it";
    // The waiting receive fails and the retries find no link.
    ASSERT_TRUE(testsupport::waitUntil([&] { return result->has_value(); }, 5s));
    EXPECT_FALSE(**result);
    EXPECT_EQ(count("Error in listenForBonjourConnection: cancelled"), 1);
    // The pending receive ends "cancelled", and the retries then log two lines because no link is
    // found.
    EXPECT_EQ(count("bonjourConnection is nil after waiting. Retrying..."), 2);
}

TEST_F(ClientConnectionTest, TheLinkAsksForFastOpenAndGivesUpOnASilentPhoneWithinSeconds) {
    listPhoneAndWait();
    auto* socket = service->bonjourConnection()->connection()->findChild<QTcpSocket*>();
    ASSERT_TRUE(socket);
    // Reads socket options from the link's socket descriptor.
    const auto option = [fd = socket->socketDescriptor()](int level, int name) { return testsupport::socketOption(fd, level, name); };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // Keep-alive probing starts after 2 s idle.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 2);
    // Asked for wherever the kernel lets a client use it (net.ipv4.tcp_fastopen).
    const auto fastOpen = testsupport::fastOpenSetting();
    ASSERT_TRUE(fastOpen);
    // Bit 0 of net.ipv4.tcp_fastopen enables fast open for clients; the link asks for it exactly
    // when that bit is set.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_FASTOPEN_CONNECT), (*fastOpen & 1) ? 1 : 0);
    const int probing = option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
    // Idle time plus interval times probe count bounds how long a silent peer keeps the link, here
    // at most 10 s.
    EXPECT_LE(2 + probing, 10) << "seconds until unanswered keep-alive breaks the link";
    const int userTimeout = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(userTimeout, 0);
    EXPECT_LE(userTimeout, 10000) << "milliseconds an unacknowledged send may wait";
}

TEST_F(ClientConnectionTest, ServiceCheckRestartsOnlyAnIdleBrowserMissingThePhone) {
    // Taken before any restart and used again after one.
    auto* browser = service->bonjourBrowser();
    capture.sink().clear();
    browsers.latest()->setResults({platform::dnssd::loopbackService("Phone of Test", phone.port())});
    // With the phone listed, the check finds it and logs nothing about a missing service.
    browser->verifyService();
    EXPECT_EQ(count("Service not found"), 0);
    int before = browsers.count();
    // An empty result set removes the phone's service and restarts the browser once.
    browsers.latest()->setResults({});
    // The removal of the phone's service runs the check at once.
    EXPECT_EQ(count("Service removed: "), 1);
    EXPECT_EQ(count("Service not found in current results, restarting browser."), 1);
    EXPECT_EQ(count("Stopping Bonjour browsing."), 1);
    EXPECT_EQ(browsers.count(), before + 1);
    // Without a stored service name, the check logs nothing at all.
    access->serviceName.reset();
    capture.sink().clear();
    browser->verifyService();
    EXPECT_TRUE(capture.messages().isEmpty());
}

// Once this Mac holds a fast-open cookie for the phone's address, connect() returns at once and
// the SYN waits for the link's first frame. The link still waits for the phone: one that is gone
// fails it, a silent one runs the wait out, and neither link is established or counted ready.
TEST(ClientConnectionReadiness, APhoneThatIsGoneOrSilentIsNeverEstablishedThoughACookieIsCached) {
    testsupport::UnansweringPeers peers;
    // Skips or fails the test when the private network for the unanswering peers cannot be set up.
    if (!peers.network().ready()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(peers.reason.toStdString());
    ASSERT_TRUE(peers.ready()) << peers.reason.toStdString();
    const struct {
        const char* name;
        quint16 port;
        QString logged;
    } cases[] = {
        {"a phone that is gone", peers.gonePort(), QStringLiteral("failed with connectionFailed")},
        {"a silent phone", peers.silentPort(), QStringLiteral("Connection did not become ready within the timeout")},
    };
    phonetest::Keys keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture and service for each case keep one case's lines and link out of the
        // other's checks.
        platform::log::ScopedLogCapture capture;
        auto count = [&](const QString& text) {
            const auto lines = capture.messages();
            return int(
                std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); }));
        };
        auto access = std::make_shared<phonetest::FakeAccess>();
        access->currentSession = keys.session();
        platform::dnssd::FakeServiceBrowserFactory browsers;
        const ClientConnectionService::Timing timing{3, 300ms, 20ms, 1000ms, 3600s, 1500ms};
        auto service = std::make_shared<ClientConnectionService>(access, browsers.factory(), timing);
        service->restartBonjourBrowser();
        browsers.latest()->setResults({platform::dnssd::loopbackService("Phone of Test", c.port)});
        // (Lines of links that earlier cases or tests left may come in between: this link's are
        // told by its port.)
        const QString link = QStringLiteral("127.0.0.1:%1").arg(c.port);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Waits until the link's failure line and this case's own text have both appeared.
            return count(QStringLiteral("Connection failed with error: ")) >= 1 && count(c.logged) >= 1;
        })) << "the link's wait did not end in a failure:\n"
            << capture.messages().join(QLatin1Char('\n')).toStdString();
        for (const auto& line : capture.messages())
            EXPECT_FALSE(line.contains(link) && line.contains(QStringLiteral(" established"))) << line.toStdString();
        EXPECT_EQ(count(QStringLiteral("Connection ready")), 0);
        EXPECT_FALSE(service->isLinkReady());
        // Closes the link so it does not carry into the next case.
        service->cancelBonjourConnection();
    }
}

// With the program's own bounds (5 s for the link to become ready, 5 s for unacknowledged data), a
// silent phone whose address has a fast-open cookie: the SYN carries the introduction, and the
// kernel's clock for unacknowledged data must not end the link before the wait's own bound does.
// The link ends "timedOut", never "Connection timed out". Several phones at once, since on a
// kernel that counts the SYN's data the two clocks race.
TEST(ClientConnectionReadiness, ASilentPhoneRunsOutTheReadyWaitWithTheProgramsOwnBounds) {
    testsupport::UnansweringPeers peers;
    if (!peers.network().ready()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(peers.reason.toStdString());
    ASSERT_TRUE(peers.ready()) << peers.reason.toStdString();
    platform::log::ScopedLogCapture capture;
    const auto failures = [&] { return capture.messages().filter(QStringLiteral("Connection failed with error: ")); };
    phonetest::Keys keys;
    // Eight services connect to the same silent port at once, each using the program's own timing.
    constexpr int phones = 8;
    std::vector<platform::dnssd::FakeServiceBrowserFactory> browsers(phones);
    std::vector<std::shared_ptr<ClientConnectionService>> services;
    for (auto& fakes : browsers) {
        auto access = std::make_shared<phonetest::FakeAccess>();
        access->currentSession = keys.session();
        auto service = std::make_shared<ClientConnectionService>(access, fakes.factory());  // the program's timing
        service->restartBonjourBrowser();
        fakes.latest()->setResults({platform::dnssd::loopbackService("Phone of Test", peers.silentPort())});
        services.push_back(service);
    }
    // Waits up to 20 s for one failure line per service.
    ASSERT_TRUE(testsupport::waitUntil([&] { return failures().size() == phones; }, 20s))
        << capture.messages().join(QLatin1Char('\n')).toStdString();
    for (const auto& line : failures())
        EXPECT_TRUE(line.contains(QStringLiteral("Connection failed with error: timedOut: Connection did not become ready within the timeout")))
            << line.toStdString();
    for (const auto& service : services) {
        EXPECT_FALSE(service->isLinkReady());
        service->cancelBonjourConnection();
    }
}

// A phone that does not answer the link in time, whether this Mac holds a fast-open cookie for it or
// has fast open off: the link is closed when its wait ends, so that the system stops trying to
// connect, and a phone that answers late finds no link that Cindral neither uses nor closes.
TEST(ClientConnectionReadiness, ALinkThatDidNotBecomeReadyInTimeIsClosed) {
    // 3 runs with a fast-open cookie held for the silent peer; 0 runs on a network with fast open
    // switched off.
    for (int fastOpen : {3, 0}) {
        SCOPED_TRACE("net.ipv4.tcp_fastopen = " + std::to_string(fastOpen));
        // These optionals scope the peers and network to one pass, so each is torn down before the
        // next pass starts.
        std::optional<testsupport::UnansweringPeers> withCookie;
        std::optional<testsupport::PrivateNetwork> without;
        std::optional<testsupport::SilentListener> silentWithout;
        quint16 silent = 0;
        if (fastOpen == 3) {
            withCookie.emplace();
            if (!withCookie->network().ready()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(withCookie->reason.toStdString());
            ASSERT_TRUE(withCookie->ready()) << withCookie->reason.toStdString();
            silent = withCookie->silentPort();
        } else {
            without.emplace(fastOpen);
            if (!without->ready()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(without->reason.toStdString());
            silentWithout.emplace();
            ASSERT_TRUE(silentWithout->ready());
            silent = silentWithout->port();
        }
        platform::log::ScopedLogCapture capture;
        phonetest::Keys keys;
        auto access = std::make_shared<phonetest::FakeAccess>();
        access->currentSession = keys.session();
        platform::dnssd::FakeServiceBrowserFactory browsers;
        const ClientConnectionService::Timing timing{3, 300ms, 20ms, 300ms, 3600s, 1500ms};
        auto service = std::make_shared<ClientConnectionService>(access, browsers.factory(), timing);
        service->restartBonjourBrowser();
        browsers.latest()->setResults({platform::dnssd::loopbackService("Phone of Test", silent)});
        // Exactly one socket is connecting to the silent port while the link waits.
        ASSERT_EQ(testsupport::connectingSocketsTo(silent), 1) << "the link is connecting";
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !capture.messages().filter(QStringLiteral("Connection failed with error: timedOut")).isEmpty();
        })) << capture.messages().join(QLatin1Char('\n')).toStdString();
        // Once the wait ends "timedOut", the link's socket must be closed, leaving no connect
        // attempt behind.
        EXPECT_EQ(testsupport::connectingSocketsTo(silent), 0) << "the system still tries to connect";
        EXPECT_FALSE(service->bonjourConnection());
        EXPECT_FALSE(service->isLinkReady());
    }
}

// A phone whose service stays listed while nothing takes its link: Cindral tries it once for each
// report of the browser and does not link again by itself (the browser is not restarted for it).
TEST(ClientConnectionRefusal, ARefusingPhoneThatStaysListedIsTriedOncePerReport) {
    // A port with nothing listening, so each connect is refused. 0 means no such port was found.
    const quint16 refusing = testsupport::closedPort();
    ASSERT_NE(refusing, 0);
    platform::log::ScopedLogCapture capture;
    const auto failures = [&] { return capture.messages().filter(QStringLiteral("Connection failed with error: ")).size(); };
    phonetest::Keys keys;
    auto access = std::make_shared<phonetest::FakeAccess>();
    access->currentSession = keys.session();
    platform::dnssd::FakeServiceBrowserFactory browsers;
    // The browser reports the phone as soon as it starts.
    browsers.listOnStart(QList{platform::dnssd::loopbackService("Phone of Test", refusing)});
    auto service = std::make_shared<ClientConnectionService>(access, browsers.factory());
    service->restartBonjourBrowser();
    ASSERT_TRUE(testsupport::waitUntil([&] { return failures() >= 1; }));
    // Waits 1.5 s more to show that no second attempt or browser restart follows the first
    // failure.
    testsupport::spin(1500ms);
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(browsers.count(), 1);
    service->cancelBonjourConnection();
}

// The first restart creates one started browser and stops nothing, since no browser existed
// before.
TEST(ClientConnectionRestart, FirstRestartStopsNothing) {
    platform::log::ScopedLogCapture capture;
    platform::dnssd::FakeServiceBrowserFactory browsers;
    auto service = std::make_shared<ClientConnectionService>(std::make_shared<phonetest::FakeAccess>(), browsers.factory());
    service->restartBonjourBrowser();
    EXPECT_EQ(browsers.count(), 1);
    EXPECT_TRUE(browsers.latest()->started());
    EXPECT_EQ(browsers.latest()->type(), "_dravik._tcp");
    for (const auto& line : capture.messages()) EXPECT_FALSE(line.contains("Stopping Bonjour browsing.")) << line.toStdString();
    service->cancelBonjourConnection();
    // Cancelling with no link still logs the cancel line, and it is the last line captured.
    EXPECT_TRUE(capture.messages().last().contains("Bonjour connection canceled."));
}

}  // namespace

}  // namespace client_connection_service_test
