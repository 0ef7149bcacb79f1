#pragma once
// The controller's access to the open safe's directory: where it is, reading and saving the
// encrypted manifest, and removing one item's archive. A save reports whether the new manifest
// is on disk; the file is replaced whole (written aside and renamed over the old one), so after a
// crash it holds either the old or the new manifest.

#include <QString>
#include <functional>
#include <optional>

#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/format/SecureFolderError.h"
#include "platform/core/Expected.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

class SafeStorage {
public:
    using DirectoryProvider = std::function<std::optional<QString>()>;

    // The current user's safe (<Documents>/<userId>), read with the older format as fallback.
    static SafeStorage live();
    // A safe in a fixed directory, current format only (tools and tests).
    static SafeStorage inDirectory(const QString& directory);
    // A safe in whatever directory `directory` names when asked, current format only.
    static SafeStorage withDirectory(DirectoryProvider directory);

    std::optional<QString> userDirectory() const;
    // "<user directory>/<name>".
    platform::Expected<QString, SafeError> path(const QString& name) const;
    static QString archiveName(const SecureFolderItem& item);  // "<ID>.archive"

    // The decrypted "manifest.archive": manifestArchiveFileNotFound when there is none,
    // unableToCreateDecryptionContext marked as damaged content when it does not open or decode
    // under the key, an error without that mark when the machine failed (see SafeError).
    platform::Expected<SecureFolderManifestPtr, SafeError> readManifest(const platform::crypto::SymmetricKey& key) const;
    // Encodes and seals the manifest over "manifest.archive"; the error when it is not on disk.
    platform::Expected<void, SafeError> writeManifest(const SecureFolderManifest& manifest,
                                                      const platform::crypto::SymmetricKey& key) const;
    // Removes the temporary folders a crash left beside the safe (MyFileManager); how many went.
    int sweepTemporaryItems() const;
    // Removes "<id>.archive" when there is one; folders have none.
    platform::Expected<void, SafeError> deleteItemArchive(const SecureFolderItem& item) const;

private:
    SafeStorage(DirectoryProvider directory, bool live);
    DirectoryProvider directory_;
    bool live_ = false;
};

}  // namespace cindral
