#include "main-app/safe/format/ArchiveStreams.h"

#include <openssl/evp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#ifdef CINDRAL_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <memory>
#include <utility>
#include <vector>

#include "platform/crypto/Random.h"

namespace cindral::archive {
namespace {

// Byte buffers that are not zero-filled when they grow: every byte is written before it is read.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

QString systemError(const char* what, int code) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(code)));
}

unsigned threadCount(const Tuning& tuning) {
    if (tuning.threads > 0) return tuning.threads;
    // The cores this process may run on (an affinity mask limits them), at most 16.
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = unsigned(CPU_COUNT(&set));
    return std::clamp(cores, 1u, 16u);
}

// Reads exactly `size` bytes at `offset`; false on an error (`error` is its number) or an early
// end of file (`error` is 0: the file became shorter while it was read).
bool readAt(int fd, unsigned char* out, std::size_t size, std::uint64_t offset, int& error) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out + done, size - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = 0;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

std::optional<std::uint64_t> fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return std::uint64_t(st.st_size);
}

// Buffered writes to a file descriptor; the first failure sticks. Full buffers are written by a
// thread of the writer's own, so producing the next megabyte overlaps writing the last one; at most
// `depth` buffers are in flight.
class FdWriter {
public:
    explicit FdWriter(int fd, std::size_t capacity = 1 << 20, std::size_t depth = 3)
        : fd_(fd), capacity_(capacity), depth_(depth), current_(capacity) {}
    ~FdWriter() { stopThread(); }
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    // Space for `size` bytes (at most the capacity) in the buffer; commit what was used.
    unsigned char* claim(std::size_t size) {
        if (capacity_ - used_ < size && !handOver()) return nullptr;
        return current_.data() + used_;
    }
    void commit(std::size_t size) { used_ += size; }

    bool write(const unsigned char* data, std::size_t size) {
        while (size > 0) {
            std::size_t room = capacity_ - used_;
            if (room == 0) {
                if (!handOver()) return false;
                continue;
            }
            std::size_t n = std::min(room, size);
            std::memcpy(current_.data() + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
        }
        return true;
    }

    // Writes everything handed over so far and waits until it is written.
    bool flush() {
        if (!thread_.joinable()) {  // everything fitted in one buffer: no thread needed
            for (std::size_t done = 0; error_ == 0 && done < used_;) {
                ssize_t n = ::write(fd_, current_.data() + done, used_ - done);
                if (n < 0 && errno != EINTR) error_ = errno;
                if (n > 0) done += std::size_t(n);
            }
            used_ = 0;
            return error_ == 0;
        }
        if (!handOver()) return false;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
        return error_ == 0;
    }

    QString errorText() const { return systemError("write", errorCode()); }
    int errorCode() const {
        std::lock_guard lock(mutex_);
        return error_ ? error_ : EIO;
    }

private:
    bool handOver() {
        if (used_ == 0) {
            std::lock_guard lock(mutex_);
            return error_ == 0;
        }
        Bytes next;
        {
            std::unique_lock lock(mutex_);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            idle_.wait(lock, [&] { return queue_.size() + (busy_ ? 1 : 0) < depth_ || error_ != 0; });
            if (error_ != 0) return false;
            current_.resize(used_);
            queue_.push_back(std::move(current_));
            if (!spare_.empty()) {
                next = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        work_.notify_one();
        next.resize(capacity_);
        current_ = std::move(next);
        used_ = 0;
        return true;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Bytes buffer = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            const bool failed = error_ != 0;
            lock.unlock();
            int error = 0;
            for (std::size_t done = 0; !failed && done < buffer.size();) {
                ssize_t n = ::write(fd_, buffer.data() + done, buffer.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    error = errno;
                    break;
                }
                done += std::size_t(n);
            }
            lock.lock();
            if (error != 0 && error_ == 0) error_ = error;
            busy_ = false;
            spare_.push_back(std::move(buffer));
            idle_.notify_all();
        }
    }

    void stopThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    int fd_;
    std::size_t capacity_;
    std::size_t depth_;
    Bytes current_;
    std::size_t used_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable work_, idle_;
    std::deque<Bytes> queue_;
    std::vector<Bytes> spare_;
    bool busy_ = false;
    bool stop_ = false;
    int error_ = 0;
    std::thread thread_;
};

// AES-GCM with the key scheduled once; each record changes only the nonce.
class GcmContext {
public:
    GcmContext() : ctx_(EVP_CIPHER_CTX_new()) {}
    ~GcmContext() { EVP_CIPHER_CTX_free(ctx_); }
    GcmContext(const GcmContext&) = delete;
    GcmContext& operator=(const GcmContext&) = delete;

    bool init(const platform::crypto::SymmetricKey& key, bool encrypting) {
        const EVP_CIPHER* cipher = nullptr;
        switch (key.bytes().size()) {
        case 16: cipher = EVP_aes_128_gcm(); break;
        case 24: cipher = EVP_aes_192_gcm(); break;
        case 32: cipher = EVP_aes_256_gcm(); break;
        default: return false;
        }
        if (!ctx_) return false;
        int ok = encrypting ? EVP_EncryptInit_ex(ctx_, cipher, nullptr, key.bytes().data(), nullptr)
                            : EVP_DecryptInit_ex(ctx_, cipher, nullptr, key.bytes().data(), nullptr);
        return ok == 1;
    }

    // Writes ciphertext ‖ tag ‖ nonce (size + 28 bytes) to out.
    bool seal(const unsigned char* nonce, const unsigned char* in, std::size_t size, unsigned char* out) {
        int len = 0;
        if (EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1) return false;
        if (EVP_EncryptUpdate(ctx_, out, &len, in, int(size)) != 1) return false;
        int tail = 0;
        if (EVP_EncryptFinal_ex(ctx_, out + len, &tail) != 1) return false;
        if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, int(tagSize), out + size) != 1) return false;
        std::memcpy(out + size + tagSize, nonce, nonceSize);
        return true;
    }

    // Opens one record of `size` bytes (at least 28) into out (size - 28 bytes).
    bool open(const unsigned char* record, std::size_t size, unsigned char* out, RecordFailure& why) {
        std::size_t n = size - recordOverhead;
        const unsigned char* tag = record + n;
        const unsigned char* nonce = tag + tagSize;
        int len = 0;
        why = RecordFailure::cipher;
        if (EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1) return false;
        if (n > 0 && EVP_DecryptUpdate(ctx_, out, &len, record, int(n)) != 1) return false;
        if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, int(tagSize), const_cast<unsigned char*>(tag)) != 1)
            return false;
        int tail = 0;
        if (EVP_DecryptFinal_ex(ctx_, out + len, &tail) != 1) {
            why = RecordFailure::authentication;
            return false;
        }
        return true;
    }

private:
    EVP_CIPHER_CTX* ctx_;
};

// Fresh random nonces, drawn from the random source a batch at a time.
class NonceBatch {
public:
    const unsigned char* next() {
        if (used_ == count) {
            if (!platform::crypto::fillRandom(bytes_, sizeof bytes_)) return nullptr;
            used_ = 0;
        }
        return bytes_ + nonceSize * used_++;
    }

private:
    static constexpr std::size_t count = 256;
    unsigned char bytes_[nonceSize * count];
    std::size_t used_ = count;
};

// Cuts a stream into 4096-byte chunks and writes each as a sealed record.
class RecordSealer {
public:
    RecordSealer(FdWriter& writer, const platform::crypto::SymmetricKey& key) : writer_(writer) {
        ready_ = context_.init(key, true);
    }

    bool put(const unsigned char* data, std::size_t size) {
        if (!ready_) return fail(Failure::sealing, QStringLiteral("the key cannot be used for AES-GCM"));
        if (size == 0) return true;  // (an empty piece may come with no buffer at all)
        total_ += size;
        if (fill_ > 0) {
            std::size_t n = std::min(size, chunkSize - fill_);
            std::memcpy(chunk_ + fill_, data, n);
            fill_ += n;
            data += n;
            size -= n;
            if (fill_ < chunkSize) return true;
            if (!sealChunk(chunk_, chunkSize)) return false;
            fill_ = 0;
        }
        while (size >= chunkSize) {
            if (!sealChunk(data, chunkSize)) return false;
            data += chunkSize;
            size -= chunkSize;
        }
        std::memcpy(chunk_, data, size);
        fill_ = size;
        return true;
    }

    bool finish() {
        if (!ready_) return fail(Failure::sealing, QStringLiteral("the key cannot be used for AES-GCM"));
        if (fill_ > 0 && !sealChunk(chunk_, fill_)) return false;
        fill_ = 0;
        if (!writer_.flush()) return fail(Failure::writing, writer_.errorText(), writer_.errorCode());
        return true;
    }

    Result result() const { return result_; }
    std::uint64_t total() const { return total_; }

private:
    bool sealChunk(const unsigned char* data, std::size_t size) {
        const unsigned char* nonce = nonces_.next();
        if (!nonce) return fail(Failure::sealing, QStringLiteral("the random source failed"));
        unsigned char* out = writer_.claim(size + recordOverhead);
        if (!out) return fail(Failure::writing, writer_.errorText(), writer_.errorCode());
        if (!context_.seal(nonce, data, size, out)) return fail(Failure::sealing, QStringLiteral("AES-GCM sealing failed"));
        writer_.commit(size + recordOverhead);
        return true;
    }

    bool fail(Failure failure, const QString& text, int code = 0) {
        if (result_.failure == Failure::none) result_ = Result{failure, text, std::nullopt, 0, code};
        return false;
    }

    FdWriter& writer_;
    GcmContext context_;
    NonceBatch nonces_;
    bool ready_ = false;
    unsigned char chunk_[chunkSize];
    std::size_t fill_ = 0;
    std::uint64_t total_ = 0;
    Result result_;
};

// Inflates a raw DEFLATE stream into a writer; the stream must end with its final block and
// nothing may follow it. The output goes out in pieces of at most 256 KiB, whatever the input.
class InflateSink {
public:
    InflateSink(FdWriter& writer, Inflater inflater) : writer_(writer) {
#ifdef CINDRAL_HAVE_ISAL
        if (inflater == Inflater::fastest) {
            isal_ = std::make_unique<inflate_state>();
            isal_inflate_init(isal_.get());  // raw DEFLATE, 32 KiB window
            ready_ = true;
            return;
        }
#else
        (void)inflater;
#endif
        ready_ = inflateInit2(&stream_, -15) == Z_OK;
        zlibReady_ = ready_;
    }
    ~InflateSink() {
        if (zlibReady_) inflateEnd(&stream_);
    }
    InflateSink(const InflateSink&) = delete;
    InflateSink& operator=(const InflateSink&) = delete;

    bool put(const unsigned char* data, std::size_t size) {
        if (!ready_) return fail(Failure::stream, QStringLiteral("the decompressor could not be set up"));
        if (size == 0) return true;
        if (ended_) return fail(Failure::stream, QStringLiteral("data follows the end of the compressed stream"));
#ifdef CINDRAL_HAVE_ISAL
        if (isal_) return putIsal(data, size);
#endif
        return putZlib(data, size);
    }

    bool finish() {
        if (result_.failure != Failure::none) return false;
        if (!ended_) return fail(Failure::stream, QStringLiteral("the compressed stream ends before its final block"));
        if (!writer_.flush()) return fail(Failure::writing, writer_.errorText(), writer_.errorCode());
        return true;
    }

    Result result() const { return result_; }

private:
    static constexpr std::size_t outputPiece = 256 * 1024;

    bool putZlib(const unsigned char* data, std::size_t size) {
        stream_.next_in = const_cast<unsigned char*>(data);
        stream_.avail_in = uInt(size);
        for (;;) {
            unsigned char* out = writer_.claim(outputPiece);
            if (!out) return fail(Failure::writing, writer_.errorText(), writer_.errorCode());
            stream_.next_out = out;
            stream_.avail_out = uInt(outputPiece);
            int rc = inflate(&stream_, Z_NO_FLUSH);
            writer_.commit(outputPiece - stream_.avail_out);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                if (stream_.avail_in > 0)
                    return fail(Failure::stream, QStringLiteral("data follows the end of the compressed stream"));
                return true;
            }
            if (rc == Z_BUF_ERROR) {
                if (stream_.avail_in == 0) return true;
                continue;
            }
            if (rc != Z_OK) {
                return fail(Failure::stream, QStringLiteral("the compressed data is damaged (%1)")
                                                 .arg(QString::fromLatin1(stream_.msg ? stream_.msg : "inflate failed")));
            }
            if (stream_.avail_in == 0 && stream_.avail_out > 0) return true;
        }
    }

#ifdef CINDRAL_HAVE_ISAL
    // isal_inflate returns when the input is used up, the output is full, or the data is damaged.
    // After the final block it may hold up to 7 bytes that follow the stream in its bit buffer:
    // whole bytes there count as data after the end, like bytes still unread.
    bool putIsal(const unsigned char* data, std::size_t size) {
        inflate_state& state = *isal_;
        while (size > 0) {
            const std::size_t piece = std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max());
            state.next_in = const_cast<unsigned char*>(data);
            state.avail_in = std::uint32_t(piece);
            data += piece;
            size -= piece;
            for (;;) {
                unsigned char* out = writer_.claim(outputPiece);
                if (!out) return fail(Failure::writing, writer_.errorText(), writer_.errorCode());
                state.next_out = out;
                state.avail_out = std::uint32_t(outputPiece);
                const int rc = isal_inflate(&state);
                writer_.commit(outputPiece - state.avail_out);
                if (rc != ISAL_DECOMP_OK) {
                    return fail(Failure::stream,
                                QStringLiteral("the compressed data is damaged (%1)").arg(QString::fromLatin1(isalError(rc))));
                }
                if (state.block_state == ISAL_BLOCK_FINISH) {
                    ended_ = true;
                    if (state.avail_in > 0 || size > 0 || state.read_in_length >= 8)
                        return fail(Failure::stream, QStringLiteral("data follows the end of the compressed stream"));
                    return true;
                }
                if (state.avail_out > 0) break;  // the input is used up
            }
        }
        return true;
    }

    static const char* isalError(int rc) {
        switch (rc) {
        case ISAL_INVALID_BLOCK: return "invalid block";
        case ISAL_INVALID_SYMBOL: return "invalid symbol";
        case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
        default: return "inflate failed";
        }
    }

    std::unique_ptr<inflate_state> isal_;
#endif

    bool fail(Failure failure, const QString& text, int code = 0) {
        if (result_.failure == Failure::none) result_ = Result{failure, text, std::nullopt, 0, code};
        return false;
    }

    FdWriter& writer_;
    z_stream stream_{};
    bool ready_ = false;
    bool zlibReady_ = false;
    bool ended_ = false;
    Result result_;
};

// One job's output, handed from a worker to the calling thread.
struct Slot {
    Bytes data;
    Failure failure = Failure::none;
    QString description;
    std::optional<RecordFailure> recordFailure;
    int code = 0;  // the system's error number of a reading failure
};

// A slot whose input could not be read: the system's error, or (error 0) a file that changed.
void readFailure(Slot& slot, int error) {
    slot.failure = error ? Failure::reading : Failure::changed;
    slot.description = error ? systemError("read", error) : QStringLiteral("read: ") + QLatin1String(changedWhileRead);
    slot.code = error;
}

// Runs produce(state, job, slot) for jobs 0..count-1 on up to `threads` workers, at most `window`
// jobs ahead of the consumer, and consume(job, slot) on the calling thread in job order. A consumer
// that returns false stops the run.
template <class State, class Produce, class Consume>
void runOrdered(std::size_t count, unsigned threads, Produce produce, Consume consume) {
    if (threads <= 1 || count <= 1) {
        State state;
        Slot slot;
        for (std::size_t job = 0; job < count; ++job) {
            produce(state, job, slot);
            if (!consume(job, slot)) return;
        }
        return;
    }
    threads = unsigned(std::min<std::size_t>(threads, count));
    const std::size_t window = std::size_t(threads) * 2;
    std::vector<Slot> buffers(window);
    std::vector<char> ready(window, 0);
    std::mutex mutex;
    std::condition_variable producedSignal, freedSignal;
    std::size_t next = 0, consumed = 0;
    bool stop = false;

    auto worker = [&] {
        State state;
        for (;;) {
            std::size_t job;
            {
                std::unique_lock lock(mutex);
                freedSignal.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                if (stop || next >= count) return;
                job = next++;
            }
            Slot& slot = buffers[job % window];
            slot.failure = Failure::none;
            slot.recordFailure.reset();
            produce(state, job, slot);
            {
                std::lock_guard lock(mutex);
                ready[job % window] = 1;
            }
            producedSignal.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);

    for (std::size_t job = 0; job < count; ++job) {
        {
            std::unique_lock lock(mutex);
            producedSignal.wait(lock, [&] { return ready[job % window] != 0; });
        }
        bool go = consume(job, buffers[job % window]);
        {
            std::lock_guard lock(mutex);
            ready[job % window] = 0;
            consumed = job + 1;
            if (!go) stop = true;
        }
        freedSignal.notify_all();
        if (!go) break;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    freedSignal.notify_all();
    for (auto& thread : pool) thread.join();
}

// ---- compression ----

constexpr std::size_t windowSize = 32 * 1024;
constexpr std::size_t storedMax = 65535;

void appendStored(Bytes& out, const unsigned char* data, std::size_t size, bool last) {
    std::size_t offset = 0;
    do {
        std::size_t n = std::min(storedMax, size - offset);
        bool final = last && offset + n == size;
        unsigned char header[5] = {static_cast<unsigned char>(final ? 1 : 0), static_cast<unsigned char>(n & 0xff),
                                   static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(~n & 0xff),
                                   static_cast<unsigned char>((~n >> 8) & 0xff)};
        out.insert(out.end(), header, header + 5);
        out.insert(out.end(), data + offset, data + offset + n);
        offset += n;
    } while (offset < size);
}

std::size_t storedSize(std::size_t size) { return size + 5 * std::max<std::size_t>(1, (size + storedMax - 1) / storedMax); }

struct DeflateState {
    z_stream main{};
    z_stream probe{};
    bool mainReady = false;
    bool probeReady = false;
    int level = 6;
    Deflater deflater = Deflater::zlib;
    Bytes input;
    Bytes probeOut;
#ifdef CINDRAL_HAVE_ISAL
    std::unique_ptr<isal_zstream> isal;
    Bytes isalLevelBuffer;
#endif
    DeflateState() = default;
    DeflateState(const DeflateState&) = delete;
    DeflateState& operator=(const DeflateState&) = delete;
    ~DeflateState() {
        if (mainReady) deflateEnd(&main);
        if (probeReady) deflateEnd(&probe);
    }
};

// A quick look at a few samples: data that level 1 cannot shrink by 3% is stored as it is.
bool looksIncompressible(DeflateState& state, const unsigned char* data, std::size_t size) {
    constexpr std::size_t sample = 8 * 1024;
    constexpr int samples = 4;
    if (size < sample * samples) return false;
    if (!state.probeReady) {
        if (deflateInit2(&state.probe, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        state.probeReady = true;
        state.probeOut.resize(deflateBound(&state.probe, sample) + 64);
    }
    std::size_t in = 0, out = 0;
    for (int i = 0; i < samples; ++i) {
        std::size_t offset = (size - sample) * std::size_t(i) / (samples - 1);
        deflateReset(&state.probe);
        state.probe.next_in = const_cast<unsigned char*>(data + offset);
        state.probe.avail_in = uInt(sample);
        state.probe.next_out = state.probeOut.data();
        state.probe.avail_out = uInt(state.probeOut.size());
        if (deflate(&state.probe, Z_FINISH) != Z_STREAM_END) return false;
        in += sample;
        out += state.probeOut.size() - state.probe.avail_out;
    }
    return out * 100 >= in * 97;
}

// Compresses one block into `out`, primed with the 32 KiB before it and ended on a byte boundary
// (sync flush), or with the final block when it is the last.
#ifdef CINDRAL_HAVE_ISAL
// One block through ISA-L at level 1: primed with the preceding data, ended by a sync flush (or
// as the final block), so that it joins the other blocks into one stream as zlib's blocks do.
bool compressBlockIsal(DeflateState& state, const unsigned char* dictionary, std::size_t dictionarySize,
                       const unsigned char* data, std::size_t size, bool last, Bytes& out, QString& error) {
    if (!state.isal) {
        state.isal = std::make_unique<isal_zstream>();
        state.isalLevelBuffer.resize(ISAL_DEF_LVL1_DEFAULT);
    }
    isal_zstream& stream = *state.isal;
    isal_deflate_init(&stream);
    stream.level = 1;
    stream.level_buf = state.isalLevelBuffer.data();
    stream.level_buf_size = std::uint32_t(state.isalLevelBuffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    if (dictionarySize > 0 &&
        isal_deflate_set_dict(&stream, const_cast<unsigned char*>(dictionary), std::uint32_t(dictionarySize)) != COMP_OK) {
        error = QStringLiteral("the compressor did not take the preceding data");
        return false;
    }
    stream.end_of_stream = last ? 1 : 0;
    stream.flush = last ? NO_FLUSH : SYNC_FLUSH;
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = std::uint32_t(size);
    out.resize(storedSize(size) + 1024);
    std::size_t produced = 0;
    for (;;) {
        stream.next_out = out.data() + produced;
        stream.avail_out = std::uint32_t(out.size() - produced);
        const std::uint32_t inputBefore = stream.avail_in;
        if (isal_deflate(&stream) != COMP_OK) {
            error = QStringLiteral("the compressor failed");
            return false;
        }
        const std::size_t before = produced;
        produced = out.size() - stream.avail_out;
        // Done when every byte went in and the block is closed: the end of the stream, or, for a
        // flush, output that stopped short of a full buffer.
        const bool done = last ? stream.internal_state.state == ZSTATE_END
                               : stream.avail_in == 0 && stream.avail_out > 0;
        if (done) break;
        if (stream.avail_out == 0) {
            out.resize(out.size() + 64 * 1024);
        } else if (produced == before && stream.avail_in == inputBefore) {
            error = QStringLiteral("the compressor stopped");
            return false;
        }
    }
    out.resize(produced);
    if (size > 0 && produced >= storedSize(size)) {
        out.clear();
        appendStored(out, data, size, last);
    }
    return true;
}
#endif

bool compressBlock(DeflateState& state, const unsigned char* dictionary, std::size_t dictionarySize,
                   const unsigned char* data, std::size_t size, bool last, Bytes& out, QString& error) {
    out.clear();
#ifdef CINDRAL_HAVE_ISAL
    // ISA-L goes through data that does not compress about as quickly as the probe would look at
    // it; what does not shrink is stored all the same.
    if (state.deflater == Deflater::fastest)
        return compressBlockIsal(state, dictionary, dictionarySize, data, size, last, out, error);
#endif
    if (looksIncompressible(state, data, size)) {
        out.reserve(storedSize(size));
        appendStored(out, data, size, last);
        return true;
    }
    if (!state.mainReady) {
        if (deflateInit2(&state.main, state.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            error = QStringLiteral("the compressor could not be set up");
            return false;
        }
        state.mainReady = true;
    } else if (deflateReset(&state.main) != Z_OK) {
        error = QStringLiteral("the compressor could not be reset");
        return false;
    }
    if (dictionarySize > 0 && deflateSetDictionary(&state.main, dictionary, uInt(dictionarySize)) != Z_OK) {
        error = QStringLiteral("the compressor did not take the preceding data");
        return false;
    }
    out.resize(deflateBound(&state.main, uLong(size)) + 64);
    std::size_t produced = 0;
    state.main.next_in = const_cast<unsigned char*>(data);
    state.main.avail_in = uInt(size);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        state.main.next_out = out.data() + produced;
        state.main.avail_out = uInt(out.size() - produced);
        int rc = deflate(&state.main, flush);
        produced = out.size() - state.main.avail_out;
        if (rc == Z_STREAM_ERROR) {
            error = QStringLiteral("the compressor failed");
            return false;
        }
        if (last ? rc == Z_STREAM_END : (state.main.avail_in == 0 && state.main.avail_out > 0)) break;
        if (state.main.avail_out == 0) out.resize(out.size() + 64 * 1024);
    }
    out.resize(produced);
    if (size > 0 && produced >= storedSize(size)) {
        out.clear();
        appendStored(out, data, size, last);
    }
    return true;
}

using StreamConsumer = std::function<bool(const unsigned char*, std::size_t)>;

// Produces the raw DEFLATE stream of the input in order, compressing blocks in parallel.
Result produceDeflate(const Input& input, const Tuning& tuning, const StreamConsumer& consume) {
    std::uint64_t total = input.size;
    if (input.fd >= 0) {
        auto size = fileSize(input.fd);
        if (!size) {
            const int code = errno;
            return Result{Failure::reading, systemError("stat", code), std::nullopt, 0, code};
        }
        total = *size;
    }
    const std::size_t block = std::max<std::size_t>(tuning.blockSize, 64 * 1024);
    const std::size_t jobs = std::max<std::uint64_t>(1, (total + block - 1) / block);
    Result result;
    bool consumerFailed = false;

    auto produce = [&](DeflateState& state, std::size_t job, Slot& slot) {
        state.level = tuning.level;
        state.deflater = tuning.deflater;
        const std::uint64_t start = std::uint64_t(job) * block;
        const std::size_t size = std::size_t(std::min<std::uint64_t>(block, total - start));
        const std::size_t dictionarySize = std::size_t(std::min<std::uint64_t>(windowSize, start));
        const unsigned char* base;
        if (input.fd >= 0) {
            state.input.resize(dictionarySize + size);
            int error = 0;
            if (!readAt(input.fd, state.input.data(), dictionarySize + size, start - dictionarySize, error)) {
                readFailure(slot, error);
                return;
            }
            base = state.input.data();
        } else {
            base = input.data + (start - dictionarySize);
        }
        QString error;
        if (!compressBlock(state, base, dictionarySize, base + dictionarySize, size, job + 1 == jobs, slot.data, error)) {
            slot.failure = Failure::compression;
            slot.description = error;
        }
    };
    auto consumeSlot = [&](std::size_t, Slot& slot) {
        if (slot.failure != Failure::none) {
            result = Result{slot.failure, slot.description, std::nullopt, 0, slot.code};
            return false;
        }
        if (tuning.keepGoing && !tuning.keepGoing()) {
            result = Result{Failure::cancelled, QStringLiteral("stopped"), std::nullopt, 0};
            return false;
        }
        result.streamBytes += slot.data.size();
        if (!consume(slot.data.data(), slot.data.size())) {
            consumerFailed = true;
            return false;
        }
        return true;
    };
    runOrdered<DeflateState>(jobs, threadCount(tuning), produce, consumeSlot);
    if (consumerFailed) result.failure = Failure::writing;  // the caller's consumer knows the details
    return result;
}

// Passes the input through unchanged, a megabyte at a time.
Result producePlain(const Input& input, const StreamConsumer& consume) {
    Result result;
    if (input.fd < 0) {
        if (!consume(input.data, input.size)) result.failure = Failure::writing;
        result.streamBytes = input.size;
        return result;
    }
    Bytes buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(input.fd, buffer.data(), buffer.size());
        if (n < 0) {
            const int code = errno;
            if (code == EINTR) continue;
            return Result{Failure::reading, systemError("read", code), std::nullopt, 0, code};
        }
        if (n == 0) break;
        result.streamBytes += std::uint64_t(n);
        if (!consume(buffer.data(), std::size_t(n))) {
            result.failure = Failure::writing;
            return result;
        }
    }
    return result;
}

struct OpenState {
    GcmContext context;
    bool ready = false;
    Bytes input;
};

}  // namespace

bool haveIsal() {
#ifdef CINDRAL_HAVE_ISAL
    return true;
#else
    return false;
#endif
}

Result seal(const Input& input, bool compress, int outFd, const platform::crypto::SymmetricKey& key,
            const Tuning& tuning) {
    FdWriter writer(outFd);
    RecordSealer sealer(writer, key);
    auto consume = [&](const unsigned char* data, std::size_t size) { return sealer.put(data, size); };
    Result result = compress ? produceDeflate(input, tuning, consume) : producePlain(input, consume);
    if (result.failure == Failure::writing) return sealer.result();  // the sealer's own failure
    if (!result) return result;
    if (!sealer.finish()) return sealer.result();
    result.streamBytes = sealer.total();
    return result;
}

Result open(int inFd, bool inflate, int outFd, const platform::crypto::SymmetricKey& key, const Tuning& tuning) {
    auto size = fileSize(inFd);
    if (!size) {
        const int code = errno;
        return Result{Failure::reading, systemError("stat", code), std::nullopt, 0, code};
    }
    // A folder or a device where the archive should be cannot be read as one, whatever size it shows.
    struct stat kind {};
    if (::fstat(inFd, &kind) == 0 && !S_ISREG(kind.st_mode)) {
        const int code = S_ISDIR(kind.st_mode) ? EISDIR : EINVAL;
        return Result{Failure::reading, systemError("read", code), std::nullopt, 0, code};
    }
    const std::uint64_t total = *size;
    constexpr std::size_t recordsPerJob = 128;
    constexpr std::size_t jobBytes = recordsPerJob * recordSize;
    const std::size_t jobs = std::size_t((total + jobBytes - 1) / jobBytes);

    FdWriter writer(outFd);
    InflateSink inflater(writer, tuning.inflater);
    Result recordResult;  // first record or read failure, in file order
    bool sinkFailed = false;
    std::uint64_t streamBytes = 0;

    auto produce = [&](OpenState& state, std::size_t job, Slot& slot) {
        if (!state.ready) {
            state.ready = state.context.init(key, false);
            if (!state.ready) {
                slot.failure = Failure::record;
                slot.recordFailure = RecordFailure::cipher;
                slot.description = QStringLiteral("the key cannot be used for AES-GCM");
                return;
            }
        }
        const std::uint64_t start = std::uint64_t(job) * jobBytes;
        const std::size_t bytes = std::size_t(std::min<std::uint64_t>(jobBytes, total - start));
        state.input.resize(bytes);
        int error = 0;
        if (!readAt(inFd, state.input.data(), bytes, start, error)) {
            readFailure(slot, error);
            return;
        }
        slot.data.resize(bytes);
        std::size_t out = 0;
        for (std::size_t offset = 0; offset < bytes; offset += recordSize) {
            const std::size_t length = std::min(recordSize, bytes - offset);
            if (length < recordOverhead) {
                slot.failure = Failure::record;
                slot.recordFailure = RecordFailure::tooShort;
                return;
            }
            RecordFailure why;
            if (!state.context.open(state.input.data() + offset, length, slot.data.data() + out, why)) {
                slot.failure = Failure::record;
                slot.recordFailure = why;
                return;
            }
            out += length - recordOverhead;
        }
        slot.data.resize(out);
    };
    auto consume = [&](std::size_t, Slot& slot) {
        if (slot.failure != Failure::none) {
            recordResult = Result{slot.failure, slot.description, slot.recordFailure, 0, slot.code};
            return false;
        }
        if (tuning.keepGoing && !tuning.keepGoing()) {
            recordResult = Result{Failure::cancelled, QStringLiteral("stopped"), std::nullopt, 0};
            return false;
        }
        streamBytes += slot.data.size();
        if (!sinkFailed) {
            bool ok = inflate ? inflater.put(slot.data.data(), slot.data.size())
                              : writer.write(slot.data.data(), slot.data.size());
            if (!ok) sinkFailed = true;
        }
        // After a damaged stream the remaining records are still authenticated: a record that
        // does not open is the failure to report.
        return true;
    };
    // One core authenticates at several GB/s; a few workers keep ahead of inflating and writing.
    runOrdered<OpenState>(jobs, std::min(threadCount(tuning), 3u), produce, consume);

    if (!recordResult) return recordResult;
    if (inflate) {
        if (sinkFailed || !inflater.finish()) return inflater.result();
    } else if (sinkFailed || !writer.flush()) {
        return Result{Failure::writing, writer.errorText(), std::nullopt, 0, writer.errorCode()};
    }
    Result result;
    result.streamBytes = streamBytes;
    return result;
}

Result deflateFile(int inFd, int outFd, const Tuning& tuning) {
    FdWriter writer(outFd);
    auto consume = [&](const unsigned char* data, std::size_t size) { return writer.write(data, size); };
    Result result = produceDeflate(Input::file(inFd), tuning, consume);
    if (result.failure == Failure::writing || (result && !writer.flush()))
        return Result{Failure::writing, writer.errorText(), std::nullopt, 0, writer.errorCode()};
    return result;
}

Result inflateFile(int inFd, int outFd, const Tuning& tuning) {
    FdWriter writer(outFd);
    InflateSink inflater(writer, tuning.inflater);
    Bytes buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(inFd, buffer.data(), buffer.size());
        if (n < 0) {
            const int code = errno;
            if (code == EINTR) continue;
            return Result{Failure::reading, systemError("read", code), std::nullopt, 0, code};
        }
        if (n == 0) break;
        total += std::uint64_t(n);
        if (!inflater.put(buffer.data(), std::size_t(n))) return inflater.result();
    }
    if (!inflater.finish()) return inflater.result();
    Result result;
    result.streamBytes = total;
    return result;
}

std::optional<QByteArray> openRecord(QByteArrayView record, const platform::crypto::SymmetricKey& key,
                                     RecordFailure* why) {
    RecordFailure reason = RecordFailure::tooShort;
    auto failed = [&] {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (std::size_t(record.size()) < recordOverhead) return failed();
    GcmContext context;
    reason = RecordFailure::cipher;
    if (!context.init(key, false)) return failed();
    QByteArray plaintext(record.size() - qsizetype(recordOverhead), Qt::Uninitialized);
    if (!context.open(reinterpret_cast<const unsigned char*>(record.data()), std::size_t(record.size()),
                      reinterpret_cast<unsigned char*>(plaintext.data()), reason))
        return failed();
    return plaintext;
}

}  // namespace cindral::archive
