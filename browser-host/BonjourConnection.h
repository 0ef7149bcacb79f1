#pragma once
// The host's framed TCP link to the phone's service: waits until the link is ready, writes one
// frame per message, reads frames in a receive loop, tells the phone's lock notice from ordinary
// responses, hands each response to the request waiting for its transaction and passes every
// other response to the extension as a MessageEvent.
//
// Lives on the main thread (all calls and callbacks run there). Held by shared_ptr: the receive
// loop keeps its link alive while it runs. Every waiter ends exactly once: with its response, or
// with an error when the loop fails, the link is cancelled or a newer wait for the same
// transaction replaces it.
//
// Nothing from the phone piles up: once the receive loop has stopped (a message that does not
// decode, a read error) the link is dropped, and so it is when more than a few megabytes of
// messages wait to be read.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

#include "common/phone/Async.h"
#include "common/phone/FramedLink.h"
#include "common/phone/PhoneMessage.h"
#include "platform/core/Expected.h"
#include "platform/dnssd/ServiceBrowser.h"

namespace host {

struct BonjourConnectionError {
    enum class Code {
        notConnected,    // there is no link (cancelled, or it failed)
        failedToDecode,  // a complete message is neither a lock notice nor a PhoneResponse
        link,            // the link reported an error (see `link`)
        replaced,        // a newer wait for the same transaction took this one's place
    };
    Code code = Code::notConnected;
    common::LinkError link;
    bool operator==(const BonjourConnectionError&) const = default;
};

QString toString(const BonjourConnectionError& error);

// TCP options of the phone link: 1 s to connect, keep-alive after 1 s idle with one probe a second,
// and as long (2 s) for what was sent to be acknowledged.
common::LinkOptions makePhoneLinkParameters();
// Bytes of complete messages from the phone that may wait to be read before the link is dropped.
inline constexpr qsizetype maximumQueuedPhoneBytes = 4 << 20;
inline constexpr std::chrono::seconds phoneConnectionTimeout{1};

class BonjourConnection : public std::enable_shared_from_this<BonjourConnection> {
public:
    // Starts connecting to the service's address at once. Logs "[BonjourConnection] Connection started".
    static std::shared_ptr<BonjourConnection> make(const platform::dnssd::ServiceInfo& endpoint, const QString& clientId,
                                                   common::LinkOptions options = makePhoneLinkParameters(),
                                                   qsizetype maximumQueuedBytes = maximumQueuedPhoneBytes);
    ~BonjourConnection();
    BonjourConnection(const BonjourConnection&) = delete;
    BonjourConnection& operator=(const BonjourConnection&) = delete;

    // Success once the link is ready; the link's error when it fails or does not become ready in
    // time; ECONNABORTED (connectionAborted) at once when cancelled.
    QCoro::Task<platform::Expected<void, common::LinkError>> waitForConnectionReady();
    // One frame carrying `data`.
    QCoro::Task<platform::Expected<void, BonjourConnectionError>> send(QByteArray data);
    // Starts the receive loop unless it runs; notConnected without a link.
    platform::Expected<void, BonjourConnectionError> startReceiving();
    // Waits for the response with this transaction (starting the loop if needed).
    QCoro::Task<platform::Expected<common::PhoneResponse, BonjourConnectionError>> receiveResponse(QString transaction);
    // Ends the wait for `transaction` (with notConnected), e.g. when its request could not be sent.
    void withdrawResponse(const QString& transaction);
    // Closes the link; waiters end with notConnected. Logs "[BonjourConnection] Connection cancelled" once.
    void cancel();

    bool isCancelled() const { return cancelled_; }
    bool isReceiving() const { return receiving_; }
    // The link, while not cancelled.
    common::FramedLink* link() const { return link_.get(); }
    QString clientId() const { return clientId_; }
    int pendingResponses() const { return int(responseMap_.size()); }
    // Whether the phone has answered a request sent on this link: a response some request waited
    // for. One that no request waits for (passed on as a MessageEvent) is none, nor is a lock notice.
    bool hasAnswered() const { return answered_; }
    // Whether the system ended the link (what was sent went unacknowledged, keep-alive went
    // unanswered), as opposed to the phone closing or resetting it, or the link being dropped for
    // what the phone sent.
    bool wasLostBySystem() const { return lostBySystem_; }

    // Called on the main thread, from the event loop, each time the phone sends its lock notice.
    std::function<void()> onLockedEvent;
    // Set by the owner once the link is initialised: called once, with the reason, when the link
    // fails afterwards (reset, keep-alive time-out, end of the phone's stream, a frame over the
    // cap) or is dropped (the receive loop stopped, too much waits to be read). Without a handler a
    // dropped link cancels itself.
    void setFailureHandler(std::function<void(const QString&)> handler);

private:
    BonjourConnection(const platform::dnssd::ServiceInfo& endpoint, const QString& clientId, common::LinkOptions options,
                      qsizetype maximumQueuedBytes);
    QCoro::Task<> receiveLoop();
    void failPendingResponses(const BonjourConnectionError& error);
    void handleMessage(const QByteArray& body, bool& stop);
    // Tells the owner (or cancels) once; the link must not be kept.
    void dropLink(const QString& reason);

    std::unique_ptr<common::FramedLink> link_;
    bool cancelled_ = false;
    bool receiving_ = false;
    QString clientId_;
    std::map<QString, common::Pending<platform::Expected<common::PhoneResponse, BonjourConnectionError>>> responseMap_;
    common::CancellationToken loopToken_;
    std::function<void(const QString&)> failureHandler_;
    qsizetype maximumQueuedBytes_;
    qsizetype queuedBytes_ = 0;  // complete messages the link holds that the loop has not taken
    bool dropped_ = false;
    bool answered_ = false;
    bool lostBySystem_ = false;
};

}  // namespace host
