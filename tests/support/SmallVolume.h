#pragma once
// File systems of a test's own: a small tmpfs, mounted in a mount namespace of the test's own, so
// that nothing mounted is seen outside the test or left behind when it ends. Only root can make
// them; elsewhere the cases that need them are skipped (or fail under the test command: see
// KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE).

#include <QString>

namespace testsupport {

// Whether the calling thread has a mount namespace of its own, made at the first call (the thread
// that first asks is the one that has it; threads it starts later share it).
bool haveOwnMounts();

// Makes the calling thread see the mounts of the namespace haveOwnMounts() made: a thread started
// before it (a pool's worker, say) sees the machine's. False where there is no such namespace or
// the thread cannot enter it.
bool seeOwnMounts();

class SmallVolume {
public:
    // A tmpfs of `kib` KiB at `path` (made when missing), in the namespace of haveOwnMounts().
    SmallVolume(const QString& path, int kib);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    bool makeReadOnly() const;
    // A file that takes every byte left.
    bool fill() const;

private:
    QString path_;
    bool mounted_ = false;
};

}  // namespace testsupport
