#include "main-app/mainscreen/SleepWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "common/logger/Logger.h"

namespace cindral {

namespace {

void logLine(common::LogType type, const QString& message) {
    common::Logger::log(common::LogCategory::businessRule, type, QStringLiteral("[SleepWatcher] ") + message);
}

}  // namespace

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        logLine(common::LogType::info, QStringLiteral("No message bus; the safe is not locked before sleep"));
        return;
    }
    listening_ = bus_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                              QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (!listening_) logLine(common::LogType::error, QStringLiteral("Could not listen for PrepareForSleep"));
    takeInhibitor();
}

SleepWatcher::~SleepWatcher() {
    if (listening_)
        bus_.disconnect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    delete pending_.data();  // an answer that comes later is dropped with it
    releaseInhibitor();
}

void SleepWatcher::takeInhibitor() {
    if (holdsInhibitor() || pending_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Cindral")
         << QStringLiteral("Cindral locks the safe before the computer sleeps") << QStringLiteral("delay");
    // Asked without blocking: logind may be slow, and the answer may come from this very process
    // in tests.
    pending_ = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            logLine(common::LogType::info, QStringLiteral("No sleep inhibitor: ") + reply.error().message());
            return;
        }
        inhibitor_ = reply.value();
        if (!inhibitor_.isValid()) return;
        logLine(common::LogType::debug, QStringLiteral("Holding a sleep delay inhibitor"));
        emit inhibitorTaken();
    });
}

void SleepWatcher::releaseInhibitor() {
    // The descriptor is closed with the last copy; logind then lets the machine sleep.
    inhibitor_ = QDBusUnixFileDescriptor();
}

void SleepWatcher::prepareForSleep(bool start) {
    if (!start) {
        takeInhibitor();
        return;
    }
    logLine(common::LogType::info, QStringLiteral("The computer is about to sleep"));
    // A handler may destroy the watcher (its owner goes with the lock); the destructor has then
    // released the inhibitor.
    const QPointer<SleepWatcher> self(this);
    emit aboutToSleep();
    if (self) releaseInhibitor();
}

}  // namespace cindral
