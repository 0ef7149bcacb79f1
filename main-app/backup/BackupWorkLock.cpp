/*
 * A first-come, first-served lock for coroutines: acquire takes a free lock at once or queues a
 * pending turn. release hands the lock straight to the oldest waiter and leaves locked_ true, so
 * no new caller can slip in between.
 */
#include "main-app/backup/BackupWorkLock.h"

namespace cindral {

BackupWorkLock::Guard& BackupWorkLock::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        // Moving onto a guard that holds the lock releases that lock first.
        if (lock_) lock_->release();
        lock_ = std::exchange(other.lock_, nullptr);
    }
    return *this;
}

BackupWorkLock::Guard::~Guard() {
    if (lock_) lock_->release();
}

BackupWorkLock& BackupWorkLock::shared() {
    static BackupWorkLock* lock = new BackupWorkLock;  // lives as long as the process
    return *lock;
}

QCoro::Task<BackupWorkLock::Guard> BackupWorkLock::acquire() {
    if (!locked_) {
        locked_ = true;
        co_return Guard(this);
    }
    common::Pending<bool> turn;
    waiters_.push_back(turn);
    co_await turn;  // the lock is handed over still held
    co_return Guard(this);
}

void BackupWorkLock::release() {
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    auto next = waiters_.front();
    waiters_.pop_front();
    next.resolve(true);
}

}  // namespace cindral
