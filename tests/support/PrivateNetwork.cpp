/*
 * Builds throwaway Linux network namespaces for tests, and the peers that live in them.
 * PrivateNetwork moves the calling thread into a fresh namespace, raises its loopback and writes
 * its fast-open setting, and its destructor moves the thread back. CabledNetworks stacks a second
 * namespace on that one and joins the two with a veth pair, made through a hand-built rtnetlink
 * request; the thread enters the peer side only within inPeer. Sockets belong to whichever
 * namespace the thread was in when they were made, so UnansweringPeers gets its cookie, closed
 * port and silent listener inside its own private network.
 */
#include "tests/support/PrivateNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTextStream>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/TimeScale.h"

namespace testsupport {

namespace {

// The kernel keeps this setting per network namespace, so the value read or written is that of the
// network the calling thread is in.
const char* const fastOpenPath = "/proc/sys/net/ipv4/tcp_fastopen";

// Port 0 lets bind pick a free port, which callers read back with portOf.
sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// 0 means the port could not be read; closedPort passes that on as its own failure value.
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
    // The TCP_FASTOPEN value 16 is the length of the listener's queue of fast-open requests. Any
    // failing step closes the socket, so the -1 path leaves no descriptor open.
    if ((fastOpen && ::setsockopt(fd, IPPROTO_TCP, TCP_FASTOPEN, &queue, sizeof queue) != 0) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Owns one descriptor and closes it at the end of its scope; a negative value means none. Copying
// is deleted, so two owners never close the same number.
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
    // Non-blocking, so without a cached cookie connect returns -1 with EINPROGRESS instead of
    // waiting, and that counts as not deferred.
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int on = 1;
    if (client.get() < 0 || ::setsockopt(client.get(), IPPROTO_TCP, TCP_FASTOPEN_CONNECT, &on, sizeof on) != 0)
        return false;
    const sockaddr_in address = loopback(port);
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    // A socket whose SYN is held back for the first write is still in TCP_SYN_SENT, which tells it
    // apart from one that connected at once.
    return ::getsockopt(client.get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_SYN_SENT;
}

// Gives the interface `name` of the calling thread's network the IPv4 address `address` (none:
// takes its address away) and brings it up.
bool configureInterface(const char* name, std::optional<const char*> address, const char* netmask = "255.255.255.0") {
    Fd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (control.get() < 0) return false;
    ifreq request{};
    // At most IFNAMSIZ - 1 bytes, so the zeroed request keeps a terminating zero.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // Each call works on a copy, so an address never lingers in the request later used for the
    // flags; false when the text is not a dotted IPv4 address or the ioctl fails.
    const auto setIn = [&](int command, const char* value) {
        ifreq set = request;
        auto* in = reinterpret_cast<sockaddr_in*>(&set.ifr_addr);
        in->sin_family = AF_INET;
        return ::inet_pton(AF_INET, value, &in->sin_addr) == 1 && ::ioctl(control.get(), command, &set) == 0;
    };
    if (address) {
        if (!setIn(SIOCSIFADDR, *address) || !setIn(SIOCSIFNETMASK, netmask)) return false;
    } else if (!setIn(SIOCSIFADDR, "0.0.0.0")) {  // the address goes, and the interface stays up
        return false;
    }
    // The current flags are read and only IFF_UP is added, so every other flag is written back
    // unchanged.
    if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return false;
    request.ifr_flags |= IFF_UP;
    return ::ioctl(control.get(), SIOCSIFFLAGS, &request) == 0;
}

// Brings up the loopback of the calling thread's network and sets its fast-open setting.
bool configureNetwork(int fastOpen) {
    Fd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = control.get() >= 0 && ::ioctl(control.get(), SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(control.get(), SIOCSIFFLAGS, &request) == 0;
    QFile setting(QString::fromLatin1(fastOpenPath));
    // For fastOpen 3 the file gets "3\n". The write is tried only once the loopback is up, and a
    // short write or a failed flush counts as failure.
    const QByteArray value = QByteArray::number(fastOpen) + '\n';
    return up && setting.open(QIODevice::WriteOnly) && setting.write(value) == value.size() && setting.flush();
}

// An rtnetlink request being built: a header, a fixed part and attributes (nested ones too).
class NetlinkRequest {
public:
    // nlmsg_len starts at the bare header and grows with each append, so it always equals the used
    // length of buffer_.
    NetlinkRequest(std::uint16_t type, std::uint16_t flags) {
        header()->nlmsg_len = NLMSG_LENGTH(0);
        header()->nlmsg_type = type;
        header()->nlmsg_flags = flags;
    }
    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buffer_); }
    // Appends `size` bytes (zeroed when `data` is none) at the aligned end; where they went.
    void* append(const void* data, std::size_t size) {
        // Each piece starts at the aligned end. After the 16-byte header, a 16-byte ifinfomsg goes
        // at 16 and the length becomes 32. The 11-byte name "korvi-here" then needs RTA_LENGTH(11)
        // = 15 bytes, padded to 16, and the length becomes 48.
        const std::size_t at = NLMSG_ALIGN(header()->nlmsg_len);
        // Once a piece does not fit, the request is marked and send() refuses it, so a truncated
        // message never reaches the kernel.
        if (at + RTA_ALIGN(size) > sizeof buffer_) {
            overflow_ = true;
            return nullptr;
        }
        if (data) std::memcpy(buffer_ + at, data, size);
        header()->nlmsg_len = std::uint32_t(at + RTA_ALIGN(size));
        return buffer_ + at;
    }
    rtattr* attribute(std::uint16_t type, const void* data = nullptr, std::size_t size = 0) {
        // Header and payload are reserved together. With no data, the payload stays as the
        // zero-filled buffer left it, and the attribute can open a nest.
        auto* attribute = static_cast<rtattr*>(append(nullptr, RTA_LENGTH(size)));
        if (!attribute) return nullptr;
        attribute->rta_type = type;
        attribute->rta_len = std::uint16_t(RTA_LENGTH(size));
        if (data) std::memcpy(RTA_DATA(attribute), data, size);
        return attribute;
    }
    rtattr* attribute(std::uint16_t type, const char* text) { return attribute(type, text, std::strlen(text) + 1); }
    // Closes a nested attribute begun with attribute(type): it holds everything appended since.
    void close(rtattr* nest) {
        // The length runs from the nest's header to the current end, so inner nests must close
        // before outer ones, as makeCable closes peer, then data, then info.
        if (nest) nest->rta_len = std::uint16_t(buffer_ + header()->nlmsg_len - reinterpret_cast<char*>(nest));
    }
    // Sends it and waits for the kernel's answer; true when it succeeded.
    bool send() {
        if (overflow_) return false;
        Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (socket.get() < 0) return false;
        // NLM_F_ACK asks for an NLMSG_ERROR reply with error 0 on success too; without it a
        // success would bring no reply, and recv would wait.
        header()->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
        if (::send(socket.get(), buffer_, header()->nlmsg_len, 0) != ssize_t(header()->nlmsg_len)) return false;
        alignas(nlmsghdr) char answer[4096];
        const ssize_t got = ::recv(socket.get(), answer, sizeof answer, 0);
        if (got < ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
        const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
        if (reply->nlmsg_type != NLMSG_ERROR) return false;
        // The kernel reports failure as a negative errno. Negating it lets callers such as the
        // CabledNetworks constructor print it with strerror.
        errno = -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
        return errno == 0;
    }

private:
    alignas(nlmsghdr) char buffer_[1024] = {};
    bool overflow_ = false;
};

// Makes a veth pair in the calling thread's network: `name` here, `peerName` in the network `peerNetwork`.
bool makeCable(const char* name, const char* peerName, int peerNetwork) {
    // NLM_F_EXCL makes creation fail when an interface of that name already exists.
    NetlinkRequest request(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    ifinfomsg link{};
    link.ifi_family = AF_UNSPEC;
    request.append(&link, sizeof link);
    request.attribute(IFLA_IFNAME, name);
    // The nesting is LINKINFO { KIND "veth", INFO_DATA { VETH_INFO_PEER { ifinfomsg, name,
    // namespace } } }; the peer's part starts with its own ifinfomsg.
    rtattr* info = request.attribute(IFLA_LINKINFO);
    request.attribute(IFLA_INFO_KIND, "veth");
    rtattr* data = request.attribute(IFLA_INFO_DATA);
    rtattr* peer = request.attribute(VETH_INFO_PEER);
    request.append(&link, sizeof link);
    request.attribute(IFLA_IFNAME, peerName);
    const std::uint32_t network = std::uint32_t(peerNetwork);
    // The peer end goes straight into the namespace open at descriptor peerNetwork; this end stays
    // in the calling thread's network.
    request.attribute(IFLA_NET_NS_FD, &network, sizeof network);
    request.close(peer);
    request.close(data);
    request.close(info);
    return request.send();
}

// Puts the calling thread into the network `fd`; a thread that cannot go back must not run on.
void enter(int fd) {
    if (::setns(fd, CLONE_NEWNET) != 0) std::abort();
}

// Whether a connection from the calling thread's network reaches `listener` (listening at
// `address`): the system takes a moment to bring a new cable into use, and drops what is sent before.
bool reaches(int listener, const char* address) {
    sockaddr_in to{};
    socklen_t size = sizeof to;
    // Only the port comes from the listener; its address is replaced by `address`.
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&to), &size) != 0) return false;
    if (::inet_pton(AF_INET, address, &to.sin_addr) != 1) return false;
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (client.get() < 0) return false;
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
        return false;
    pollfd connected{client.get(), POLLOUT, 0};
    // POLLOUT fires once the handshake ends either way; SO_ERROR then tells success (0) from
    // refusal or an unreachable host.
    if (::poll(&connected, 1, int(scaled(std::chrono::seconds(10)).count())) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(client.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

PrivateNetwork::PrivateNetwork(int fastOpen) {
    // Opened before unshare, because afterwards this path names the new namespace; it is the way
    // back.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
        reason = QStringLiteral("no network namespace of the test's own (it needs root): %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Set only once unshare succeeded, so the destructor moves the thread back only if it left. A
    // failure in configureNetwork keeps it set.
    entered_ = true;
    if (!configureNetwork(fastOpen))
        reason = QStringLiteral("the private network's loopback or fast-open setting could not be set");
}

// network_ is built first, so the thread is already in the first private network, and home_ below
// names that network.
CabledNetworks::CabledNetworks(int fastOpen) : network_(fastOpen) {
    if (!network_.ready()) {
        reason = network_.reason;
        return;
    }
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // This second unshare moves the thread into the peer's network, which gets its loopback and
    // fast-open setting before the thread goes back.
    if (home_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
        reason = QStringLiteral("no second network: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    peer_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const bool peerNetwork = peer_ >= 0 && configureNetwork(fastOpen);
    // The thread goes back before any result is judged, so every later return leaves it in this
    // network.
    enter(home_);
    if (!peerNetwork) {
        reason = QStringLiteral("the peer's network could not be set up");
        return;
    }
    // The cable is made from this side, with its far end placed in the peer's network; errno holds
    // the failing step's error when it is printed.
    if (!makeCable("korvi-here", "korvi-peer", peer_) || !configureInterface("korvi-here", "10.77.0.1")) {
        reason = QStringLiteral("no virtual cable between the two networks: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    bool peerUp = false;
    int listener = -1;
    // The socket is made inside the peer, so it listens in the peer's network even after the
    // thread leaves.
    inPeer([&] {
        peerUp = configureInterface("korvi-peer", "10.77.0.2");
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    });
    Fd probe(listener);
    // Zeroed, so bind takes any address and port 0; reaches() reads back the chosen port.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (!peerUp || probe.get() < 0 ||
        ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || ::listen(probe.get(), 1) != 0)
        reason = QStringLiteral("the peer's end of the cable could not be set up");
    else if (!reaches(probe.get(), "10.77.0.2"))
        reason = QStringLiteral("nothing reaches the peer over the cable");
}

// Only the descriptors close here. network_ is destroyed after this body, and that is what returns
// the thread to where it started.
CabledNetworks::~CabledNetworks() {
    if (peer_ >= 0) ::close(peer_);
    if (home_ >= 0) ::close(home_);
}

void CabledNetworks::inPeer(const std::function<void()>& work) {
    // Without both descriptors the thread could not be sent and brought back, so work is skipped;
    // takePeerAddressAway then returns false.
    if (peer_ < 0 || home_ < 0) return;
    enter(peer_);
    work();
    enter(home_);
}

bool CabledNetworks::takePeerAddressAway() {
    bool taken = false;
    // Runs in the peer, the only network where korvi-peer exists.
    inPeer([&] { taken = configureInterface("korvi-peer", std::nullopt); });
    return taken;
}

int connectingSocketsTo(quint16 port) {
    // This file lists only the IPv4 TCP sockets of the calling thread's network.
    QFile table(QStringLiteral("/proc/thread-self/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    int count = 0;
    QTextStream lines(&table);
    lines.readLine();  // the heading
    while (!lines.atEnd()) {
        // "  sl  local_address rem_address   st ...", addresses as hex "ADDRESS:PORT"
        const QStringList fields = lines.readLine().simplified().split(QLatin1Char(' '));
        if (fields.size() < 4) continue;
        bool ok = false;
        // The remote field is hex ADDRESS:PORT. For example, 0100007F:1F90 gives port 0x1F90 =
        // 8080. Only the port is compared, so a socket connecting to that port at any address
        // counts.
        const uint remotePort = fields[2].section(QLatin1Char(':'), 1).toUInt(&ok, 16);
        if (ok && remotePort == port && fields[3] == QLatin1String("02")) ++count;  // 02: SYN_SENT
    }
    return count;
}

PrivateNetwork::~PrivateNetwork() {
    if (entered_ && ::setns(home_, CLONE_NEWNET) != 0) std::abort();  // never run on in the wrong network
    // home_ can be open even when unshare failed, so it is closed apart from the switch back.
    if (home_ >= 0) ::close(home_);
}

std::optional<int> fastOpenSetting() {
    QFile setting(QString::fromLatin1(fastOpenPath));
    if (!setting.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    // Trimmed because the file ends in a newline; text that is not an integer gives nullopt.
    const int value = setting.readAll().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

bool cacheFastOpenCookie() {
    // The listener stays open until after connectIsDeferred below.
    Fd server(listenOnLoopback(4, true));
    if (server.get() < 0) return false;
    const quint16 port = portOf(server.get());
    {
        // The first fast-open SYN to an address asks for a cookie; the answer brings it.
        Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int on = 1;
        const sockaddr_in address = loopback(port);
        // Without a cookie, connect returns at once, and the send puts the byte into a SYN that
        // asks for one; MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE.
        if (client.get() < 0 || ::setsockopt(client.get(), IPPROTO_TCP, TCP_FASTOPEN_CONNECT, &on, sizeof on) != 0 ||
            ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::send(client.get(), "x", 1, MSG_NOSIGNAL) != 1)
            return false;
        Fd accepted(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char byte = 0;
        // Once the byte has arrived on the accepted side, the handshake is over and the reply
        // carrying the cookie has come back.
        if (accepted.get() < 0 || ::recv(accepted.get(), &byte, 1, 0) != 1) return false;
    }
    // Checked with a fresh socket after the first pair closed at the end of the block.
    return connectIsDeferred(port);
}

quint16 closedPort() {
    // The listener only reserves a free port long enough to learn its number. It closes on return,
    // leaving a port where nothing listens; 0 if none could be made.
    Fd probe(listenOnLoopback(1, false));
    return probe.get() < 0 ? 0 : portOf(probe.get());
}

SilentListener::SilentListener() {
    // With a backlog of 0 the queue holds one connection; once it does, SYNs are dropped.
    listener_ = listenOnLoopback(0, true);
    if (listener_ < 0) return;
    const quint16 port = portOf(listener_);
    // The filler's connect completes and then waits in the queue. It is never accepted, so the
    // queue stays full for the object's life.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    // port_ stays 0 unless both sockets are in place, which is what ready() reports.
    port_ = port;
}

SilentListener::~SilentListener() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
}

// network_ and silent_ are built before this body, in declaration order, so the silent listener
// already lives in the private network.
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
