#include "main-app/safe/format/MyFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "common/logger/Logger.h"
#include "main-app/safe/format/ArchiveStreams.h"
#include "platform/core/UniqueDescriptor.h"
#include "platform/files/FileTree.h"

namespace cindral {

using platform::Expected;
using platform::unexpected;
using platform::crypto::SymmetricKey;

namespace {

const QString temporaryRootName = QStringLiteral(".TemporaryItems");
constexpr int maxNameBytes = 255;
// How many levels of folders the sweep of a temporary folder opens: far deeper than anything made here.
constexpr int temporaryTreeLevels = 9;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

FileSystemError systemError(const char* operation, const QString& path, int code) {
    return FileSystemError{QString::fromLatin1(operation), path, code};
}

using FileDescriptor = platform::UniqueDescriptor;

int openForReading(const QString& path) { return ::open(native(path).constData(), O_RDONLY | O_CLOEXEC); }

int createExclusive(const QString& path) {
    return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int createOrTruncate(const QString& path) {
    return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The temporary folders this process has made and not yet removed, by device and inode (so any
// spelling of their path is the same folder). A sweep leaves them alone; the lock also makes a
// folder's creation and its entry here one step for a sweep.
struct FoldersInUse {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> folders;
};
FoldersInUse& foldersInUse() {
    static FoldersInUse registry;
    return registry;
}

// Called before the folder is removed, while it can still be looked at.
void releaseFolder(const QString& folder) {
    struct stat st {};
    if (::lstat(native(folder).constData(), &st) != 0) return;
    auto& registry = foldersInUse();
    std::lock_guard lock(registry.mutex);
    registry.folders.erase({st.st_dev, st.st_ino});
}

// The folders that may hold ".TemporaryItems" for files in `folder`, in order of preference.
QStringList rootCandidates(const QString& folder) {
    const QString parent = QDir::cleanPath(folder + QStringLiteral("/.."));
    QStringList candidates;
    if (parent != folder) candidates << parent;
    candidates << folder;
    return candidates;
}

// The private folder that holds the fresh temporary folders for files in `folder`: ".TemporaryItems"
// in the folder's parent when that is on the same volume and not a shared, world-writable folder
// such as /tmp, otherwise in the folder itself. It is ours alone (0700, owned by this user).
Expected<QString, SafeError> privateRoot(const QString& folder) {
    struct stat reference {};
    if (::stat(native(folder).constData(), &reference) != 0) return unexpected(SafeError(systemError("stat", folder, errno)));
    if (!S_ISDIR(reference.st_mode)) return unexpected(SafeError(systemError("stat", folder, ENOTDIR)));

    const QStringList candidates = rootCandidates(folder);
    FileSystemError last = systemError("mkdir", folder, EACCES);
    for (const QString& candidate : candidates) {
        struct stat st {};
        if (::stat(native(candidate).constData(), &st) != 0 || st.st_dev != reference.st_dev) continue;
        if (candidate != folder && (st.st_mode & S_IWOTH)) continue;
        const QString root = QDir(candidate).filePath(temporaryRootName);
        if (::mkdir(native(root).constData(), 0700) != 0 && errno != EEXIST) {
            last = systemError("mkdir", root, errno);
            continue;
        }
        struct stat rootStat {};
        if (::lstat(native(root).constData(), &rootStat) != 0) {
            last = systemError("lstat", root, errno);
            continue;
        }
        if (!S_ISDIR(rootStat.st_mode) || rootStat.st_uid != ::geteuid() || rootStat.st_dev != reference.st_dev) {
            last = systemError("lstat", root, EPERM);
            continue;
        }
        if ((rootStat.st_mode & 077) != 0 && ::chmod(native(root).constData(), 0700) != 0) {
            last = systemError("chmod", root, errno);
            continue;
        }
        return root;
    }
    return unexpected(SafeError(last));
}

// A temporary name that stays one path component and fits the file system's name limit.
QString safeComponent(QString name) {
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name.prepend(QLatin1Char('_'));
    while (QFile::encodeName(name).size() > maxNameBytes) {
        int cut = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
        name.remove(0, cut);
    }
    return name;
}

bool isPrivateTemporaryFolder(const QString& folder) {
    return QFileInfo(QDir::cleanPath(folder + QStringLiteral("/.."))).fileName() == temporaryRootName;
}

// Removes the fresh folder that held a temporary file once it is empty; it is no longer in use.
void removeTemporaryFolderOf(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (!isPrivateTemporaryFolder(folder)) return;
    releaseFolder(folder);
    ::rmdir(native(folder).constData());
}

bool removeOne(const QString& file) {
    if (::unlink(native(file).constData()) != 0) {
        FileSystemError error = systemError("unlink", file, errno);
        common::Logger::capture(platform::crash::ReportedError{QStringLiteral("FileSystemError"), error.description()},
                                QStringLiteral("Error removing items: ") + error.description());
        return false;
    }
    removeTemporaryFolderOf(file);
    return true;
}

void logEncodingError(const QString& description) {
    common::Logger::log(common::LogCategory::businessRule, common::LogType::error,
                        QStringLiteral("Error occurred during encoding: %1.").arg(description), std::nullopt);
}

QString recordFailureText(const archive::Result& result) {
    switch (result.recordFailure.value_or(archive::RecordFailure::cipher)) {
    case archive::RecordFailure::tooShort:
        return toString(CryptoError{CryptoError::Case::invalidData, QStringLiteral("Insufficient data for decryption")});
    case archive::RecordFailure::authentication:
        return platform::crypto::toString(platform::crypto::CryptoError::authenticationFailure);
    case archive::RecordFailure::cipher:
        return platform::crypto::toString(platform::crypto::CryptoError::internalError);
    }
    return {};
}

void reportDecryptionFailure(const archive::Result& result) {
    const QString text = recordFailureText(result);
    common::Logger::capture(platform::crash::ReportedError{QStringLiteral("CryptoError"), text},
                            QStringLiteral("Decryption failed: ") + text);
}

void reportEncryptionFailure(const archive::Result& result) {
    common::Logger::capture(platform::crash::ReportedError{QStringLiteral("CryptoError"), result.description},
                            QStringLiteral("Encryption failed: ") + result.description);
}

// Replaces whatever is at `destination` with `source` (same volume).
Expected<void, SafeError> moveOver(const QString& source, const QString& destination) {
    if (::rename(native(source).constData(), native(destination).constData()) == 0) return {};
    int code = errno;
    if (code == EISDIR || code == ENOTEMPTY || code == EEXIST || code == ENOTDIR) {
        QFileInfo old(destination);
        if (old.isDir() && !old.isSymLink())
            QDir(destination).removeRecursively();
        else
            ::unlink(native(destination).constData());
        if (::rename(native(source).constData(), native(destination).constData()) == 0) return {};
        code = errno;
    }
    return unexpected(SafeError(systemError("rename", destination, code)));
}

Expected<void, SafeError> copyExclusive(const QString& source, const QString& destination) {
    FileDescriptor in(openForReading(source));
    if (!in.valid()) return unexpected(SafeError(systemError("open", source, errno)));
    FileDescriptor out(createExclusive(destination));
    if (!out.valid()) return unexpected(SafeError(systemError("open", destination, errno)));
    auto failed = [&](const char* operation, int code) {
        out.close();
        ::unlink(native(destination).constData());
        return unexpected(SafeError(systemError(operation, destination, code)));
    };
    for (;;) {
        ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            char buffer[1 << 16];
            for (;;) {
                ssize_t r = ::read(in.get(), buffer, sizeof buffer);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) return failed("read", errno);
                if (r == 0) break;
                for (ssize_t done = 0; done < r;) {
                    ssize_t w = ::write(out.get(), buffer + done, std::size_t(r - done));
                    if (w < 0 && errno == EINTR) continue;
                    if (w < 0) return failed("write", errno);
                    done += w;
                }
            }
            break;
        }
        if (n < 0) return failed("copy", errno);
        if (n == 0) break;
    }
    if (!out.close()) return failed("close", errno);
    return {};
}

// Moves `source` to `destination`, which must not exist yet.
Expected<void, SafeError> moveWithoutReplacing(const QString& source, const QString& destination) {
    const QByteArray from = native(source), to = native(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return {};
    int code = errno;
    if (code == EINVAL || code == ENOSYS) {
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return {};
        }
        code = errno;
    }
    if (code == EXDEV) {
        auto copied = copyExclusive(source, destination);
        if (!copied) return copied;
        ::unlink(from.constData());
        return {};
    }
    return unexpected(SafeError(systemError("rename", destination, code)));
}

// The file system's error of a reading or writing failure of the streams.
SafeError streamError(const archive::Result& result, const char* operation, const QString& path) {
    return SafeError(systemError(operation, path, result.code ? result.code : EIO));
}

// The file being read became shorter meanwhile: no call failed, the file changed under the work.
SafeError fileChangedWhileRead(const QString& path) {
    return SafeError(FileSystemError{QStringLiteral("read"), path, 0, QString::fromLatin1(archive::changedWhileRead)});
}

// Seals the input (the file `source`, or data in memory when it is empty) into `destination`. A
// failure of the machine (no room, a read-only place, an input that cannot be read) is the file
// system's error, so the reason reaches whoever reports it.
Expected<void, SafeError> sealInto(const archive::Input& input, const SymmetricKey& key, const QString& destination,
                                   const QString& fileName, const archive::Tuning& tuning = {},
                                   const QString& source = {}) {
    auto temporary = MyFileManager::temporaryURL(destination, TemporaryFileMode::encrypted, fileName);
    if (!temporary) return unexpected(temporary.error());
    FileDescriptor out(createExclusive(*temporary));
    if (!out.valid()) {
        const int code = errno;
        removeTemporaryFolderOf(*temporary);
        return unexpected(SafeError(systemError("open", *temporary, code)));
    }
    archive::Result result = archive::seal(input, true, out.get(), key, tuning);
    const char* failedWrite = "write";
    if (result && ::fsync(out.get()) != 0) {
        result = archive::Result{archive::Failure::writing, QString(), {}, 0, errno};
        failedWrite = "fsync";
    }
    if (!out.close() && result) {
        result = archive::Result{archive::Failure::writing, QString(), {}, 0, errno};
        failedWrite = "close";
    }
    if (!result) {
        MyFileManager::removeTemporaryFiles(*temporary);
        switch (result.failure) {
        case archive::Failure::cancelled:
            return unexpected(SafeError::cancelled(destination));
        case archive::Failure::reading:
            return unexpected(streamError(result, "read", source));
        case archive::Failure::changed:
            return unexpected(fileChangedWhileRead(source));
        case archive::Failure::compression:
            logEncodingError(result.description);
            return unexpected(SafeError(SecureFolderError::unableToCreateDecryptionContext));
        case archive::Failure::sealing:
            reportEncryptionFailure(result);
            return unexpected(SafeError(SecureFolderError::unableToCreateFileStream));
        case archive::Failure::writing:
            return unexpected(streamError(result, failedWrite, *temporary));
        default:
            return unexpected(SafeError(SecureFolderError::unableToCreateFileStream));
        }
    }
    auto moved = moveOver(*temporary, destination);
    if (!moved) {
        MyFileManager::removeTemporaryFiles(*temporary);
        return moved;
    }
    removeTemporaryFolderOf(*temporary);
    return {};
}

}  // namespace

QString toString(const CryptoError& error) {
    Q_UNUSED(error.kind);
    return QStringLiteral("invalidData(\"%1\")").arg(error.message);
}

QString toString(const ChunkError& error) {
    if (auto* own = std::get_if<CryptoError>(&error)) return toString(*own);
    return platform::crypto::toString(std::get<platform::crypto::CryptoError>(error));
}

QString suffix(TemporaryFileMode mode) {
    switch (mode) {
    case TemporaryFileMode::decrypted: return QStringLiteral("-decrypt");
    case TemporaryFileMode::encrypted: return QString();
    case TemporaryFileMode::compressed: return QStringLiteral("-compress");
    case TemporaryFileMode::decompressed: return QStringLiteral("-decompress");
    }
    return QString();
}

Expected<void, SafeError> MyFileManager::encrypt(QByteArrayView data, const SymmetricKey& key,
                                                 const QString& destination, const QString& fileName) {
    // Data in memory is the manifest and the like, written again on every change: sealed with the
    // quickest deflater.
    archive::Tuning tuning;
    tuning.deflater = archive::Deflater::fastest;
    return sealInto(archive::Input::memory(data), key, destination, fileName, tuning);
}

Expected<void, SafeError> MyFileManager::encryptFile(const QString& source, const SymmetricKey& key,
                                                     const QString& destination, const QString& fileName,
                                                     const KeepGoing& keepGoing) {
    FileDescriptor in(openForReading(source));
    if (!in.valid()) return unexpected(SafeError(systemError("open", source, errno)));
    archive::Tuning tuning;
    tuning.keepGoing = keepGoing;
    return sealInto(archive::Input::file(in.get()), key, destination, fileName, tuning, source);
}

Expected<QString, SafeError> MyFileManager::decrypt(const SymmetricKey& key, const QString& archivePath,
                                                    const QString& fileName, const KeepGoing& keepGoing) {
    auto temporary = temporaryURL(archivePath, TemporaryFileMode::decompressed, fileName);
    if (!temporary) return unexpected(temporary.error());
    FileDescriptor in(openForReading(archivePath));
    if (!in.valid()) {
        const int code = errno;
        removeTemporaryFolderOf(*temporary);
        return unexpected(SafeError(systemError("open", archivePath, code)));
    }
    FileDescriptor out(createExclusive(*temporary));
    if (!out.valid()) {
        const int code = errno;
        removeTemporaryFolderOf(*temporary);
        return unexpected(SafeError(systemError("open", *temporary, code)));
    }
    archive::Tuning tuning;
    tuning.keepGoing = keepGoing;
    archive::Result result = archive::open(in.get(), true, out.get(), key, tuning);
    const char* failedWrite = "write";
    if (!out.close() && result) {
        result = archive::Result{archive::Failure::writing, QStringLiteral("close failed"), {}, 0, errno};
        failedWrite = "close";
    }
    if (result) return *temporary;

    removeTemporaryFiles(*temporary);
    switch (result.failure) {
    case archive::Failure::cancelled:
        return unexpected(SafeError::cancelled(archivePath));
    case archive::Failure::record:
        reportDecryptionFailure(result);
        // A record that does not verify (another key, changed bytes) or is cut short is the
        // file's fault; a cipher that cannot be set up is not.
        if (result.recordFailure == archive::RecordFailure::cipher)
            return unexpected(SafeError(SecureFolderError::unableToCreateDecryptionContext));
        return unexpected(SafeError::damagedContent(SecureFolderError::unableToCreateDecryptionContext));
    case archive::Failure::reading:
        return unexpected(streamError(result, "read", archivePath));
    case archive::Failure::changed:
        return unexpected(fileChangedWhileRead(archivePath));
    case archive::Failure::stream:
        logEncodingError(result.description);
        return unexpected(SafeError::damagedContent(SecureFolderError::unableToCreateFileStream));
    case archive::Failure::writing:
        logEncodingError(result.description);
        return unexpected(streamError(result, failedWrite, *temporary));
    default:
        logEncodingError(result.description);
        return unexpected(SafeError(SecureFolderError::unableToCreateFileStream));
    }
}

Expected<void, SafeError> MyFileManager::decryptFile(const SymmetricKey& key, const QString& archivePath,
                                                     const QString& destination, const QString& fileName,
                                                     const KeepGoing& keepGoing) {
    struct stat st {};
    if (::stat(native(archivePath).constData(), &st) != 0)
        return unexpected(SafeError(SecureFolderError::archiveFileNotFound));
    auto plaintext = decrypt(key, archivePath, fileName, keepGoing);
    if (!plaintext) return unexpected(plaintext.error());
    auto moved = moveWithoutReplacing(*plaintext, destination);
    if (!moved) {
        removeTemporaryFiles(*plaintext);
        return moved;
    }
    removeTemporaryFolderOf(*plaintext);
    return {};
}

bool MyFileManager::encryptStream(const QString& source, const QString& destination, const SymmetricKey& key) {
    FileDescriptor in(openForReading(source));
    if (!in.valid()) return false;
    FileDescriptor out(createOrTruncate(destination));
    if (!out.valid()) return false;
    archive::Result result = archive::seal(archive::Input::file(in.get()), false, out.get(), key);
    if (!out.close() && result) return false;
    if (result.failure == archive::Failure::sealing) reportEncryptionFailure(result);
    return bool(result);
}

bool MyFileManager::decryptStream(const QString& source, const QString& destination, const SymmetricKey& key) {
    FileDescriptor in(openForReading(source));
    if (!in.valid()) return false;
    FileDescriptor out(createOrTruncate(destination));
    if (!out.valid()) return false;
    archive::Result result = archive::open(in.get(), false, out.get(), key);
    bool closed = out.close();
    if (result.failure == archive::Failure::record) reportDecryptionFailure(result);
    if (result.failure == archive::Failure::writing || (result && !closed)) {
        common::Logger::log(QStringLiteral("MyFileManager"), platform::log::LogLevel::error,
                            QStringLiteral("Failed to write all decrypted data to the output stream"));
        return false;
    }
    return bool(result);
}

Expected<QByteArray, ChunkError> MyFileManager::openChunk(QByteArrayView record, const SymmetricKey& key) {
    archive::RecordFailure why = archive::RecordFailure::cipher;
    auto plaintext = archive::openRecord(record, key, &why);
    if (plaintext) return *plaintext;
    switch (why) {
    case archive::RecordFailure::tooShort:
        return unexpected(ChunkError(CryptoError{CryptoError::Case::invalidData, QStringLiteral("Insufficient data for decryption")}));
    case archive::RecordFailure::authentication:
        return unexpected(ChunkError(platform::crypto::CryptoError::authenticationFailure));
    case archive::RecordFailure::cipher:
        break;
    }
    return unexpected(ChunkError(key.isNull() || key.bytes().size() != 32 ? platform::crypto::CryptoError::invalidKeySize
                                                                           : platform::crypto::CryptoError::internalError));
}

QString MyFileManager::temporaryFileName(const QString& fileName, TemporaryFileMode mode) {
    QStringList components = fileName.split(QLatin1Char('.'));
    components.last().prepend(QLatin1Char('.'));
    components.insert(components.size() - 1, suffix(mode));
    return components.join(QString());
}

Expected<QString, SafeError> MyFileManager::temporaryURL(const QString& reference, TemporaryFileMode mode,
                                                         const QString& fileName) {
    const QString folder = QFileInfo(QFileInfo(reference).absoluteFilePath()).absolutePath();
    auto root = privateRoot(folder);
    if (!root) return unexpected(root.error());
    QByteArray pattern = native(QDir(*root).filePath(QStringLiteral("XXXXXX")));
    auto& registry = foldersInUse();
    std::lock_guard lock(registry.mutex);
    if (!::mkdtemp(pattern.data())) return unexpected(SafeError(systemError("mkdtemp", *root, errno)));
    struct stat made {};
    if (::lstat(pattern.constData(), &made) == 0) registry.folders.insert({made.st_dev, made.st_ino});
    return QDir(QFile::decodeName(pattern)).filePath(safeComponent(temporaryFileName(fileName, mode)));
}

int MyFileManager::sweepTemporaryItems(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    auto& registry = foldersInUse();
    std::lock_guard lock(registry.mutex);
    int removed = 0;
    for (const QString& candidate : rootCandidates(absolute)) {
        const QString root = QDir(candidate).filePath(temporaryRootName);
        // Only our own private folder, never one reached through a link.
        const int fd = ::open(native(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat rootStat {};
        if (::fstat(fd, &rootStat) != 0 || rootStat.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            continue;
        }
        QList<QByteArray> leftovers;
        while (dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            struct stat st {};
            if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Only the folders made for temporary files; anything else there is not ours to judge.
            if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
            if (registry.folders.count({st.st_dev, st.st_ino})) continue;
            leftovers << QByteArray(entry->d_name);
        }
        for (const QByteArray& name : leftovers)
            if (platform::files::removeTreeAt(::dirfd(listing), name.constData(), temporaryTreeLevels)) ++removed;
        ::closedir(listing);
    }
    return removed;
}

void MyFileManager::removeTemporaryFiles(const QString& first, const QString& second) {
    if (removeOne(first)) removeOne(second);
}

void MyFileManager::removeTemporaryFiles(const QString& file) { removeOne(file); }

bool Compressor::process(const QString& input, const QString& output, Operation operation) {
    FileDescriptor out(createOrTruncate(output));
    FileDescriptor in(openForReading(input));
    if (!in.valid() || !out.valid()) return false;
    archive::Result result =
        operation == Operation::compress ? archive::deflateFile(in.get(), out.get()) : archive::inflateFile(in.get(), out.get());
    if (!out.close() && result) result = archive::Result{archive::Failure::writing, QStringLiteral("close failed"), {}, 0};
    if (!result) logEncodingError(result.description);
    return bool(result);
}

}  // namespace cindral
