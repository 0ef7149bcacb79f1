/*
 * Mounts small tmpfs volumes for tests inside a mount namespace of the process's own, which mounts
 * outside it never see. haveOwnMounts creates that namespace once and keeps a descriptor to it.
 * seeOwnMounts moves other threads into it, and SmallVolume mounts a volume at a path, remounts it
 * read-only, fills it and detaches it.
 */
#include "tests/support/SmallVolume.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>

namespace testsupport {

namespace {

// The namespace haveOwnMounts() made, open for the threads that enter it later.
std::atomic<int> ownMounts{-1};

// Bytes the file system at `path` has left for a file.
quint64 freeBytes(const QString& path) {
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0) return 0;
    // Blocks left for unprivileged writers times the block size; 0 also when statvfs fails.
    return quint64(fs.f_bavail) * fs.f_bsize;
}

}  // namespace

bool haveOwnMounts() {
    // Runs once per process. unshare moves only the calling thread, and making / recursively
    // private keeps later mounts from spreading to the namespace it left. Needs root.
    static const bool made = [] {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        ownMounts = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        return true;
    }();
    return made;
}

bool seeOwnMounts() {
    const int own = ownMounts.load();
    if (own < 0) return false;
    struct stat mine {
    }, wanted{};
    // The thread is already inside when its namespace file has the stored one's device and inode.
    if (::stat("/proc/thread-self/ns/mnt", &mine) == 0 && ::fstat(own, &wanted) == 0 && mine.st_dev == wanted.st_dev &&
        mine.st_ino == wanted.st_ino)
        return true;
    // A thread that shares its root and working folder with others cannot change its mounts.
    return ::unshare(CLONE_FS) == 0 && ::setns(own, CLONE_NEWNS) == 0;
}

SmallVolume::SmallVolume(const QString& path, int kib) : path_(path) {
    QDir().mkpath(path);
    // For kib 64 the options are "size=64k,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
    mounted_ = haveOwnMounts() &&
               ::mount("korvi-test", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallVolume::~SmallVolume() {
    // MNT_DETACH unmounts even while files on the volume are still open.
    if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

bool SmallVolume::makeReadOnly() const {
    return ::mount(nullptr, QFile::encodeName(path_).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallVolume::fill() const {
    QFile filler(path_ + "/filler");
    if (!filler.open(QIODevice::WriteOnly)) return false;
    const QByteArray block(4096, 'f');
    // Writes 4 KiB blocks until a write or flush falls short, then checks that no free bytes
    // remain.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return freeBytes(path_) == 0;
}

}  // namespace testsupport
