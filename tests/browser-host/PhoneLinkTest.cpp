// Phone discovery and the framed phone link, with a scripted browser and a phone stand-in on
// 127.0.0.1 that reads and writes real frames.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTcpSocket>
#include <cerrno>
#include <cstring>

#include "browser-host/BonjourConnection.h"
#include "browser-host/BonjourService.h"
#include "platform/dnssd/FakeServiceBrowser.h"
#include "platform/log/SystemLog.h"
#include "tests/browser-host/HostTestSupport.h"
#include "tests/support/PrivateNetwork.h"

namespace phone_link_test {  // this file's own names, apart from its unity batch's

using hosttest::PhoneStandIn;
using platform::dnssd::loopbackService;

namespace {

common::PhoneMessage phoneMessage(const QString& transaction) {
    return common::PhoneMessage{QStringLiteral("1.1"), transaction, QStringLiteral("DEV"), false,
                                QStringLiteral("cGs="), QStringLiteral("c2ln"), QStringLiteral("a/b+c==")};
}

class PhoneLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        bonjour = std::make_unique<host::BonjourService>(state, browsers.factory());
    }
    void TearDown() override { bonjour.reset(); }

    // Lists the phone (and a look-alike that must not be chosen) in the newest browser.
    void listPhone() {
        ASSERT_TRUE(browsers.latest());
        browsers.latest()->setResults(
            {loopbackService(QStringLiteral("phone a"), lookAlike.port()), loopbackService(QStringLiteral("Phone A"), phone.port())});
    }
    void connectPhone(int connections = 1) {
        bonjour->connect(QStringLiteral("Phone A"), QStringLiteral("PASSCODE"), QStringLiteral("CLIENT"));
        listPhone();
        ASSERT_TRUE(phone.waitForConnections(connections));
        ASSERT_TRUE(phone.waitForFrames(phone.latest(), 1));
        ASSERT_TRUE(testsupport::waitUntil([&] { return int(output.ofType("ConnectedEvent").size()) == connections; }));
    }
    void relay(const QString& transaction, const QString& phoneTransaction) {
        common::startTask(bonjour->send(transaction, phoneMessage(phoneTransaction)));
    }
    std::vector<nlohmann::json> responsesTo(const std::string& transaction) {
        std::vector<nlohmann::json> found;
        for (const auto& frame : output.ofType("SendMessageResponse"))
            if (frame["transaction"] == transaction) found.push_back(frame);
        return found;
    }

    hosttest::ExtensionOutput output;
    host::AppState state;
    platform::dnssd::FakeServiceBrowserFactory browsers;
    PhoneStandIn phone;
    PhoneStandIn lookAlike;
    std::unique_ptr<host::BonjourService> bonjour;
};

}  // namespace

TEST_F(PhoneLinkTest, ConnectsToTheExactlyNamedServiceAndIntroducesTheClient) {
    platform::log::ScopedLogCapture capture;
    connectPhone();
    EXPECT_EQ(browsers.latest(), nullptr);  // browsing stopped once the phone was found
    EXPECT_EQ(browsers.created().size(), 1u);
    EXPECT_EQ(lookAlike.connectionCount(), 0);
    EXPECT_EQ(PhoneStandIn::parsed(phone.latest().frames[0]), (nlohmann::json{{"initialize", {{"clientId", "CLIENT"}}}}));
    const auto connected = output.ofType("ConnectedEvent");
    ASSERT_EQ(connected.size(), 1u);
    const std::string transaction = connected[0]["transaction"];
    EXPECT_EQ(transaction.size(), 36u);
    EXPECT_EQ(QString::fromStdString(transaction), QString::fromStdString(transaction).toUpper());
    EXPECT_EQ(connected[0]["rpc"], (nlohmann::json{{"type", "ConnectedEvent"}}));
    EXPECT_TRUE(state.connected());

    // In this order, with other lines between them; the passcode appears nowhere.
    const QStringList expected = {QStringLiteral("[BonjourService] Bonjour browsing started"),
                                  QStringLiteral("[BonjourService] Browser results changed"),
                                  QStringLiteral("[BonjourService] Bonjour browsing stopped"),
                                  QStringLiteral("[BonjourConnection] Connection started"),
                                  QStringLiteral("[BonjourService] Connection ready"),
                                  QStringLiteral("[AppState] Setting connected true")};
    const QStringList lines = capture.messages();
    qsizetype at = 0;
    for (const auto& line : expected) {
        at = lines.indexOf(line, at);
        EXPECT_GE(at, 0) << line.toStdString();
    }
    for (const auto& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("PASSCODE"))) << line.toStdString();
    // The link as it is once established.
    EXPECT_TRUE(lines.contains(QStringLiteral("[BonjourConnection] FramedLink(127.0.0.1:%1, ready) established").arg(phone.port())))
        << lines.filter(QStringLiteral(" established")).join(QLatin1Char('\n')).toStdString();
}

TEST_F(PhoneLinkTest, RelaysUnderTheExtensionsTransactionAndPassesOnUnmatchedResponses) {
    connectPhone();
    auto& peer = phone.latest();
    relay(QStringLiteral("EXT-1"), QStringLiteral("P-1"));
    ASSERT_TRUE(phone.waitForFrames(peer, 2));
    const auto sent = PhoneStandIn::parsed(peer.frames[1]);
    const auto& clientMessage = sent["event"]["type"]["clientMessage"];
    EXPECT_EQ(clientMessage["messageId"], "EXT-1");
    EXPECT_EQ(clientMessage["messageData"], nlohmann::json(hosttest::phoneMessageJson(QStringLiteral("P-1"))));
    EXPECT_TRUE(peer.frames[1].contains("a\\/b+c=="));  // "/" escaped as the default encoder writes it

    PhoneStandIn::send(peer, hosttest::phoneResponse(QStringLiteral("P-1")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return responsesTo("EXT-1").size() == 1; }));
    const auto answer = responsesTo("EXT-1")[0];
    EXPECT_EQ(answer["rpc"]["success"], true);
    EXPECT_EQ(answer["rpc"]["message"]["transaction"], "P-1");

    // The same transaction again, and one nobody asked for: both reach the extension as events.
    PhoneStandIn::send(peer, hosttest::phoneResponse(QStringLiteral("P-1")));
    PhoneStandIn::send(peer, hosttest::phoneResponse(QStringLiteral("UNASKED")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("MessageEvent").size() == 2; }));
    const auto events = output.ofType("MessageEvent");
    EXPECT_EQ(events[0]["rpc"]["message"]["transaction"], "P-1");
    EXPECT_EQ(events[1]["rpc"]["message"]["transaction"], "UNASKED");
    EXPECT_NE(events[0]["transaction"], events[1]["transaction"]);
    EXPECT_EQ(responsesTo("EXT-1").size(), 1u);
}

TEST_F(PhoneLinkTest, AFailedOrLockedLinkIsDroppedReportedAndFoundAgain) {
    struct Case {
        const char* name;
        std::function<void(PhoneStandIn::Peer&)> act;
    };
    const Case cases[] = {
        {"lock notice", [](PhoneStandIn::Peer& peer) { PhoneStandIn::send(peer, R"({"type":"LockedEvent"})"); }},
        {"lock notice with more members", [](PhoneStandIn::Peer& peer) { PhoneStandIn::send(peer, R"({"type":"LockedEvent","extra":1})"); }},
        {"end of the phone's stream", [](PhoneStandIn::Peer& peer) { PhoneStandIn::close(peer); }},
        {"reset", [](PhoneStandIn::Peer& peer) { PhoneStandIn::reset(peer); }},
        {"frame over the cap", [](PhoneStandIn::Peer& peer) { PhoneStandIn::sendRaw(peer, common::frameHeader((1u << 20) + 1)); }},
        {"stream ends inside a frame", [](PhoneStandIn::Peer& peer) {
             PhoneStandIn::sendRaw(peer, common::frameHeader(50) + "{\"ver");
             PhoneStandIn::close(peer);
         }},
        // Not the lock notice's exact text, and not a response either: nothing reads the link after it.
        {"undecodable message", [](PhoneStandIn::Peer& peer) { PhoneStandIn::send(peer, R"({"type": "LockedEvent"})"); }},
    };
    // Each of these links ends before the phone answered on it, so each pauses the next link: a
    // short pause keeps the cases quick.
    bonjour = std::make_unique<host::BonjourService>(
        state, browsers.factory(), host::makePhoneLinkParameters(),
        common::ReconnectPause::Bounds{std::chrono::milliseconds(10), std::chrono::milliseconds(10)});
    int connections = 1;
    connectPhone();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string waiting = std::string("EXT-") + c.name;
        relay(QString::fromStdString(waiting), QStringLiteral("P"));
        auto& peer = phone.latest();
        ASSERT_TRUE(phone.waitForFrames(peer, 2));
        const size_t disconnects = output.ofType("DisconnectedEvent").size();
        const int browsersBefore = browsers.count();
        c.act(peer);

        ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("DisconnectedEvent").size() == disconnects + 1; }));
        // The waiting request is answered exactly once, with a failure.
        ASSERT_TRUE(testsupport::waitUntil([&] { return responsesTo(waiting).size() == 1; }));
        EXPECT_EQ(responsesTo(waiting)[0]["rpc"], (nlohmann::json{{"type", "SendMessageResponse"}, {"success", false}}));
        EXPECT_FALSE(state.connected());
        EXPECT_EQ(browsers.count(), browsersBefore + 1);
        EXPECT_TRUE(bonjour->isBrowsing());

        // The phone is listed again: the host reconnects.
        ++connections;
        listPhone();
        ASSERT_TRUE(phone.waitForConnections(connections));
        ASSERT_TRUE(testsupport::waitUntil([&] { return int(output.ofType("ConnectedEvent").size()) == connections; }));
        EXPECT_TRUE(state.connected());
        testsupport::spin(std::chrono::milliseconds(20));
        EXPECT_EQ(output.ofType("DisconnectedEvent").size(), disconnects + 1);
        EXPECT_EQ(responsesTo(waiting).size(), 1u);
    }
}

TEST_F(PhoneLinkTest, TheMarkerInsideANestedObjectIsReadAsAResponse) {
    connectPhone();
    auto& peer = phone.latest();
    platform::log::ScopedLogCapture capture;
    relay(QStringLiteral("EXT-2"), QStringLiteral("P-2"));
    ASSERT_TRUE(phone.waitForFrames(peer, 2));
    PhoneStandIn::send(peer, R"({"version":"1","transaction":"P-2","signature":"s","payload":"p","x":{"type":"LockedEvent"}})");
    ASSERT_TRUE(testsupport::waitUntil([&] { return responsesTo("EXT-2").size() == 1; }));
    EXPECT_EQ(responsesTo("EXT-2")[0]["rpc"]["success"], true);
    EXPECT_TRUE(capture.messages().contains(QStringLiteral("[BonjourConnection] Not a valid LockedEvent, trying PhoneResponse")));
    EXPECT_TRUE(output.ofType("DisconnectedEvent").empty());
    EXPECT_TRUE(state.connected());
}

TEST_F(PhoneLinkTest, ANewConnectRequestReplacesTheLinkWithoutADisconnect) {
    connectPhone();
    auto& old = phone.latest();
    bonjour->connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT-2"));
    EXPECT_TRUE(bonjour->isBrowsing());
    listPhone();
    ASSERT_TRUE(phone.waitForConnections(2));
    ASSERT_TRUE(phone.waitForFrames(phone.latest(), 1));
    EXPECT_EQ(PhoneStandIn::parsed(phone.latest().frames[0]), (nlohmann::json{{"initialize", {{"clientId", "CLIENT-2"}}}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("ConnectedEvent").size() == 2; }));
    // The old link was closed by the host; its end is not a failure of the current one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return old.socket->state() != QAbstractSocket::ConnectedState || old.socket->bytesAvailable() == 0; }));
    PhoneStandIn::close(old);
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(output.ofType("DisconnectedEvent").empty());
    EXPECT_TRUE(state.connected());
}

TEST_F(PhoneLinkTest, AServiceThatIsNotListedKeepsTheHostBrowsing) {
    bonjour->connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("C"));
    browsers.latest()->setResults({loopbackService(QStringLiteral("phone a"), lookAlike.port()),
                                   loopbackService(QStringLiteral("Phone A "), lookAlike.port())});
    testsupport::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(bonjour->isBrowsing());
    EXPECT_FALSE(bonjour->connection());
    EXPECT_EQ(lookAlike.connectionCount(), 0);
}

TEST_F(PhoneLinkTest, AnUnreachablePhoneIsAFailedLinkAndBrowsingGoesOn) {
    quint16 closedPort = 0;
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        closedPort = server.serverPort();
    }
    bonjour->connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("C"));
    browsers.latest()->setResults({loopbackService(QStringLiteral("Phone A"), closedPort)});
    ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("DisconnectedEvent").size() == 1; }));
    EXPECT_TRUE(bonjour->isBrowsing());
    EXPECT_FALSE(bonjour->connection());
    EXPECT_TRUE(output.ofType("ConnectedEvent").empty());
}

// A phone whose service stays listed (the daemon keeps the record for minutes) while nothing takes
// its link: the host browses again at once and at once finds the phone again, but links again only
// once a pause is over, 1 s after the first refusal and twice as long after each further one.
TEST_F(PhoneLinkTest, ARefusingPhoneThatStaysListedIsTriedAgainOnlyAfterAPauseThatGrows) {
    const quint16 refusing = testsupport::closedPort();
    ASSERT_NE(refusing, 0);
    browsers.listOnStart(QList{loopbackService(QStringLiteral("Phone A"), refusing)});
    bonjour->connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("DisconnectedEvent").size() >= 1; }));
    EXPECT_TRUE(bonjour->isBrowsing()) << "browsing again at once";

    // Links follow 1 s and 3 s after the first refusal; the next one only after 7 s.
    testsupport::spin(std::chrono::milliseconds(3600));
    const size_t refusals = output.ofType("DisconnectedEvent").size();
    EXPECT_GE(refusals, 2u) << "the phone is tried again once the pause is over";
    EXPECT_LE(refusals, 3u) << "links to a refusing phone in 3.6 s";
    EXPECT_TRUE(output.ofType("ConnectedEvent").empty());
    EXPECT_FALSE(state.connected());

    // Once the phone takes links again, the next try (at the latest 4 s on) links.
    QTcpServer back;
    ASSERT_TRUE(back.listen(QHostAddress::LocalHost, refusing));
    ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("ConnectedEvent").size() == 1; }));
    EXPECT_TRUE(state.connected());
}

// A pause is for the endpoint that refused: a new connect request, or the phone's service at
// another address or port, links at once; the same endpoint listed again waits (here an hour).
TEST_F(PhoneLinkTest, AfterARefusalANewRequestOrAMovedServiceIsLinkedAtOnce) {
    const quint16 refusing = testsupport::closedPort();
    ASSERT_NE(refusing, 0);
    struct Case {
        const char* name;
        std::function<void(host::BonjourService&, platform::dnssd::FakeServiceBrowserFactory&)> act;
        size_t refusals;  // DisconnectedEvents in the end
        size_t connected;  // ConnectedEvents in the end
    };
    const Case cases[] = {
        {"the same endpoint listed again", [&](host::BonjourService&, platform::dnssd::FakeServiceBrowserFactory& fakes) {
             fakes.latest()->setResults({loopbackService(QStringLiteral("Phone A"), refusing)});
         }, 1, 0},
        {"a new connect request", [](host::BonjourService& service, platform::dnssd::FakeServiceBrowserFactory&) {
             service.connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT-2"));
         }, 2, 0},
        {"the service at another port", [&](host::BonjourService&, platform::dnssd::FakeServiceBrowserFactory& fakes) {
             fakes.latest()->setResults({loopbackService(QStringLiteral("Phone A"), phone.port())});
         }, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hosttest::ExtensionOutput events;
        host::AppState caseState;
        platform::dnssd::FakeServiceBrowserFactory fakes;
        fakes.listOnStart(QList{loopbackService(QStringLiteral("Phone A"), refusing)});
        host::BonjourService service(caseState, fakes.factory(), host::makePhoneLinkParameters(),
                                     common::ReconnectPause::Bounds{std::chrono::hours(1), std::chrono::hours(1)});
        service.connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return events.ofType("DisconnectedEvent").size() >= 1; }));
        ASSERT_TRUE(fakes.latest());
        c.act(service, fakes);
        if (c.refusals > 1) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return events.ofType("DisconnectedEvent").size() == c.refusals; }));
        }
        if (c.connected > 0) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return events.ofType("ConnectedEvent").size() == c.connected; }));
        }
        testsupport::spin(std::chrono::milliseconds(300));
        EXPECT_EQ(events.ofType("DisconnectedEvent").size(), c.refusals);
        EXPECT_EQ(events.ofType("ConnectedEvent").size(), c.connected);
    }
}

// The pause before the next link when a ready link ends: a phone that takes the link and closes it
// again before answering a request sent on it is paused like a phone that refuses, the pause
// growing with each such link, and a response that no request waited for is no such answer; a link
// on which the phone answered a request starts it over, and so does one that lasted.
TEST_F(PhoneLinkTest, ALinkClosedBeforeThePhoneAnsweredPausesTheNextOneAndAnAnsweredLinkStartsItOver) {
    const auto serviceWith = [&](std::chrono::milliseconds madeAfter) {
        browsers.listOnStart(QList{loopbackService(QStringLiteral("Phone A"), phone.port())});
        return std::make_unique<host::BonjourService>(
            state, browsers.factory(), host::makePhoneLinkParameters(),
            common::ReconnectPause::Bounds{std::chrono::milliseconds(50), std::chrono::hours(1), madeAfter});
    };
    enum class Phone { saysNothing, answersTheRequest, sendsWhatNoOneAskedFor };
    // Waits for the link to be made and introduced, lets the phone answer one request or send a
    // response nobody asked for if told, and then has the phone close the link.
    const auto linkAndClose = [&](host::BonjourService& service, int link, Phone does) {
        SCOPED_TRACE(link);
        ASSERT_TRUE(phone.waitForConnections(link));
        ASSERT_TRUE(phone.waitForFrames(phone.latest(), 1));
        ASSERT_TRUE(testsupport::waitUntil([&] { return int(output.ofType("ConnectedEvent").size()) == link; }));
        const size_t disconnected = output.ofType("DisconnectedEvent").size();
        if (does == Phone::answersTheRequest) {
            common::startTask(service.send(QStringLiteral("EXT"), phoneMessage(QStringLiteral("P"))));
            ASSERT_TRUE(phone.waitForFrames(phone.latest(), 2));
            PhoneStandIn::send(phone.latest(), hosttest::phoneResponse(QStringLiteral("P")));
            ASSERT_TRUE(testsupport::waitUntil([&] { return !responsesTo("EXT").empty(); }));
            ASSERT_EQ(responsesTo("EXT").back()["rpc"]["success"], true);
        } else if (does == Phone::sendsWhatNoOneAskedFor) {
            const size_t events = output.ofType("MessageEvent").size();
            PhoneStandIn::send(phone.latest(), hosttest::phoneResponse(QStringLiteral("UNASKED")));
            ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("MessageEvent").size() == events + 1; }));
        }
        PhoneStandIn::close(phone.latest());
        ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("DisconnectedEvent").size() == disconnected + 1; }));
    };
    using std::chrono::milliseconds;

    bonjour = serviceWith(std::chrono::hours(1));
    bonjour->connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT"));
    ASSERT_NO_FATAL_FAILURE(linkAndClose(*bonjour, 1, Phone::saysNothing));
    EXPECT_EQ(bonjour->reconnectPause(), milliseconds(50));
    ASSERT_NO_FATAL_FAILURE(linkAndClose(*bonjour, 2, Phone::saysNothing));
    EXPECT_EQ(bonjour->reconnectPause(), milliseconds(100)) << "grows as for a phone that refuses";
    ASSERT_NO_FATAL_FAILURE(linkAndClose(*bonjour, 3, Phone::sendsWhatNoOneAskedFor));
    EXPECT_EQ(bonjour->reconnectPause(), milliseconds(200)) << "a response no request waited for is no answer";
    ASSERT_NO_FATAL_FAILURE(linkAndClose(*bonjour, 4, Phone::answersTheRequest));
    EXPECT_EQ(bonjour->reconnectPause(), milliseconds(0)) << "a link the phone answered a request on starts it over";
    ASSERT_TRUE(phone.waitForConnections(5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("ConnectedEvent").size() == 5; }));

    // A link that lasted (here: at once) was made, though the phone said nothing on it.
    bonjour = serviceWith(milliseconds(0));
    bonjour->connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT"));
    ASSERT_NO_FATAL_FAILURE(linkAndClose(*bonjour, 6, Phone::saysNothing));
    EXPECT_EQ(bonjour->reconnectPause(), milliseconds(0));
}

// The phone on a network of its own, reached over a cable, whose address goes with the link up:
// with the host's own bounds the link ends within seconds, for an idle link when keep-alive goes
// unanswered, for one with a request outstanding when the request is not acknowledged. The
// extension hears DisconnectedEvent and the request's failure, and the line says why.
TEST(PhoneLinkSilence, APhoneThatGoesSilentEndsTheLinkIdleOrWithARequestOutstanding) {
    const struct {
        const char* name;
        bool request;
    } cases[] = {
        {"an idle link", false},
        {"a request outstanding", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CabledNetworks networks;
        if (!networks.entered()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(networks.reason.toStdString());
        ASSERT_TRUE(networks.ready()) << networks.reason.toStdString();
        std::unique_ptr<PhoneStandIn> phone;
        networks.inPeer([&] { phone = std::make_unique<PhoneStandIn>(QHostAddress(networks.peerAddress())); });
        ASSERT_NE(phone->port(), 0);
        platform::log::ScopedLogCapture capture;
        hosttest::ExtensionOutput output;
        host::AppState state;
        platform::dnssd::FakeServiceBrowserFactory browsers;
        host::BonjourService bonjour(state, browsers.factory());  // the host's own bounds
        bonjour.connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT"));
        auto service = loopbackService(QStringLiteral("Phone A"), phone->port());
        service.address = QHostAddress(networks.peerAddress());
        browsers.latest()->setResults({service});
        ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("ConnectedEvent").size() == 1; }))
            << capture.messages().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(phone->waitForFrames(phone->latest(), 1));

        ASSERT_TRUE(networks.takePeerAddressAway());
        if (c.request) {
            common::startTask(bonjour.send(QStringLiteral("EXT-1"), phoneMessage(QStringLiteral("P-1"))));
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("DisconnectedEvent").size() == 1; }))
            << "still linked to a phone that is gone";
        EXPECT_FALSE(state.connected());
        if (c.request) {
            const auto answers = output.ofType("SendMessageResponse");
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0]["transaction"], "EXT-1");
            EXPECT_EQ(answers[0]["rpc"]["success"], false);
        }
        const auto failed = capture.messages().filter(QStringLiteral("[BonjourService] Connection failed with error: "));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0], QStringLiteral("[BonjourService] Connection failed with error: connectionLost: ") +
                                 QString::fromLocal8Bit(std::strerror(ETIMEDOUT)));
    }
}

// Who ended a ready link decides when the next one goes. The phone on a network of its own, reached
// over a cable, with the host's own link bounds and a pause of an hour: a link the phone closes or
// resets before answering anything makes the next one wait, whereas one the system ends once the
// phone's address is gone (keep-alive unanswered) is not the phone's doing, and the next link goes
// ahead at once; that link's own readiness wait then fails, and the one after it waits.
TEST(PhoneLinkSilence, ALinkTheSystemEndedIsFollowedByTheNextAtOnceAndOneThePhoneEndedWaits) {
    const struct {
        const char* name;
        std::function<bool(testsupport::CabledNetworks&, PhoneStandIn::Peer&)> end;
        bool byTheSystem;
    } cases[] = {
        {"the phone closes it", [](testsupport::CabledNetworks&, PhoneStandIn::Peer& peer) { PhoneStandIn::close(peer); return true; }, false},
        {"the phone resets it", [](testsupport::CabledNetworks&, PhoneStandIn::Peer& peer) { PhoneStandIn::reset(peer); return true; }, false},
        {"the system ends it", [](testsupport::CabledNetworks& networks, PhoneStandIn::Peer&) { return networks.takePeerAddressAway(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CabledNetworks networks;
        if (!networks.entered()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(networks.reason.toStdString());
        ASSERT_TRUE(networks.ready()) << networks.reason.toStdString();
        std::unique_ptr<PhoneStandIn> phone;
        networks.inPeer([&] { phone = std::make_unique<PhoneStandIn>(QHostAddress(networks.peerAddress())); });
        ASSERT_NE(phone->port(), 0);
        platform::log::ScopedLogCapture capture;
        hosttest::ExtensionOutput output;
        host::AppState state;
        platform::dnssd::FakeServiceBrowserFactory browsers;
        auto service = loopbackService(QStringLiteral("Phone A"), phone->port());
        service.address = QHostAddress(networks.peerAddress());
        browsers.listOnStart(QList{service});  // the phone stays listed
        const auto pause = std::chrono::hours(1);
        host::BonjourService bonjour(state, browsers.factory(), host::makePhoneLinkParameters(),
                                     common::ReconnectPause::Bounds{pause, pause, pause});
        const auto linksStarted = [&] { return capture.messages().count(QStringLiteral("[BonjourConnection] Connection started")); };
        bonjour.connect(QStringLiteral("Phone A"), std::nullopt, QStringLiteral("CLIENT"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("ConnectedEvent").size() == 1; }))
            << capture.messages().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(phone->waitForFrames(phone->latest(), 1));

        ASSERT_TRUE(c.end(networks, phone->latest()));
        ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("DisconnectedEvent").size() == 1; }))
            << "still linked";
        const auto failed = capture.messages().filter(QStringLiteral("[BonjourService] Connection failed with error: "));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0].contains(QStringLiteral("connectionLost")), c.byTheSystem) << failed[0].toStdString();
        if (c.byTheSystem) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return linksStarted() == 2; }))
                << "the next link waits, as if the phone had refused: " << bonjour.reconnectPause().count() << " ms";
            // The phone is gone: that link does not become ready, and the one after it waits.
            ASSERT_TRUE(testsupport::waitUntil([&] { return output.ofType("DisconnectedEvent").size() == 2; }));
            EXPECT_EQ(output.ofType("ConnectedEvent").size(), 1u);
        }
        EXPECT_EQ(bonjour.reconnectPause(), std::chrono::milliseconds(pause));
        testsupport::spin(std::chrono::milliseconds(100));
        EXPECT_EQ(linksStarted(), c.byTheSystem ? 2 : 1);
        EXPECT_FALSE(bonjour.connection());
        EXPECT_TRUE(bonjour.isBrowsing());
        EXPECT_FALSE(state.connected());
    }
}

namespace {

class BonjourConnectionTest : public ::testing::Test {
protected:
    std::shared_ptr<host::BonjourConnection> open() {
        auto connection = host::BonjourConnection::make(loopbackService(QStringLiteral("Phone"), phone.port()), QStringLiteral("C"));
        bool ready = false;
        common::startTask(connection->waitForConnectionReady(), [&](auto result) { ready = result.has_value(); });
        EXPECT_TRUE(testsupport::waitUntil([&] { return ready; }));
        EXPECT_TRUE(phone.waitForConnections(1));
        return connection;
    }
    using Result = platform::Expected<common::PhoneResponse, host::BonjourConnectionError>;

    hosttest::ExtensionOutput output;
    PhoneStandIn phone;
};

}  // namespace

TEST_F(BonjourConnectionTest, EveryWaiterEndsExactlyOnce) {
    auto connection = open();
    std::vector<Result> first, second, third;
    common::startTask(connection->receiveResponse(QStringLiteral("P")), [&](Result r) { first.push_back(r); });
    common::startTask(connection->receiveResponse(QStringLiteral("P")), [&](Result r) { second.push_back(r); });
    common::startTask(connection->receiveResponse(QStringLiteral("Q")), [&](Result r) { third.push_back(r); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.size() == 1; }));
    EXPECT_EQ(first[0].error().code, host::BonjourConnectionError::Code::replaced);

    PhoneStandIn::send(phone.latest(), hosttest::phoneResponse(QStringLiteral("P")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.size() == 1; }));
    EXPECT_EQ(second[0]->transaction, QStringLiteral("P"));

    platform::log::ScopedLogCapture capture;
    connection->cancel();
    connection->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return third.size() == 1; }));
    EXPECT_EQ(third[0].error().code, host::BonjourConnectionError::Code::notConnected);
    EXPECT_EQ(capture.messages().count(QStringLiteral("[BonjourConnection] Connection cancelled")), 1);

    // After the cancel nothing waits and nothing can be sent.
    std::optional<platform::Expected<void, common::LinkError>> ready;
    common::startTask(connection->waitForConnectionReady(), [&](auto r) { ready = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready.has_value(); }));
    EXPECT_EQ(ready->error().code, common::LinkError::Code::connectionAborted);
    EXPECT_FALSE(connection->startReceiving());
    std::vector<Result> late;
    common::startTask(connection->receiveResponse(QStringLiteral("R")), [&](Result r) { late.push_back(r); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return late.size() == 1; }));
    EXPECT_FALSE(late[0]);
    testsupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(first.size() + second.size() + third.size(), 3u);
}

TEST_F(BonjourConnectionTest, ALockNoticeCallsTheOwnerOnceAndTouchesNoWaiter) {
    auto connection = open();
    int locked = 0;
    connection->onLockedEvent = [&] { ++locked; };
    std::vector<Result> waiting;
    common::startTask(connection->receiveResponse(QStringLiteral("P")), [&](Result r) { waiting.push_back(r); });
    PhoneStandIn::send(phone.latest(), R"({"type":"LockedEvent"})");
    ASSERT_TRUE(testsupport::waitUntil([&] { return locked == 1; }));
    testsupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(locked, 1);
    EXPECT_TRUE(waiting.empty());
    EXPECT_TRUE(output.frames().empty());
    connection->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiting.size() == 1; }));
}

// Once the host holds a fast-open cookie for the phone's address, connect() returns at once and
// the SYN waits for the introduction. A phone that is gone or silent is still a failed link within
// the link's second: no "Connection ready", no ConnectedEvent, not connected, browsing again.
TEST(PhoneLinkReadiness, APhoneThatIsGoneOrSilentIsNeverConnectedThoughACookieIsCached) {
    testsupport::UnansweringPeers peers;
    if (!peers.network().ready()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(peers.reason.toStdString());
    ASSERT_TRUE(peers.ready()) << peers.reason.toStdString();
    const struct {
        const char* name;
        quint16 port;
        QString reason;
    } cases[] = {
        {"a phone that is gone", peers.gonePort(), QStringLiteral("connectionFailed")},
        {"a silent phone", peers.silentPort(), QStringLiteral("timedOut")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::log::ScopedLogCapture capture;
        hosttest::ExtensionOutput output;
        host::AppState state;
        platform::dnssd::FakeServiceBrowserFactory browsers;
        host::BonjourService bonjour(state, browsers.factory());
        bonjour.connect(QStringLiteral("Phone A"), QStringLiteral("PASSCODE"), QStringLiteral("CLIENT"));
        ASSERT_TRUE(browsers.latest());
        browsers.latest()->setResults({loopbackService(QStringLiteral("Phone A"), c.port)});
        const QString failed = QStringLiteral("[BonjourService] Connection failed with error: ");
        auto failure = [&]() -> std::optional<QString> {
            for (const auto& line : capture.messages())
                if (line.startsWith(failed)) return line;
            return std::nullopt;
        };
        ASSERT_TRUE(testsupport::waitUntil([&] { return failure().has_value(); })) << "the link did not fail";
        EXPECT_TRUE(failure()->contains(c.reason)) << failure()->toStdString();
        EXPECT_FALSE(capture.messages().contains(QStringLiteral("[BonjourService] Connection ready")));
        EXPECT_TRUE(output.ofType("ConnectedEvent").empty());
        EXPECT_FALSE(state.connected());
        EXPECT_TRUE(browsers.latest() && browsers.latest()->started()) << "browsing again";
    }
}

TEST_F(BonjourConnectionTest, TheLinksSocketAsksForFastOpenAndKeepAlive) {
    auto connection = open();
    ASSERT_TRUE(connection->link());
    auto* socket = connection->link()->findChild<QTcpSocket*>();
    ASSERT_TRUE(socket);
    const auto option = [fd = socket->socketDescriptor()](int level, int name) { return testsupport::socketOption(fd, level, name); };
    // Asked for wherever the kernel lets a client use it (net.ipv4.tcp_fastopen).
    const auto fastOpen = testsupport::fastOpenSetting();
    ASSERT_TRUE(fastOpen);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_FASTOPEN_CONNECT), (*fastOpen & 1) ? 1 : 0);
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 1);
    connection->cancel();
}

TEST_F(BonjourConnectionTest, AMessageSplitAcrossReadsIsAssembledAndSentFramesCarryTheirLength) {
    auto connection = open();
    bool sent = false;
    common::startTask(connection->send("12345"), [&](auto r) { sent = r.has_value(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return sent; }));
    ASSERT_TRUE(phone.waitForFrames(phone.latest(), 1));
    EXPECT_EQ(phone.latest().frames[0], QByteArray("12345"));

    std::vector<Result> waiting;
    common::startTask(connection->receiveResponse(QStringLiteral("P")), [&](Result r) { waiting.push_back(r); });
    const QByteArray whole = common::frame(hosttest::phoneResponse(QStringLiteral("P"), QString(250, QLatin1Char('x'))));
    platform::log::ScopedLogCapture capture;
    PhoneStandIn::sendRaw(phone.latest(), whole.left(100));
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.messages().contains(QStringLiteral("Buffer size: 96")); }));
    PhoneStandIn::sendRaw(phone.latest(), whole.mid(100));
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiting.size() == 1; }));
    ASSERT_TRUE(waiting[0]);
    EXPECT_EQ(waiting[0]->payload, QString(250, QLatin1Char('x')));
    const QStringList lines = capture.messages();
    const QString expectedSize = QStringLiteral("[BonjourConnection] Expected payload size: %1").arg(whole.size() - 4);
    EXPECT_EQ(lines.count(expectedSize), 1);
    EXPECT_LT(lines.indexOf(expectedSize), lines.indexOf(QStringLiteral("Buffer size: 96")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Buffer size: %1").arg(whole.size() - 4)));
}

TEST_F(BonjourConnectionTest, MessagesPilingUpUnreadDropTheLink) {
    // A cap of 1000 bytes: three messages of about 600 bytes in one read are over it.
    auto connection = host::BonjourConnection::make(loopbackService(QStringLiteral("Phone"), phone.port()), QStringLiteral("C"),
                                                    host::makePhoneLinkParameters(), 1000);
    bool ready = false;
    common::startTask(connection->waitForConnectionReady(), [&](auto result) { ready = result.has_value(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready; }));
    ASSERT_TRUE(phone.waitForConnections(1));
    std::vector<QString> failures;
    connection->setFailureHandler([&](const QString& reason) { failures.push_back(reason); });
    ASSERT_TRUE(connection->startReceiving());
    platform::log::ScopedLogCapture capture;
    QByteArray burst;
    for (int i = 0; i < 3; ++i) burst += common::frame(hosttest::phoneResponse(QStringLiteral("U%1").arg(i), QString(500, QLatin1Char('x'))));
    PhoneStandIn::sendRaw(phone.latest(), burst);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("1000"))) << failures[0].toStdString();
    EXPECT_TRUE(capture.messages().filter(QStringLiteral("[BonjourConnection] Dropping the link: ")).size() == 1);
}

}  // namespace phone_link_test
