#pragma once
// Lets one piece of backup work at a time change the device folder in Drive: a backup pass, the
// upload of every file when backup is switched on, the preparation of a fresh device folder.
// Others wait their turn in the order they asked. Used on the main thread only.

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>

#include "common/phone/Async.h"

namespace cindral {

class BackupWorkLock {
public:
    // Held until destroyed; then the next waiter gets the lock.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(BackupWorkLock* lock) : lock_(lock) {}
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        ~Guard();

    private:
        BackupWorkLock* lock_ = nullptr;
    };

    // The program's one lock for the Drive backup.
    static BackupWorkLock& shared();

    QCoro::Task<Guard> acquire();
    bool isLocked() const { return locked_; }

private:
    void release();
    bool locked_ = false;
    std::deque<common::Pending<bool>> waiters_;
};

}  // namespace cindral
