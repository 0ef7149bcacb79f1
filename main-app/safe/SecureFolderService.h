#pragma once
// Where the safe of the signed-in user lies and how its manifest is stored there.
//
// The safe is <Documents>/<userId>/: "manifest.archive" (the manifest's JSON sealed in the archive
// format), "remote-manifest.archive" (a manifest downloaded from the backup, only while the backup
// reads it) and one "<ITEM-ID>.archive" per file entry. Folders have no file. The safe key is never
// kept here: every operation that reads or writes sealed bytes is handed it.
//
// Every write goes through the archive format, which writes to a temporary file and renames it
// over the destination, so a crash leaves the old file or the new one. Stateless; the operations
// may be called from any thread.

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

#include "main-app/safe/RecordDecodingError.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "main-app/safe/format/SecureFolderError.h"
#include "platform/core/Expected.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

// The application's documents folder: <AppDataLocation>/Documents, or none when the platform
// reports no application data folder. Tests put a folder of their own in its place.
struct DocumentsDirectoryKey {
    using Value = std::function<std::optional<QString>()>;
    static Value liveValue();
    static Value testValue();  // none
};

// Why reading a manifest failed: a case of the safe's errors or the file system's error, or the
// reason a manifest's JSON could not be read.
class ManifestReadError {
public:
    ManifestReadError(SafeError error) : value_(std::move(error)) {}  // NOLINT: implicit on purpose
    ManifestReadError(SecureFolderError error) : value_(SafeError(error)) {}  // NOLINT
    ManifestReadError(RecordDecodingError error) : value_(std::move(error)) {}  // NOLINT

    std::optional<SecureFolderError> secureFolderError() const;
    const SafeError* safeError() const { return std::get_if<SafeError>(&value_); }
    const RecordDecodingError* decodingError() const { return std::get_if<RecordDecodingError>(&value_); }
    // The file's own bytes are at fault (they do not open or decode under the key), not the machine.
    bool isDamagedContent() const;
    bool operator==(SecureFolderError error) const { return secureFolderError() == error; }
    QString toString() const;
    platform::crash::ReportedError reported() const;

private:
    std::variant<SafeError, RecordDecodingError> value_;
};

class SecureFolderService {
public:
    SecureFolderService() = delete;

    static constexpr const char* manifestFileName = "manifest.archive";
    static constexpr const char* remoteManifestFileName = "remote-manifest.archive";

    // <Documents>/<userId> of the current user, made when missing. None without a current user, a
    // documents folder, or when the user id is not a plain folder name (empty, "." or "..", or
    // holding "/" or NUL), so no stored id can point outside the documents folder. A folder that
    // cannot be made is reported ("Could not create user directory inside app documents folder")
    // and its path returned all the same.
    static std::optional<QString> userDirectory();

    static platform::Expected<QString, SafeError> manifestURL();
    static platform::Expected<QString, SafeError> remoteManifestURL();
    // "<ID>.archive", the id in upper-case canonical form.
    static QString archiveFileName(const QUuid& id);
    // The archive of a file entry inside the user directory.
    static platform::Expected<QString, SafeError> itemArchiveURL(const SecureFolderItem& item);

    // Whether "manifest.archive" exists; false without a user directory.
    static bool manifestExists();

    // Reads "manifest.archive" (or, with `remote`, "remote-manifest.archive"): the current format
    // first; when that fails in any way (wrong key, damage, JSON that is no manifest, the literal
    // null) the older format is tried and its error is the one returned, marked as damaged
    // content. When the current format failed for a reason of the machine (no room for the
    // plaintext, an I/O error), the older format's failure returns that error instead. A missing
    // file is manifestArchiveFileNotFound; a path that cannot be looked at is the file system's
    // error. No plaintext of the manifest is left behind either way.
    static platform::Expected<SecureFolderManifestPtr, ManifestReadError> readManifest(
        const platform::crypto::SymmetricKey& key, bool remote);

    // Seals the manifest's JSON over "manifest.archive" (or "remote-manifest.archive"). A failure
    // to encode or seal is reported to the crash reporter as "Error writing manifest: <error>"
    // and returned; the previous file is then left as it was.
    static platform::Expected<void, SafeError> writeManifest(const SecureFolderManifest& manifest,
                                                             const platform::crypto::SymmetricKey& key, bool remote);

    // Removes the entry's archive when there is one (a folder entry has none).
    static platform::Expected<void, SafeError> deleteItemArchive(const SecureFolderItem& item);

    // Removes everything inside the user directory, hidden entries included, in listing order;
    // the first failure stops and is returned. The directory itself stays.
    static platform::Expected<void, SafeError> clearUserDirectory();
};

}  // namespace cindral
