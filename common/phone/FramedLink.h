#pragma once
// A framed TCP link to the phone (or, on the phone's side, from a client): plain TCP with
// keep-alive, one frame per message (see Framing.h). Runs on the thread that owns it (the main
// thread in the programs); every operation is a coroutine or a plain call on that thread.
//
//   FramedLink link(host, port);
//   co_await link.waitForReady(5s);     // success once the peer answered, or the reason it did not
//                                       // get there
//   co_await link.send(body);           // one frame, returns once the bytes left our buffer
//   co_await link.receive(token);       // the next frame's body; cancelling the token ends it
//
// A frame longer than the cap, or a peer that closes inside a frame, drops the link: every waiter
// ends with the error and the failure observer hears it once.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTcpSocket>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/phone/Async.h"
#include "common/phone/Framing.h"
#include "platform/core/Expected.h"

namespace common {

struct LinkOptions {
    std::chrono::seconds keepAliveIdle{2};
    std::optional<int> keepAliveIntervalSeconds;  // system default when absent
    std::optional<int> keepAliveProbeCount;       // system default when absent
    // How long sent bytes may stay unacknowledged (and, with keep-alive, how long an unanswered
    // peer is probed) before the link counts as broken; system default when absent. It holds from
    // the moment the link is ready: before that, only the bound given to waitForReady() counts.
    std::optional<std::chrono::milliseconds> userTimeout;
    // TCP Fast Open: where the kernel allows it (net.ipv4.tcp_fastopen) and the peer has given
    // this host a cookie, the opening frame rides in the SYN; otherwise the link connects as usual.
    // Either way the link is ready only once the peer has answered the handshake.
    bool fastOpen = false;
    // The link's first frame, written as soon as the connection opens (before anything sent once
    // it is ready). With fast open it is what the SYN carries; without one, a fast-open SYN goes
    // out empty.
    std::optional<QByteArray> openingFrame;
    std::uint32_t maximumFrameLength = common::maximumFrameLength;
};

enum class LinkState { connecting, ready, failed, cancelled };

struct LinkError {
    enum class Code {
        notConnected,      // the link is not ready (yet, or any more)
        connectionFailed,  // the connection could not be made
        connectionClosed,  // the peer closed the link between frames
        connectionLost,    // the system ended the link: the peer stopped acknowledging what was sent or
                           // answering keep-alive, or became unreachable (the message is the system's)
        truncatedFrame,    // the peer closed the link inside a frame
        frameTooLarge,     // a frame announced more than the cap
        cancelled,         // the link was cancelled, or the caller's token was
        timedOut,          // not ready within the time given
        receiveInProgress, // another receive is already waiting on this link
        writeFailed,
        connectionAborted, // there is no connection to use (the owner dropped it)
    };
    Code code = Code::notConnected;
    QString message;
    bool operator==(const LinkError&) const = default;
    // The POSIX error that stands for it (ECANCELED, ETIMEDOUT, ECONNABORTED, ...).
    int posixCode() const;
};

QString toString(const LinkError& error);

class FramedLink : public QObject {
    Q_OBJECT
public:
    // Connects to host:port at once.
    FramedLink(const QString& host, quint16 port, LinkOptions options = {}, QObject* parent = nullptr);
    // Takes over a connected socket (a server's accepted connection); ready at once.
    explicit FramedLink(QTcpSocket* connected, LinkOptions options = {}, QObject* parent = nullptr);
    ~FramedLink() override;

    LinkState state() const { return state_; }
    bool isReady() const { return state_ == LinkState::ready; }
    std::optional<LinkError> lastError() const { return error_; }
    // e.g. "FramedLink(127.0.0.1:5353, ready)"
    QString description() const;
    quint16 localPort() const;
    // Bytes taken from the socket so far.
    qint64 bytesRead() const { return bytesRead_; }

    QCoro::Task<platform::Expected<void, LinkError>> waitForReady(std::chrono::milliseconds timeout);
    QCoro::Task<platform::Expected<void, LinkError>> send(QByteArray body);
    QCoro::Task<platform::Expected<QByteArray, LinkError>> receive(CancellationToken token = {});
    // Closes the link; waiters end with `cancelled`. The failure observer is not called.
    void cancel();

    // After every read that touched a frame: its body bytes collected so far and its length.
    void setReadObserver(std::function<void(qsizetype collected, std::uint32_t expected)> observer) {
        readObserver_ = std::move(observer);
    }
    // Once, when the link fails or the peer closes it.
    void setFailureObserver(std::function<void(const LinkError&)> observer) { failureObserver_ = std::move(observer); }

signals:
    void stateChanged(common::LinkState state);
    void frameAvailable();

private:
    void attach();
    void onConnected();
    void becomeReady();
    // Whether the peer's side of the TCP handshake has arrived. A fast-open connect() returns at
    // once and holds the SYN back until the first write, so a connected socket alone says nothing.
    bool peerHasAnswered() const;
    void watchHandshake();
    void onHandshakeProgress();
    void stopWatchingHandshake();
    void onReadyRead();
    void onBytesWritten();
    void onSocketGone();
    void fail(LinkError error);
    void setState(LinkState state);
    void applyKeepAlive();
    void applyUserTimeout();
    void askForFastOpen(const QString& host);
    void finishWaiters(const LinkError& error);

    QTcpSocket* socket_ = nullptr;
    // While connected locally but not yet answered: a second descriptor of the socket, watched for
    // the writability that comes with the peer's answer (the socket's own notifiers are Qt's).
    bool awaitingPeer_ = false;
    int handshakeFd_ = -1;
    QSocketNotifier* handshakeNotifier_ = nullptr;
    QString peer_;
    LinkOptions options_;
    LinkState state_ = LinkState::connecting;
    std::optional<LinkError> error_;
    FrameReader reader_;
    qint64 bytesRead_ = 0;
    std::deque<QByteArray> frames_;
    std::vector<Pending<platform::Expected<void, LinkError>>> readyWaiters_;
    std::vector<Pending<platform::Expected<void, LinkError>>> sendWaiters_;
    std::optional<Pending<platform::Expected<QByteArray, LinkError>>> receiveWaiter_;
    std::function<void(qsizetype, std::uint32_t)> readObserver_;
    std::function<void(const LinkError&)> failureObserver_;
};

}  // namespace common
