#include "common/phone/FramedLink.h"

#include <QHostAddress>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace common {

using platform::Expected;
using platform::unexpected;

int LinkError::posixCode() const {
    switch (code) {
    case Code::notConnected: return ENOTCONN;
    case Code::connectionFailed: return ECONNREFUSED;
    case Code::connectionClosed: return ECONNRESET;
    case Code::connectionLost: return ETIMEDOUT;  // most often; the system's own error is in the message
    case Code::truncatedFrame: return ECONNRESET;
    case Code::frameTooLarge: return EMSGSIZE;
    case Code::cancelled: return ECANCELED;
    case Code::timedOut: return ETIMEDOUT;
    case Code::receiveInProgress: return EBUSY;
    case Code::writeFailed: return EIO;
    case Code::connectionAborted: return ECONNABORTED;
    }
    return EIO;
}

QString toString(const LinkError& error) {
    const char* name = "";
    switch (error.code) {
    case LinkError::Code::notConnected: name = "notConnected"; break;
    case LinkError::Code::connectionFailed: name = "connectionFailed"; break;
    case LinkError::Code::connectionClosed: name = "connectionClosed"; break;
    case LinkError::Code::connectionLost: name = "connectionLost"; break;
    case LinkError::Code::truncatedFrame: name = "truncatedFrame"; break;
    case LinkError::Code::frameTooLarge: name = "frameTooLarge"; break;
    case LinkError::Code::cancelled: name = "cancelled"; break;
    case LinkError::Code::timedOut: name = "timedOut"; break;
    case LinkError::Code::receiveInProgress: name = "receiveInProgress"; break;
    case LinkError::Code::writeFailed: name = "writeFailed"; break;
    case LinkError::Code::connectionAborted: name = "connectionAborted"; break;
    }
    if (error.message.isEmpty()) return QString::fromLatin1(name);
    return QStringLiteral("%1: %2").arg(QLatin1String(name), error.message);
}

FramedLink::FramedLink(const QString& host, quint16 port, LinkOptions options, QObject* parent)
    : QObject(parent), socket_(new QTcpSocket(this)), options_(options), reader_(options.maximumFrameLength) {
    peer_ = QStringLiteral("%1:%2").arg(host).arg(port);
    attach();
    if (options_.fastOpen) askForFastOpen(host);
    socket_->connectToHost(host, port);
}

FramedLink::FramedLink(QTcpSocket* connected, LinkOptions options, QObject* parent)
    : QObject(parent), socket_(connected), options_(options), reader_(options.maximumFrameLength) {
    socket_->setParent(this);
    peer_ = QStringLiteral("%1:%2").arg(socket_->peerAddress().toString()).arg(socket_->peerPort());
    attach();
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        applyKeepAlive();
        applyUserTimeout();
        state_ = LinkState::ready;
        if (socket_->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &FramedLink::onReadyRead, Qt::QueuedConnection);
    } else {
        state_ = LinkState::failed;
        error_ = LinkError{LinkError::Code::notConnected, QStringLiteral("The socket is not connected.")};
    }
}

FramedLink::~FramedLink() {
    // Waiters resume later from the event loop and must not find this object.
    if (state_ == LinkState::connecting || state_ == LinkState::ready) {
        state_ = LinkState::cancelled;
        error_ = LinkError{LinkError::Code::cancelled, QStringLiteral("The link was closed.")};
    }
    finishWaiters(error_.value_or(LinkError{LinkError::Code::cancelled, {}}));
    stopWatchingHandshake();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void FramedLink::attach() {
    connect(socket_, &QTcpSocket::connected, this, &FramedLink::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &FramedLink::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &FramedLink::onBytesWritten);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { onSocketGone(); });
    connect(socket_, &QTcpSocket::disconnected, this, &FramedLink::onSocketGone);
}

QString FramedLink::description() const {
    const char* state = "";
    switch (state_) {
    case LinkState::connecting: state = "connecting"; break;
    case LinkState::ready: state = "ready"; break;
    case LinkState::failed: state = "failed"; break;
    case LinkState::cancelled: state = "cancelled"; break;
    }
    return QStringLiteral("FramedLink(%1, %2)").arg(peer_, QLatin1String(state));
}

quint16 FramedLink::localPort() const { return socket_ ? socket_->localPort() : 0; }

void FramedLink::applyKeepAlive() {
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto fd = socket_->socketDescriptor();
    if (fd < 0) return;
    int idle = int(options_.keepAliveIdle.count());
    setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    if (options_.keepAliveIntervalSeconds) {
        int interval = *options_.keepAliveIntervalSeconds;
        setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    }
    if (options_.keepAliveProbeCount) {
        int count = *options_.keepAliveProbeCount;
        setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    }
}

void FramedLink::applyUserTimeout() {
    if (!options_.userTimeout) return;
    auto fd = socket_->socketDescriptor();
    if (fd < 0) return;
    unsigned int milliseconds = unsigned(options_.userTimeout->count());
    setsockopt(int(fd), IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, sizeof milliseconds);
}

void FramedLink::askForFastOpen(const QString& host) {
    // The option must be on the socket before connect(): bind it first (an ephemeral port, as
    // connect() would pick), set it, and let connectToHost() go on with that socket.
    QHostAddress address;
    if (!address.setAddress(host)) return;  // a name: the resolver picks the family, no fast open
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!socket_->bind(v6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4), 0)) return;
    const auto fd = socket_->socketDescriptor();
    if (fd < 0) return;
    int on = 1;
    // A kernel without it refuses the option; the link then connects without it.
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_FASTOPEN_CONNECT, &on, sizeof on);
}

void FramedLink::setState(LinkState state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
}

void FramedLink::onConnected() {
    if (state_ != LinkState::connecting) return;
    applyKeepAlive();
    if (options_.openingFrame) socket_->write(frame(*options_.openingFrame));
    if (peerHasAnswered()) {
        becomeReady();
        return;
    }
    // Fast open held the SYN back for the first write. The opening frame takes it along once Qt
    // has handed it to the kernel (onBytesWritten); without one, an empty write sends it alone.
    awaitingPeer_ = true;
    if (!options_.openingFrame) {
        (void)::send(int(socket_->socketDescriptor()), nullptr, 0, MSG_NOSIGNAL | MSG_DONTWAIT);
        watchHandshake();
    }
}

void FramedLink::becomeReady() {
    stopWatchingHandshake();
    awaitingPeer_ = false;
    // Only now: while the handshake is under way the kernel would count the SYN (which, with fast
    // open, carries the opening frame) as unacknowledged data and give up on its own clock, racing
    // the wait's bound. Until the peer answers, the caller's bound alone decides.
    applyUserTimeout();
    setState(LinkState::ready);
    auto waiters = std::move(readyWaiters_);
    readyWaiters_.clear();
    for (auto& waiter : waiters) waiter.resolve({});
}

namespace {

// The TCP state of the socket `fd` (TCP_ESTABLISHED, TCP_SYN_SENT, ...); none where it cannot be read.
std::optional<int> tcpState(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
    return info.tcpi_state;
}

}  // namespace

bool FramedLink::peerHasAnswered() const {
    const auto state = tcpState(int(socket_->socketDescriptor()));
    if (!state) return true;  // nothing to tell otherwise: Qt's word stands
    switch (*state) {
    case TCP_SYN_SENT:
    case TCP_SYN_RECV:
    case TCP_CLOSE: return false;
    default: return true;
    }
}

void FramedLink::watchHandshake() {
    if (handshakeNotifier_ || !awaitingPeer_) return;
    if (peerHasAnswered()) {
        becomeReady();
        return;
    }
    // Once the SYN has left, the socket turns writable only when the handshake completes (or
    // fails). Qt keeps its own write notifier on the socket for its buffer, so this one watches a
    // descriptor of its own.
    handshakeFd_ = ::fcntl(int(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (handshakeFd_ < 0) return;  // the wait's own bound, or the socket's failure, ends it
    handshakeNotifier_ = new QSocketNotifier(handshakeFd_, QSocketNotifier::Write, this);
    connect(handshakeNotifier_, &QSocketNotifier::activated, this, &FramedLink::onHandshakeProgress);
}

void FramedLink::onHandshakeProgress() {
    if (state_ != LinkState::connecting || !awaitingPeer_) {
        stopWatchingHandshake();
        return;
    }
    if (peerHasAnswered()) {
        becomeReady();
        return;
    }
    // A refused or reset connection: the socket's own error report ends the link.
    if (tcpState(handshakeFd_) != TCP_SYN_SENT) {
        stopWatchingHandshake();
        return;
    }
    // Writable while the SYN still waits (it had not left yet): look again a little later rather
    // than spin on a socket that stays writable.
    handshakeNotifier_->setEnabled(false);
    QTimer::singleShot(std::chrono::milliseconds(20), handshakeNotifier_, [notifier = handshakeNotifier_] {
        notifier->setEnabled(true);
    });
}

void FramedLink::stopWatchingHandshake() {
    if (handshakeNotifier_) {
        handshakeNotifier_->setEnabled(false);
        handshakeNotifier_->deleteLater();
        handshakeNotifier_ = nullptr;
    }
    if (handshakeFd_ >= 0) {
        ::close(handshakeFd_);
        handshakeFd_ = -1;
    }
}

void FramedLink::onReadyRead() {
    // Bytes from the peer are its answer too.
    if (state_ == LinkState::connecting && awaitingPeer_ && peerHasAnswered()) becomeReady();
    if (state_ != LinkState::ready) return;
    bool delivered = false;
    while (socket_->bytesAvailable() > 0) {
        QByteArray chunk = socket_->read(maximumReadSize);
        if (chunk.isEmpty()) break;
        bytesRead_ += chunk.size();
        reader_.append(chunk);
        if (auto refused = reader_.refusedLength()) {
            fail(LinkError{LinkError::Code::frameTooLarge,
                           QStringLiteral("a frame announced %1 bytes, more than the limit of %2 bytes")
                               .arg(*refused)
                               .arg(reader_.maximumLength())});
            return;
        }
        while (auto body = reader_.takeFrame()) {
            if (readObserver_) readObserver_(body->size(), std::uint32_t(body->size()));
            frames_.push_back(std::move(*body));
            delivered = true;
        }
        if (readObserver_ && reader_.announcedLength())
            readObserver_(reader_.collectedBodyBytes(), *reader_.announcedLength());
    }
    if (!delivered) return;
    if (receiveWaiter_ && !frames_.empty()) {
        if (receiveWaiter_->resolve(frames_.front())) frames_.pop_front();
        receiveWaiter_.reset();
    }
    if (!frames_.empty()) emit frameAvailable();
}

void FramedLink::onBytesWritten() {
    if (socket_->bytesToWrite() > 0) return;
    if (state_ == LinkState::connecting && awaitingPeer_) {
        watchHandshake();  // the opening frame has left with the SYN
        return;
    }
    auto waiters = std::move(sendWaiters_);
    sendWaiters_.clear();
    for (auto& waiter : waiters) waiter.resolve({});
}

void FramedLink::onSocketGone() {
    if (state_ == LinkState::failed || state_ == LinkState::cancelled) return;
    if (state_ == LinkState::connecting) {
        fail(LinkError{LinkError::Code::connectionFailed, socket_->errorString()});
        return;
    }
    // Take what is still buffered before deciding how the stream ended.
    onReadyRead();
    if (state_ != LinkState::ready) return;
    // An error of the connection itself (the system gave up on the peer: data it never acknowledged,
    // keep-alive it never answered) is passed on as the system gives it; only an end of the peer's
    // stream is told by how far the frame had come.
    const auto error = socket_->error();
    if (error != QAbstractSocket::RemoteHostClosedError && error != QAbstractSocket::UnknownSocketError)
        fail(LinkError{LinkError::Code::connectionLost, socket_->errorString()});
    else if (reader_.insideFrame())
        fail(LinkError{LinkError::Code::truncatedFrame, QStringLiteral("the peer closed the link inside a frame")});
    else
        fail(LinkError{LinkError::Code::connectionClosed, QStringLiteral("No data received.")});
}

void FramedLink::finishWaiters(const LinkError& error) {
    auto ready = std::move(readyWaiters_);
    readyWaiters_.clear();
    for (auto& waiter : ready) waiter.resolve(unexpected(error));
    auto sends = std::move(sendWaiters_);
    sendWaiters_.clear();
    for (auto& waiter : sends) waiter.resolve(unexpected(error));
    if (receiveWaiter_) {
        receiveWaiter_->resolve(unexpected(error));
        receiveWaiter_.reset();
    }
}

void FramedLink::fail(LinkError error) {
    if (state_ == LinkState::failed || state_ == LinkState::cancelled) return;
    error_ = error;
    stopWatchingHandshake();
    socket_->disconnect(this);
    socket_->abort();
    setState(LinkState::failed);
    finishWaiters(error);
    if (failureObserver_) failureObserver_(error);
}

void FramedLink::cancel() {
    if (state_ == LinkState::cancelled) return;
    bool wasOpen = state_ != LinkState::failed;
    if (wasOpen) error_ = LinkError{LinkError::Code::cancelled, QStringLiteral("The link was cancelled.")};
    stopWatchingHandshake();
    socket_->disconnect(this);
    socket_->abort();
    setState(LinkState::cancelled);
    finishWaiters(LinkError{LinkError::Code::cancelled, QStringLiteral("The link was cancelled.")});
}

QCoro::Task<Expected<void, LinkError>> FramedLink::waitForReady(std::chrono::milliseconds timeout) {
    switch (state_) {
    case LinkState::ready: co_return Expected<void, LinkError>{};
    case LinkState::failed: co_return unexpected(*error_);
    case LinkState::cancelled: co_return unexpected(LinkError{LinkError::Code::cancelled, QStringLiteral("The link was cancelled.")});
    case LinkState::connecting: break;
    }
    Pending<Expected<void, LinkError>> ready;
    readyWaiters_.push_back(ready);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, [ready] {
        ready.resolve(unexpected(LinkError{LinkError::Code::timedOut,
                                           QStringLiteral("Connection did not become ready within the timeout")}));
    });
    timer.start(timeout);
    QPointer<FramedLink> self(this);
    auto result = co_await ready;
    timer.stop();
    if (self && !result) {
        // Forget our waiter if the timer ended it.
        std::erase_if(self->readyWaiters_, [](const auto& waiter) { return waiter.isResolved(); });
    }
    co_return result;
}

QCoro::Task<Expected<void, LinkError>> FramedLink::send(QByteArray body) {
    if (state_ != LinkState::ready)
        co_return unexpected(error_.value_or(LinkError{LinkError::Code::notConnected, QStringLiteral("The link is not ready.")}));
    if (quint64(body.size()) > 0xFFFFFFFFull)
        co_return unexpected(LinkError{LinkError::Code::writeFailed, QStringLiteral("The message is too large.")});
    QByteArray bytes = frame(body);
    if (socket_->write(bytes) != bytes.size()) {
        LinkError error{LinkError::Code::writeFailed, socket_->errorString()};
        co_return unexpected(error);
    }
    Pending<Expected<void, LinkError>> written;
    sendWaiters_.push_back(written);
    co_return co_await written;
}

QCoro::Task<Expected<QByteArray, LinkError>> FramedLink::receive(CancellationToken token) {
    if (!frames_.empty()) {
        QByteArray body = std::move(frames_.front());
        frames_.pop_front();
        co_return body;
    }
    if (state_ != LinkState::ready)
        co_return unexpected(error_.value_or(LinkError{LinkError::Code::notConnected, QStringLiteral("The link is not ready.")}));
    if (receiveWaiter_ && !receiveWaiter_->isResolved())
        co_return unexpected(LinkError{LinkError::Code::receiveInProgress, QStringLiteral("Another receive is waiting.")});
    if (token.isCancelled())
        co_return unexpected(LinkError{LinkError::Code::cancelled, QStringLiteral("The receive was cancelled.")});
    Pending<Expected<QByteArray, LinkError>> arrived;
    receiveWaiter_ = arrived;
    int id = token.onCancel([arrived] {
        arrived.resolve(unexpected(LinkError{LinkError::Code::cancelled, QStringLiteral("The receive was cancelled.")}));
    });
    QPointer<FramedLink> self(this);
    auto result = co_await arrived;
    token.remove(id);
    if (self && self->receiveWaiter_ && self->receiveWaiter_->isResolved()) self->receiveWaiter_.reset();
    co_return result;
}

}  // namespace common
