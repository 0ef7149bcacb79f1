#pragma once
// Archives of bundles: the updater unpacks what it downloaded, the installer what it carries.
// Extraction trusts nothing in the archive: every entry must stay inside the destination, links
// may point only inside it, and only plain files, folders and symbolic links are written.

#include <QString>
#include <cstdint>
#include <functional>

#include "platform/core/Expected.h"

namespace platform::archive {

enum class ArchiveError {
    cannotOpen,        // the archive file is missing or unreadable
    corrupt,           // not an archive of a known form, or damaged
    unsafeEntry,       // an absolute path, "..", a link leaving the destination, a device, a hard link
    tooLarge,          // more bytes or entries than the limits allow
    destinationInvalid,  // the destination is not an existing folder
    writeFailed,       // the disk refused a write
};

QString toString(ArchiveError error);

struct ExtractLimits {
    std::int64_t maxTotalBytes = std::int64_t(8) << 30;
    int maxEntries = 200000;
};

// Told, after each entry, how much of the archive file has been read (0 to 1).
using ExtractProgress = std::function<void(double fraction)>;

// Unpacks `archivePath` into the existing folder `destination`. File modes keep their execute bits
// and lose set-id, sticky and group/other write bits; owners are not restored. On failure what was
// already written stays in `destination` for the caller to remove (it is the caller's private
// staging folder).
Expected<void, ArchiveError> extract(const QString& archivePath, const QString& destination,
                                     const ExtractLimits& limits = {}, const ExtractProgress& progress = {});

// Writes a gzip-compressed tar archive holding `folder` itself (entries "<folder name>/…"), keeping
// symbolic links as links. Replaces `archivePath` atomically.
Expected<void, ArchiveError> createTarGz(const QString& folder, const QString& archivePath);

}  // namespace platform::archive
