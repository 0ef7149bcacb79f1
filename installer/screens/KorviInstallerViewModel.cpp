/*
 * Moves the step through send() and runs the carried apps' installation as a coroutine task,
 * recording its report and outcome in flags that QML reads through installingChanged. The task's
 * callback holds only a guarded pointer to the model and its own share of the manifest service, so
 * the manifests are written even if the model is gone.
 */
#include "installer/screens/KorviInstallerViewModel.h"

#include <QPointer>

#include "common/phone/Async.h"
#include "installer/install/BundledAppsInstaller.h"
#include "platform/deps/Dependencies.h"

namespace installer {

KorviInstallerViewModel::KorviInstallerViewModel(Install install, QObject* parent)
    : QObject(parent), install_(std::move(install)), manifests_(platform::Dependencies::get<ManifestServiceKey>()) {
    if (!install_) install_ = [] { return installer::installBundledApplications(); };
}

KorviInstallerViewModel::~KorviInstallerViewModel() = default;

void KorviInstallerViewModel::send(const Action& action) {
    if (std::holds_alternative<NextStep>(action))
        move(stepAfter(state_.currentStep));
    else if (std::holds_alternative<PreviousStep>(action))
        move(stepBefore(state_.currentStep));
}

void KorviInstallerViewModel::nextStep() { send(NextStep{}); }

void KorviInstallerViewModel::previousStep() { send(PreviousStep{}); }

void KorviInstallerViewModel::move(InstallerStep step) {
    if (step == state_.currentStep) return;
    state_.currentStep = step;
    emit stateChanged();
}

void KorviInstallerViewModel::installBundledApplications() {
    if (installing_) return;
    installing_ = true;
    // Flags and report are reset before the signal, so QML never sees a stale failure or success
    // while the run is under way.
    installFailed_ = false;
    failureAlertClosed_ = false;
    appsInstalled_ = false;
    report_ = {};
    emit installingChanged();
    QPointer<KorviInstallerViewModel> self(this);
    common::startTask(install_(), [self, manifests = manifests_](InstallReport report) {
        const bool inPlace = report.inPlace();
        // The host is in place now: manifests that pairing left waiting are written.
        if (inPlace) manifests->installationSucceeded();
        if (!self) return;
        self->installing_ = false;
        self->installFailed_ = !inPlace;
        self->appsInstalled_ = inPlace;
        self->report_ = std::move(report);
        // installingChanged comes before installFinished, so listeners of installFinished read the
        // final flags.
        emit self->installingChanged();
        emit self->installFinished();
    });
}

QString KorviInstallerViewModel::failureTitle() const {
    QStringList names = report_.notInstalled;
    if (names.isEmpty())
        for (const CarriedApp& app : installerApplications()) names << app.name;
    // Example: ["A", "B", "C"] gives "A, B and C were not installed"; ["A"] gives "A was not
    // installed".
    if (names.size() == 1) return names.first() + QStringLiteral(" was not installed");
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last + QStringLiteral(" were not installed");
}

QString KorviInstallerViewModel::failureText() const {
    // The reasons are joined with single spaces; with none, a generic sentence is shown.
    if (report_.reasons.isEmpty()) return QStringLiteral("Something went wrong while installing the apps. Try again.");
    return report_.reasons.join(QLatin1Char(' '));
}

void KorviInstallerViewModel::dismissInstallFailure() {
    // Only an alert that is on screen can be closed; installFailed stays set, and
    // installingChanged refreshes installFailedAlertShown.
    if (!installFailedAlertShown()) return;
    failureAlertClosed_ = true;
    emit installingChanged();
}

}  // namespace installer
