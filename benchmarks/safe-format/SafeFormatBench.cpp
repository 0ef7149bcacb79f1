// Seals and opens a generated corpus (text, random and already-compressed data) with the safe's
// archive format, once with our implementation and once with a plain single-thread zlib level-6
// implementation of the same format, and prints MB/s and the peak memory of every phase. Our
// archives are opened both as the safe opens them (ISA-L's inflater when the build has it) and with
// zlib's inflater. Each phase runs in a child process of its own so that its peak resident size
// (VmHWM) is its own; every archive is opened twice by each reader and the faster run counts.
//
//   safe_format_bench [--size 1G] [--dir <work folder>] [--keep]
//
// The work folder (default: a fresh folder under the current directory) receives the corpus and
// the archives; it is removed at the end unless --keep is given.

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main-app/safe/format/ArchiveStreams.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/crypto/Random.h"
#include "platform/crypto/SymmetricKey.h"

namespace {

using platform::crypto::SymmetricKey;

// The three corpora, in the order they are written and timed. Each is a third of --size.
const char* kinds[] = {"text", "random", "compressed"};

// A fixed key, so every child process derives the same key on its own and nothing secret passes
// between processes.
SymmetricKey benchKey() {
    QByteArray bytes(32, '\0');
    for (int i = 0; i < 32; ++i) bytes[i] = char(0x5a ^ (i * 13));
    return SymmetricKey::fromBytes(bytes).value();
}

// The peak resident size in KiB, taken from the VmHWM line of /proc/self/status. Returns -1 when
// the file cannot be opened or has no such line. Each child reads it as its phase ends, so it
// covers that phase alone.
long peakKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) value = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return value;
}

// A number with an optional binary suffix. "1.5G" gives 1.5 × 1024³ = 1 610 612 736 bytes and
// "512k" gives 524 288. Any other trailing character is ignored, so "100x" gives 100.
std::uint64_t parseSize(const char* text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    switch (end && *end ? *end : ' ') {
    case 'k': case 'K': value *= 1024; break;
    case 'm': case 'M': value *= 1024 * 1024; break;
    case 'g': case 'G': value *= 1024.0 * 1024 * 1024; break;
    default: break;
    }
    return std::uint64_t(value);
}

// ---- corpus ----

struct Xorshift {
    std::uint64_t state;
    // Three shift-and-xor steps over 64 bits. A state of zero would stay zero; the seed in
    // writeCorpus has its high bits set.
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Appends whole words chosen by the generator until `size` is reached, then cuts the last word, so
// a piece may end mid-word.
void fillText(std::vector<unsigned char>& out, std::size_t size, Xorshift& rng) {
    static const char* words[] = {"the ",     "safe ",  "keeps ", "every ",  "file ",   "encrypted ", "under ",
                                  "one ",     "key ",   "phone ", "approves ", "request ", "folder ", "manifest ",
                                  "backup ",  "Drive ", "2024-03-05T14:07:09+0100 ", "report.pdf ", "of ", "and ",
                                  "\n",       "Cindral ", "record ", "stream ", "nonce ", "tag ", "chunk "};
    out.clear();
    while (out.size() < size) {
        const char* word = words[rng.next() % std::size(words)];
        out.insert(out.end(), word, word + std::strlen(word));
    }
    out.resize(size);
}

bool writeCorpus(const QString& path, const char* kind, std::uint64_t size) {
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) return false;
    // The kind's first letter differs for all three kinds, so each corpus gets its own stream.
    Xorshift rng{0x9e3779b97f4a7c15ull ^ std::uint64_t(kind[0])};
    std::vector<unsigned char> chunk;
    std::vector<unsigned char> compressedChunk;
    // Only this kind builds a source up front: 24 MiB of generated text deflated at level 6 into
    // compressedChunk, which the loop below tiles over the file.
    if (std::strcmp(kind, "compressed") == 0) {
        // 8 MiB of deflated text, repeated (farther apart than any DEFLATE window reaches).
        std::vector<unsigned char> textChunk;
        fillText(textChunk, 24 << 20, rng);
        uLongf length = compressBound(uLong(textChunk.size()));
        compressedChunk.resize(length);
        compress2(compressedChunk.data(), &length, textChunk.data(), uLong(textChunk.size()), 6);
        compressedChunk.resize(length);
    }
    std::uint64_t written = 0;
    while (written < size) {
        // Written in pieces of at most 4 MiB; 10 MiB, for example, goes out as 4, 4 and 2.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(4 << 20, size - written));
        if (std::strcmp(kind, "text") == 0) {
            fillText(chunk, n, rng);
        } else if (std::strcmp(kind, "random") == 0) {
            chunk.resize(n);
            for (std::size_t i = 0; i + 8 <= n; i += 8) {
                std::uint64_t v = rng.next();
                std::memcpy(chunk.data() + i, &v, 8);
            }
        } else {
            chunk.resize(n);
            // Indexed by the absolute offset written + i, so the repetition runs on unbroken
            // across pieces.
            for (std::size_t i = 0; i < n; ++i) chunk[i] = compressedChunk[(written + i) % compressedChunk.size()];
        }
        if (std::fwrite(chunk.data(), 1, n, file) != n) return false;
        written += n;
    }
    return std::fclose(file) == 0;
}

// ---- the plain implementation: one thread, zlib level 6, one EVP set-up per record ----

bool writeAllFd(int fd, const unsigned char* data, std::size_t size) {
    // Loops because write may accept fewer bytes than asked. An error returns false after part of
    // the data may already be written.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Seals one record of at most 4096 bytes with AES-256-GCM, using a fresh random nonce and a fresh
// cipher context. The record is the ciphertext (as long as the input), then the 16-byte tag, then
// the 12-byte nonce. A full record is therefore 4124 bytes, and a 1808-byte tail becomes 1836.
bool plainSealRecord(const SymmetricKey& key, const unsigned char* chunk, std::size_t size, int out) {
    unsigned char record[4096 + 28];
    unsigned char nonce[12];
    if (!platform::crypto::fillRandom(nonce, 12)) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, tail = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx, record, &len, chunk, int(size)) == 1 &&
              EVP_EncryptFinal_ex(ctx, record + len, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, record + size) == 1;
    EVP_CIPHER_CTX_free(ctx);
    std::memcpy(record + size + 16, nonce, 12);
    return ok && writeAllFd(out, record, size + 28);
}

// Raw DEFLATE (window bits -15: no zlib header or trailer) over the whole file, read 1 MiB at a
// time. The compressed output is cut into 4096-byte records as it builds up, and the last, shorter
// piece is sealed after the loop.
bool plainSeal(const QString& source, const QString& destination, const SymmetricKey& key) {
    int in = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return false;
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> input(1 << 20), output(1 << 20);
    std::vector<unsigned char> pending;
    bool ok = true, done = false;
    while (ok && !done) {
        ssize_t n = ::read(in, input.data(), input.size());
        if (n < 0) { ok = false; break; }
        // A read of zero bytes is the end of the file. Z_FINISH then makes deflate emit its final
        // block, which ends the loop through Z_STREAM_END.
        int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = input.data();
        zs.avail_in = uInt(n);
        // Deflate is called again as long as it fills the whole output buffer, since a full buffer
        // may mean more output is waiting.
        do {
            zs.next_out = output.data();
            zs.avail_out = uInt(output.size());
            int rc = deflate(&zs, flush);
            pending.insert(pending.end(), output.data(), output.data() + (output.size() - zs.avail_out));
            if (rc == Z_STREAM_END) done = true;
        } while (zs.avail_out == 0);
        std::size_t offset = 0;
        // Only whole 4096-byte records go out here. For example, 10 000 pending bytes seal two
        // records and keep 1 808 bytes for later.
        while (ok && pending.size() - offset >= 4096) {
            ok = plainSealRecord(key, pending.data() + offset, 4096, out);
            offset += 4096;
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(offset));
    }
    // An empty source still yields a final block under Z_FINISH, so at least one record is
    // written.
    if (ok && !pending.empty()) ok = plainSealRecord(key, pending.data(), pending.size(), out);
    deflateEnd(&zs);
    // The fsync puts the write-back to disk inside the seal's timing.
    ok = ok && ::fsync(out) == 0;
    ::close(in);
    return ::close(out) == 0 && ok;
}

// Reverses plainSeal record by record. It reads up to 4124 bytes and takes the last 28 as tag then
// nonce. It decrypts, checks the tag, and feeds the plaintext to a raw inflater.
bool plainOpen(const QString& source, const QString& destination, const SymmetricKey& key) {
    int in = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return false;
    z_stream zs{};
    inflateInit2(&zs, -15);
    unsigned char record[4124], chunk[4096];
    std::vector<unsigned char> output(1 << 20);
    bool ok = true, ended = false;
    for (;;) {
        ssize_t n = 0, got;
        while (n < 4124 && (got = ::read(in, record + n, std::size_t(4124 - n))) > 0) n += got;
        if (n == 0) break;
        // A piece shorter than 28 bytes cannot hold a tag and a nonce.
        if (n < 28) { ok = false; break; }
        std::size_t size = std::size_t(n) - 28;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0, tail = 0;
        ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes().data(), record + size + 16) == 1 &&
             EVP_DecryptUpdate(ctx, chunk, &len, record, int(size)) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, record + size) == 1 &&
             EVP_DecryptFinal_ex(ctx, chunk + len, &tail) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) break;
        zs.next_in = chunk;
        zs.avail_in = uInt(size);
        do {
            zs.next_out = output.data();
            zs.avail_out = uInt(output.size());
            // Z_BUF_ERROR only means that inflate could make no progress, as after a pass that
            // filled the output exactly. Any other error fails.
            int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) ended = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
            ok = ok && writeAllFd(out, output.data(), output.size() - zs.avail_out);
        } while (ok && zs.avail_out == 0);
        if (!ok) break;
    }
    inflateEnd(&zs);
    ::close(in);
    // Success also needs the end of the DEFLATE stream, so an archive cut at a record boundary
    // fails.
    return ::close(out) == 0 && ok && ended;
}

// ---- phases ----

int runPhase(const std::string& phase, const QString& in, const QString& out) {
    const SymmetricKey key = benchKey();
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    if (phase == "seal-ours") {
        ok = bool(cindral::MyFileManager::encryptFile(in, key, out, QStringLiteral("bench")));
    } else if (phase == "open-ours") {
        auto opened = cindral::MyFileManager::decrypt(key, in, QStringLiteral("bench"));
        ok = bool(opened);
        // The plaintext lands in a file that decrypt chooses. It is moved to `out`, and then its
        // folder is removed, which rmdir does only when the folder is empty. Both steps fall
        // inside the timing.
        if (ok) ok = QFile::rename(*opened, out);
        if (ok) QDir().rmdir(QFileInfo(*opened).absolutePath());
    } else if (phase == "open-zlib") {
        // The engine under MyFileManager::decrypt, with zlib's inflater.
        int inFd = ::open(QFile::encodeName(in).constData(), O_RDONLY | O_CLOEXEC);
        // With O_EXCL, `out` must not exist yet; main removes it before every phase.
        int outFd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (inFd >= 0 && outFd >= 0) {
            cindral::archive::Tuning tuning;
            tuning.inflater = cindral::archive::Inflater::zlib;
            // The same archive engine, with only the inflater forced to zlib.
            ok = bool(cindral::archive::open(inFd, true, outFd, key, tuning));
        }
        if (inFd >= 0) ::close(inFd);
        if (outFd >= 0) ok = ::close(outFd) == 0 && ok;
    } else if (phase == "seal-plain") {
        ok = plainSeal(in, out, key);
    } else if (phase == "open-plain") {
        ok = plainOpen(in, out, key);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("%d %.6f %ld\n", ok ? 1 : 0, seconds, peakKiB());
    return ok ? 0 : 1;
}

struct Figures {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs this program again through the shell with --phase and reads the one line runPhase prints. A
// result is good only if all three values parsed, the child reported 1 and it exited with status
// 0. A child that cannot be started leaves ok false and seconds at 0.
Figures runChild(const char* self, const char* phase, const QString& in, const QString& out) {
    std::string command = std::string("'") + self + "' --phase " + phase + " '" + QFile::encodeName(in).toStdString() +
                          "' '" + QFile::encodeName(out).toStdString() + "'";
    Figures figures;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return figures;
    int ok = 0;
    if (std::fscanf(child, "%d %lf %ld", &ok, &figures.seconds, &figures.peakKiB) == 3) figures.ok = ok == 1;
    figures.ok = ::pclose(child) == 0 && figures.ok;
    return figures;
}

// Compares the sizes first, then the contents in 1 MiB blocks read in step.
bool sameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Failures are logged under a bundle identifier; this program has no bundle of its own.
    platform::Bundle::setMain(platform::Bundle(QStringLiteral("/bench"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("bench.safe.format")}}));
    // A child started by runChild: exactly --phase, a name, an input and an output.
    if (argc == 5 && std::strcmp(argv[1], "--phase") == 0)
        return runPhase(argv[2], QFile::decodeName(argv[3]), QFile::decodeName(argv[4]));

    // 1 GiB unless --size says otherwise.
    std::uint64_t total = std::uint64_t(1) << 30;
    QString folder;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) total = parseSize(argv[++i]);
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) folder = QFile::decodeName(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--size 1G] [--dir folder] [--keep]\n", argv[0]);
            return 2;
        }
    }
    // Created in the current folder even when --dir is given, in which case it stays empty. With
    // --keep it is left on disk.
    QTemporaryDir scratch(QDir::current().filePath(QStringLiteral("safe-format-bench-XXXXXX")));
    if (folder.isEmpty()) folder = scratch.path();
    scratch.setAutoRemove(!keep);
    QDir().mkpath(folder + QStringLiteral("/safe"));

    // Each kind gets a third of the total, rounded down. 1 GiB gives 357 913 941 bytes each and
    // drops 1 byte.
    const std::uint64_t each = total / 3;
    std::printf("corpus: %.1f MiB in three parts (text, random, already-compressed) of %.1f MiB; %ld cores\n",
                double(each * 3) / (1 << 20), double(each) / (1 << 20), sysconf(_SC_NPROCESSORS_ONLN));
    const char* fastest = cindral::archive::haveIsal() ? "isal" : "fastest";
    std::printf("our archives open with %s; \"zlib\" rows open the same archives with zlib's inflater\n",
                cindral::archive::haveIsal() ? "ISA-L's inflater" : "zlib's inflater (this build has no ISA-L)");
    std::printf("%-11s %-7s %-5s %10s %10s %12s\n", "data", "impl", "phase", "MB/s", "seconds", "peak MiB");

    // The phases of every kind of data, as they print.
    struct Phase {
        const char* name;  // for --phase
        const char* impl;  // printed
        bool opens;
    };
    // The indexes here are fixed and used by the speed-up lines at the end: 0 is our seal, 1 our
    // open, 2 the zlib open, 3 the plain seal and 4 the plain open.
    const Phase phases[] = {
        {"seal-ours", "ours", false}, {"open-ours", fastest, true}, {"open-zlib", "zlib", true},
        {"seal-plain", "plain", false}, {"open-plain", "plain", true},
    };
    constexpr int phaseCount = int(std::size(phases));
    // The order they run in. Each archive is opened twice by each reader, the two inflaters in
    // turn, and the faster run counts: the first open after sealing also pays for finding memory
    // for the page cache, whichever reader comes first.
    const int order[] = {0, 1, 2, 2, 1, 3, 4, 4};
    // For each phase, the best time on each kind, summed over the kinds.
    double sums[phaseCount] = {};  // seconds over all data
    long peaks[phaseCount] = {};
    double textSeconds[phaseCount] = {};
    bool allOk = true;
    // Decimal megabytes, so MB/s divides bytes by 1e6.
    const double mb = double(each) / 1e6;
    for (const char* kind : kinds) {
        const QString corpus = QDir(folder).filePath(QString::fromLatin1(kind) + QStringLiteral(".corpus"));
        if (!writeCorpus(corpus, kind, each)) {
            std::fprintf(stderr, "cannot write the corpus in %s\n", qPrintable(folder));
            return 1;
        }
        const QString archive = QDir(folder).filePath(QStringLiteral("safe/") + QString::fromLatin1(kind) + QStringLiteral(".archive"));
        const QString opened = QDir(folder).filePath(QString::fromLatin1(kind) + QStringLiteral(".opened"));
        // A time of 0 marks a phase that has not run yet for this kind.
        Figures best[phaseCount];
        bool good[phaseCount];
        double archiveMiB[phaseCount] = {};
        std::fill(std::begin(good), std::end(good), true);
        // Follows the latest seal, so the opens that come after a failed seal count as bad.
        bool sealed = false;
        for (int index : order) {
            const Phase& phase = phases[index];
            // The archive is removed before each seal, so a failed seal leaves no older archive
            // behind for the opens.
            if (!phase.opens) QFile::remove(archive);
            QFile::remove(opened);
            // A seal reads the corpus and writes the archive; an open reads the archive and writes
            // the opened copy.
            const Figures figures = runChild(argv[0], phase.name, phase.opens ? archive : corpus, phase.opens ? opened : archive);
            if (!phase.opens) {
                sealed = figures.ok;
                archiveMiB[index] = double(QFileInfo(archive).size()) / (1 << 20);
            }
            // An open is good only when the last seal worked and the opened bytes equal the
            // corpus. Once a run of a phase has failed, the phase stays bad for this kind.
            good[index] = good[index] && (phase.opens ? sealed && figures.ok && sameContent(corpus, opened) : figures.ok);
            // The faster of the runs counts for the time; the larger of the runs counts for the
            // peak.
            if (best[index].seconds == 0 || figures.seconds < best[index].seconds) best[index].seconds = figures.seconds;
            best[index].peakKiB = std::max(best[index].peakKiB, figures.peakKiB);
        }
        for (int index = 0; index < phaseCount; ++index) {
            const Phase& phase = phases[index];
            allOk = allOk && good[index];
            // For example, 357.9 MB opened in 2 s prints 179.0 MB/s.
            std::printf("%-11s %-7s %-5s %10.1f %10.3f %12.1f%s", kind, phase.impl, phase.opens ? "open" : "seal",
                        mb / best[index].seconds, best[index].seconds, double(best[index].peakKiB) / 1024,
                        good[index] ? "" : (phase.opens ? "  MISMATCH" : "  FAILED"));
            if (!phase.opens) std::printf("  (archive %.1f MiB)", archiveMiB[index]);
            std::printf("\n");
            sums[index] += best[index].seconds;
            peaks[index] = std::max(peaks[index], best[index].peakKiB);
            // The text times feed the inflater comparison at the end.
            if (std::strcmp(kind, "text") == 0) textSeconds[index] = best[index].seconds;
        }
        std::fflush(stdout);
        // The files are removed after each kind, so only one kind's files are on disk at a time.
        QFile::remove(archive);
        QFile::remove(opened);
        QFile::remove(corpus);
    }
    // The "all" rows divide all the data by the summed best times.
    const double all = double(each * 3) / 1e6;
    for (int index = 0; index < phaseCount; ++index) {
        std::printf("%-11s %-7s %-5s %10.1f %10.3f %12.1f\n", "all", phases[index].impl, phases[index].opens ? "open" : "seal",
                    all / sums[index], sums[index], double(peaks[index]) / 1024);
    }
    // Plain time over ours, so 2.00x means ours took half as long.
    std::printf("seal speed-up over plain: %.2fx; open speed-up over plain: %.2fx\n", sums[3] / sums[0], sums[4] / sums[1]);
    // The zlib inflater's time over the time of the reader our archives open with, on text alone
    // and on all the data.
    std::printf("open with %s over zlib's inflater: text %.2fx, all data %.2fx\n", fastest, textSeconds[2] / textSeconds[1],
                sums[2] / sums[1]);
    // The scratch folder removes itself unless --keep is given. A --dir folder loses only its safe
    // subfolder, since each kind's files were already removed.
    if (!keep && folder != scratch.path()) QDir(folder + QStringLiteral("/safe")).removeRecursively();
    return allOk ? 0 : 1;
}
