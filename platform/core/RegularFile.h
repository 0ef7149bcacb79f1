#pragma once
// Reading a small file of our own at a path where anyone may have put something else: only a
// regular file is read, a link at the path is not followed, opening a FIFO there does not wait for a
// writer, and no more than a bound is read, however the file grows meanwhile.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <cerrno>
#include <functional>
#include <optional>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueDescriptor.h"

namespace platform {

// Why an entry of mode `mode`, which is not a regular file, is not read: "Not a regular file: a FIFO".
inline QString notRegularFileText(mode_t mode) {
    QString kind = QStringLiteral("a special file");
    if (S_ISLNK(mode))
        kind = QStringLiteral("a symbolic link");
    else if (S_ISFIFO(mode))
        kind = QStringLiteral("a FIFO");
    else if (S_ISSOCK(mode))
        kind = QStringLiteral("a socket");
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        kind = QStringLiteral("a device");
    else if (S_ISDIR(mode))
        kind = QStringLiteral("a folder");
    return QStringLiteral("Not a regular file: ") + kind;
}

// Why a file was not read: the system's error where it gave one (ENOENT: nothing is at the path;
// 0: something is there that is not read), and the reason in words.
struct FileReadFailure {
    int error = 0;
    QString reason;
};

// Hands the regular file at `path` to `take`, at most `blockBytes` at a time. Fails at anything
// else at the path and at a file larger than `maxBytes` ("Larger than <maxBytes> bytes"), having
// handed over no more than `maxBytes`.
inline std::optional<FileReadFailure> readRegularFile(const QString& path, qint64 maxBytes, qsizetype blockBytes,
                                                      const std::function<void(QByteArrayView)>& take) {
    const auto failure = [](int error) { return FileReadFailure{error, systemErrorText(error)}; };
    const FileReadFailure tooLarge{
        0, QStringLiteral("Larger than ") + QString::number(maxBytes) + QStringLiteral(" bytes")};
    const QByteArray native = QFile::encodeName(path);
    const UniqueDescriptor file(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid()) {
        const int error = errno;
        // A link at the path (ELOOP), a socket (ENXIO): what is there rather than the bare errno.
        if (::lstat(native.constData(), &status) == 0 && !S_ISREG(status.st_mode))
            return FileReadFailure{0, notRegularFileText(status.st_mode)};
        return failure(error);
    }
    if (::fstat(file.get(), &status) != 0) return failure(errno);
    if (!S_ISREG(status.st_mode)) return FileReadFailure{0, notRegularFileText(status.st_mode)};
    if (status.st_size > maxBytes) return tooLarge;
    QByteArray block(blockBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t read = ::read(file.get(), block.data(), std::size_t(block.size()));
        if (read < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        if (read == 0) return std::nullopt;
        // A file that grows while it is read is cut off at the same bound.
        total += read;
        if (total > maxBytes) return tooLarge;
        take(QByteArrayView(block.constData(), read));
    }
}

}  // namespace platform
