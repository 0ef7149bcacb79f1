#pragma once
// Connects the host to the user's phone on behalf of the extension: browses for "_dravik._tcp",
// picks the service whose name is exactly the one the extension gave, opens a BonjourConnection,
// introduces the host with the extension's client id and reports ConnectedEvent. Relays the
// extension's phone messages and answers each under the extension's transaction. When the link
// fails (reset, keep-alive time-out, end of the phone's stream) or the phone says it is locked,
// drops the link, reports DisconnectedEvent and browses again. Browsing starts again at once, but a
// phone that refused the link (or never answered it, or closed or reset it again before answering a
// request sent on it) is linked again only after a pause that grows with each such failure (1 s,
// doubling up to 30 s) and starts over once a link is made (the phone answered a request on it, or
// it lasted 30 s), on a new connect() or when the phone's service changes. A ready link that the
// system ended (keep-alive or sent data unacknowledged) is not held against the phone: the next
// link goes ahead at once.
//
// Everything runs on the main thread. Callbacks of a link that has been replaced never act on the
// current one.

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "browser-host/AppState.h"
#include "browser-host/BonjourConnection.h"
#include "common/phone/ReconnectPause.h"
#include "common/phone/PhoneMessage.h"
#include "platform/dnssd/ServiceBrowser.h"

namespace host {

inline constexpr const char* phoneServiceType = "_dravik._tcp";

class BonjourService {
public:
    struct Config {
        QString name;
        std::optional<QString> passcode;  // kept with the rest; used nowhere
        QString clientId;
    };

    BonjourService(AppState& state, platform::dnssd::ServiceBrowserFactory browserFactory,
                   common::LinkOptions linkOptions = makePhoneLinkParameters(),
                   common::ReconnectPause::Bounds reconnectPause = {});
    ~BonjourService();
    BonjourService(const BonjourService&) = delete;
    BonjourService& operator=(const BonjourService&) = delete;

    // Stores the fields and (re)starts browsing; returns at once. A current link stays until the
    // service is found again.
    void connect(const QString& name, const std::optional<QString>& passcode, const QString& clientId);
    // Relays one phone message and writes the SendMessageResponse under `transaction`; writes
    // nothing when there is no link or the message could not be sent.
    QCoro::Task<> send(QString transaction, common::PhoneMessage message);

    bool isBrowsing() const { return isBrowsing_; }
    std::shared_ptr<BonjourConnection> connection() const { return connection_; }
    std::optional<Config> config() const { return config_; }
    // How long the next link to the endpoint that failed last waits.
    std::chrono::milliseconds reconnectPause() const { return reconnectPause_.currentPause(); }

private:
    void startBrowsing();
    void stopBrowsing();
    void browserStateChanged(platform::dnssd::BrowserState state, const std::optional<platform::dnssd::BrowserError>& error);
    void browseResultsChanged(const QList<platform::dnssd::ServiceInfo>& results);
    void connectTo(const platform::dnssd::ServiceInfo& endpoint);
    QCoro::Task<> establishConnection(std::shared_ptr<BonjourConnection> connection, QString endpoint);
    // The link is ready (the phone answered, the introduction went with its first frame): it starts
    // receiving and the extension hears that the phone is connected.
    void initializeConnection(const std::shared_ptr<BonjourConnection>& connection, const QString& endpoint);
    void handleConnectionFailure(const std::optional<QString>& error, const BonjourConnection* origin);
    void handleLockedEvent(const BonjourConnection* origin);
    // Steps shared by a failure and a lock notice.
    void dropConnectionAndBrowse();

    AppState& state_;
    platform::dnssd::ServiceBrowserFactory browserFactory_;
    common::LinkOptions linkOptions_;
    std::unique_ptr<platform::dnssd::ServiceBrowser> browser_;
    bool isBrowsing_ = false;
    std::shared_ptr<BonjourConnection> connection_;
    std::optional<Config> config_;
    // Holds back a link to the endpoint that just failed to link.
    common::ReconnectPause reconnectPause_;
    // The current link's endpoint, and since when it is ready (none while it connects).
    QString connectionEndpoint_;
    std::optional<QElapsedTimer> readySince_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace host
