#pragma once
// Reads the extension's frames from standard input (or any descriptor): a 4-byte little-endian
// length, then that many bytes. Blocking; used by the host's reader thread.
//
// Memory stays small whatever the extension sends: a body longer than any request is read past
// without being kept, and the reader waits while the messages it has read but the main thread has
// not yet taken hold more than a few megabytes (InputBudget).

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "browser-host/AgentMessage.h"

namespace host {

// The browser never sends more than 64 MiB in one message; a longer length is a broken stream.
inline constexpr std::uint32_t maximumInputLength = 64u << 20;
// Bytes of messages read but not yet taken by the main thread before the reader waits.
inline constexpr qsizetype maximumQueuedInput = 4 << 20;

// Room for read messages on their way to the main thread. The reader takes room for a body before
// reading it and waits while there is none; the main thread gives it back when it takes the body.
class InputBudget {
public:
    explicit InputBudget(qsizetype capacity = maximumQueuedInput) : capacity_(capacity) {}

    // Waits until `size` more bytes fit, or nothing is queued (a body may be larger than the whole
    // budget); `onWait` is called once before waiting. False when the budget was closed.
    bool acquire(qsizetype size, const std::function<void()>& onWait = {});
    void release(qsizetype size);
    // Ends every wait, now and later: the reader's owner is going away.
    void close();
    qsizetype queued() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    qsizetype capacity_;
    qsizetype queued_ = 0;
    bool closed_ = false;
};

struct BrowserInput {
    enum class Kind {
        message,    // a complete body, `length` bytes of room taken from the budget
        empty,      // a zero length: no message, the stream stays in step
        end,        // input ended between frames (or inside the length), or the budget closed
        truncated,  // input ended inside a body; `length` was announced, `received` arrived
        skipped,    // longer than any request: read past and dropped; the stream stays in step
        tooLarge,   // the length is above the stream's limit; the stream cannot be read further
    };
    Kind kind = Kind::end;
    QByteArray body;
    std::uint32_t length = 0;
    std::uint32_t received = 0;
};

class BrowserInputReader {
public:
    explicit BrowserInputReader(int fd, std::shared_ptr<InputBudget> budget = nullptr,
                                std::uint32_t maximumLength = maximumInputLength,
                                std::uint32_t maximumMessageLength = maximumRequestLength)
        : fd_(fd), budget_(std::move(budget)), maximumLength_(maximumLength), maximumMessageLength_(maximumMessageLength) {}

    // Reads the next frame; logs the announced length as "[BrowserStreamService] Read byte length: N".
    BrowserInput next();

private:
    // Reads up to `size` bytes into `out`, stopping early only at end of input.
    void readUpTo(QByteArray& out, qsizetype size);
    // Reads and drops up to `size` bytes; the count read.
    std::uint32_t skip(std::uint32_t size);

    int fd_;
    std::shared_ptr<InputBudget> budget_;
    std::uint32_t maximumLength_;
    std::uint32_t maximumMessageLength_;
};

// A parsed body as a log line shows it: the value of any "passcode" member and of any device
// configuration ("config", its keys and token) hidden, wherever it sits.
QString loggableValue(const nlohmann::json& body);
// Parses with the request limits: the hidden form above, or only the length when it does not parse.
QString loggableBody(QByteArrayView body);
// "<N bytes that are not a message>"
QString unreadableBodyText(qsizetype size);

}  // namespace host
