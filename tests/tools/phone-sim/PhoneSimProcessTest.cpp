// The phone-sim program over its real ports: what it does with bad input from a client, and its
// pairing command against the development backend.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/P256.h"
#include "platform/crypto/Random.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/Wire.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace phone_sim_process_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace std::chrono_literals;
using phonesim::testing::PhoneSim;

// Sends raw bytes to a port and collects everything until the server closes the connection. A
// failed connect is recorded as a test failure, but the bytes that did arrive are still returned.
QByteArray exchange(quint16 port, const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(testsupport::scaledMs(5000)));
    socket.write(bytes);
    QByteArray answer;
    // Reads inside the predicate, because the answer can come in several pieces. If the wait times
    // out, the caller gets whatever had arrived by then.
    testsupport::waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 5s);
    return answer + socket.readAll();
}

TEST(PhoneSimProgram, DropsAClientLinkThatAnnouncesAnOversizeFrameAndKeepsServing) {
    PhoneSim phone;
    QString error;
    ASSERT_TRUE(phone.start({}, &error)) << error.toStdString();

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, phone.linkPort());
    ASSERT_TRUE(first.waitForConnected(testsupport::scaledMs(5000)));
    // Announces a body one byte over largestFrameBody but sends only two bytes. The phone must
    // therefore reject the link from the length prefix alone, without waiting for a body.
    first.write(phonesim::lengthPrefix(phonesim::largestFrameBody + 1) + "{}");
    ASSERT_TRUE(phone.waitForEvent("linkError"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return first.state() == QAbstractSocket::UnconnectedState; }, 5s));

    // A fresh client on the same port shows that the listener survived dropping the first link.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, phone.linkPort());
    ASSERT_TRUE(second.waitForConnected(testsupport::scaledMs(5000)));
    // The introduction split in two reads, with the length itself cut.
    const QByteArray hello = phonesim::framed(R"({"initialize":{"clientId":"C-2"}})");
    // Cutting inside the length prefix tests reassembly of the frame header itself. The flush and
    // the unscaled spin make the two halves likely to arrive as separate reads.
    second.write(hello.left(2));
    second.flush();
    testsupport::spin(50ms);
    second.write(hello.mid(2));
    auto introduced = phone.waitForEvent("initialize");
    ASSERT_TRUE(introduced);
    EXPECT_EQ(introduced->value("clientId", ""), "C-2");
}

TEST(PhoneSimProgram, RelayPortAnswersOnlyWellFormedRelayCalls) {
    PhoneSim phone;
    QString error;
    ASSERT_TRUE(phone.start({}, &error)) << error.toStdString();
    struct Case {
        QByteArray request;
        const char* status;
    };
    // A GET, a body that is not JSON, a JSON body with nothing in it, and a Content-Length too
    // large, which is answered from the header alone with no body sent.
    const Case cases[] = {
        {"GET /relay HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"POST /relay HTTP/1.1\r\nContent-Length: 5\r\n\r\n{]]]]", "HTTP/1.1 400"},
        {"POST /relay HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 400"},
        {"POST /relay HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        EXPECT_TRUE(exchange(phone.relayPort(), c.request).startsWith(c.status));
    }
    // Of the four requests, exactly two are expected to be logged as rejected, and the program
    // must still be running after all of them.
    EXPECT_EQ(phone.events("rejected").size(), 2u);
    EXPECT_TRUE(phone.isRunning());
}

TEST(PhoneSimProgram, PairsThroughTheBackendFromAPairClientLink) {
    devbackend::testing::DevBackend backend;
    QString error;
    ASSERT_TRUE(backend.start(&error)) << error.toStdString();
    backend.seedAccount(nlohmann::json{{"token", "phone-token"}, {"userId", "user-9"}});
    PhoneSim phone;
    // The phone signs in with the token just seeded, so the backend accepts its pairing call.
    ASSERT_TRUE(phone.start({.backendHost = backend.host(), .backendCaFile = backend.caFile(), .authToken = QStringLiteral("phone-token")},
                            &error))
        << error.toStdString();

    const QByteArray sessionKey = *platform::crypto::randomBytes(32);
    // The deviceName is percent-encoded; the keys are a fresh P-256 public key and a 32-byte
    // session key, both base64.
    const QString link = QStringLiteral("korvi://pair-client?nonce=0A1B2C3D&deviceId=DEV-9&deviceName=Cindral%20on%20macOS"
                                        "&ecdsaPublicKey=%1&sessionKey=%2")
                             .arg(QString::fromLatin1(platform::crypto::base64Encode(
                                      platform::crypto::P256PrivateKey::generate().publicKey().x963())),
                                  QString::fromLatin1(platform::crypto::base64Encode(sessionKey)));
    // The backend ends up with exactly one request, so this refused link never reached it.
    phone.pair(QStringLiteral("korvi://pair-client?nonce=1"));
    auto refused = phone.waitForEvent("pairingFailed");
    ASSERT_TRUE(refused);
    phone.pair(link);
    auto paired = phone.waitForEvent("paired");
    ASSERT_TRUE(paired) << phone.errorOutput().toStdString();
    EXPECT_EQ(paired->value("nonce", ""), "0A1B2C3D");
    EXPECT_EQ(paired->value("deviceId", ""), "DEV-9");
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/pairing"));
    // The link's nonce travels as X-Pairing-Token, and the seeded token goes in Authorization as
    // it is, with no scheme.
    EXPECT_EQ(requests[0].header(QStringLiteral("X-Pairing-Token")), QStringLiteral("0A1B2C3D"));
    EXPECT_EQ(requests[0].header(QStringLiteral("Authorization")), QStringLiteral("phone-token"));
    // The client's poll now finds the sealed answer, which opens with the link's session key.
    const auto body = nlohmann::json::parse(requests[0].body.toStdString());
    auto sealed = platform::crypto::base64Decode(QByteArray::fromStdString(body.at("pairingPayload").get<std::string>()));
    ASSERT_TRUE(sealed);
    // The payload opens only with the link's session key and must carry the phone's own signing
    // public key.
    auto opened = platform::crypto::aesgcm::openCombined(*platform::crypto::SymmetricKey::fromBytes(sessionKey), *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(nlohmann::json::parse(opened->toStdString()).at("ecdsaPublicKey"),
              platform::crypto::base64Encode(phone.keys().signing.publicKey().x963()).toStdString());
}

// The two things a phone sends without being asked: a reply to no waiting request (only to a
// client that has introduced itself) and the lock notice (to every link).
TEST(PhoneSimProgram, SendsUnaskedRepliesToIntroducedLinksAndTheLockNoticeToAll) {
    PhoneSim phone;
    QString error;
    ASSERT_TRUE(phone.start({}, &error)) << error.toStdString();

    struct Client {
        QTcpSocket socket;
        // Frames up to 64u << 20 = 67,108,864 bytes; bodies keeps every frame body taken so far
        // across polls.
        phonesim::FrameCollector frames{64u << 20};
        QList<QByteArray> bodies;
        bool waitForBodies(qsizetype count) {
            return testsupport::waitUntil([&] {
                frames.add(socket.readAll());
                bodies += frames.take();
                return bodies.size() >= count;
            }, 5s);
        }
    };
    // silent connects but never introduces itself. The test waits for two connected events so that
    // the lock notice is sent to both links.
    Client introduced, silent;
    for (Client* client : {&introduced, &silent}) {
        client->socket.connectToHost(QHostAddress::LocalHost, phone.linkPort());
        ASSERT_TRUE(client->socket.waitForConnected(testsupport::scaledMs(5000)));
    }
    introduced.socket.write(phonesim::framed(R"({"initialize":{"clientId":"C-1"}})"));
    ASSERT_TRUE(phone.waitForEvent("initialize"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return phone.events("connected").size() == 2; }, 5s));

    // Two unasked replies, one with a given transaction and one with a generated one, then the
    // lock. The introduced client should get three bodies in that order, and the silent one only
    // the last.
    phone.sendUnsolicited(QStringLiteral("T-AGAIN"));
    phone.sendUnsolicited();
    phone.lock();
    ASSERT_TRUE(introduced.waitForBodies(3));
    ASSERT_TRUE(silent.waitForBodies(1));

    const auto signing = phone.keys().signing.publicKey();
    std::vector<std::string> transactions;
    // The first two bodies are the replies. Each must carry all four members, with a signature
    // over the decoded payload that checks against the phone's signing key.
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto reply = nlohmann::json::parse(introduced.bodies[i].toStdString(), nullptr, false);
        ASSERT_TRUE(reply.is_object());
        for (const char* member : {"version", "transaction", "signature", "payload"}) EXPECT_TRUE(reply.contains(member)) << member;
        auto payload = platform::crypto::base64Decode(QByteArray::fromStdString(reply.value("payload", "")));
        auto signature = platform::crypto::base64Decode(QByteArray::fromStdString(reply.value("signature", "")));
        ASSERT_TRUE(payload && signature);
        EXPECT_TRUE(platform::crypto::ecdsaVerify(signing, *payload, *signature)) << "signed by the phone";
        transactions.push_back(reply.value("transaction", ""));
    }
    EXPECT_EQ(transactions[0], "T-AGAIN");
    // The generated transaction is expected in upper case and 36 characters long.
    EXPECT_EQ(QString::fromStdString(transactions[1]), QString::fromStdString(transactions[1]).toUpper());
    EXPECT_EQ(transactions[1].size(), 36u);
    EXPECT_EQ(introduced.bodies[2], R"({"type":"LockedEvent"})");
    EXPECT_EQ(silent.bodies, QList<QByteArray>{R"({"type":"LockedEvent"})"}) << "no unasked reply to an unknown client";

    // The phone's event log matches what the wire showed: two unsolicited replies with the same
    // transactions, and one lock notice per link.
    auto unsolicited = phone.events("unsolicited");
    ASSERT_EQ(unsolicited.size(), 2u);
    EXPECT_EQ(unsolicited[0].value("transaction", ""), "T-AGAIN");
    EXPECT_EQ(unsolicited[1].value("transaction", ""), transactions[1]);
    EXPECT_EQ(phone.events("lockNotice").size(), 2u);
}

// The backend hands relayed calls to the registered phone only for a signed-in caller, and
// passes the phone's answer back as it is.
TEST(PhoneSimProgram, BackendForwardsOnlySignedInRelayCalls) {
    devbackend::testing::DevBackend backend;
    QString error;
    ASSERT_TRUE(backend.start(&error)) << error.toStdString();
    backend.seedAccount(nlohmann::json{{"token", "mac-token"}, {"userId", "user-1"}});
    PhoneSim phone;
    // Starting with the backend's control port lets the backend forward relayed calls to this
    // phone.
    ASSERT_TRUE(phone.start({.backendControlPort = backend.controlPort()}, &error)) << error.toStdString();

    QNetworkAccessManager network;
    // Trusts the backend's CA in addition to the default ones and waits up to 10 s on the test
    // command's scale. The unique_ptr deletes the reply when the lambda returns.
    auto post = [&](const QByteArray& token) {
        QNetworkRequest request(QUrl(QStringLiteral("https://%1/api/message").arg(backend.host())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", token);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(tls.caCertificates() + QSslCertificate::fromPath(backend.caFile()));
        request.setSslConfiguration(tls);
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray(R"({"version":"1.1"})")));
        EXPECT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }, 10s));
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    EXPECT_EQ(post("someone-else").first, 401);
    EXPECT_TRUE(phone.events("rejected").empty()) << "nothing reached the phone";

    // With a signed-in token the call is forwarded. The phone's own 400, and its body text, come
    // back unchanged, and the phone logs one rejection.
    auto [status, body] = post("mac-token");
    EXPECT_EQ(status, 400) << "the phone's own answer to a message it cannot open";
    EXPECT_TRUE(body.contains("does not open"));
    EXPECT_EQ(phone.events("rejected").size(), 1u);
}

}  // namespace

}  // namespace phone_sim_process_test
