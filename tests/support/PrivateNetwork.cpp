#include "tests/support/PrivateNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

const char* const fastOpenPath = "/proc/sys/net/ipv4/tcp_fastopen";

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 (any port); -1 on failure.
int listenOnLoopback(int backlog, bool fastOpen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int queue = 16;
    const sockaddr_in address = loopback(0);
    if ((fastOpen && ::setsockopt(fd, IPPROTO_TCP, TCP_FASTOPEN, &queue, sizeof queue) != 0) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A fast-open client socket's connect() to 127.0.0.1:port; true where it returned at once with the
// SYN held back (a cookie for the address is cached).
bool connectIsDeferred(quint16 port) {
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int on = 1;
    if (client.get() < 0 || ::setsockopt(client.get(), IPPROTO_TCP, TCP_FASTOPEN_CONNECT, &on, sizeof on) != 0)
        return false;
    const sockaddr_in address = loopback(port);
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(client.get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_SYN_SENT;
}

}  // namespace

PrivateNetwork::PrivateNetwork(int fastOpen) {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
        reason = QStringLiteral("no network namespace of the test's own (it needs root): %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    entered_ = true;
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    if (control >= 0) ::close(control);
    QFile setting(QString::fromLatin1(fastOpenPath));
    const QByteArray value = QByteArray::number(fastOpen) + '\n';
    if (!up || !setting.open(QIODevice::WriteOnly) || setting.write(value) != value.size() || !setting.flush())
        reason = QStringLiteral("the private network's loopback or fast-open setting could not be set");
}

PrivateNetwork::~PrivateNetwork() {
    if (entered_ && ::setns(home_, CLONE_NEWNET) != 0) std::abort();  // never run on in the wrong network
    if (home_ >= 0) ::close(home_);
}

std::optional<int> fastOpenSetting() {
    QFile setting(QString::fromLatin1(fastOpenPath));
    if (!setting.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const int value = setting.readAll().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

bool cacheFastOpenCookie() {
    Fd server(listenOnLoopback(4, true));
    if (server.get() < 0) return false;
    const quint16 port = portOf(server.get());
    {
        // The first fast-open SYN to an address asks for a cookie; the answer brings it.
        Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int on = 1;
        const sockaddr_in address = loopback(port);
        if (client.get() < 0 || ::setsockopt(client.get(), IPPROTO_TCP, TCP_FASTOPEN_CONNECT, &on, sizeof on) != 0 ||
            ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::send(client.get(), "x", 1, MSG_NOSIGNAL) != 1)
            return false;
        Fd accepted(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char byte = 0;
        if (accepted.get() < 0 || ::recv(accepted.get(), &byte, 1, 0) != 1) return false;
    }
    return connectIsDeferred(port);
}

quint16 closedPort() {
    Fd probe(listenOnLoopback(1, false));
    return probe.get() < 0 ? 0 : portOf(probe.get());
}

SilentListener::SilentListener() {
    // With a backlog of 0 the queue holds one connection; once it does, SYNs are dropped.
    listener_ = listenOnLoopback(0, true);
    if (listener_ < 0) return;
    const quint16 port = portOf(listener_);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    port_ = port;
}

SilentListener::~SilentListener() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
}

UnansweringPeers::UnansweringPeers() {
    if (!network_.ready()) {
        reason = network_.reason;
        return;
    }
    gone_ = closedPort();
    if (!cacheFastOpenCookie())
        reason = QStringLiteral("no fast-open cookie for 127.0.0.1");
    else if (!silent_.ready() || gone_ == 0)
        reason = QStringLiteral("no loopback port for a peer that never answers");
}

}  // namespace testsupport
