#pragma once
// What the updater shows, through a replaceable driver. The updater calls these on the main
// thread, one update cycle at a time, and waits for each reply or acknowledgement it hands over
// before it goes on. A reply callback may be called once; later calls are ignored.

#include <QByteArray>
#include <QtGlobal>
#include <functional>

#include "platform/update/Appcast.h"
#include "platform/update/UpdateError.h"

namespace platform::update {

struct UpdatePermission {
    bool automaticUpdateChecks = false;
    bool sendSystemProfile = false;
};

enum class UpdateChoice { skip, install, dismiss };

// Where the cycle that found an update stands.
struct UpdateState {
    bool userInitiated = false;
};

class UserDriver {
public:
    virtual ~UserDriver();

    // May the updater check on its own from now on? Asked once, when nothing is stored yet.
    virtual void askPermissionToCheckAutomatically(std::function<void(UpdatePermission)> reply) = 0;
    // The user started a check; `cancel` stops it.
    virtual void showCheckStarted(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const AppcastItem& item, const UpdateState& state,
                                 std::function<void(UpdateChoice)> reply) = 0;
    virtual void releaseNotesDownloaded(const QByteArray& notes) = 0;
    virtual void releaseNotesFailedToDownload(const UpdateError& error) = 0;
    virtual void showNoUpdateFound(const UpdateError& error, std::function<void()> acknowledge) = 0;
    virtual void showUpdaterFailed(const UpdateError& error, std::function<void()> acknowledge) = 0;
    // The archive's download began; `cancel` stops it.
    virtual void showDownloadStarted(std::function<void()> cancel) = 0;
    virtual void downloadExpectedLength(quint64 bytes) = 0;
    virtual void downloadReceivedData(quint64 bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    virtual void showReadyToInstall(std::function<void(UpdateChoice)> reply) = 0;
    // The bundle is being replaced while the program still runs (it is closed by the relaunch);
    // `retryTerminating` asks again for the program to close.
    virtual void showInstalling(bool applicationTerminated, std::function<void()> retryTerminating) = 0;
    virtual void showInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) = 0;
    // The user asked for a check while a cycle is running: bring its window forward.
    virtual void bringToFront() = 0;
    // The update cycle is over (whatever its outcome).
    virtual void updateCycleEnded() = 0;
};

}  // namespace platform::update
