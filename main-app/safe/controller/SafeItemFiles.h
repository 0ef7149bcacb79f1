#pragma once
// Taking files into the safe and out of it again: importing a dropped file or folder as sealed
// "<id>.archive" files with their manifest entries, decrypting an entry for opening into the
// private folder of opened files, and exporting entries (a folder as a directory tree) to a place
// the user chose. All operations are synchronous and keep no state; they never touch the manifest.
//
// Names from the manifest become file names only when they are one plain path component (not
// empty, ".", "..", and without "/" or NUL), so an export never writes outside the chosen folder.

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/format/MyFileManager.h"
#include "main-app/safe/format/SecureFolderError.h"
#include "platform/core/Expected.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

class SafeItemFiles {
public:
    SafeItemFiles() = delete;

    // The folder of the safe an import goes into: its path and id, both none for the root.
    struct Target {
        std::optional<QString> path;
        std::optional<QUuid> id;
    };

    // Imports a dropped file or folder (hidden items, pipes, sockets and devices inside it left
    // out; a dropped pipe, socket or device is refused): seals every file into
    // "<id>.archive" in the user directory and returns the new entries, a folder's own entry
    // first and every directory before its content. Entries get their path inside the safe
    // ("Work/Docs/sub/a.txt", folders ending in "/") under the target's path. On failure, and when
    // `keepGoing` stops it (SafeError::cancelled), the archives this call wrote are removed again.
    static platform::Expected<SecureFolderItemList, SafeError> archiveFile(const QString& dropped, const Target& target,
                                                                           const platform::crypto::SymmetricKey& key,
                                                                           const std::optional<QString>& userDirectory,
                                                                           const KeepGoing& keepGoing = {});

    // The paths of a directory tree, the directory first, then each visible child followed by its
    // own tree; none when the directory cannot be listed.
    static std::optional<QStringList> listDirectoryTree(const QString& directory);

    // True when `name` can be used as one file name inside a folder.
    static bool isPlainName(const QString& name);

    // Empties the private folder of opened files and returns a free location for `name` in it.
    static platform::Expected<QString, SafeError> temporaryOpenURL(const QString& name, const QString& openedFilesDirectory);
    // The candidate or the first free variant: report.final.pdf -> report(1).pdf, notes -> notes (1).
    static QString uniqueFileURL(const QString& candidate);
    // Removes the folder of opened files with everything in it.
    static void clearOpenedFiles(const QString& openedFilesDirectory);

    // Decrypts a file entry's archive to `destination`, which must not exist yet.
    static platform::Expected<void, SafeError> decryptItemForOpening(const SecureFolderItem& item,
                                                                     const platform::crypto::SymmetricKey& key,
                                                                     const QString& destination,
                                                                     const std::optional<QString>& userDirectory,
                                                                     const KeepGoing& keepGoing = {});

    // Decrypts an entry to `destination`: the exact location (intoFolder clear), or a directory
    // into which it goes under its own name (intoFolder set). A folder entry brings the entries
    // below it (found through `manifestItems`) as a directory tree named after the folder, placed
    // in the destination (intoFolder set) or beside it (clear). False when a directory could not
    // be created. When `keepGoing` stops it (SafeError::cancelled), what it wrote is removed again;
    // `written`, when given, collects what it wrote (files and the directories it made), in order.
    static platform::Expected<bool, SafeError> exportItem(const SecureFolderItem& item,
                                                          const platform::crypto::SymmetricKey& key,
                                                          const QString& destination, bool intoFolder,
                                                          const std::optional<QString>& userDirectory,
                                                          const SecureFolderItemList& manifestItems,
                                                          const KeepGoing& keepGoing = {},
                                                          QStringList* written = nullptr);
    // Removes what an export wrote (exportItem's `written`): the files, then the directories it
    // made when they are left empty, last made first.
    static void removeWritten(const QStringList& written);

    // The folder entry followed by every entry below it, parents before their content.
    static SecureFolderItemList folderEntries(const SecureFolderItem& folder, const SecureFolderItemList& items);
};

}  // namespace cindral
