#pragma once
// The safe's archive files: every file the safe keeps on disk is one raw DEFLATE stream cut into
// 4096-byte chunks, each sealed with AES-GCM under the safe key into a record
// ciphertext ‖ tag (16) ‖ nonce (12), the records back to back with nothing else in the file.
//
// Files are never written in place: an archive is written to a temporary file in a private (0700)
// folder on the destination's volume and renamed over the destination; plaintext handed back by
// decrypt lies in such a folder on the archive's volume. Every operation removes what it made when
// it fails. All operations are synchronous and keep no state; different files may be processed on
// different threads at the same time. Paths are local file paths.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <variant>

#include "main-app/safe/format/SecureFolderError.h"
#include "platform/core/Expected.h"
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

// The error of one record that does not open because it is too short to hold a tag and a nonce.
struct CryptoError {
    enum class Case { invalidData };
    Case kind = Case::invalidData;
    QString message;  // "Insufficient data for decryption"
    bool operator==(const CryptoError&) const = default;
};

// "invalidData(\"Insufficient data for decryption\")"
QString toString(const CryptoError& error);

// Why openChunk failed: the record's own error, or the cipher's (authenticationFailure).
using ChunkError = std::variant<CryptoError, platform::crypto::CryptoError>;
QString toString(const ChunkError& error);

// Asked by long work between its chunks, on the thread the work runs on: false stops it, and it
// fails with SafeError::cancelled after removing what it made. Empty: the work always goes on.
using KeepGoing = std::function<bool()>;

// The kinds of temporary file and the suffix each one's name receives.
enum class TemporaryFileMode { decrypted, encrypted, compressed, decompressed };
QString suffix(TemporaryFileMode mode);  // "-decrypt", "", "-compress", "-decompress"

class MyFileManager {
public:
    MyFileManager() = delete;

    // Compresses (with the quickest deflater the build has) and seals `data` into an archive that
    // replaces whatever is at `destination`.
    // `fileName` only forms the temporary names. Fails with unableToCreateDecryptionContext when
    // compressing fails, unableToCreateFileStream when sealing fails, or the file system's error
    // when no temporary location can be had, the sealed records cannot be written (no room, a
    // read-only place, an I/O error) or the final rename fails.
    static platform::Expected<void, SafeError> encrypt(QByteArrayView data, const platform::crypto::SymmetricKey& key,
                                                      const QString& destination, const QString& fileName);

    // The same for the content of a plaintext file, streamed (never held whole in memory). A source
    // that cannot be opened or read fails with the file system's error.
    static platform::Expected<void, SafeError> encryptFile(const QString& source,
                                                          const platform::crypto::SymmetricKey& key,
                                                          const QString& destination, const QString& fileName,
                                                          const KeepGoing& keepGoing = {});

    // Opens an archive into a fresh temporary plaintext file on the archive's volume and returns its
    // path; the caller owns that file and removes it with removeTemporaryFiles. Fails with
    // unableToCreateDecryptionContext when a record does not open, unableToCreateFileStream when
    // the opened stream is not one complete DEFLATE stream (both damaged content), or the file
    // system's error when the archive cannot be opened or read, or the plaintext cannot be placed
    // or written.
    static platform::Expected<QString, SafeError> decrypt(const platform::crypto::SymmetricKey& key,
                                                         const QString& archive, const QString& fileName,
                                                         const KeepGoing& keepGoing = {});

    // Opens an archive to `destination`, which must not exist: archiveFileNotFound when the archive
    // is missing (nothing is created), decrypt's errors, or the file system's error of the move
    // (an existing destination is left untouched).
    static platform::Expected<void, SafeError> decryptFile(const platform::crypto::SymmetricKey& key,
                                                          const QString& archive, const QString& destination,
                                                          const QString& fileName, const KeepGoing& keepGoing = {});

    // The cipher layer alone: seals a file (taken to be a compressed stream) into records, or opens
    // records back into the stream. The destination is created or truncated. False on any failure.
    static bool encryptStream(const QString& source, const QString& destination,
                              const platform::crypto::SymmetricKey& key);
    static bool decryptStream(const QString& source, const QString& destination,
                              const platform::crypto::SymmetricKey& key);

    // Opens one record (ciphertext ‖ tag ‖ nonce).
    static platform::Expected<QByteArray, ChunkError> openChunk(QByteArrayView record,
                                                                const platform::crypto::SymmetricKey& key);

    // report.pdf -> report-compress.pdf; report.final.pdf -> reportfinal-compress.pdf;
    // README -> -compress.README; with `encrypted` (no suffix) README -> .README.
    static QString temporaryFileName(const QString& fileName, TemporaryFileMode mode);

    // A path for a temporary file named after `fileName` in a fresh private folder on the volume of
    // the folder that holds `reference`. The folder is made here; removeTemporaryFiles removes it
    // again with the file.
    static platform::Expected<QString, SafeError> temporaryURL(const QString& reference, TemporaryFileMode mode,
                                                              const QString& fileName);

    // Removes what a crash or a kill left behind in the private temporary folders for files in
    // `folder` (the places temporaryURL uses): each folder made there for a temporary file, with
    // its content, except the folders this process is still using. Nothing else there is touched,
    // and links are removed, never followed. Returns how many folders went.
    static int sweepTemporaryItems(const QString& folder);

    // Removes the first file and, only when that worked, the second, each with its private folder
    // when that is left empty. A failure stops the removal and is reported to the crash reporter
    // ("Error removing items: ..."); nothing is raised.
    static void removeTemporaryFiles(const QString& first, const QString& second);
    static void removeTemporaryFiles(const QString& file);
};

// Raw DEFLATE (no zlib header, no checksum trailer) of one file into another.
class Compressor {
public:
    enum class Operation { compress, decompress };
    Compressor() = delete;

    // True when the whole input was filtered into the output (created empty or truncated). A file
    // that cannot be opened gives false without a report; a failure of the filter is logged
    // ("Error occurred during encoding: ...").
    static bool process(const QString& input, const QString& output, Operation operation);
};

}  // namespace cindral
