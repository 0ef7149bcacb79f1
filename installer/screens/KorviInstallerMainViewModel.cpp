/*
 * Turns the bottom bar's buttons, the view's appearance, activation changes and window closing
 * into step moves, a single installation start, attention requests and a single quit, keeping
 * flags that later events read. The bounce timer exists only while attention is being requested,
 * and destroying it stops it.
 */
#include "installer/screens/KorviInstallerMainViewModel.h"

#include "installer/screens/BrowserCatalog.h"

namespace installer {

// environment_ is declared, and so initialised, before the two view models, which read its install
// and detectionInterval.
KorviInstallerMainViewModel::KorviInstallerMainViewModel(MainViewEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      viewModel_(std::make_unique<KorviInstallerViewModel>(environment_.install)),
      extensionViewModel_(std::make_unique<BrowserExtensionInstallerViewModel>(environment_.detectionInterval)) {
    // Empty callbacks become no-ops, since calling an empty std::function throws.
    if (!environment_.requestAttention) environment_.requestAttention = [] {};
    if (!environment_.quit) environment_.quit = [] {};
}

KorviInstallerMainViewModel::~KorviInstallerMainViewModel() = default;

void KorviInstallerMainViewModel::setAlertPresented(bool presented) {
    if (isAlertPresented_ == presented) return;
    isAlertPresented_ = presented;
    emit alertPresentedChanged();
}

void KorviInstallerMainViewModel::onBack() { viewModel_->previousStep(); }

void KorviInstallerMainViewModel::onNext() {
    if (viewModel_->currentStep() == InstallerStep::installBrowserExtension) {
        // Continue on the extension step with no extension detected shows the alert and stays put;
        // with one detected, it hides the alert and moves on.
        if (!anyExtensionInstalled(extensionViewModel_->state().browserStatuses)) {
            setAlertPresented(true);
            return;
        }
        setAlertPresented(false);
    }
    viewModel_->nextStep();
}

void KorviInstallerMainViewModel::onDone() { quitWhenIdle(); }

void KorviInstallerMainViewModel::appeared() {
    isAppClosed_ = false;
    if (installStarted_) return;
    installStarted_ = true;
    viewModel_->installBundledApplications();
}

void KorviInstallerMainViewModel::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        if (isAppClosed_) return;
        setActive(true);
        stopBouncing();
        return;
    }
    // Any state other than ApplicationActive counts as a deactivation. Example: on primeQR it
    // marks the model inactive and calls requestAttention every bounceInterval (5000 ms by
    // default); on congratulations, or after a close, it is treated as active and the timer stops.
    if (viewModel_->currentStep() == InstallerStep::congratulations || isAppClosed_) {
        setActive(true);
        stopBouncing();
        return;
    }
    setActive(false);
    startBouncing();
}

void KorviInstallerMainViewModel::windowClosing() { isAppClosed_ = true; }

void KorviInstallerMainViewModel::quitWhenIdle() {
    // Done, a window close and a termination signal can all arrive; only the first arranges the
    // quit.
    if (quitting_) return;
    quitting_ = true;
    stopBouncing();
    if (!viewModel_->isInstalling()) {
        environment_.quit();
        return;
    }
    connect(
        viewModel_.get(), &KorviInstallerViewModel::installFinished, this, [this] { environment_.quit(); },
        Qt::SingleShotConnection);
}

void KorviInstallerMainViewModel::setActive(bool active) {
    if (isActive_ == active) return;
    isActive_ = active;
    emit activityChanged();
}

void KorviInstallerMainViewModel::stopBouncing() { bounceTimer_.reset(); }

void KorviInstallerMainViewModel::startBouncing() {
    stopBouncing();
    bounceTimer_ = std::make_unique<QTimer>();
    bounceTimer_->setInterval(environment_.bounceInterval);
    connect(bounceTimer_.get(), &QTimer::timeout, this, &KorviInstallerMainViewModel::bounceTick);
    bounceTimer_->start();
}

void KorviInstallerMainViewModel::bounceTick() {
    if (!isActive_) environment_.requestAttention();
}

}  // namespace installer
