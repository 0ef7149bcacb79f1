#pragma once
// The inactivity warning's logic: the minutes and seconds left before the safe locks itself, and
// what its buttons and the end of the countdown do. Locking drops the key, sets the lock state to
// locked and stops the countdown; the end of the countdown also marks the user as signed out. The
// screen's surroundings (the key, the lock state, the signed-out flag, the window's popup flag)
// are reached through hooks.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "main-app/safe/controller/TimeManager.h"

namespace cindral {

class InactivityWarning : public QObject {
    Q_OBJECT
    // "05m 00s".
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownChanged)
    // The localised "inactivityScreen.detail" with the countdown in it.
    Q_PROPERTY(QString detailText READ detailText NOTIFY countdownChanged)
public:
    struct Hooks {
        std::function<void()> dropKey;           // the interactor's key becomes none
        std::function<void()> lock;              // the lock state becomes locked
        std::function<void()> signOut;           // the signed-out flag becomes true
        std::function<void()> togglePopupShown;  // the window's popup flag turns over
    };

    InactivityWarning(TimeManager* timeManager, Hooks hooks, QObject* parent = nullptr);

    // "%02dm %02ds" of the seconds left.
    static QString countdownText(int seconds);
    QString countdownText() const;
    QString detailText() const;

    // The card came on screen: turns the popup flag over and makes the countdown's end lock the
    // safe and sign out, also after the card has gone.
    Q_INVOKABLE void appeared();
    // Lock now: the countdown stops where it is.
    Q_INVOKABLE void lockNow();
    // Continue (and the close cross): a full countdown starts again.
    Q_INVOKABLE void continueWorking();

    // What the end of the countdown does.
    static void timeOut(TimeManager* timeManager, const Hooks& hooks);

signals:
    void countdownChanged();

private:
    static void lockAction(TimeManager* timeManager, const Hooks& hooks);
    static void dismiss(TimeManager* timeManager, const Hooks& hooks);

    QPointer<TimeManager> timeManager_;
    Hooks hooks_;
};

}  // namespace cindral
