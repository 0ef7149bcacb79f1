#pragma once
// A network of the test's own: the calling thread enters a new network namespace with its own
// loopback and its own TCP Fast Open setting, and is back in the namespace it came from when the
// object goes. Sockets made meanwhile stay in the private network. Needs root (CAP_SYS_ADMIN);
// `reason` says why the network could not be made otherwise.
//
// Peers for links that must not become ready are here too: a port where nothing listens, and a
// listener that never answers a SYN.

#include <QString>
#include <functional>
#include <optional>

namespace testsupport {

class PrivateNetwork {
public:
    // fastOpen: the value of net.ipv4.tcp_fastopen inside (1 client, 2 server, 3 both, 0 none).
    explicit PrivateNetwork(int fastOpen = 3);
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool ready() const { return reason.isEmpty(); }
    QString reason;

private:
    int home_ = -1;
    bool entered_ = false;
};

// Two networks of the test's own joined by a virtual cable (a veth pair), as a computer and a phone
// on one local network are: the calling thread enters this one (10.77.0.1/24) for the object's life,
// and the peer's (10.77.0.2/24) only inside inPeer(); sockets made there stay there. Both have their
// own loopback and the given TCP Fast Open setting. Needs root, as PrivateNetwork does.
class CabledNetworks {
public:
    explicit CabledNetworks(int fastOpen = 3);
    ~CabledNetworks();
    CabledNetworks(const CabledNetworks&) = delete;
    CabledNetworks& operator=(const CabledNetworks&) = delete;

    // This network could be made (otherwise `reason` says why, and the test lacks root).
    bool entered() const { return network_.ready(); }
    // Everything is in place; otherwise `reason` says what is not.
    bool ready() const { return reason.isEmpty(); }
    QString reason;

    QString peerAddress() const { return QStringLiteral("10.77.0.2"); }
    // Runs `work` with the calling thread in the peer's network.
    void inPeer(const std::function<void()>& work);
    // The peer's address goes, as when a phone leaves the network without a word: from now on what
    // is sent to it is neither answered nor acknowledged, and nothing tells the sender. False where
    // the address could not be taken away.
    bool takePeerAddressAway();

private:
    PrivateNetwork network_;
    int home_ = -1;  // this network
    int peer_ = -1;  // the peer's
};

// TCP sockets of the calling thread's network that are still connecting (their SYN sent) to `port`.
int connectingSocketsTo(quint16 port);

// net.ipv4.tcp_fastopen of the calling thread's network, or nullopt where it cannot be read.
std::optional<int> fastOpenSetting();

// Links once to a fast-open listener of its own on 127.0.0.1, so that this host holds a cookie for
// that address; true once a fresh fast-open socket's connect() to it returns at once (the kernel
// then holds the SYN back for the first write). Needs fast open both ways (3).
bool cacheFastOpenCookie();

// A port on 127.0.0.1 where nothing listens: a SYN there is refused.
quint16 closedPort();

// A listener on 127.0.0.1 whose queue is full: the kernel drops every further SYN, so a link to it
// neither fails nor becomes ready until the client gives up.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    quint16 port() const { return port_; }
    bool ready() const { return port_ != 0; }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

// Peers that never answer, in a private network with fast open both ways whose host holds a
// fast-open cookie for their address (127.0.0.1), so that a fast-open connect() to them returns at
// once: one that is gone (nothing listens on its port) and one that is silent.
class UnansweringPeers {
public:
    UnansweringPeers();
    const PrivateNetwork& network() const { return network_; }
    // Everything is in place; otherwise `reason` says what is not.
    bool ready() const { return reason.isEmpty(); }
    quint16 gonePort() const { return gone_; }
    quint16 silentPort() const { return silent_.port(); }
    QString reason;

private:
    PrivateNetwork network_{3};
    SilentListener silent_;
    quint16 gone_ = 0;
};

}  // namespace testsupport
