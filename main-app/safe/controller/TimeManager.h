#pragma once
// Counts the seconds since the user last did something in the unlocked safe. After 300 quiet
// seconds it shows a warning with the seconds left; after 600 it calls the callback that locks
// the safe. The views call reset() on the user's actions. Main thread only.

#include <QObject>
#include <QTimer>
#include <functional>

namespace cindral {

class TimeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int timeRemaining READ timeRemaining WRITE setTimeRemaining NOTIFY timeRemainingChanged)
    Q_PROPERTY(bool isInactiveState READ isInactiveState WRITE setInactiveState NOTIFY isInactiveStateChanged)
public:
    static constexpr int fullPeriod = 600;
    static constexpr int warningThreshold = 300;
    static constexpr int tickIntervalMs = 1000;

    explicit TimeManager(QObject* parent = nullptr);

    virtual int timeRemaining() const { return timeRemaining_; }
    virtual void setTimeRemaining(int value);
    virtual bool isInactiveState() const { return isInactiveState_; }
    virtual void setInactiveState(bool value);

    // Restarts the count from 600 with a fresh one-second timer; leaves the warning flag alone.
    // Views reach it through the kit (Kit.reportActivity).
    Q_INVOKABLE virtual void reset();
    // Applies the thresholds after a tick.
    virtual void checkState();

    // One second passed (the timer calls it).
    void tick();
    // Stops the timer (the lock action does this).
    void stop();

    int countDown() const { return countDown_; }
    bool isRunning() const { return timer_ != nullptr && timer_->isActive(); }
    void setTimeIsOverCallback(std::function<void()> callback) { timeIsOverCallback_ = std::move(callback); }

signals:
    void timeRemainingChanged();
    void isInactiveStateChanged();

private:
    int timeRemaining_ = fullPeriod;
    bool isInactiveState_ = false;
    QTimer* timer_ = nullptr;
    int countDown_ = fullPeriod;
    std::function<void()> timeIsOverCallback_;
};

}  // namespace cindral
