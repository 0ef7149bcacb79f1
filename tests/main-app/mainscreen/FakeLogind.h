#pragma once
// A message bus of the test's own (a dbus-daemon started for it) and a fake logind on it: it
// hands out delay inhibitors as pipes, notes when the caller releases one (its end of the pipe
// closes), and emits PrepareForSleep when the test says so.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace mainscreentest {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection to the bus under a name of its own.
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Inhibitor {
        QString what, who, why, mode;
        bool released = false;
    };

    // Registers "org.freedesktop.login1" on the connection.
    explicit FakeLogind(QDBusConnection bus);
    ~FakeLogind() override;
    bool isRegistered() const { return registered_; }

    const std::vector<Inhibitor>& inhibitors() const { return inhibitors_; }
    int heldInhibitors() const;
    // Called as soon as an inhibitor is released (its pipe closed).
    std::function<void(const Inhibitor&)> onRelease;

    void emitPrepareForSleep(bool start) { emit PrepareForSleep(start); }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

signals:
    void PrepareForSleep(bool start);

private:
    QDBusConnection bus_;
    bool registered_ = false;
    std::vector<Inhibitor> inhibitors_;
    std::vector<std::unique_ptr<QSocketNotifier>> watches_;
};

}  // namespace mainscreentest
