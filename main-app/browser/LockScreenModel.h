#pragma once
// What the lock screen shows for the lock state and its two flags: the progress indicator while
// the phone is asked for the key, otherwise the unlock button with an optional message (the key
// request timed out, or the safe locked itself after inactivity), the spacing of its column and
// the space below it. It tells its creator when the progress content comes on screen, which is
// when the key request starts.

#include <QObject>
#include <QString>

#include "main-app/safe/format/LockState.h"

namespace cindral {

class LockScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText CONSTANT)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY changed)
    Q_PROPERTY(QString messageTitle READ messageTitle NOTIFY changed)
    Q_PROPERTY(QString messageDetail READ messageDetail NOTIFY changed)
    Q_PROPERTY(int detailWidth READ detailWidth NOTIFY changed)
    Q_PROPERTY(int detailHeight READ detailHeight NOTIFY changed)
    Q_PROPERTY(int columnSpacing READ columnSpacing NOTIFY changed)
    Q_PROPERTY(int bottomInset READ bottomInset NOTIFY changed)
public:
    LockScreenModel(LockState lockState, bool isSignedOut, bool requestKeyHasTimeOut, QObject* parent = nullptr);

    LockState lockState() const { return lockState_; }
    // A change into `unlocking` puts the progress content on screen (unlockingShown).
    void setLockState(LockState state);
    bool isSignedOut() const { return isSignedOut_; }
    bool requestKeyHasTimeOut() const { return requestKeyHasTimeOut_; }

    bool showsProgress() const { return lockState_ == LockState::unlocking; }
    QString loadingText() const;
    // The time-out message wins over the signed-out one; none while unlocking.
    bool hasMessage() const;
    QString messageTitle() const;
    QString messageDetail() const;
    int detailWidth() const { return requestKeyHasTimeOut_ ? 280 : 320; }
    int detailHeight() const { return requestKeyHasTimeOut_ ? 40 : 80; }
    // 32 with the time-out message, else 18.
    int columnSpacing() const { return requestKeyHasTimeOut_ ? 32 : 18; }
    // 47 with a flag set or while unlocking, else 132.
    int bottomInset() const;

    // The screen came on screen: when it shows the progress content, unlockingShown follows.
    Q_INVOKABLE void appeared();

signals:
    void changed();
    // The progress content came on screen: the creator asks the phone for the key.
    void unlockingShown();

private:
    LockState lockState_;
    bool isSignedOut_;
    bool requestKeyHasTimeOut_;
};

}  // namespace cindral
