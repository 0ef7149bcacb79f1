/*
 * Starts a dbus-daemon of its own, reads its address from the first line it prints, and hands out
 * named connections that are dropped before the daemon stops. FakeLogind exports its slots and
 * signals at logind's path and service name. Inhibit makes a pipe per call, records it, watches
 * the read end and returns the write end. When the caller closes that end, the watch marks the
 * record released and calls onRelease.
 */
#include "tests/main-app/mainscreen/FakeLogind.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

#include "tests/support/TimeScale.h"

namespace mainscreentest {

PrivateBus::PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    daemon_.start();
    // If the daemon fails to start, address_ stays empty and isRunning reports false.
    if (!daemon_.waitForStarted(testsupport::scaledMs(5000))) return;
    QByteArray line;
    const QDeadlineTimer deadline(testsupport::scaled(std::chrono::seconds(5)));
    // The address may arrive in pieces, so reading goes on until the first newline or five scaled
    // seconds.
    while (!line.contains('\n') && !deadline.hasExpired()) {
        daemon_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        line += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(line).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(testsupport::scaledMs(5000))) daemon_.kill();
}

QDBusConnection PrivateBus::connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

FakeLogind::FakeLogind(QDBusConnection bus) : bus_(std::move(bus)) {
    // registered_ is true only when both the object and the service name are registered.
    registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                  bus_.registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogind::~FakeLogind() {
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

int FakeLogind::heldInhibitors() const {
    int held = 0;
    for (const Inhibitor& each : inhibitors_) held += each.released ? 0 : 1;
    return held;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    // The lambda finds its record by index; both vectors only grow, so the index stays valid.
    const std::size_t index = inhibitors_.size();
    inhibitors_.push_back(Inhibitor{what, who, why, mode});
    // logind keeps the read end: it reads end of file once every copy of the caller's end is closed.
    auto watch = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QObject::connect(watch.get(), &QSocketNotifier::activated, this, [this, index, fd = fds[0]] {
        char byte;
        // Data is ignored; only end of file or an error counts, and only once per record.
        if (::read(fd, &byte, 1) > 0 || inhibitors_[index].released) return;
        inhibitors_[index].released = true;
        // The notifier is turned off before its descriptor is closed.
        watches_[index]->setEnabled(false);
        ::close(fd);
        if (onRelease) onRelease(inhibitors_[index]);
    });
    watches_.push_back(std::move(watch));
    QDBusUnixFileDescriptor handed(fds[1]);  // a copy travels in the reply
    ::close(fds[1]);
    // With the original closed, only the caller's copy keeps the pipe open.
    return handed;
}

}  // namespace mainscreentest
