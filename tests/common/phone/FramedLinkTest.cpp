#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "common/phone/FramedLink.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestSupport.h"

namespace framed_link_test {  // this file's own names, apart from its unity batch's

namespace {

using common::FramedLink;
using common::LinkError;
using namespace std::chrono_literals;

template <class T>
std::optional<T> run(QCoro::Task<T> task, std::chrono::milliseconds timeout = 5s) {
    auto result = std::make_shared<std::optional<T>>();
    common::startTask(std::move(task), [result](T value) { *result = std::move(value); });
    testsupport::waitUntil([&] { return result->has_value(); }, timeout);
    return *result;
}

QByteArray le(quint32 n) { return common::frameHeader(n); }

// A link to a loopback server whose accepted socket the test writes raw bytes to.
struct LinkPair {
    QTcpServer server;
    std::unique_ptr<FramedLink> link;
    QTcpSocket* peer = nullptr;

    explicit LinkPair(common::LinkOptions options = {}) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        link = std::make_unique<FramedLink>(QStringLiteral("127.0.0.1"), server.serverPort(), options);
        EXPECT_TRUE(testsupport::waitUntil([&] { return server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
        auto ready = run(link->waitForReady(5s));
        EXPECT_TRUE(ready && *ready);
    }

    // Writes one chunk and waits until the link has taken it from its socket.
    void write(const QByteArray& chunk) {
        qint64 before = link->bytesRead();
        peer->write(chunk);
        peer->flush();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return link->bytesRead() >= before + chunk.size() || link->state() != common::LinkState::ready;
        }));
    }
};

TEST(FramedLink, AssemblesFramesFromTheStreamAndEndsCleanly) {
    const QByteArray big(300000, 'x');
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        bool closeAfter;
        std::vector<QByteArray> frames;
        std::optional<LinkError::Code> end;
    };
    const Case cases[] = {
        {"whole frame in one read", {le(5) + "hello"}, false, {"hello"}, std::nullopt},
        {"length split across reads", {QByteArray("\x05\x00", 2), QByteArray("\x00\x00", 2) + "hel", "lo"}, false, {"hello"},
         std::nullopt},
        {"two frames in one read", {le(2) + "ab" + le(3) + "cde"}, false, {"ab", "cde"}, std::nullopt},
        {"next frame's bytes kept", {le(2) + "ab" + le(3) + "c", "de"}, false, {"ab", "cde"}, std::nullopt},
        {"empty body", {le(0)}, false, {""}, std::nullopt},
        {"body larger than one read", {le(quint32(big.size())) + big}, false, {big}, std::nullopt},
        {"over the cap", {le(common::maximumFrameLength + 1) + "x"}, false, {}, LinkError::Code::frameTooLarge},
        {"announces 4 GiB", {QByteArray("\xff\xff\xff\xff", 4)}, false, {}, LinkError::Code::frameTooLarge},
        {"truncated body", {le(10) + "12345"}, true, {}, LinkError::Code::truncatedFrame},
        {"truncated length", {QByteArray("\x05\x00", 2)}, true, {}, LinkError::Code::truncatedFrame},
        {"closed between frames", {le(1) + "a"}, true, {"a"}, LinkError::Code::connectionClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkPair pair;
        int failures = 0;
        std::optional<LinkError> reported;
        pair.link->setFailureObserver([&](const LinkError& error) {
            ++failures;
            reported = error;
        });
        for (const auto& chunk : c.chunks) pair.write(chunk);
        if (c.closeAfter) pair.peer->disconnectFromHost();
        for (const auto& expected : c.frames) {
            auto body = run(pair.link->receive());
            ASSERT_TRUE(body && *body);
            EXPECT_EQ(body->value().size(), expected.size());
            EXPECT_EQ(body->value(), expected);
        }
        if (!c.end) continue;
        auto last = run(pair.link->receive());
        ASSERT_TRUE(last);
        ASSERT_FALSE(*last);
        EXPECT_EQ(last->error().code, *c.end);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(pair.link->state(), common::LinkState::failed);
        // Further use of a dropped link fails at once instead of waiting.
        auto after = run(pair.link->send("x"));
        ASSERT_TRUE(after);
        EXPECT_FALSE(*after);
    }
}

TEST(FramedLink, ReportsProgressOfEachRead) {
    LinkPair pair;
    std::vector<std::pair<qsizetype, quint32>> reads;
    pair.link->setReadObserver([&](qsizetype have, quint32 need) { reads.emplace_back(have, need); });
    pair.write(le(300) + QByteArray(96, 'a'));
    pair.write(QByteArray(204, 'b'));
    auto body = run(pair.link->receive());
    ASSERT_TRUE(body && *body);
    EXPECT_EQ(body->value().size(), 300);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (std::pair<qsizetype, quint32>(96, 300)));
    EXPECT_EQ(reads[1], (std::pair<qsizetype, quint32>(300, 300)));
}

TEST(FramedLink, SendWritesLengthAndBodyAsOneFrame) {
    LinkPair pair;
    auto sent = run(pair.link->send("hello"));
    ASSERT_TRUE(sent && *sent);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pair.peer->bytesAvailable() >= 9; }));
    EXPECT_EQ(pair.peer->readAll(), QByteArray("\x05\x00\x00\x00hello", 9));
}

TEST(FramedLink, CancelledReceiveEndsAtOnceAndLosesNoFrame) {
    LinkPair pair;
    common::CancellationToken token;
    auto result = std::make_shared<std::optional<platform::Expected<QByteArray, LinkError>>>();
    common::startTask(pair.link->receive(token), [result](auto value) { *result = std::move(value); });
    testsupport::spin(20ms);
    EXPECT_FALSE(result->has_value());
    token.cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result->has_value(); }));
    ASSERT_FALSE(**result);
    EXPECT_EQ((*result)->error().code, LinkError::Code::cancelled);
    // The link itself stays up and the next frame goes to the next receive.
    pair.write(le(2) + "ok");
    auto next = run(pair.link->receive());
    ASSERT_TRUE(next && *next);
    EXPECT_EQ(next->value(), "ok");
}

TEST(FramedLink, WaitingForReadyEndsWithTheReason) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    quint16 port = closed.serverPort();
    closed.close();
    FramedLink refused(QStringLiteral("127.0.0.1"), port);
    auto failed = run(refused.waitForReady(5s));
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().code, LinkError::Code::connectionFailed);

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    FramedLink cancelled(QStringLiteral("127.0.0.1"), server.serverPort());
    auto result = std::make_shared<std::optional<platform::Expected<void, LinkError>>>();
    common::startTask(cancelled.waitForReady(5s), [result](auto value) { *result = std::move(value); });
    cancelled.cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result->has_value(); }, 1s));
    ASSERT_FALSE(**result);
    EXPECT_EQ((*result)->error().code, LinkError::Code::cancelled);
    EXPECT_EQ((*result)->error().posixCode(), ECANCELED);
}

TEST(FramedLink, AcceptedSocketSpeaksTheSameFrames) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    FramedLink client(QStringLiteral("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hasPendingConnections(); }));
    FramedLink accepted(server.nextPendingConnection());
    ASSERT_TRUE(accepted.isReady());
    ASSERT_TRUE(run(client.waitForReady(5s)).value());
    ASSERT_TRUE(run(client.send("ping")).value());
    auto ping = run(accepted.receive());
    ASSERT_TRUE(ping && *ping);
    EXPECT_EQ(ping->value(), "ping");
    ASSERT_TRUE(run(accepted.send("pong")).value());
    EXPECT_EQ(run(client.receive())->value(), "pong");
}

// ---- TCP Fast Open ----

void allowFastOpenOn(QTcpServer& server) {
    int queue = 16;
    EXPECT_EQ(::setsockopt(int(server.socketDescriptor()), IPPROTO_TCP, TCP_FASTOPEN, &queue, sizeof queue), 0);
}

struct FastOpenLink {
    bool linked = false;
    bool fastOpenAsked = false;   // TCP_FASTOPEN_CONNECT on the link's socket
    bool firstFrameInSyn = false;  // the kernel says the SYN carried data that the peer took
};

// One link to `server` opened with the frame "ping" (with fast open the SYN may carry it); the peer
// answers, and the socket is asked what it did.
FastOpenLink linkOnce(QTcpServer& server, bool fastOpen) {
    common::LinkOptions options;
    options.fastOpen = fastOpen;
    options.openingFrame = QByteArray("ping");
    FramedLink client(QStringLiteral("127.0.0.1"), server.serverPort(), options);
    FastOpenLink result;
    auto ready = run(client.waitForReady(5s));
    if (!ready || !*ready) return result;
    auto* socket = client.findChild<QTcpSocket*>();
    if (!socket) return result;
    result.fastOpenAsked = testsupport::socketOption(socket->socketDescriptor(), IPPROTO_TCP, TCP_FASTOPEN_CONNECT) == 1;
    if (!testsupport::waitUntil([&] { return server.hasPendingConnections(); })) return result;
    FramedLink accepted(server.nextPendingConnection());
    auto ping = run(accepted.receive());
    if (!ping || !*ping || ping->value() != "ping") return result;
    auto answered = run(accepted.send("pong"));
    if (!answered || !*answered) return result;
    auto pong = run(client.receive());
    result.linked = pong && *pong && pong->value() == "pong";
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
        result.firstFrameInSyn = (info.tcpi_options & TCPI_OPT_SYN_DATA) != 0;
    return result;
}

// On the network the test runs in, whatever its net.ipv4.tcp_fastopen says: the option is asked for
// where the kernel takes it, and a link is made with or without it on either side.
TEST(FramedLink, AsksForFastOpenAndLinksWithAPeerWithOrWithoutIt) {
    const auto setting = testsupport::fastOpenSetting();
    ASSERT_TRUE(setting) << "net.ipv4.tcp_fastopen cannot be read";
    const bool clientAllowed = (*setting & 1) != 0;
    struct Case {
        const char* name;
        bool client;
        bool server;
    };
    const Case cases[] = {
        {"both", true, true},
        {"a peer without it", true, false},
        {"a link without it", false, true},
        {"neither", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        if (c.server) allowFastOpenOn(server);
        for (int round = 0; round < 2; ++round) {  // the second round may hold a cookie
            SCOPED_TRACE(round);
            auto link = linkOnce(server, c.client);
            EXPECT_TRUE(link.linked);
            EXPECT_EQ(link.fastOpenAsked, c.client && clientAllowed);
            if (!c.client || !c.server) {
                EXPECT_FALSE(link.firstFrameInSyn);
            }
        }
    }
}

// In a network of its own for each value of net.ipv4.tcp_fastopen: only where the kernel offers
// fast open both ways does the second link to a peer that gave a cookie carry its first frame in
// the SYN; every link is made, and a peer at that address without fast open still links.
TEST(FramedLink, TheFirstFrameRidesInTheSynOnceThePeerGaveACookie) {
    for (int setting : {0, 1, 2, 3}) {
        SCOPED_TRACE("net.ipv4.tcp_fastopen = " + std::to_string(setting));
        FastOpenLink first, second, withoutIt;
        {
            testsupport::PrivateNetwork network(setting);
            if (!network.ready()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(network.reason.toStdString());
            QTcpServer server;
            QTcpServer plain;
            ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
            ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
            allowFastOpenOn(server);
            first = linkOnce(server, true);
            second = linkOnce(server, true);
            withoutIt = linkOnce(plain, true);
        }
        EXPECT_TRUE(first.linked);
        EXPECT_FALSE(first.firstFrameInSyn) << "no cookie yet: the first SYN only asks for one";
        EXPECT_TRUE(second.linked);
        EXPECT_EQ(second.fastOpenAsked, (setting & 1) != 0);
        EXPECT_EQ(second.firstFrameInSyn, setting == 3);
        EXPECT_TRUE(withoutIt.linked);
        EXPECT_FALSE(withoutIt.firstFrameInSyn);
    }
}

// Once this host holds a fast-open cookie for the peer's address, connect() returns at once and
// the SYN waits for the first write. The link still counts as ready only when the peer answered:
// a peer that is gone fails it, a silent one lets the wait run out, just as without fast open.
TEST(FramedLink, IsReadyOnlyOnceThePeerAnsweredWithACookieCachedOrNot) {
    testsupport::UnansweringPeers peers;
    if (!peers.network().ready()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(peers.reason.toStdString());
    ASSERT_TRUE(peers.ready()) << peers.reason.toStdString();
    enum class Peer { answers, gone, silent };
    const struct {
        const char* name;
        Peer peer;
        bool fastOpen;
        bool openingFrame;
        std::optional<LinkError::Code> end;  // none: ready
    } cases[] = {
        {"a peer that answers, fast open with an opening frame", Peer::answers, true, true, std::nullopt},
        {"a peer that answers, fast open without one", Peer::answers, true, false, std::nullopt},
        {"a peer that answers, no fast open", Peer::answers, false, true, std::nullopt},
        {"a peer that is gone, fast open with an opening frame", Peer::gone, true, true, LinkError::Code::connectionFailed},
        {"a peer that is gone, fast open without one", Peer::gone, true, false, LinkError::Code::connectionFailed},
        {"a peer that is gone, no fast open", Peer::gone, false, true, LinkError::Code::connectionFailed},
        {"a silent peer, fast open with an opening frame", Peer::silent, true, true, LinkError::Code::timedOut},
        {"a silent peer, fast open without one", Peer::silent, true, false, LinkError::Code::timedOut},
        {"a silent peer, no fast open", Peer::silent, false, true, LinkError::Code::timedOut},
    };
    QTcpServer answering;
    ASSERT_TRUE(answering.listen(QHostAddress::LocalHost, 0));
    allowFastOpenOn(answering);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quint16 port = 0;
        switch (c.peer) {
        case Peer::answers: port = answering.serverPort(); break;
        case Peer::gone: port = peers.gonePort(); break;
        case Peer::silent: port = peers.silentPort(); break;
        }
        ASSERT_NE(port, 0);
        common::LinkOptions options;
        options.fastOpen = c.fastOpen;
        if (c.openingFrame) options.openingFrame = QByteArray("hello");
        FramedLink link(QStringLiteral("127.0.0.1"), port, options);
        // Within the bound the host gives its phone link.
        auto ready = run(link.waitForReady(1s));
        ASSERT_TRUE(ready) << "the wait did not end";
        if (!c.end) {
            EXPECT_TRUE(*ready) << common::toString(ready->error()).toStdString();
            EXPECT_TRUE(link.isReady());
            ASSERT_TRUE(testsupport::waitUntil([&] { return answering.hasPendingConnections(); }));
            FramedLink accepted(answering.nextPendingConnection());
            if (c.openingFrame) {
                EXPECT_EQ(run(accepted.receive())->value(), "hello");
            }
            ASSERT_TRUE(run(link.send("next")).value());
            EXPECT_EQ(run(accepted.receive())->value(), "next");
            continue;
        }
        if (*ready) {
            ADD_FAILURE() << "ready, with nobody answering";
            continue;
        }
        EXPECT_EQ(ready->error().code, *c.end) << common::toString(ready->error()).toStdString();
        EXPECT_FALSE(link.isReady());
        auto sent = run(link.send("lost"));
        ASSERT_TRUE(sent);
        EXPECT_FALSE(*sent) << "a frame sent on a link that is not ready";
    }
}

// A peer on a network of its own, over a cable, whose address goes as a phone's does when it leaves
// the network: the system ends the link, for an idle one when keep-alive goes unanswered, for one
// with a frame outstanding when the frame is not acknowledged in time. The link passes the system's
// error on ("Connection timed out"), to the failure observer and to a waiting receive alike.
TEST(FramedLink, ALinkTheSystemEndsReportsTheSystemsError) {
    const struct {
        const char* name;
        bool sendsAfterwards;
    } cases[] = {
        {"an idle link", false},
        {"a frame outstanding", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CabledNetworks networks;
        if (!networks.entered()) KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE(networks.reason.toStdString());
        ASSERT_TRUE(networks.ready()) << networks.reason.toStdString();
        std::unique_ptr<QTcpServer> peer;
        networks.inPeer([&] {
            peer = std::make_unique<QTcpServer>();
            peer->listen(QHostAddress(networks.peerAddress()), 0);
        });
        ASSERT_TRUE(peer->isListening());
        common::LinkOptions options;
        options.keepAliveIdle = 1s;
        options.keepAliveIntervalSeconds = 1;
        options.keepAliveProbeCount = 1;
        options.userTimeout = 1s;
        FramedLink link(networks.peerAddress(), peer->serverPort(), options);
        ASSERT_TRUE(run(link.waitForReady(5s)).value());
        ASSERT_TRUE(testsupport::waitUntil([&] { return peer->hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> accepted(peer->nextPendingConnection());
        std::vector<LinkError> failures;
        link.setFailureObserver([&](const LinkError& error) { failures.push_back(error); });
        auto received = std::make_shared<std::optional<platform::Expected<QByteArray, LinkError>>>();
        common::startTask(link.receive(), [received](auto value) { *received = std::move(value); });

        ASSERT_TRUE(networks.takePeerAddressAway());
        if (c.sendsAfterwards) {
            ASSERT_TRUE(run(link.send("never acknowledged")).value());
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.empty(); })) << "the link did not end";
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].code, LinkError::Code::connectionLost) << common::toString(failures[0]).toStdString();
        EXPECT_EQ(failures[0].message, QString::fromLocal8Bit(std::strerror(ETIMEDOUT)));
        ASSERT_TRUE(testsupport::waitUntil([&] { return received->has_value(); }));
        ASSERT_FALSE(**received);
        EXPECT_EQ((*received)->error(), failures[0]);
        EXPECT_EQ(link.state(), common::LinkState::failed);
    }
}

}  // namespace

}  // namespace framed_link_test
