#pragma once
// Cindral's framed TCP link to the paired phone's service: opened to a resolved browse result,
// waited on until ready (at most 5 s), then used for one framed send or receive at a time.
// Keep-alive starts after 2 s of silence and a phone that stops answering it breaks the link
// within a few seconds.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

#include "common/phone/Async.h"
#include "common/phone/FramedLink.h"
#include "platform/core/Expected.h"
#include "platform/dnssd/ServiceBrowser.h"

namespace cindral {

// Held through a shared_ptr: each running operation keeps its connection alive.
class BonjourConnection : public std::enable_shared_from_this<BonjourConnection> {
public:
    // Connects at once to the result's address and port, with keep-alive (idle 2 s) and fast open.
    // The Mac's introduction (`initialize` with clientId) is the link's first frame: with fast open
    // it rides in the SYN. The link is ready once the phone has answered.
    BonjourConnection(const platform::dnssd::ServiceInfo& endpoint, QString clientId,
                      std::chrono::milliseconds readyTimeout = std::chrono::seconds(5));
    ~BonjourConnection();
    BonjourConnection(const BonjourConnection&) = delete;
    BonjourConnection& operator=(const BonjourConnection&) = delete;

    // The network connection; absent once cancel() has run.
    common::FramedLink* connection() const { return link_.get(); }
    const QString& clientId() const { return clientId_; }
    const platform::dnssd::ServiceInfo& endpoint() const { return endpoint_; }
    // True while a send or a receive runs.
    bool isBusy() const { return busy_ > 0; }
    bool isReady() const { return link_ && link_->isReady(); }

    // Success once ready; otherwise why not (cancelled, failed, timed out, no connection).
    QCoro::Task<platform::Expected<void, common::LinkError>> waitForConnectionReady();
    // Sends `data` as one frame.
    QCoro::Task<platform::Expected<void, common::LinkError>> send(QByteArray data);
    // The body of the next frame; cancelling `token` ends the wait with `cancelled`, and a wait
    // still going at `deadline` ends with `timedOut`.
    QCoro::Task<platform::Expected<QByteArray, common::LinkError>> receiveChunk(
        common::CancellationToken token = {}, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Cancels the network connection and drops it.
    void cancel();

    // Set by the owner once the Mac has introduced itself on this link.
    bool introduced = false;

private:
    struct BusyScope;
    platform::dnssd::ServiceInfo endpoint_;
    QString clientId_;
    std::chrono::milliseconds readyTimeout_;
    std::unique_ptr<common::FramedLink> link_;
    int busy_ = 0;
    bool receiving_ = false;
};

}  // namespace cindral
