/*
 * Connects the warning card to a TimeManager and to the hooks. The properties format the time
 * left. The buttons lock the safe or restart the countdown, and appeared() sets up what the end of
 * the countdown does. The lock, time-out and dismiss steps are static and take the timer and the
 * hooks as arguments, so the callback can run them without this object.
 */
#include "main-app/browser/InactivityWarning.h"

#include <algorithm>

#include "main-app/browser/BrowserTexts.h"

namespace cindral {

InactivityWarning::InactivityWarning(TimeManager* timeManager, Hooks hooks, QObject* parent)
    : QObject(parent), timeManager_(timeManager), hooks_(std::move(hooks)) {
    // Without a time manager the countdown signal never fires and the text stays "00m 00s".
    if (timeManager_)
        connect(timeManager_, &TimeManager::timeRemainingChanged, this, &InactivityWarning::countdownChanged);
}

QString InactivityWarning::countdownText(int seconds) {
    // Negative seconds clamp to zero; 305 seconds gives "05m 05s".
    const int left = std::max(seconds, 0);
    return QString::asprintf("%02dm %02ds", left / 60, left % 60);
}

QString InactivityWarning::countdownText() const {
    return countdownText(timeManager_ ? timeManager_->timeRemaining() : 0);
}

QString InactivityWarning::detailText() const {
    return browserText(QStringLiteral("inactivityScreen.detail"), countdownText());
}

void InactivityWarning::appeared() {
    if (hooks_.togglePopupShown) hooks_.togglePopupShown();
    if (!timeManager_) return;
    // The callback keeps its own copies: it runs after the card has left the screen.
    QPointer<TimeManager> timer = timeManager_;
    Hooks hooks = hooks_;
    timeManager_->setTimeIsOverCallback([timer, hooks] {
        // The QPointer becomes null if the TimeManager is destroyed, and then the callback does
        // nothing.
        if (timer) timeOut(timer, hooks);
    });
}

void InactivityWarning::lockNow() {
    if (timeManager_) lockAction(timeManager_, hooks_);
}

void InactivityWarning::continueWorking() {
    if (!timeManager_) return;
    // The popup flag was turned over on appear; dismiss turns it back, so each appearance pairs
    // with one dismiss.
    timeManager_->setInactiveState(false);
    timeManager_->reset();
    dismiss(timeManager_, hooks_);
}

void InactivityWarning::timeOut(TimeManager* timeManager, const Hooks& hooks) {
    lockAction(timeManager, hooks);
    // Sign-out comes after the lock steps: the key is dropped, the lock state set, the timer
    // stopped and the card dismissed.
    if (hooks.signOut) hooks.signOut();
}

void InactivityWarning::lockAction(TimeManager* timeManager, const Hooks& hooks) {
    if (hooks.dropKey) hooks.dropKey();
    if (hooks.lock) hooks.lock();
    timeManager->stop();
    dismiss(timeManager, hooks);
}

void InactivityWarning::dismiss(TimeManager* timeManager, const Hooks& hooks) {
    timeManager->setInactiveState(false);
    if (hooks.togglePopupShown) hooks.togglePopupShown();
}

}  // namespace cindral
