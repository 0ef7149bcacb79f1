/*
 * Unpacks tar and zip archives into an existing folder, and packs a folder into a gzip-compressed
 * tar file. `extract` streams each entry from a libarchive reader to a disk writer. It first
 * cleans the entry's path and rejects anything outside the destination, hard links, special files
 * and links that climb out. It also counts entries and bytes against `ExtractLimits` and reports
 * progress as compressed bytes consumed. `createTarGz` walks the folder in sorted order and writes
 * every directory, link and regular file under the folder's own name. It writes to a ".partial"
 * file and renames that file over the target only once the archive has closed. Every failure maps
 * to one `ArchiveError`, and `toString` turns that into a message.
 */
#include "platform/archive/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

namespace platform::archive {

// Gives the message for each error. A value outside the listed cases gets an empty string.
QString toString(ArchiveError error) {
    switch (error) {
    case ArchiveError::cannotOpen: return QStringLiteral("The archive could not be opened");
    case ArchiveError::corrupt: return QStringLiteral("The archive is damaged or of an unknown form");
    case ArchiveError::unsafeEntry: return QStringLiteral("The archive holds an entry that would land outside its folder");
    case ArchiveError::tooLarge: return QStringLiteral("The archive is larger than allowed");
    case ArchiveError::destinationInvalid: return QStringLiteral("The destination is not a folder");
    case ArchiveError::writeFailed: return QStringLiteral("A file of the archive could not be written");
    }
    return {};
}

namespace {

// These deleters let every early return in `extract` and `createTarGz` free the libarchive handle.
struct ReadDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReadDeleter>;
using Writer = std::unique_ptr<struct archive, WriteDeleter>;

// The entry's path with "." parts dropped, or empty when it is absolute or climbs with "..".
// `ok` is false for an unsafe path; an entry that names the root itself ("./") is ok and empty.
QString cleanRelativePath(const QString& raw, bool& ok) {
    ok = false;
    // An embedded NUL character makes the path unsafe outright. Empty segments from "a//b" are
    // dropped by the split below.
    if (raw.isEmpty() || raw.startsWith(QLatin1Char('/')) || raw.contains(QChar(0))) return {};
    QStringList parts;
    for (const QString& part : raw.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        // A ".." segment anywhere rejects the path, even one that would stay inside, such as
        // "a/../b".
        if (part == QLatin1String("..")) return {};
        parts << part;
    }
    ok = true;
    return parts.join(QLatin1Char('/'));
}

// Whether a link stored at `entryPath` pointing at `target` stays inside the destination.
bool linkStaysInside(const QString& entryPath, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/'))) return false;
    QStringList parts = entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The entry path is never empty here, because `extract` skips empty paths before checking
    // links.
    parts.removeLast();  // the link's own name
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // The depth is tracked relative to the destination. For example, with link "a/b/l",
            // the target "../../x" ends at "x" and passes, while "../../../x" runs out of parts
            // and fails.
            if (parts.isEmpty()) return false;
            parts.removeLast();
        } else {
            parts << part;
        }
    }
    return true;
}

}  // namespace

Expected<void, ArchiveError> extract(const QString& archivePath, const QString& destination, const ExtractLimits& limits,
                                     const ExtractProgress& progress) {
    const QFileInfo destinationInfo(destination);
    // A destination that is itself a symlink is refused. The canonical path below then becomes the
    // root for every entry.
    if (!destinationInfo.isDir() || destinationInfo.isSymLink()) return unexpected(ArchiveError::destinationInvalid);
    const QString root = destinationInfo.canonicalFilePath();
    if (!QFileInfo(archivePath).isFile() || !QFileInfo(archivePath).isReadable()) return unexpected(ArchiveError::cannotOpen);
    const std::int64_t archiveSize = QFileInfo(archivePath).size();

    Reader reader(archive_read_new());
    // Any compression filter is accepted, but only the tar and zip formats are.
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return unexpected(ArchiveError::corrupt);

    Writer disk(archive_write_disk_new());
    // `NO_OVERWRITE` makes the header write fail for a path that already exists, which is reported
    // as `writeFailed`.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);

    std::int64_t written = 0;
    int entries = 0;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Warnings are tolerated; only `ARCHIVE_FAILED` or `ARCHIVE_FATAL` stop the extraction.
        if (status < ARCHIVE_WARN) return unexpected(ArchiveError::corrupt);
        // The count includes skipped root entries. With `maxEntries` 2, a third header fails.
        if (++entries > limits.maxEntries) return unexpected(ArchiveError::tooLarge);

        const char* rawName = archive_entry_pathname_utf8(entry);
        if (!rawName) rawName = archive_entry_pathname(entry);
        bool ok = false;
        const QString path = cleanRelativePath(QString::fromUtf8(rawName ? rawName : ""), ok);
        if (!ok) return unexpected(ArchiveError::unsafeEntry);
        if (path.isEmpty()) continue;  // the archive's own root folder

        // Hard links are refused whatever their target.
        if (archive_entry_hardlink(entry)) return unexpected(ArchiveError::unsafeEntry);
        const mode_t type = archive_entry_filetype(entry);
        // The mask drops setuid, setgid, the sticky bit and write access for group and others.
        // Directories then always get owner rwx, and files owner rw.
        mode_t perm = archive_entry_perm(entry) & 0755;
        if (type == AE_IFDIR) {
            perm |= 0700;
        } else if (type == AE_IFREG) {
            perm |= 0600;
            // Comparing against the remaining budget, rather than adding the sizes, cannot
            // overflow. For example, a budget of 100 with 80 already written rejects a declared
            // size of 25.
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxTotalBytes - written)
                return unexpected(ArchiveError::tooLarge);
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink_utf8(entry);
            if (!target) target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(path, QString::fromUtf8(target))) return unexpected(ArchiveError::unsafeEntry);
        } else {
            // Devices, FIFOs and sockets are refused.
            return unexpected(ArchiveError::unsafeEntry);
        }
        archive_entry_set_perm(entry, perm);
        // Entries are written by absolute path below the checked destination; libarchive still
        // refuses to follow a link that an earlier entry made.
        const QByteArray full = QFile::encodeName(root + QLatin1Char('/') + path);
        archive_entry_set_pathname(entry, full.constData());

        if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN) return unexpected(ArchiveError::writeFailed);
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r < ARCHIVE_WARN) return unexpected(ArchiveError::corrupt);
                written += static_cast<std::int64_t>(size);
                // The running total is also checked per block, for entries whose size was unset or
                // wrong.
                if (written > limits.maxTotalBytes) return unexpected(ArchiveError::tooLarge);
                if (archive_write_data_block(disk.get(), block, size, offset) < ARCHIVE_WARN)
                    return unexpected(ArchiveError::writeFailed);
            }
        }
        if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) return unexpected(ArchiveError::writeFailed);
        // Progress is compressed bytes read over the archive's size on disk. For example, 30 KB
        // read of a 120 KB file gives 0.25, capped at 1.0.
        if (progress && archiveSize > 0)
            progress(std::min(1.0, double(archive_filter_bytes(reader.get(), -1)) / double(archiveSize)));
    }
    if (archive_write_close(disk.get()) < ARCHIVE_WARN) return unexpected(ArchiveError::writeFailed);
    // The final 1.0 is reported even for an empty archive, where no progress was reported during
    // the loop.
    if (progress) progress(1.0);
    return {};
}

Expected<void, ArchiveError> createTarGz(const QString& folder, const QString& archivePath) {
    const QFileInfo folderInfo(folder);
    // A missing or non-folder source is reported as `cannotOpen`.
    if (!folderInfo.isDir()) return unexpected(ArchiveError::cannotOpen);
    const QString base = folderInfo.absoluteFilePath();
    const QString rootName = folderInfo.fileName();

    std::vector<QString> paths{base};
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) paths.push_back(it.next());
    // Sorting places each folder before its contents, because a parent's path is a prefix of its
    // children's. It also makes the archive's order repeatable.
    std::sort(paths.begin(), paths.end());

    const QString partial = archivePath + QStringLiteral(".partial");
    Writer writer(archive_write_new());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), QFile::encodeName(partial).constData()) != ARCHIVE_OK)
        return unexpected(ArchiveError::writeFailed);

    // The writer is closed before the partial file is removed, so no half-written archive is left
    // behind.
    auto fail = [&](ArchiveError error) {
        writer.reset();
        QFile::remove(partial);
        return unexpected(error);
    };
    for (const QString& path : paths) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // `lstat` describes a link itself rather than what it points to, so links are stored as
        // links.
        if (::lstat(native.constData(), &st) != 0) return fail(ArchiveError::cannotOpen);
        // For example, with folder "/tmp/X.app", the path "/tmp/X.app/Contents/Info" is stored as
        // "X.app/Contents/Info", and the folder itself as "X.app".
        const QString name = path == base ? rootName : rootName + QLatin1Char('/') + path.mid(base.size() + 1);
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
        // The full permission bits are stored, including setuid, setgid and sticky.
        archive_entry_set_perm(entry.get(), st.st_mode & 07777);
        if (S_ISDIR(st.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
        } else if (S_ISLNK(st.st_mode)) {
            // The buffer holds the link's reported length plus one, and at least 4096 bytes.
            std::vector<char> target(static_cast<size_t>(st.st_size) + 1 > 4096 ? static_cast<size_t>(st.st_size) + 1 : 4096);
            const ssize_t n = ::readlink(native.constData(), target.data(), target.size() - 1);
            if (n < 0) return fail(ArchiveError::cannotOpen);
            // `readlink` does not end its result with NUL, so one is written after the n bytes it
            // returned.
            target[static_cast<size_t>(n)] = '\0';
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), target.data());
        } else if (S_ISREG(st.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), st.st_size);
        } else {
            continue;  // sockets, pipes and devices are not part of a bundle
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return fail(ArchiveError::writeFailed);
        if (S_ISREG(st.st_mode)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return fail(ArchiveError::cannotOpen);
            char buffer[64 * 1024];
            for (;;) {
                const qint64 n = file.read(buffer, sizeof buffer);
                if (n < 0) return fail(ArchiveError::cannotOpen);
                if (n == 0) break;
                // A short write counts as a failure, the same as an error.
                if (archive_write_data(writer.get(), buffer, static_cast<size_t>(n)) != n) return fail(ArchiveError::writeFailed);
            }
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(ArchiveError::writeFailed);
    // The writer is released before the rename so the file is complete on disk when it appears
    // under `archivePath`.
    writer.reset();
    // The rename replaces any existing file at `archivePath`. On failure the partial file is
    // deleted.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(archivePath).constData()) != 0) {
        QFile::remove(partial);
        return unexpected(ArchiveError::writeFailed);
    }
    return {};
}

}  // namespace platform::archive
