#pragma once
// Where Korvi Agent meets the software updater. Start-up creates the update user driver and the
// updater through UpdaterKey and starts it; the window asks for one background check when it is
// first shown; "Check for Updates…" follows canCheckForUpdates. The live value is the platform
// updater with Korvi Agent's update driver (LiveSoftwareUpdater); NoSoftwareUpdater is the stand-in
// for tests that want no updater at all.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace agent {

class SoftwareUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    using QObject::QObject;
    ~SoftwareUpdater() override = default;

    // Starts the updater; false with a reason when it cannot (the agent drops the reason).
    virtual bool start(QString* error) = 0;
    // A check without any window unless an update is found.
    virtual void checkForUpdatesInBackground() = 0;
    // The user's "Check for Updates…".
    Q_INVOKABLE virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;

signals:
    void canCheckForUpdatesChanged();
};

class NoSoftwareUpdater : public SoftwareUpdater {
    Q_OBJECT
public:
    using SoftwareUpdater::SoftwareUpdater;
    bool start(QString*) override { return true; }
    void checkForUpdatesInBackground() override {}
    void checkForUpdates() override {}
    bool canCheckForUpdates() const override { return false; }
};

// Makes the update user driver and the updater it drives (the updater owns the driver).
struct UpdaterKey {
    using Value = std::function<std::unique_ptr<SoftwareUpdater>()>;
    static Value liveValue();
    static Value testValue() {
        return [] { return std::make_unique<NoSoftwareUpdater>(); };
    }
};

}  // namespace agent
