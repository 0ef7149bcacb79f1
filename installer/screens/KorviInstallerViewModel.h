#pragma once
// The installer's step navigation: the current step, moved one step at a time (the final screen
// has no next step, the first no previous one; a move that changes nothing publishes nothing),
// and the installation of the carried apps, which the main view starts when it is shown. Nothing
// is kept between launches: every launch starts on the phone-app step.
//
// A run that leaves a carried app out of place (it could not be unpacked or installed, the
// administrator's approval was refused, or the program that asks for it is missing) sets
// `installFailed`, which stays until another run starts: the main view shows the failure in an
// alert and, once the alert is closed, still with a way to try again. What it shows names the apps
// that are not installed (`failureTitle`: "Korvi Agent was not installed") and the reasons the run
// gave (`failureText`). Nothing claims success until a run has put every app in place
// (`appsInstalled`); that run also writes the browsers' manifests that pairing left waiting for the
// host.
//
// QML reads `currentStep`, `isInstalling`, `installFailed`, `installFailedAlertShown`,
// `failureTitle`, `failureText` and `appsInstalled` and calls nextStep() / previousStep(),
// retryInstall() and dismissInstallFailure().

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <functional>
#include <memory>
#include <variant>

#include "installer/install/BundledAppsInstaller.h"
#include "installer/pairing/ManifestSetup.h"
#include "installer/screens/InstallerStep.h"

namespace installer {

class KorviInstallerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view owns the step navigation.")
    // The raw name of the step ("mobileQR", "primeQR", "installBrowserExtension", "congratulations").
    Q_PROPERTY(QString currentStep READ currentStepName NOTIFY stateChanged)
    Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY installingChanged)
    Q_PROPERTY(bool installFailed READ installFailed NOTIFY installingChanged)
    Q_PROPERTY(bool installFailedAlertShown READ installFailedAlertShown NOTIFY installingChanged)
    Q_PROPERTY(bool appsInstalled READ appsInstalled NOTIFY installingChanged)
    Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY installingChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY installingChanged)
public:
    struct State {
        InstallerStep currentStep = InstallerStep::mobileQR;
        bool operator==(const State&) const = default;
    };
    struct NextStep {};
    struct PreviousStep {};
    struct MobileAppInstalled {};
    struct PrimeQRScanned {};
    struct BrowserExtensionInstalled {};
    struct CindralInstalled {};
    struct InstallCindral {};
    using Action = std::variant<NextStep, PreviousStep, MobileAppInstalled, PrimeQRScanned, BrowserExtensionInstalled,
                                CindralInstalled, InstallCindral>;

    // What installs the carried apps, with what it left undone; by default
    // installer::installBundledApplications().
    using Install = std::function<QCoro::Task<InstallReport>()>;

    // Reads the `ManifestServiceKey` dependency.
    explicit KorviInstallerViewModel(Install install = {}, QObject* parent = nullptr);
    ~KorviInstallerViewModel() override;

    const State& state() const { return state_; }
    InstallerStep currentStep() const { return state_.currentStep; }
    QString currentStepName() const { return rawValue(state_.currentStep); }

    // NextStep and PreviousStep move the step; nothing sends the other cases, which do nothing.
    void send(const Action& action);
    Q_INVOKABLE void nextStep();
    Q_INVOKABLE void previousStep();

    // Starts installing the carried apps unless a run is in progress (two runs would write the
    // same bundles at once); never waits for it.
    void installBundledApplications();
    bool isInstalling() const { return installing_; }
    // The last run ended with a carried app out of place (cleared when a new run starts).
    bool installFailed() const { return installFailed_; }
    // The failure's alert is up: the run failed and the alert was not closed.
    bool installFailedAlertShown() const { return installFailed_ && !failureAlertClosed_; }
    // The last run put every carried app in place (false while a run is under way).
    bool appsInstalled() const { return appsInstalled_; }
    // What the last run left undone, when it failed.
    const InstallReport& lastReport() const { return report_; }
    // "Cindral was not installed", "Cindral and Korvi Agent were not installed": the apps the last
    // run left out (every carried app when it could not tell).
    QString failureTitle() const;
    // The reasons the last run gave, one sentence each.
    QString failureText() const;
    // The failure's "Try again": another run.
    Q_INVOKABLE void retryInstall() { installBundledApplications(); }
    // The failure's alert was closed without trying again; the failure stays.
    Q_INVOKABLE void dismissInstallFailure();

signals:
    void stateChanged();
    void installingChanged();
    // A run of installBundledApplications() has ended.
    void installFinished();

private:
    void move(InstallerStep step);

    State state_;
    Install install_;
    std::shared_ptr<ManifestSetup> manifests_;
    bool installing_ = false;
    bool installFailed_ = false;
    bool failureAlertClosed_ = false;
    bool appsInstalled_ = false;
    InstallReport report_;
};

// The phone-app step's view model; the step reads nothing from it and nothing sends it an action.
class MobileAppInstallerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    struct State {
        bool operator==(const State&) const = default;
    };
    struct IHaveTheAppPressed {};
    using Action = std::variant<IHaveTheAppPressed>;

    explicit MobileAppInstallerViewModel(QObject* parent = nullptr) : QObject(parent) {}
    const State& state() const { return state_; }
    void send(const Action&) {}

private:
    State state_;
};

// The final screen's view model; the screen needs an instance and sends it nothing.
class CongratulationsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    struct State {
        bool operator==(const State&) const = default;
    };
    struct MacOSButtonPressed {};
    struct IHaveTheAppPressed {};
    struct OpenAppInAppStore {};
    using Action = std::variant<MacOSButtonPressed, IHaveTheAppPressed, OpenAppInAppStore>;

    explicit CongratulationsViewModel(QObject* parent = nullptr) : QObject(parent) {}
    const State& state() const { return state_; }
    void send(const Action&) {}

private:
    State state_;
};

}  // namespace installer
