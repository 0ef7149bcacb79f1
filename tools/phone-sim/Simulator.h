#pragma once
// The simulated phone: it accepts framed links from clients (Cindral, the browser host) and
// relayed requests from the development backend (plain HTTP on 127.0.0.1: POST /relay with the
// request envelope as body, answered with the reply envelope), opens every request it can, and
// answers by its policy. It can also pair with a client from its pair-client link.
//
// Everything it does is reported through event(): one JSON object per happening, e.g.
//   {"event":"initialize","link":1,"clientId":"..."}
//   {"event":"request","road":"link","link":1,"transaction":"...","plaintext":"...","prompt":{...}}
//   {"event":"reply","road":"relay","answer":"approve","transaction":"..."}
//   {"event":"unsolicited","link":1,"transaction":"..."}
//   {"event":"lockNotice","link":1}
// Keys never appear in events.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "tools/phone-sim/Envelope.h"
#include "tools/phone-sim/InstallerLink.h"
#include "tools/phone-sim/PairClientLink.h"
#include "tools/phone-sim/PhoneIdentity.h"
#include "tools/phone-sim/Policy.h"
#include "tools/phone-sim/Wire.h"

class QNetworkAccessManager;
class QNetworkRequest;

namespace phonesim {

struct SimulatorConfig {
    PhoneIdentity identity;
    Policy policy;
    std::optional<ServiceAnnouncement> service;  // what pairing tells the client about the link
    QString authToken;                           // the phone's own sign-in with the backend
    quint16 backendControlPort = 0;              // the development backend's control port, 0: none
    QString backendHost;                         // "127.0.0.1:<port>" of the backend's API (TLS)
    QString backendCaFile;                       // the certificate that API presents
    bool fastOpen = true;                        // the link port takes TCP Fast Open SYNs
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(SimulatorConfig config, QObject* parent = nullptr);
    ~Simulator() override;

    // Listens on 127.0.0.1 (0: any free port).
    bool listen(quint16 linkPort, quint16 relayPort, QString* error);
    quint16 linkPort() const { return links_.serverPort(); }
    quint16 relayPort() const { return relay_.serverPort(); }
    // The queue length of the link port's TCP Fast Open as the kernel holds it (0: off).
    int fastOpenQueue() const;

    // Tells the development backend where to forward relayed requests; `done` hears the outcome.
    void registerWithBackend(std::function<void(bool ok, QString error)> done);
    // Pairs with the client whose pair-client link this is: the sealed payload is posted to the
    // backend's "/api/pairing" under the link's nonce (signed in as the phone), and the client
    // becomes known. An installer's pair-installer link pairs every client of its list at once
    // (pairInstaller).
    void pair(const QString& link);
    // Fetches the installer's sealed client list by the link's token, answers all its clients in
    // one post to "/api/multi-pairing/clients", and knows them all afterwards:
    //   {"event":"installerPaired","pairingToken":"…","clients":[{"clientId","name","type"}…]}
    void pairInstaller(const QString& link);
    // Sends a signed, sealed reply that no request asked for on every link whose client has
    // introduced itself, under `transaction` (empty: a fresh one). It carries no key; it is sealed
    // for the client's latest request key when the phone has one, else for a throwaway key.
    void sendUnsolicited(const QString& transaction = {});
    // Tells every open link that the phone is locked: one frame {"type":"LockedEvent"}. The links
    // stay open; the clients are expected to drop them.
    void lock();

signals:
    void event(const QString& json);

private:
    struct Link;
    struct RelayCall;
    struct Held;

    struct Job;

    void report(nlohmann::json event);
    void onNewLink();
    void onLinkBytes(const std::shared_ptr<Link>& link);
    void dropLink(const std::shared_ptr<Link>& link);
    void onNewRelayCall();
    void onRelayBytes(const std::shared_ptr<RelayCall>& call);
    void handleRelayed(const std::shared_ptr<RelayCall>& call, const QByteArray& body);
    std::optional<Job> open(const nlohmann::json& envelope, nlohmann::json details);
    std::shared_ptr<Link> linkOf(const QString& clientId) const;
    void answerOnLink(const std::shared_ptr<Link>& link, const Job& job);
    void answerRelay(const std::shared_ptr<RelayCall>& call, const Job& job);
    void answerHeldOn(const std::shared_ptr<Link>& link);
    // The reply envelope for approve, decline and stale.
    std::optional<QByteArray> replyBody(const Job& job);
    void respond(const std::shared_ptr<RelayCall>& call, int status, const QByteArray& body);
    QNetworkRequest backendRequest(const QString& path, const QString& pairingToken) const;
    void postControl(const QString& path, const nlohmann::json& body, std::function<void(bool, QString)> done);

    SimulatorConfig config_;
    QTcpServer links_;
    QTcpServer relay_;
    std::list<std::shared_ptr<Link>> open_;
    std::list<std::shared_ptr<RelayCall>> calls_;
    std::list<std::shared_ptr<Held>> held_;
    int nextLinkId_ = 1;
    // The last request opened, for stale replies to the next one.
    std::optional<OpenedRequest> previous_;
    QNetworkAccessManager* network_ = nullptr;
};

}  // namespace phonesim
