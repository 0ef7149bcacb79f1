#include "platform/files/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <optional>
#include <vector>

namespace platform::files {

namespace {

// The names in the folder open at `folder` (without "." and ".."), read through a descriptor of the
// listing's own (closedir closes it); none when it cannot be opened for listing. `whole` tells
// whether the listing ended without an error.
std::optional<std::vector<QByteArray>> namesAt(int folder, bool* whole) {
    *whole = false;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return std::nullopt;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return std::nullopt;
    }
    ::rewinddir(entries);
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (!entry) {
            *whole = errno == 0;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(entries);
    return names;
}

}  // namespace

bool everyEntryAt(int folder, int levels, const std::function<bool(const struct stat&)>& accept) {
    bool whole = false;
    const auto names = namesAt(folder, &whole);
    if (!names || !whole) return false;
    for (const QByteArray& name : *names) {
        struct stat st {};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            if (!accept(st)) return false;
            continue;
        }
        if (levels < 1) return false;
        const int inner = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) return false;
        const bool accepted = ::fstat(inner, &st) == 0 && accept(st) && everyEntryAt(inner, levels - 1, accept);
        ::close(inner);
        if (!accepted) return false;
    }
    return true;
}

bool removeContentsAt(int folder, int levels) {
    // The names first, then the removals.
    bool whole = false;
    const auto names = namesAt(folder, &whole);
    if (!names) return false;
    bool removed = true;
    for (const QByteArray& name : *names) removed = removeTreeAt(folder, name.constData(), levels) && removed;
    return removed;
}

bool removeTreeAt(int parent, const char* name, int levels) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (levels < 1) return false;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        removeContentsAt(folder, levels - 1);
        ::close(folder);
    }
    // Only an emptied folder goes (one that could not be opened, too, when it is empty).
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace platform::files
