#pragma once
// The errors of the safe's file format, storage and controller. A case only records where a
// failure arose; callers log, report or fall back, they never branch on the case.

#include <QString>
#include <optional>
#include <variant>

#include "platform/crash/CrashReporter.h"

namespace cindral {

enum class SecureFolderError {
    manifestArchiveFileNotFound,
    unableToCreateFileStream,
    unableToGetDocumentDirectory,
    unableToJsonEncodeManifest,
    unableToCreateDecryptionContext,
    unableToGetHeaderField,
    zeroDataSize,
    fileNotFound,
    archiveFileNotFound,
    unableToGetFileName,
    unableToGetFileSize,
};

// The case name, e.g. "unableToJsonEncodeManifest".
QString toString(SecureFolderError error);

// A failed file-system call: what was attempted, on which path, and the system's error number.
// The path stays with the error for the code that handles it; the error's text, which logs and
// crash reports carry, holds the operation and the reason only: a path names the user's home
// folder and the files and folders they chose.
struct FileSystemError {
    QString operation;  // e.g. "rename"
    QString path;
    int code = 0;       // errno
    QString reason;     // what happened where no error number says it; empty: the errno's text
    QString description() const;  // "rename: <strerror>", or "<operation>: <reason>"
    bool operator==(const FileSystemError&) const = default;
};

// What the file format's operations fail with: one of the cases above, or the file system's error.
class SafeError {
public:
    SafeError() = default;
    SafeError(SecureFolderError error) : value_(error) {}  // NOLINT: implicit on purpose
    SafeError(FileSystemError error) : value_(std::move(error)) {}  // NOLINT

    // The same case, marked as a failure of the file's own bytes: records that do not open under
    // the key, a compressed stream that is not whole, content that does not decode. Every other
    // failure belongs to the machine (no space, an I/O error, a permission) and may well pass.
    static SafeError damagedContent(SecureFolderError error);
    // Work on `path` that stopped because it was asked to (the safe locked under it): nothing is
    // wrong with the file or the machine.
    static SafeError cancelled(const QString& path);
    bool isCancelled() const;

    std::optional<SecureFolderError> secureFolderError() const;
    const FileSystemError* fileSystemError() const { return std::get_if<FileSystemError>(&value_); }
    bool isDamagedContent() const { return damaged_; }
    bool operator==(SecureFolderError error) const { return secureFolderError() == error; }

    // The textual form: the case name, or the file-system error's description (no path).
    QString toString() const;
    // The error as the crash reporter receives it.
    platform::crash::ReportedError reported() const;

private:
    std::variant<SecureFolderError, FileSystemError> value_;
    bool damaged_ = false;
};

QString toString(const SafeError& error);

}  // namespace cindral
