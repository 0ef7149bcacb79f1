/*
 * Test helpers that let a browser-host test see both sides of the host. ExtensionOutput puts a
 * pipe's write end in place of BrowserStreamService's output descriptor. Each call to frames(),
 * rawFrames() or ofType() drains the pipe into a FrameReader and parses every complete body.
 * PhoneStandIn listens on a free port and keeps each accepted socket in a shared Peer whose
 * readyRead handler splits incoming frames. Tests poll counts through testsupport::waitUntil.
 * phoneResponse and phoneMessageJson build phone JSON bodies with fixed fields.
 */
#pragma once
// Helpers of the browser host's tests: a pipe that collects the frames the host writes to the
// extension, and a phone stand-in on 127.0.0.1 that speaks the phone link's framing.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <memory>
#include <vector>

#include "browser-host/BrowserStreamService.h"
#include "common/phone/Framing.h"
#include "tests/support/TestSupport.h"

namespace hosttest {

// The frames the host writes, read back from a pipe put in place of standard output.
class ExtensionOutput {
public:
    // The read end is non-blocking so drain() stops once the pipe is empty instead of hanging. The
    // capacity is raised to 1 << 20 bytes so the host can write a lot before a test next drains.
    ExtensionOutput() {
        int fds[2];
        if (::pipe(fds) == 0) {
            readFd_ = fds[0];
            writeFd_ = fds[1];
            ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) | O_NONBLOCK);
            ::fcntl(readFd_, F_SETPIPE_SZ, 1 << 20);
        }
        // The descriptor in use is kept and put back by the destructor, so overlapping instances
        // must be destroyed in reverse order of creation.
        previous_ = host::BrowserStreamService::outputDescriptor();
        host::BrowserStreamService::setOutputDescriptor(writeFd_);
    }
    ~ExtensionOutput() {
        host::BrowserStreamService::setOutputDescriptor(previous_);
        ::close(readFd_);
        ::close(writeFd_);
    }
    // A copy would close the same pipe descriptors a second time.
    ExtensionOutput(const ExtensionOutput&) = delete;
    ExtensionOutput& operator=(const ExtensionOutput&) = delete;

    // Every frame so far, as parsed JSON.
    const std::vector<nlohmann::json>& frames() {
        drain();
        return frames_;
    }
    const std::vector<QByteArray>& rawFrames() {
        drain();
        return raw_;
    }
    // Each poll drains the pipe again. Bodies that fail to parse still count toward `count`.
    bool waitForFrames(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return testsupport::waitUntil([&] { return frames().size() >= count; }, timeout);
    }
    // Frames whose rpc.type is `type`.
    std::vector<nlohmann::json> ofType(const std::string& type) {
        std::vector<nlohmann::json> found;
        for (const auto& frame : frames())
            if (frame.contains("rpc") && frame["rpc"].value("type", "") == type) found.push_back(frame);
        return found;
    }

private:
    // Reads until read() returns 0 or -1, which is what an empty non-blocking pipe gives. A frame
    // that has only partly arrived stays in reader_ until a later drain.
    void drain() {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(readFd_, buffer, sizeof buffer);
            if (got <= 0) break;
            reader_.append(QByteArrayView(buffer, got));
        }
        while (auto body = reader_.takeFrame()) {
            raw_.push_back(*body);
            // Parsing without exceptions turns a bad body into a discarded value, which is still
            // stored so that frames_[i] and raw_[i] stay the same frame.
            frames_.push_back(nlohmann::json::parse(body->begin(), body->end(), nullptr, false));
        }
    }
    int readFd_ = -1;
    int writeFd_ = -1;
    int previous_ = 1;
    // The size argument is 64u << 20 = 67,108,864 bytes.
    common::FrameReader reader_{64u << 20};
    std::vector<QByteArray> raw_;
    std::vector<nlohmann::json> frames_;
};

// The phone's side of the link: accepts connections (on 127.0.0.1 unless told), collects the frames each
// connection sends and answers whatever the test says.
class PhoneStandIn {
public:
    struct Peer {
        std::unique_ptr<QTcpSocket> socket;
        common::FrameReader reader;
        std::vector<QByteArray> frames;
    };

    // Port 0 lets the system choose a free port, which port() reports. The result of listen() is
    // not checked; port() returns 0 if listening failed.
    explicit PhoneStandIn(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost)) {
        server_.listen(address, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                // The socket is detached from the server, which makes the unique_ptr its only
                // owner. The shared Peer is held both by peers_ and by the readyRead handler.
                auto peer = std::make_shared<Peer>();
                peer->socket.reset(socket);
                socket->setParent(nullptr);
                // Every complete frame in the buffer is taken, so one read carrying two frames
                // adds two entries.
                QObject::connect(socket, &QTcpSocket::readyRead, [peer] {
                    peer->reader.append(peer->socket->readAll());
                    while (auto body = peer->reader.takeFrame()) peer->frames.push_back(*body);
                });
                peers_.push_back(peer);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    int connectionCount() const { return int(peers_.size()); }
    Peer& peer(int index) { return *peers_.at(size_t(index)); }
    Peer& latest() { return *peers_.back(); }

    bool waitForConnections(int count) {
        return testsupport::waitUntil([&] { return connectionCount() >= count; });
    }
    bool waitForFrames(Peer& peer, size_t count) {
        return testsupport::waitUntil([&] { return peer.frames.size() >= count; });
    }
    static nlohmann::json parsed(const QByteArray& body) { return nlohmann::json::parse(body.begin(), body.end(), nullptr, false); }

    // send() adds the length header. sendRaw() writes bytes unchanged, for partial or malformed
    // frames. Both flush at once rather than waiting for the event loop.
    static void send(Peer& peer, const QByteArray& body) {
        peer.socket->write(common::frame(body));
        peer.socket->flush();
    }
    static void sendRaw(Peer& peer, const QByteArray& bytes) {
        peer.socket->write(bytes);
        peer.socket->flush();
    }
    // close() ends the stream after pending data goes out; reset() aborts at once and drops
    // anything unsent.
    static void close(Peer& peer) { peer.socket->disconnectFromHost(); }
    static void reset(Peer& peer) { peer.socket->abort(); }

private:
    QTcpServer server_;
    std::vector<std::shared_ptr<Peer>> peers_;
};

// ordered_json keeps the keys in the order written, so the dumped body's layout is fixed.
inline QByteArray phoneResponse(const QString& transaction, const QString& payload = QStringLiteral("cGF5bG9hZA==")) {
    nlohmann::ordered_json value = {{"version", "1.1"},
                                    {"transaction", transaction.toStdString()},
                                    {"signature", "c2ln"},
                                    {"payload", payload.toStdString()}};
    return QByteArray::fromStdString(value.dump());
}

inline nlohmann::ordered_json phoneMessageJson(const QString& transaction) {
    return {{"version", "1.1"},  {"transaction", transaction.toStdString()},
            {"deviceId", "DEV"}, {"ble", false},
            {"publicKey", "cGs="}, {"signature", "c2ln"},
            {"payload", "a/b+c=="}};
}

}  // namespace hosttest
