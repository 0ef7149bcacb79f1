/*
 * Imports dropped files and folders into the safe, opens stored entries as plaintext copies, and
 * exports entries or whole folders to disk. An import turns the dropped path into entries linked
 * by parent id and seals each file into "<id>.archive" in the user directory. Opening and
 * exporting read those same archives back through decryptTo, which falls back to the older archive
 * format. A folder export first gathers the folder's entries and checks every path, then creates
 * the directories parents first and decrypts the files. On cancellation, whatever the call wrote
 * is removed again in reverse order.
 */
#include "main-app/safe/controller/SafeItemFiles.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>

#include "common/logger/Logger.h"
#include "common/utils/FileUtils.h"
#include "main-app/safe/Checksum.h"
#include "main-app/safe/ItemQueries.h"
#include "main-app/safe/SafeJson.h"
#include "main-app/safe/format/LegacyArchive.h"
#include "main-app/safe/format/MyFileManager.h"

namespace cindral {

using platform::Expected;
using platform::unexpected;
using platform::crypto::SymmetricKey;

namespace {

// A zero code becomes EIO, so a reported file-system error never carries code 0.
SafeError fileSystemError(const char* operation, const QString& path, int code) {
    return SafeError(FileSystemError{QString::fromLatin1(operation), path, code ? code : EIO});
}

// For example, userDirectory "/u" and an entry's id give "/u/<id text>.archive". archiveFile,
// decryptTo and the backup all name the archive this way.
QString archivePath(const QString& userDirectory, const QUuid& id) {
    return userDirectory + QLatin1Char('/') + safejson::uuidText(id) + QStringLiteral(".archive");
}

// The target's path as a prefix: no leading "/", one trailing "/"; the root gives none.
QString targetPrefix(const std::optional<QString>& path) {
    // Examples: none or "/" give an empty prefix, "/Docs" gives "Docs/", and "Docs/" stays
    // "Docs/".
    if (!path) return {};
    QString prefix = *path;
    while (prefix.startsWith(QLatin1Char('/'))) prefix.remove(0, 1);
    if (prefix.isEmpty()) return {};
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    return prefix;
}

// A pipe, socket or device: it has no content to keep, and reading one may block or never end.
bool isSpecialFile(const QString& path) {
    struct stat st {};
    // stat follows links. A path that cannot be stat'ed, such as a dangling link, is not counted
    // as special.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

QDateTime creationDate(const QFileInfo& info, bool* known) {
    QDateTime date = info.birthTime();
    *known = date.isValid();
    // Where the file system records no birth time, the entry is dated now and `known` turns false,
    // so the caller leaves the modification date empty.
    return date.isValid() ? date : QDateTime::currentDateTime();
}

// One entry of an import and where its bytes come from.
struct Built {
    SecureFolderItemPtr item;
    QString source;
};

Expected<std::vector<Built>, SafeError> makeItems(const QString& dropped, const std::optional<QUuid>& rootFolderId,
                                                  const QString& prefix) {
    QFileInfo root(dropped);
    // A dangling link still counts as present here. The size check only asks that a size can be
    // read, so an empty file passes.
    if (!root.exists() && !root.isSymLink()) return unexpected(SafeError(SecureFolderError::fileNotFound));
    const QString name = root.fileName();
    if (name.isEmpty()) return unexpected(SafeError(SecureFolderError::unableToGetFileName));
    if (!common::fileSize(dropped)) return unexpected(SafeError(SecureFolderError::unableToGetFileSize));

    bool known = false;
    const QDateTime created = creationDate(root, &known);
    // Every entry of a dropped folder takes the dropped root's creation and modification dates,
    // not its own.
    const std::optional<QDateTime> modified = known ? std::optional<QDateTime>(created) : std::nullopt;

    std::vector<Built> built;
    const auto listing = SafeItemFiles::listDirectoryTree(dropped);
    // The path is not a readable real directory, so it is one file entry under the target folder.
    // It has no folder path and size 0; archiveFile fills in both.
    if (!listing) {
        auto item = SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, std::nullopt, rootFolderId, 0,
                                           created, modified, std::nullopt, false);
        built.push_back({item, root.absoluteFilePath()});
        return built;
    }

    QStringList sorted = *listing;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return common::isOrderedBefore(a, b); });
    const QString rootPath = root.absoluteFilePath();
    const QDir rootDir(rootPath);
    QHash<QString, SecureFolderItemPtr> byPath;  // absolute path -> its entry
    // A parent is found only if it came earlier in the sorted order. Otherwise the entry's parent
    // stays none.
    for (const QString& path : sorted) {
        QFileInfo info(path);
        const QString absolute = info.absoluteFilePath();
        const bool isFolder = common::isDirectory(absolute);
        // For example, a dropped "/x/Photos" gives "Photos/" for itself and "Photos/a/b.jpg" for
        // "/x/Photos/a/b.jpg". With the prefix "Docs/", the stored folder path becomes
        // "Docs/Photos/a/b.jpg".
        QString relative = absolute == rootPath ? name : name + QLatin1Char('/') + rootDir.relativeFilePath(absolute);
        if (isFolder) relative += QLatin1Char('/');
        std::optional<QUuid> parent;
        if (absolute == rootPath) {
            parent = rootFolderId;
        } else if (auto found = byPath.find(info.absolutePath()); found != byPath.end()) {
            parent = found.value()->id();
        }
        // File entries start at size 0, and archiveFile later sets them to the sealed archive's
        // size.
        const std::uint64_t size = isFolder ? common::fileSize(absolute).value_or(0) : 0;
        auto item = SecureFolderItem::make(QUuid::createUuid(), std::nullopt, info.fileName(), prefix + relative, parent,
                                           size, created, modified, std::nullopt, isFolder);
        byPath.insert(absolute, item);
        built.push_back({item, absolute});
    }
    return built;
}

// Every name from the folder down to the entry, joined with "/"; none when a link is missing,
// a name is not plain, or the links go round.
std::optional<QString> relativePath(const SecureFolderItem& folder, const SecureFolderItemPtr& entry,
                                    const QHash<QUuid, SecureFolderItemPtr>& byId) {
    // Names are prepended while walking up the parent ids, and the folder's own name is included.
    // For example, "b.txt" under "S" under folder "A" gives "A/S/b.txt". A parent id missing from
    // byId yields a null pointer, which ends the loop with none.
    QStringList names;
    SecureFolderItemPtr current = entry;
    QSet<QUuid> seen;
    while (current) {
        if (seen.contains(current->id())) return std::nullopt;
        seen.insert(current->id());
        if (!SafeItemFiles::isPlainName(current->name())) return std::nullopt;
        names.prepend(current->name());
        if (current->id() == folder.id()) return names.join(QLatin1Char('/'));
        if (!current->rootFolderId()) return std::nullopt;
        current = byId.value(*current->rootFolderId());
    }
    return std::nullopt;
}

Expected<void, SafeError> decryptTo(const SecureFolderItem& item, const SymmetricKey& key, const QString& destination,
                                    const std::optional<QString>& userDirectory, const KeepGoing& keepGoing) {
    if (!userDirectory) return unexpected(SafeError(SecureFolderError::unableToGetDocumentDirectory));
    const QString archive = archivePath(*userDirectory, item.id());
    // Checked before opening the archive, so a cancel made earlier never starts the decryption.
    if (keepGoing && !keepGoing()) return unexpected(SafeError::cancelled(archive));
    auto opened = MyFileManager::decryptFile(key, archive, destination, item.name(), keepGoing);
    if (opened) return {};
    // A cancellation is passed on as it is, without trying the older format.
    if (opened.error().isCancelled()) return opened;
    // Safes of earlier versions: the older format's error is the one reported for a file the
    // current format found damaged. When the machine kept the current format from reading or
    // writing (no room, a read-only place, a file that cannot be read), that is the failure to tell.
    auto legacy = LegacyArchive::decryptItem(archive, destination, key);
    if (legacy) return {};
    if (!opened.error().isDamagedContent()) return unexpected(opened.error());
    return unexpected(legacy.error());
}

// Creates each directory that does not exist yet, in order, noting the ones it made; reports the
// first failure.
bool createFolders(const QStringList& directories, QStringList& made) {
    for (const QString& directory : directories) {
        QFileInfo info(directory);
        if (info.isDir()) continue;
        if (!QDir().mkdir(directory)) {
            // `info` still describes the path as it was before mkdir. A non-directory already
            // there is reported as EEXIST.
            const int code = info.exists() ? EEXIST : (errno ? errno : EIO);
            common::Logger::capture(fileSystemError("mkdir", directory, code).reported(), std::nullopt);
            return false;
        }
        // mkdir is not recursive, so each directory's parent must come earlier in the list.
        // exportItem's breadth-first order gives that.
        made << directory;
    }
    return true;
}

}  // namespace

bool SafeItemFiles::isPlainName(const QString& name) {
    // These rules keep a name from escaping or renaming its directory when it is joined into a
    // path: no empty name, no ".", "..", "/" or NUL.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<QStringList> SafeItemFiles::listDirectoryTree(const QString& directory) {
    QFileInfo info(directory);
    // Needs search permission as well as read permission. A link to a directory is not followed,
    // so link cycles cannot recurse.
    if (!info.isDir() || info.isSymLink() || !info.isReadable() || !info.isExecutable()) return std::nullopt;
    QDir dir(directory);
    // The filter lacks QDir::Hidden, so hidden entries are not listed. System entries are listed,
    // and the next step drops the special ones.
    const auto children = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    QStringList result{info.absoluteFilePath()};
    for (const QFileInfo& child : children) {
        if (isSpecialFile(child.absoluteFilePath())) continue;
        if (child.isDir() && !child.isSymLink()) {
            // A subdirectory that cannot be descended, or a link to one, is listed as a single
            // path. Each listing starts with its own directory, so it is never empty.
            auto below = listDirectoryTree(child.absoluteFilePath());
            if (below && !below->isEmpty()) {
                result += *below;
                continue;
            }
        }
        result << child.absoluteFilePath();
    }
    return result;
}

Expected<SecureFolderItemList, SafeError> SafeItemFiles::archiveFile(const QString& dropped, const Target& target,
                                                                     const SymmetricKey& key,
                                                                     const std::optional<QString>& userDirectory,
                                                                     const KeepGoing& keepGoing) {
    auto built = makeItems(dropped, target.id, targetPrefix(target.path));
    // The prefix goes into makeItems so that every entry of a dropped folder gets its path there.
    if (!built) return unexpected(built.error());

    // A dropped file is filed under the target's path; entries of a folder already carry it.
    const QString prefix = targetPrefix(target.path);
    QStringList written;
    // Any failure deletes every archive this call already sealed, so a failed import leaves no
    // stray archives.
    auto fail = [&](SafeError error) -> Expected<SecureFolderItemList, SafeError> {
        for (const QString& archive : written) QFile::remove(archive);
        return unexpected(std::move(error));
    };
    SecureFolderItemList items;
    for (auto& [item, source] : *built) {
        items.push_back(item);
        if (item->isFolder()) continue;
        // A single dropped file has no path yet. For example, target "/Docs" and file "a.txt" give
        // "Docs/a.txt"; at the root the path stays none.
        if (!item->folderPath() && !prefix.isEmpty()) item->setFolderPath(prefix + item->name());
        // Checked only when a file is reached, so an import made only of folders succeeds without
        // a user directory.
        if (!userDirectory) return fail(SafeError(SecureFolderError::unableToGetDocumentDirectory));
        if (isSpecialFile(source)) return fail(fileSystemError("open", source, EINVAL));
        if (keepGoing && !keepGoing()) return fail(SafeError::cancelled(source));
        const QString archive = archivePath(*userDirectory, item->id());
        auto sealed = MyFileManager::encryptFile(source, key, archive, item->name(), keepGoing);
        if (!sealed) return fail(sealed.error());
        written << archive;
        // The recorded size and CRC describe the sealed archive, not the plaintext source.
        item->setSize(std::uint64_t(std::max<qint64>(QFileInfo(archive).size(), 0)));
        const auto crc = crc32OfFile(archive);
        if (!crc) return fail(fileSystemError("read", archive, EIO));
        item->setCrc(*crc);
    }
    return items;
}

Expected<QString, SafeError> SafeItemFiles::temporaryOpenURL(const QString& name, const QString& openedFilesDirectory) {
    if (!isPlainName(name)) return unexpected(SafeError(SecureFolderError::unableToGetFileName));
    // Earlier opened copies are deleted first. The directory is then recreated with owner-only
    // permissions, 0700, so other users cannot read the plaintext.
    clearOpenedFiles(openedFilesDirectory);
    if (!QDir().mkpath(openedFilesDirectory)) return unexpected(fileSystemError("mkdir", openedFilesDirectory, errno));
    if (::chmod(QFile::encodeName(openedFilesDirectory).constData(), 0700) != 0)
        return unexpected(fileSystemError("chmod", openedFilesDirectory, errno));
    return uniqueFileURL(openedFilesDirectory + QLatin1Char('/') + name);
}

QString SafeItemFiles::uniqueFileURL(const QString& candidate) {
    QFileInfo info(candidate);
    // A dangling link counts as taken. Otherwise the first free numbered variant wins: "photo.jpg"
    // becomes "photo(1).jpg", then "photo(2).jpg", and "notes" becomes "notes (1)". The loop only
    // ends when it finds a free path.
    if (!info.exists() && !info.isSymLink()) return candidate;
    const QString directory = info.absolutePath();
    const QString name = info.fileName();
    const QStringList parts = name.split(QLatin1Char('.'));
    for (int n = 1;; ++n) {
        const QString variant = parts.size() > 1
                                    ? QStringLiteral("%1(%2).%3").arg(parts.first()).arg(n).arg(parts.last())
                                    : QStringLiteral("%1 (%2)").arg(name).arg(n);
        const QString path = directory + QLatin1Char('/') + variant;
        QFileInfo free(path);
        if (!free.exists() && !free.isSymLink()) return path;
    }
}

void SafeItemFiles::clearOpenedFiles(const QString& openedFilesDirectory) {
    // QDir("") is the current directory, so an empty path must not reach removeRecursively.
    if (openedFilesDirectory.isEmpty()) return;
    QDir(openedFilesDirectory).removeRecursively();
}

Expected<void, SafeError> SafeItemFiles::decryptItemForOpening(const SecureFolderItem& item, const SymmetricKey& key,
                                                               const QString& destination,
                                                               const std::optional<QString>& userDirectory,
                                                               const KeepGoing& keepGoing) {
    return decryptTo(item, key, destination, userDirectory, keepGoing);
}

SecureFolderItemList SafeItemFiles::folderEntries(const SecureFolderItem& folder, const SecureFolderItemList& items) {
    SecureFolderItemList result;
    QSet<QUuid> inSet;
    for (const auto& item : items) {
        if (item->id() == folder.id()) {
            result.push_back(item);
            inSet.insert(item->id());
            break;
        }
    }
    // The folder is not in the list: no entries, and exportItem then makes only its directory.
    if (result.empty()) return result;
    // Each entry's children in list order, gathered in one pass: what is shown inside it, so a
    // folder whose parents loop back to it, shown at the top level, goes only by itself.
    const ItemLevels levels(items);
    QHash<QUuid, std::vector<SecureFolderItemPtr>> children;
    for (const auto& item : items)
        if (const auto level = levels.levelOf(*item)) children[*level].push_back(item);
    // Breadth first: each round takes the entries whose parent is already in the set.
    for (std::size_t next = 0; next < result.size(); ++next) {
        const auto found = children.constFind(result[next]->id());
        if (found == children.constEnd()) continue;
        for (const auto& item : *found) {
            if (!inSet.contains(item->id())) {
                result.push_back(item);
                inSet.insert(item->id());
            }
        }
    }
    return result;
}

Expected<bool, SafeError> SafeItemFiles::exportItem(const SecureFolderItem& item, const SymmetricKey& key,
                                                    const QString& destination, bool intoFolder,
                                                    const std::optional<QString>& userDirectory,
                                                    const SecureFolderItemList& manifestItems, const KeepGoing& keepGoing,
                                                    QStringList* written) {
    QStringList made;  // what this call wrote, in order
    // On cancellation everything this call made is removed and nothing is reported. On any other
    // outcome, what it made is appended to `written` so the caller can undo it.
    auto finish = [&](Expected<bool, SafeError> outcome) {
        if (!outcome && outcome.error().isCancelled()) {
            removeWritten(made);
            made.clear();
        }
        if (written) *written += made;
        return outcome;
    };
    if (!item.isFolder()) {
        if (!userDirectory) return unexpected(SafeError(SecureFolderError::unableToGetDocumentDirectory));
        QString target = destination;
        // With intoFolder, `destination` is a directory and the file keeps its own name. Otherwise
        // `destination` is the file's full path.
        if (intoFolder) {
            if (!isPlainName(item.name())) return unexpected(SafeError(SecureFolderError::unableToGetFileName));
            target = destination + QLatin1Char('/') + item.name();
        }
        auto exported = decryptTo(item, key, target, userDirectory, keepGoing);
        if (!exported) return finish(unexpected(exported.error()));
        made << target;
        return finish(true);
    }

    // Every path is checked before anything is written.
    const SecureFolderItemList set = folderEntries(item, manifestItems);
    QHash<QUuid, SecureFolderItemPtr> byId;
    for (const auto& each : manifestItems) byId.insert(each->id(), each);
    if (!byId.contains(item.id())) {
        // The folder is not in the manifest: only its own directory is made.
        auto self = SecureFolderItem::make(item.id(), std::nullopt, item.name(), item.folderPath(), std::nullopt, 0,
                                           item.created(), std::nullopt, std::nullopt, true);
        byId.insert(item.id(), self);
    }
    QStringList directories;
    std::vector<std::pair<SecureFolderItemPtr, QString>> files;
    // Paths from relativePath start with the folder's own name. So with destination "/e/Trip" and
    // intoFolder false, the base is "/e" and the folder's entries go under "/e/<folder name>/".
    const QString base = intoFolder ? destination : QFileInfo(destination).absolutePath();
    const SecureFolderItemList entries = set.empty() ? SecureFolderItemList{byId.value(item.id())} : set;
    for (const auto& entry : entries) {
        const auto relative = relativePath(item, entry, byId);
        // Returned before anything is written, so there is nothing to clean up.
        if (!relative) return unexpected(SafeError(SecureFolderError::unableToGetFileName));
        const QString path = base + QLatin1Char('/') + *relative;
        if (entry->isFolder()) directories << path;
        else files.emplace_back(entry, path);
    }

    if (intoFolder && !QFileInfo(base).exists()) {
        // Only the last level is created. It is noted so that a cancel removes it again.
        if (!QDir().mkdir(base)) return finish(false);
        made << base;
    }
    if (!createFolders(directories, made)) return finish(false);
    for (const auto& [file, path] : files) {
        auto exported = decryptTo(*file, key, path, userDirectory, keepGoing);
        if (!exported) return finish(unexpected(exported.error()));
        made << path;
    }
    return finish(true);
}

void SafeItemFiles::removeWritten(const QStringList& written) {
    // Reverse order removes files before their directories and subdirectories before their
    // parents.
    for (auto it = written.crbegin(); it != written.crend(); ++it) {
        QFileInfo info(*it);
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(*it);  // only when empty: what was there before stays
        else
            QFile::remove(*it);
    }
}

}  // namespace cindral
