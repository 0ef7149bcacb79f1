/*
 * Turns the safe's errors into text and into crash reports. A SecureFolderError becomes its case
 * name, and a FileSystemError becomes its operation followed by its own reason or the system's
 * text for its errno, never its path. SafeError holds one of the two; damagedContent and cancelled
 * build marked errors, and toString and reported word the error by which alternative it holds.
 */
#include "main-app/safe/format/SecureFolderError.h"

#include <cerrno>

#include "platform/core/SystemError.h"

namespace cindral {

QString toString(SecureFolderError error) {
    switch (error) {
    case SecureFolderError::manifestArchiveFileNotFound: return QStringLiteral("manifestArchiveFileNotFound");
    case SecureFolderError::unableToCreateFileStream: return QStringLiteral("unableToCreateFileStream");
    case SecureFolderError::unableToGetDocumentDirectory: return QStringLiteral("unableToGetDocumentDirectory");
    case SecureFolderError::unableToJsonEncodeManifest: return QStringLiteral("unableToJsonEncodeManifest");
    case SecureFolderError::unableToCreateDecryptionContext: return QStringLiteral("unableToCreateDecryptionContext");
    case SecureFolderError::unableToGetHeaderField: return QStringLiteral("unableToGetHeaderField");
    case SecureFolderError::zeroDataSize: return QStringLiteral("zeroDataSize");
    case SecureFolderError::fileNotFound: return QStringLiteral("fileNotFound");
    case SecureFolderError::archiveFileNotFound: return QStringLiteral("archiveFileNotFound");
    case SecureFolderError::unableToGetFileName: return QStringLiteral("unableToGetFileName");
    case SecureFolderError::unableToGetFileSize: return QStringLiteral("unableToGetFileSize");
    }
    // Reached only for a value outside the listed cases, since every listed case returns inside
    // the switch.
    return QStringLiteral("unknown");
}

QString FileSystemError::description() const {
    // A non-empty reason wins over the errno. For example, {"rename", path, ENOENT, ""} gives
    // "rename: " followed by the system's text for ENOENT; the path never appears.
    return operation + QStringLiteral(": ") + (reason.isEmpty() ? platform::systemErrorText(code) : reason);
}

SafeError SafeError::damagedContent(SecureFolderError error) {
    SafeError result(error);
    // The constructors leave damaged_ false, so this factory is the only place here that marks
    // content as damaged.
    result.damaged_ = true;
    return result;
}

SafeError SafeError::cancelled(const QString& path) {
    // ECANCELED is the marker that isCancelled checks, so any FileSystemError with that code
    // counts as cancelled, whatever its operation or path.
    return SafeError(FileSystemError{QStringLiteral("cancel"), path, ECANCELED});
}

bool SafeError::isCancelled() const {
    const FileSystemError* error = fileSystemError();
    return error && error->code == ECANCELED;
}

std::optional<SecureFolderError> SafeError::secureFolderError() const {
    if (auto* error = std::get_if<SecureFolderError>(&value_)) return *error;
    return std::nullopt;
}

QString SafeError::toString() const {
    if (auto error = secureFolderError()) return cindral::toString(*error);
    // The variant always holds one of its two alternatives, so when no SecureFolderError is held,
    // fileSystemError is not null.
    return fileSystemError()->description();
}

platform::crash::ReportedError SafeError::reported() const {
    if (auto error = secureFolderError()) return {QStringLiteral("SecureFolderError"), cindral::toString(*error)};
    return {QStringLiteral("FileSystemError"), fileSystemError()->description()};
}

QString toString(const SafeError& error) { return error.toString(); }

}  // namespace cindral
