#pragma once
// Tells when the computer is about to sleep, early enough to act: it listens to logind's
// PrepareForSleep signal on a message bus (the system bus in the program) and, while it listens,
// holds a delay inhibitor taken through logind's Inhibit ("sleep", mode "delay"). logind waits
// for the inhibitor before the machine sleeps, so everything aboutToSleep's handlers do
// synchronously is done by then; the inhibitor is released right after them and taken again when
// the machine wakes up.
//
// The watcher lives as long as the view that needs it: destroying it stops listening and releases
// the inhibitor. Without logind on the bus it still listens and simply holds no inhibitor.
// Main thread only.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>

class QDBusPendingCallWatcher;

namespace cindral {

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";

    explicit SleepWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~SleepWatcher() override;

    // Whether a delay inhibitor is held now.
    bool holdsInhibitor() const { return inhibitor_.isValid(); }

signals:
    // The machine is about to sleep; the inhibitor is released once the handlers have returned.
    void aboutToSleep();
    // The inhibitor was taken (after the start, and again after each wake-up).
    void inhibitorTaken();

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection bus_;
    bool listening_ = false;
    QDBusUnixFileDescriptor inhibitor_;
    QPointer<QDBusPendingCallWatcher> pending_;
};

}  // namespace cindral
