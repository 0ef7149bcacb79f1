/*
 * Switches the main page between the lock view and the unlocked screen, following the store's
 * device lock state. The constructor watches the lock state and the logout alert through the store
 * adapter. Each lock-state change goes through lockStateDidChange, which updates the lock view and
 * makes or destroys the unlocked screen. Unlocking runs as a coroutine: it gets the key, builds
 * the secure-folder controller and only then sets the state to unlocked, while lockStep undoes all
 * of this. appear and disappear bracket the page's time on screen, and the unlocked screen follows
 * them while it exists.
 */
#include "main-app/mainscreen/views/MainPageRefactoredView.h"

#include <QQuickWindow>

#include "common/logger/Logger.h"
#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/localization/Localization.h"
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "main-app/welcome/WelcomeInteractor.h"

namespace cindral {

using DeviceCase = MainPageReducer::Device;

MainPageRefactoredView::MainPageRefactoredView(Store store, std::shared_ptr<WelcomeInteractor> interactor,
                                               MainScreenServices services, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      interactor_(std::move(interactor)),
      services_(std::move(services)),
      adapter_(this, store_) {
    using State = MainPageReducer::State;
    // The adapter emits the given signal for the selected part of the state, and the connection
    // below turns lockStateChanged into lockStateDidChange.
    adapter_.watch([](const State& s) { return s.device.lockState; }, &MainPageRefactoredView::lockStateChanged);
    adapter_.watch([](const State& s) { return s.device.customAlert.isPresented; },
                   &MainPageRefactoredView::logoutAlertChanged);
    connect(this, &MainPageRefactoredView::lockStateChanged, this, &MainPageRefactoredView::lockStateDidChange);

    store_.send(MainPageReducer::Backup{BackupReducer::Setup{}});
    // The lock view must exist before lockStateDidChange, which calls setLockState on it without a
    // null check. That first call then makes the unlocked screen when the starting state is
    // initial or unlocked.
    remakeLockScreen();
    lockStateDidChange();
}

MainPageRefactoredView::~MainPageRefactoredView() {
    // disappear runs first, so a shown unlocked screen still gets its disappear call before the
    // direct delete.
    disappear();
    delete unlocked_;
    unlocked_ = nullptr;
}

bool MainPageRefactoredView::showsUnlockedScreen() const {
    const LockState state = lockState();
    // initial counts as unlocked here, so a fresh start shows the unlocked screen, and every other
    // state shows the lock view.
    return state == LockState::initial || state == LockState::unlocked;
}

QString MainPageRefactoredView::text(const QString& key) {
    // The localisation table wins, and a key missing there falls back to browserText.
    if (auto found = localizationTable().find(key)) return *found;
    return browserText(key);
}

QList<QObject*> MainPageRefactoredView::unlockedScreens() const {
    if (!unlocked_) return {};
    return {unlocked_};
}

QString MainPageRefactoredView::logoutAlertTitle() const { return localized(QStringLiteral("mainScreen.logoutAlert.title")); }
QString MainPageRefactoredView::logoutAlertDetail() const {
    return localized(QStringLiteral("mainScreen.logoutAlert.detail"));
}
QString MainPageRefactoredView::logoutAlertConfirmText() const {
    return localized(QStringLiteral("mainScreen.logoutAlert.button.title"));
}

// Every device action is wrapped in the store's Device case so the main page reducer routes it to
// its device child.
void MainPageRefactoredView::sendDevice(DeviceAccessReducer::Action action) { store_.send(DeviceCase{std::move(action)}); }

void MainPageRefactoredView::setSignedOut(bool value) {
    // An unchanged value returns early, so the lock view is remade only on a real change.
    if (isSignedOut_ == value) return;
    isSignedOut_ = value;
    remakeLockScreen();
}

void MainPageRefactoredView::setSettingsHidden(bool value) {
    if (isSettingsHidden_ == value) return;
    isSettingsHidden_ = value;
    // Only an existing unlocked screen is told of the change.
    if (unlocked_) emit unlocked_->settingsHiddenChanged();
}

void MainPageRefactoredView::setController(std::shared_ptr<SecureFolderController> controller) {
    controller_ = std::move(controller);
    // When lockStep calls this with nullptr, the null controller is passed on to the view model as
    // well.
    if (services_.viewModel) services_.viewModel->setController(controller_);
}

void MainPageRefactoredView::remakeLockScreen() {
    // The lock view takes its flags when it is made; a change of them makes it anew.
    LockScreenModel* old = lockScreen_;
    // The new view starts from the current lock state and both flags, and it is connected before
    // lockScreenChanged is emitted.
    lockScreen_ = new LockScreenModel(lockState(), isSignedOut_, requestKeyHasTimeOut_, this);
    connect(lockScreen_, &LockScreenModel::unlockingShown, this, &MainPageRefactoredView::unlockingShown);
    emit lockScreenChanged();
    // The old view is deleted later rather than at once, since QML may still hold it until it
    // rebinds to the new one.
    if (old) old->deleteLater();
}

void MainPageRefactoredView::lockStateDidChange() {
    lockScreen_->setLockState(lockState());
    if (showsUnlockedScreen()) {
        // A change between initial and unlocked keeps the same screen and its session.
        if (unlocked_) return;
        unlocked_ = new MainScreenUnlockedView(this, this);
        emit unlockedScreenChanged();
        // A screen made while the page is off screen gets its appear later, from appear().
        if (appeared_) unlocked_->appear();
    } else if (unlocked_) {
        // unlocked_ is cleared and announced before disappear and deleteLater, so bindings drop
        // the leaving screen first, and a later switch back makes a new one.
        MainScreenUnlockedView* leaving = unlocked_;
        unlocked_ = nullptr;
        emit unlockedScreenChanged();
        leaving->disappear();
        leaving->deleteLater();
    }
}

void MainPageRefactoredView::appear(QQuickWindow* window) {
    // A window is taken even on a repeated call, but only the first call after a disappear sends
    // the device check and the token refresh.
    if (window) window_ = window;
    if (appeared_) return;
    appeared_ = true;
    sendDevice(DeviceAccessReducer::CheckDeviceAvailability{});
    store_.send(MainPageReducer::Backup{BackupReducer::User{UserReducer::RefreshAccessToken{}}});
    if (unlocked_) unlocked_->appear();
}

void MainPageRefactoredView::setWindow(QQuickWindow* window) {
    if (!window || window == window_) return;
    window_ = window;
    if (appeared_ && unlocked_) unlocked_->watchWindow();
}

void MainPageRefactoredView::disappear() {
    if (!appeared_) return;
    appeared_ = false;
    sendDevice(DeviceAccessReducer::OnDismiss{});
    // The unlocked screen goes with the page, and with it its sleep watch; an open safe locks.
    if (unlocked_) unlocked_->disappear();
}

void MainPageRefactoredView::lockStep() {
    // The lock state is set to locked first. Then the interactor's key is cleared, and the
    // controller is locked and dropped.
    sendDevice(DeviceAccessReducer::SetLockState{LockState::locked});
    if (interactor_) interactor_->setKey(std::nullopt);
    if (controller_) controller_->lock();
    setController(nullptr);
}

void MainPageRefactoredView::unlockTapped() {
    const LockState state = lockState();
    // In initial or unlocked the button locks. In any other state it sets the lock state to
    // unlocking through a binding, and the lock view's unlockingShown signal then starts the key
    // request.
    if (state == LockState::unlocked || state == LockState::initial) {
        lockStep();
        return;
    }
    sendDevice(DeviceAccessReducer::Binding::set(&DeviceAccessReducer::State::lockState, LockState::unlocking));
}

void MainPageRefactoredView::unlockingShown() {
    if (unlocking_) return;  // one key request at a time
    // The stored device and the current user must both exist, and a missing keychain client counts
    // as an absent value.
    const auto device =
        services_.deviceKeychain.simple
            ? services_.deviceKeychain.simple->getDecodedData<Device>(QString::fromLatin1(DeviceKeychain::account))
            : std::nullopt;
    const auto user = services_.userKeychain.simple ? services_.userKeychain.currentUser() : std::nullopt;
    // If either is missing, the interactor is reset and the logout confirmation is sent at once,
    // without the alert.
    if (!device || !user) {
        if (interactor_) interactor_->reset();
        sendDevice(DeviceAccessReducer::LogoutConfirmTapped{});
        return;
    }
    // The task is started and not awaited, and its QPointer lets it notice the page's destruction
    // after each co_await.
    unlockingTask(this);
}

QCoro::Task<> MainPageRefactoredView::unlockingTask(QPointer<MainPageRefactoredView> self) {
    // unlocking_ blocks a second unlockingShown until one of the exit paths below clears it.
    // setSignedOut remakes the lock view, with the reset timeout flag, only if signed-out was
    // true.
    self->unlocking_ = true;
    self->requestKeyHasTimeOut_ = false;
    self->setSignedOut(false);
    // This local copy keeps the interactor alive across the awaits, even if the page goes.
    std::shared_ptr<WelcomeInteractor> interactor = self->interactor_;
    // A key the interactor already holds skips the request. With no requestKey service the key
    // stays empty, and the check below locks.
    if (!interactor->key() && self->services_.requestKey) {
        auto asking = self->services_.requestKey(CindralMessageType::unlock);
        std::optional<platform::crypto::SymmetricKey> key = co_await std::move(asking);
        // The page may be gone after the await, and nothing else is touched then.
        if (!self) co_return;
        interactor->setKey(std::move(key));
    }
    // The user may have left the unlocking meanwhile (logout): only an unlocking page opens.
    if (!interactor->key() || self->lockState() != LockState::unlocking) {
        self->unlocking_ = false;
        // Only a missing key locks. A key that came after the state left unlocking is kept.
        if (!interactor->key()) self->lockStep();
        co_return;
    }
    const platform::crypto::SymmetricKey key = *interactor->key();
    auto opening = self->services_.makeController(key, interactor);
    std::shared_ptr<SecureFolderController> controller = co_await std::move(opening);
    if (!self) co_return;
    self->unlocking_ = false;
    // A controller that arrives after the user left unlocking, or after the key was forgotten, is
    // locked at once and not kept.
    if (!controller || self->lockState() != LockState::unlocking || !interactor->key()) {
        if (controller) controller->lock();
        co_return;
    }
    self->setController(std::move(controller));
    // The controller is already in place when the state becomes unlocked.
    self->sendDevice(DeviceAccessReducer::SetLockState{LockState::unlocked});
    // The new session's countdown starts when its screen appears (MainScreenUnlockedView).
    self->setSettingsHidden(false);
    self->setSignedOut(false);
}

void MainPageRefactoredView::logoutTapped() { sendDevice(DeviceAccessReducer::LogoutAlertTapped{}); }

void MainPageRefactoredView::logoutCancel() { sendDevice(DeviceAccessReducer::CustomAlert{uikit::CindralModalAlert::Dismiss{}}); }

void MainPageRefactoredView::logoutScrimTapped() {
    sendDevice(DeviceAccessReducer::CustomAlert{uikit::CindralModalAlert::ScrimTapped{}});
}

void MainPageRefactoredView::logoutConfirm() {
    // The interactor is reset before the alert is dismissed and the logout is confirmed.
    if (interactor_) interactor_->reset();
    sendDevice(DeviceAccessReducer::CustomAlert{uikit::CindralModalAlert::Dismiss{}});
    sendDevice(DeviceAccessReducer::LogoutConfirmTapped{});
}

}  // namespace cindral
