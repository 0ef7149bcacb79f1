#include "main-app/phone/BonjourConnection.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "common/phone/LocalNetworkMessage.h"
#include "main-app/phone/PhoneLog.h"

namespace cindral {

using common::LinkError;
using common::LogType;
using platform::unexpected;

struct BonjourConnection::BusyScope {
    explicit BusyScope(BonjourConnection* owner) : owner(owner) { ++owner->busy_; }
    ~BusyScope() { --owner->busy_; }
    BonjourConnection* owner;
};

BonjourConnection::BonjourConnection(const platform::dnssd::ServiceInfo& endpoint, QString clientId,
                                     std::chrono::milliseconds readyTimeout)
    : endpoint_(endpoint), clientId_(std::move(clientId)), readyTimeout_(readyTimeout) {
    common::LinkOptions options;
    options.keepAliveIdle = std::chrono::seconds(2);
    // A phone that left (out of range, asleep) without closing the link: 3 probes 1 s apart, and
    // at most 5 s for anything unacknowledged, instead of the system's minutes.
    options.keepAliveIntervalSeconds = 1;
    options.keepAliveProbeCount = 3;
    options.userTimeout = std::chrono::seconds(5);
    options.fastOpen = true;
    options.openingFrame = common::LocalNetworkMessage::initialize(clientId_).encode();
    link_ = std::make_unique<common::FramedLink>(endpoint.address.toString(), endpoint.port, options);
    link_->setReadObserver([this](qsizetype collected, std::uint32_t expected) {
        if (!receiving_) return;
        phonelog::server(LogType::debug, QStringLiteral("Buffer size: %1 / %2").arg(collected).arg(expected));
        if (qsizetype(expected) > collected) phonelog::server(LogType::debug, QStringLiteral("Bonjour calling receiveChunk()"));
    });
    link_->setFailureObserver([](const LinkError& error) {
        bool badFrame = error.code == LinkError::Code::frameTooLarge || error.code == LinkError::Code::truncatedFrame;
        phonelog::server(badFrame ? LogType::error : LogType::info,
                         QStringLiteral("[BonjourConnection] Dropping the link: %1").arg(common::toString(error)));
    });
}

BonjourConnection::~BonjourConnection() = default;

void BonjourConnection::cancel() {
    if (!link_) return;
    link_->cancel();
    // Waiters resume from the event loop; the link object goes after them.
    link_.release()->deleteLater();
}

QCoro::Task<platform::Expected<void, LinkError>> BonjourConnection::waitForConnectionReady() {
    if (!link_) co_return unexpected(LinkError{LinkError::Code::connectionAborted, QStringLiteral("No connection.")});
    auto self = shared_from_this();
    QPointer<common::FramedLink> link(link_.get());
    const QString name = link->description();
    if (link->state() == common::LinkState::connecting)
        phonelog::server(LogType::info, QStringLiteral("%1 is preparing").arg(name));
    auto waiting = link->waitForReady(readyTimeout_);
    auto result = co_await waiting;
    if (result) {
        phonelog::server(LogType::debug, QStringLiteral("%1 established").arg(link ? link->description() : name));
        co_return result;
    }
    switch (result.error().code) {
    case LinkError::Code::timedOut:
        phonelog::server(LogType::error, QStringLiteral("Connection did not become ready within the timeout"));
        break;
    case LinkError::Code::cancelled:
        phonelog::server(LogType::error, QStringLiteral("%1 was cancelled").arg(name));
        break;
    default:
        phonelog::server(LogType::error, QStringLiteral("%1 failed with %2").arg(name, common::toString(result.error())));
        break;
    }
    co_return result;
}

QCoro::Task<platform::Expected<void, LinkError>> BonjourConnection::send(QByteArray data) {
    if (!link_) co_return unexpected(LinkError{LinkError::Code::connectionAborted, QStringLiteral("No connection.")});
    auto self = shared_from_this();
    BusyScope busy(this);
    auto sending = link_->send(std::move(data));
    auto result = co_await sending;
    if (result)
        phonelog::plain(QStringLiteral("[BonjourConnection] Message sent successfully"));
    else
        phonelog::plain(QStringLiteral("[BonjourConnection] Failed to send Message: %1").arg(common::toString(result.error())));
    co_return result;
}

QCoro::Task<platform::Expected<QByteArray, LinkError>> BonjourConnection::receiveChunk(common::CancellationToken token,
                                                                                       QDeadlineTimer deadline) {
    if (!link_) co_return unexpected(LinkError{LinkError::Code::connectionAborted, QStringLiteral("No connection.")});
    auto self = shared_from_this();
    BusyScope busy(this);
    receiving_ = true;
    phonelog::server(LogType::debug, QStringLiteral("Bonjour calling receiveChunk()"));
    // The wait ends when the caller cancels or when the time given is up, whichever comes first.
    common::CancellationToken limit;
    const int forwarded = token.onCancel([limit] { limit.cancel(); });
    auto timeUp = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    if (!deadline.isForever()) {
        QObject::connect(&timer, &QTimer::timeout, [limit, timeUp] {
            *timeUp = true;
            limit.cancel();
        });
        timer.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
    }
    auto receiving = link_->receive(limit);
    auto result = co_await receiving;
    timer.stop();
    token.remove(forwarded);
    receiving_ = false;
    if (!result && *timeUp && !token.isCancelled())
        co_return unexpected(LinkError{LinkError::Code::timedOut, QStringLiteral("The phone did not answer in time.")});
    co_return result;
}

}  // namespace cindral
