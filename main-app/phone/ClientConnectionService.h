#pragma once
// The one way Cindral gets the safe key from the paired phone. A caller names the request kind;
// when the local link is ready the request goes over it and nothing else is tried; otherwise the
// relay ("/api/message") and the local link race and the first key wins. The service also owns
// the Bonjour browser and the current link, which it opens whenever the browse results list the
// phone's service and introduces with the Mac's device id.
//
// Everything runs on the main thread. Key requests are served one at a time, in call order, and
// every one of them ends: the local road waits a bounded time for a link and then for the
// phone's reply, and a link whose phone leaves the browse results is dropped at once.

#include <QList>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "common/phone/Async.h"
#include "main-app/phone/BonjourBrowser.h"
#include "main-app/phone/BonjourConnection.h"
#include "main-app/phone/CindralMessageRequest.h"
#include "main-app/phone/MessageService.h"
#include "main-app/phone/PhoneAccess.h"
#include "platform/crypto/SymmetricKey.h"
#include "platform/dnssd/ServiceBrowser.h"

namespace cindral {

class ClientConnectionService : public BonjourBrowserDelegate,
                                public std::enable_shared_from_this<ClientConnectionService> {
public:
    struct Timing {
        int tries = 3;
        std::chrono::milliseconds readyWait{5000};  // per try, for the link to become ready
        std::chrono::milliseconds poll{100};
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds serviceCheck{5000};
        // How long the local road listens for the phone's reply, counted from its first listen;
        // when it is over the road ends without a key (the phone has had the request all along).
        std::chrono::milliseconds replyWait{30000};
    };

    ClientConnectionService(std::shared_ptr<PhoneAccess> access, platform::dnssd::ServiceBrowserFactory browsers);
    ClientConnectionService(std::shared_ptr<PhoneAccess> access, platform::dnssd::ServiceBrowserFactory browsers,
                            Timing timing);
    ~ClientConnectionService() override;

    // The safe key (exactly 256 bits), or none when no road yields one. Never fails otherwise.
    QCoro::Task<std::optional<platform::crypto::SymmetricKey>> requestKey(CindralMessageType kind);

    // Stops the current browser and starts a new one.
    void restartBonjourBrowser();
    // Drops the current link.
    void cancelBonjourConnection();
    void didUpdateBrowseResults(const QList<platform::dnssd::ServiceInfo>& results) override;
    bool isBonjourConnectionBusy() const;

    BonjourBrowser* bonjourBrowser() const { return bonjourBrowser_.get(); }
    std::shared_ptr<BonjourConnection> bonjourConnection() const { return bonjourConnection_; }
    // A link is set, holds a network connection and that connection is ready.
    bool isLinkReady() const;

private:
    struct RequestContext;
    using Key = std::optional<platform::crypto::SymmetricKey>;

    QCoro::Task<Key> serve(CindralMessageRequest request);
    QCoro::Task<Key> race(CindralMessageRequest request);
    QCoro::Task<Key> localChild(CindralMessageRequest request, std::shared_ptr<RequestContext> context,
                                common::CancellationToken token);
    QCoro::Task<Key> relayChild(CindralMessageRequest request, std::shared_ptr<RequestContext> context,
                                common::CancellationToken token);
    QCoro::Task<Key> listenForBonjourConnection(CindralMessageRequest request, bool send,
                                                std::shared_ptr<RequestContext> context, common::CancellationToken token);
    QCoro::Task<Key> retrieveKeyByAPI(CindralMessageRequest request, std::shared_ptr<RequestContext> context,
                                      common::CancellationToken token);
    Key processBonjourResponse(const QByteArray& message, const RequestContext& context);
    QCoro::Task<> initializeBonjourConnection(std::shared_ptr<BonjourConnection> link);
    void applyResults(const QList<platform::dnssd::ServiceInfo>& results);
    void requestFinished();

    std::shared_ptr<PhoneAccess> access_;
    platform::dnssd::ServiceBrowserFactory browsers_;
    Timing timing_;
    MessageService message_;
    std::unique_ptr<BonjourBrowser> bonjourBrowser_;
    std::shared_ptr<BonjourConnection> bonjourConnection_;
    // Key requests wait here for their turn.
    bool serving_ = false;
    std::deque<common::Pending<bool>> queue_;
    // Results that still list the phone but came while a request was using the link; applied once
    // it is done. Results without the phone are applied at once.
    std::optional<QList<platform::dnssd::ServiceInfo>> deferredResults_;
    // The link a request is sending or listening on; it is not replaced meanwhile.
    std::shared_ptr<BonjourConnection> linkInUse_;
};

// Dependency key `clientConnection`: one shared service for the process (live: the keychain,
// session and relay of the account side, browsing through Avahi); the test value is a second
// instance of the same kind, also created once.
struct ClientConnectionKey {
    using Value = std::shared_ptr<ClientConnectionService>;
    static Value liveValue();
    static Value testValue();
};

// Dependency key `message`: the relay road; live and test values both perform real requests.
struct MessageKey {
    using Value = std::shared_ptr<MessageService>;
    static Value liveValue();
    static Value testValue() { return liveValue(); }
};

}  // namespace cindral
