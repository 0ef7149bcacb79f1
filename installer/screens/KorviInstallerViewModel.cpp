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
    installFailed_ = false;
    failureAlertClosed_ = false;
    appsInstalled_ = false;
    emit installingChanged();
    QPointer<KorviInstallerViewModel> self(this);
    common::startTask(install_(), [self, manifests = manifests_](bool inPlace) {
        // The host is in place now: manifests that pairing left waiting are written.
        if (inPlace) manifests->installationSucceeded();
        if (!self) return;
        self->installing_ = false;
        self->installFailed_ = !inPlace;
        self->appsInstalled_ = inPlace;
        emit self->installingChanged();
        emit self->installFinished();
    });
}

void KorviInstallerViewModel::dismissInstallFailure() {
    if (!installFailedAlertShown()) return;
    failureAlertClosed_ = true;
    emit installingChanged();
}

}  // namespace installer
