/*
 * Derives every lock screen property from the lock state and the two flags fixed at construction;
 * only the lock state can change afterwards. setLockState emits changed for each real change and
 * unlockingShown when the new state is unlocking. appeared() emits unlockingShown again while
 * progress shows, so the key request starts whether the view appears before or after the state
 * change.
 */
#include "main-app/browser/LockScreenModel.h"

#include "main-app/browser/BrowserTexts.h"

namespace cindral {

LockScreenModel::LockScreenModel(LockState lockState, bool isSignedOut, bool requestKeyHasTimeOut, QObject* parent)
    : QObject(parent), lockState_(lockState), isSignedOut_(isSignedOut), requestKeyHasTimeOut_(requestKeyHasTimeOut) {}

void LockScreenModel::setLockState(LockState state) {
    // Setting the state it already has emits nothing, so staying in unlocking never fires
    // unlockingShown a second time.
    if (state == lockState_) return;
    const bool entersUnlocking = state == LockState::unlocking;
    lockState_ = state;
    emit changed();
    // unlockingShown follows changed, so a listener already reads showsProgress as true.
    if (entersUnlocking) emit unlockingShown();
}

void LockScreenModel::appeared() {
    if (showsProgress()) emit unlockingShown();
}

QString LockScreenModel::loadingText() const { return browserText(QStringLiteral("loadingScreen.title")); }

// Example: state unlocking with both flags set gives false; any other state with only isSignedOut
// set gives true.
bool LockScreenModel::hasMessage() const { return !showsProgress() && (requestKeyHasTimeOut_ || isSignedOut_); }

QString LockScreenModel::messageTitle() const {
    if (!hasMessage()) return {};
    return browserText(requestKeyHasTimeOut_ ? QStringLiteral("lockScreen.title")
                                             : QStringLiteral("lockScreen.signout.title"));
}

QString LockScreenModel::messageDetail() const {
    if (!hasMessage()) return {};
    return browserText(requestKeyHasTimeOut_ ? QStringLiteral("lockScreen.detail")
                                             : QStringLiteral("lockScreen.signout.detail"));
}

int LockScreenModel::bottomInset() const {
    // Example: no flag set and state unlocking gives 47; no flag set in any other state gives 132.
    return (isSignedOut_ || requestKeyHasTimeOut_ || lockState_ == LockState::unlocking) ? 47 : 132;
}

}  // namespace cindral
