#include "browser-host/BrowserInput.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "browser-host/DataService.h"
#include "platform/log/SystemLog.h"

namespace host {

using platform::log::nsLog;

void BrowserInputReader::readUpTo(QByteArray& out, qsizetype size) {
    // Grows with what arrives, so a short stream never costs the announced size.
    constexpr qsizetype step = 1 << 20;
    while (out.size() < size) {
        const qsizetype offset = out.size();
        const qsizetype want = std::min(size - offset, step);
        out.resize(offset + want);
        const ssize_t got = ::read(fd_, out.data() + offset, size_t(want));
        if (got < 0 && errno == EINTR) {
            out.resize(offset);
            continue;
        }
        out.resize(offset + std::max<ssize_t>(got, 0));
        if (got <= 0) return;
    }
}

std::uint32_t BrowserInputReader::skip(std::uint32_t size) {
    char scratch[65536];
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd_, scratch, std::min<std::size_t>(sizeof scratch, size - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += std::uint32_t(got);
    }
    return done;
}

BrowserInput BrowserInputReader::next() {
    QByteArray header;
    readUpTo(header, 4);
    if (header.size() < 4) return {BrowserInput::Kind::end, {}, 0, 0};
    const std::uint32_t length = DataService::toUInt32(header);
    nsLog(QStringLiteral("[BrowserStreamService] Read byte length: ") + QString::number(length));
    if (length == 0) return {BrowserInput::Kind::empty, {}, 0, 0};
    if (length > maximumLength_) return {BrowserInput::Kind::tooLarge, {}, length, 0};
    if (length > maximumMessageLength_) {
        const std::uint32_t received = skip(length);
        return {received < length ? BrowserInput::Kind::truncated : BrowserInput::Kind::skipped, {}, length, received};
    }
    if (budget_ && !budget_->acquire(qsizetype(length), [] {
            nsLog(QStringLiteral("[KvBrowserHostApp] Waiting for earlier messages to be handled"));
        }))
        return {BrowserInput::Kind::end, {}, 0, 0};
    QByteArray body;
    readUpTo(body, qsizetype(length));
    if (body.size() < qsizetype(length)) {
        if (budget_) budget_->release(qsizetype(length));
        const auto received = std::uint32_t(body.size());
        return {BrowserInput::Kind::truncated, std::move(body), length, received};
    }
    return {BrowserInput::Kind::message, std::move(body), length, length};
}

bool InputBudget::acquire(qsizetype size, const std::function<void()>& onWait) {
    std::unique_lock lock(mutex_);
    auto fits = [&] { return closed_ || queued_ == 0 || queued_ + size <= capacity_; };
    if (!fits() && onWait) {
        lock.unlock();
        onWait();
        lock.lock();
    }
    changed_.wait(lock, fits);
    if (closed_) return false;
    queued_ += size;
    return true;
}

void InputBudget::release(qsizetype size) {
    {
        std::lock_guard lock(mutex_);
        queued_ = std::max<qsizetype>(0, queued_ - size);
    }
    changed_.notify_all();
}

void InputBudget::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

qsizetype InputBudget::queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

namespace {

// The passcode and every part of a device configuration that is a secret; a whole "config" is a
// device configuration.
bool isSecretMember(const std::string& key) {
    return key == "passcode" || key == "config" || key == "private" || key == "authenticationToken";
}

void appendText(std::string& out, const nlohmann::json& scalar) {
    out += scalar.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Compact JSON text of `value` with every secret member's value shown as "<private>". Written
// without copying the tree; recursion is bounded by the parser's nesting limit.
void appendLoggable(std::string& out, const nlohmann::json& value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            appendText(out, nlohmann::json(key));
            out += ':';
            if (isSecretMember(key) && !member.is_null()) out += "\"<private>\"";
            else appendLoggable(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& member : value) {
            if (!first) out += ',';
            first = false;
            appendLoggable(out, member);
        }
        out += ']';
    } else {
        appendText(out, value);
    }
}

}  // namespace

QString loggableValue(const nlohmann::json& body) {
    std::string text;
    appendLoggable(text, body);
    return QString::fromStdString(text);
}

QString loggableBody(QByteArrayView body) {
    auto parsed = parseRequest(body);
    return parsed ? loggableValue(*parsed) : unreadableBodyText(body.size());
}

QString unreadableBodyText(qsizetype size) { return QStringLiteral("<%1 bytes that are not a message>").arg(size); }

}  // namespace host
