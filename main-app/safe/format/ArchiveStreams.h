#pragma once
// The streaming engine under MyFileManager and Compressor: one raw DEFLATE stream cut into
// 4096-byte chunks, each sealed with AES-GCM into a record ciphertext ‖ tag ‖ nonce.
//
// Sealing compresses blocks of the input on several threads (each block primed with the 32 KiB
// before it and ended on a byte boundary, so the joined blocks are one standard stream), stores
// blocks that do not compress as stored DEFLATE blocks, and seals the stream on the calling thread
// with one key schedule per file and nonces drawn in batches. Opening authenticates batches of
// records on several threads and inflates them in order on the calling thread, with ISA-L's
// inflater when the build has it and zlib's otherwise. Memory stays bounded by the number of
// blocks in flight, whatever the size of the file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/crypto/SymmetricKey.h"

namespace cindral::archive {

constexpr std::size_t chunkSize = 4096;
constexpr std::size_t tagSize = 16;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t recordOverhead = tagSize + nonceSize;  // 28
constexpr std::size_t recordSize = chunkSize + recordOverhead;  // 4124

// Which library inflates an opened stream. Both read any standard raw DEFLATE stream; `fastest`
// is ISA-L's when the build has it, zlib's otherwise.
enum class Inflater { fastest, zlib };

// Which library deflates a sealed stream: zlib at the tuning's level, or `fastest`, ISA-L's
// level 1 when the build has it (several times quicker than zlib's level 1, and about as small as
// zlib's level 6 on text), zlib at the tuning's level otherwise.
enum class Deflater { zlib, fastest };

// Whether this build inflates (and can deflate) with ISA-L.
bool haveIsal();

struct Tuning {
    unsigned threads = 0;                 // 0: the machine's cores (at most 16)
    std::size_t blockSize = 256 * 1024;   // input bytes per compression job
    int level = 6;                        // zlib level of compressed blocks
    Inflater inflater = Inflater::fastest;
    Deflater deflater = Deflater::zlib;
    // Asked on the calling thread before each block is written out; false stops the work, which
    // then fails with Failure::cancelled. Empty: the work always goes on.
    std::function<bool()> keepGoing;
};

// Where the plaintext comes from: a buffer in memory, or an open file read from its start.
struct Input {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    int fd = -1;  // when >= 0, the input is this file and data/size are ignored
    static Input memory(QByteArrayView bytes) {
        return {reinterpret_cast<const unsigned char*>(bytes.data()), std::size_t(bytes.size()), -1};
    }
    static Input file(int fd) { return {nullptr, 0, fd}; }
};

// What a Failure::changed says happened.
inline constexpr char changedWhileRead[] = "The file changed while it was read";

enum class Failure {
    none,
    reading,      // the input could not be read
    changed,      // the input file ended before the size it had when the work began
    compression,  // deflate failed
    sealing,      // the cipher or the random source failed
    record,       // a record did not open (too short, or its tag did not verify)
    stream,       // the opened stream is not one complete raw DEFLATE stream
    writing,      // the output did not take every byte
    cancelled,    // the tuning's keepGoing said to stop
};

// A record that failed to open: shorter than 28 bytes, or rejected by the cipher.
enum class RecordFailure { tooShort, authentication, cipher };

struct Result {
    Failure failure = Failure::none;
    QString description;                        // what went wrong, for the log
    std::optional<RecordFailure> recordFailure;  // for Failure::record
    std::uint64_t streamBytes = 0;              // bytes of the DEFLATE stream sealed or opened
    int code = 0;                               // the system's error number of a reading or writing failure
    explicit operator bool() const { return failure == Failure::none; }
};

// Seals the input into records written to outFd. With compress clear the input is taken to be
// the stream itself (the cipher layer alone).
Result seal(const Input& input, bool compress, int outFd, const platform::crypto::SymmetricKey& key,
            const Tuning& tuning = {});

// Opens the records of inFd and writes the inflated plaintext (inflate set) or the stream itself
// (inflate clear) to outFd. A record that fails to open takes precedence over a damaged stream.
Result open(int inFd, bool inflate, int outFd, const platform::crypto::SymmetricKey& key, const Tuning& tuning = {});

// Raw DEFLATE of a whole file or back (Compressor): outFd receives the stream or the plaintext.
Result deflateFile(int inFd, int outFd, const Tuning& tuning = {});
Result inflateFile(int inFd, int outFd, const Tuning& tuning = {});

// Opens one record; nullopt plus the reason when it does not open.
std::optional<QByteArray> openRecord(QByteArrayView record, const platform::crypto::SymmetricKey& key,
                                     RecordFailure* why = nullptr);

}  // namespace cindral::archive
