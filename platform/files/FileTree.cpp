#include "platform/files/FileTree.h"

#include <QByteArray>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::files {

bool removeContentsAt(int folder, int levels) {
    // The names first, from a descriptor of the listing's own (closedir closes it), then the removals.
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return false;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return false;
    }
    ::rewinddir(entries);
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(entries);
    bool removed = true;
    for (const QByteArray& name : names) removed = removeTreeAt(folder, name.constData(), levels) && removed;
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
