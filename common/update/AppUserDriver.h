#pragma once
// Cindral's update driver: shows the updater's steps as dialogs and answers its questions.
//  - Checking and downloading show a sheet (UpdateSheet) on the key window, kept as currentAlert;
//    with no key window nothing is shown. The sheet's "Cancel" calls the updater's cancellation;
//    a sheet the driver closes calls nothing.
//  - "Update found", "up to date", "failed" and "ready to install" are application-modal message
//    boxes; the reply or acknowledgement is given when the box ends. They don't block the caller.
//  - Extraction is reported on standard output; release-note outcomes go to the log.
// Its texts name the program being updated: Cindral here; Korvi Agent uses the same driver as
// AppUpdateUserDriver, whose texts name Korvi Agent, which requests no attention when an update is
// found and only logs (does not report) a failed release-notes download.
// Main thread only.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <memory>

#include "common/update/UpdateSheet.h"
#include "platform/update/UserDriver.h"

class QWindow;

namespace common {

class AppUserDriver : public platform::update::UserDriver {
public:
    AppUserDriver();
    ~AppUserDriver() override;

    void askPermissionToCheckAutomatically(std::function<void(platform::update::UpdatePermission)> reply) override;
    void showCheckStarted(std::function<void()> cancel) override;
    void showUpdateFound(const platform::update::AppcastItem& item, const platform::update::UpdateState& state,
                         std::function<void(platform::update::UpdateChoice)> reply) override;
    void releaseNotesDownloaded(const QByteArray& notes) override;
    void releaseNotesFailedToDownload(const platform::update::UpdateError& error) override;
    void showNoUpdateFound(const platform::update::UpdateError& error, std::function<void()> acknowledge) override;
    void showUpdaterFailed(const platform::update::UpdateError& error, std::function<void()> acknowledge) override;
    void showDownloadStarted(std::function<void()> cancel) override;
    void downloadExpectedLength(quint64 bytes) override;
    void downloadReceivedData(quint64 bytes) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void showReadyToInstall(std::function<void(platform::update::UpdateChoice)> reply) override;
    void showInstalling(bool applicationTerminated, std::function<void()> retryTerminating) override;
    void showInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) override;
    void bringToFront() override;
    void updateCycleEnded() override;

    // The checking or downloading sheet now shown, if any (none once it was closed and released).
    UpdateSheet* currentAlert() const { return currentAlert_; }
    // The bar of the last downloading sheet: its range and value in bytes. None before the first.
    struct ProgressIndicator {
        double minimum = 0;
        double maximum = 1;
        double value = 0;
        QPointer<class QProgressBar> bar;
    };
    const std::optional<ProgressIndicator>& progressIndicator() const { return progressIndicator_; }
    // How many times the user's attention was requested (an update was found).
    int attentionRequests() const { return attentionRequests_; }

    // The line written to standard output for extraction progress, e.g. "Extraction progress: 50.0%".
    static QString extractionProgressLine(double fraction);

protected:
    struct Behaviour {
        bool requestsAttention = true;
        bool reportsReleaseNotesFailure = true;
        QString programName = QStringLiteral("Cindral");  // the program the texts name
    };
    explicit AppUserDriver(Behaviour behaviour);

private:
    void closeCurrentSheet();
    void beginSheet(UpdateSheet* sheet, std::function<void()> cancel);
    void requestAttention();
    void updateBar();
    QMessageBox* modalAlert(QMessageBox::Icon icon, const QString& message, const QString& informativeText);

    Behaviour behaviour_;
    QPointer<UpdateSheet> currentAlert_;
    std::optional<ProgressIndicator> progressIndicator_;
    int attentionRequests_ = 0;
};

// Korvi Agent's name for the same driver, with its differences: its texts name Korvi Agent, it
// requests no attention and does not report a failed release-notes download.
class AppUpdateUserDriver : public AppUserDriver {
public:
    AppUpdateUserDriver();
};

// The window the driver attaches its sheets to: the focused window (or the window a focused sheet
// belongs to); when the program has no focused window, the last one that had the focus, if it is
// still shown; none when every window is closed.
QWindow* keyWindow();

}  // namespace common
