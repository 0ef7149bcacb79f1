/*
 * Implements SafeStorage: each path is the name joined under whatever directory the provider
 * returns at the moment of the call. A live instance passes manifest reads and writes to
 * SecureFolderService. Any other instance decrypts "manifest.archive" itself into a temporary
 * plaintext file, reads that file, removes it and decodes the bytes. Read failures come in three
 * kinds: a missing manifest, damaged content, and machine errors, which carry no damaged mark. The
 * controller relies on this split to decide whether a safe is lost or only unreadable for now.
 */
#include "main-app/safe/controller/SafeStorage.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "main-app/safe/SafeJson.h"
#include "main-app/safe/SecureFolderService.h"
#include "main-app/safe/format/MyFileManager.h"

namespace cindral {

using platform::Expected;
using platform::unexpected;
using platform::crypto::SymmetricKey;

namespace {
// The same string is both the file name on disk and the name handed to MyFileManager's encrypt and
// decrypt calls.
const QString manifestName = QStringLiteral("manifest.archive");
}

SafeStorage::SafeStorage(DirectoryProvider directory, bool live) : directory_(std::move(directory)), live_(live) {}

SafeStorage SafeStorage::live() { return SafeStorage(&SecureFolderService::userDirectory, true); }

SafeStorage SafeStorage::inDirectory(const QString& directory) {
    return SafeStorage([directory]() -> std::optional<QString> { return directory; }, false);
}

SafeStorage SafeStorage::withDirectory(DirectoryProvider directory) { return SafeStorage(std::move(directory), false); }

// An empty provider gives no directory, so path() then fails with unableToGetDocumentDirectory.
std::optional<QString> SafeStorage::userDirectory() const { return directory_ ? directory_() : std::nullopt; }

Expected<QString, SafeError> SafeStorage::path(const QString& name) const {
    const auto directory = userDirectory();
    if (!directory) return unexpected(SafeError(SecureFolderError::unableToGetDocumentDirectory));
    return *directory + QLatin1Char('/') + name;
}

QString SafeStorage::archiveName(const SecureFolderItem& item) {
    return safejson::uuidText(item.id()) + QStringLiteral(".archive");
}

Expected<SecureFolderManifestPtr, SafeError> SafeStorage::readManifest(const SymmetricKey& key) const {
    if (live_) {
        auto read = SecureFolderService::readManifest(key, false);
        if (read) return *read;
        // A SafeError carried by the service's error is passed on unchanged; any other failure is
        // reported as damaged content.
        if (const auto* error = read.error().safeError()) return unexpected(*error);
        return unexpected(SafeError::damagedContent(SecureFolderError::unableToCreateDecryptionContext));
    }
    const auto file = path(manifestName);
    if (!file) return unexpected(file.error());
    struct stat st {};
    // lstat does not follow links, so a symlink named manifest.archive counts as present; only
    // ENOENT means missing, and any other errno becomes a FileSystemError, which is not a verdict
    // on the safe.
    if (::lstat(QFile::encodeName(*file).constData(), &st) != 0) {
        if (errno == ENOENT) return unexpected(SafeError(SecureFolderError::manifestArchiveFileNotFound));
        return unexpected(SafeError(FileSystemError{QStringLiteral("stat"), *file, errno}));
    }
    auto plain = MyFileManager::decrypt(key, *file, manifestName);
    if (!plain) return unexpected(plain.error());
    QFile reader(*plain);
    const bool opened = reader.open(QIODevice::ReadOnly);
    QByteArray text = opened ? reader.readAll() : QByteArray();
    const bool read = opened && reader.error() == QFileDevice::NoError;
    reader.close();
    // The plaintext temporary is removed before the read result is checked, so it does not stay
    // behind when reading failed.
    MyFileManager::removeTemporaryFiles(*plain);
    if (!read) return unexpected(SafeError(SecureFolderError::unableToCreateDecryptionContext));
    auto decoded = SecureFolderManifest::decode(text);
    // The decrypted manifest bytes are overwritten once decoding no longer needs them.
    text.fill('\0');
    // Both a decode error and a decode that yields a null manifest count as damaged content.
    if (!decoded || !*decoded)
        return unexpected(SafeError::damagedContent(SecureFolderError::unableToCreateDecryptionContext));
    return **decoded;
}

int SafeStorage::sweepTemporaryItems() const {
    const auto directory = userDirectory();
    return directory ? MyFileManager::sweepTemporaryItems(*directory) : 0;
}

Expected<void, SafeError> SafeStorage::writeManifest(const SecureFolderManifest& manifest, const SymmetricKey& key) const {
    if (live_) return SecureFolderService::writeManifest(manifest, key, false);
    const auto file = path(manifestName);
    if (!file) return unexpected(file.error());
    const QByteArray text = manifest.encode();
    // An empty encoding is refused before anything is written, so the sealed manifest on disk is
    // left as it was.
    if (text.isEmpty()) return unexpected(SafeError(SecureFolderError::unableToJsonEncodeManifest));
    return MyFileManager::encrypt(text, key, *file, manifestName);
}

Expected<void, SafeError> SafeStorage::deleteItemArchive(const SecureFolderItem& item) const {
    const auto file = path(archiveName(item));
    if (!file) return unexpected(file.error());
    QFileInfo info(*file);
    // QFileInfo::exists follows links, so a dangling symlink reports false; the isSymLink check
    // lets such a link still be removed. When nothing is there at all, the call succeeds.
    if (!info.exists() && !info.isSymLink()) return {};
    if (!QFile::remove(*file)) {
        // A failed remove with errno still zero is reported as EIO, so the error always carries a
        // code.
        const int code = errno ? errno : EIO;
        return unexpected(SafeError(FileSystemError{QStringLiteral("remove"), *file, code}));
    }
    return {};
}

}  // namespace cindral
