// Feeds the browser host's input reader with an arbitrary stream, as it reads standard input, and
// every message it yields to the parser, the log line and the RPC decoder.
//
// Checked: a message either parses within the limits or is refused; the log line of a parsed
// message is JSON in which no secret member shows its value; an RPC that decodes encodes to a text
// that decodes to the same message; the reader never yields more than it was given.
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "browser-host/AgentMessage.h"
#include "browser-host/BrowserInput.h"
#include "platform/log/SystemLog.h"

namespace {

bool isSecret(const std::string& key) {
    return key == "passcode" || key == "config" || key == "private" || key == "authenticationToken";
}

// No secret member anywhere shows anything but the placeholder (or null).
bool hidesSecrets(const nlohmann::json& value) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (isSecret(key)) {
                if (!member.is_null() && member != "<private>") return false;
            } else if (!hidesSecrets(member)) {
                return false;
            }
        }
    } else if (value.is_array()) {
        for (const auto& member : value)
            if (!hidesSecrets(member)) return false;
    }
    return true;
}

int depth(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& member : value) deepest = std::max(deepest, depth(member));
    return value.is_structured() ? deepest + 1 : 0;
}

void checkMessage(const QByteArray& body) {
    auto parsed = host::parseRequest(body);
    if (!parsed) {
        if (host::loggableBody(body) != host::unreadableBodyText(body.size())) abort();
        (void)host::AgentMessage::decode(body);
        return;
    }
    if (depth(*parsed) > host::maximumRequestDepth) abort();
    const QByteArray logged = host::loggableValue(*parsed).toUtf8();
    auto shown = nlohmann::json::parse(logged.begin(), logged.end(), nullptr, false);
    if (shown.is_discarded() || !hidesSecrets(shown)) abort();

    auto message = host::AgentMessage::fromJson(*parsed);
    if (!message) return;
    (void)host::description(message->rpc);
    auto again = host::AgentMessage::decode(message->encode());
    if (!again || *again != *message) abort();
}

struct Stream {
    int fd = -1;
    Stream() {
        platform::log::SystemLog::setSinks({});
        fd = ::memfd_create("host-input-fuzz", MFD_CLOEXEC);
        if (fd < 0) abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stream stream;
    if (::ftruncate(stream.fd, 0) != 0 || ::lseek(stream.fd, 0, SEEK_SET) != 0) abort();
    if (size > 0 && ::write(stream.fd, data, size) != ssize_t(size)) abort();
    ::lseek(stream.fd, 0, SEEK_SET);

    // Small limits, so that every kind of frame is reached with short inputs.
    auto budget = std::make_shared<host::InputBudget>(64);
    host::BrowserInputReader reader(stream.fd, budget, 4096, 1024);
    std::size_t consumed = 0;
    for (;;) {
        const host::BrowserInput input = reader.next();
        using Kind = host::BrowserInput::Kind;
        if (input.kind == Kind::end || input.kind == Kind::tooLarge) break;
        consumed += 4 + input.received;
        if (consumed > size) abort();
        if (input.kind == Kind::message) {
            if (input.body.size() != qsizetype(input.length) || input.length > 1024) abort();
            checkMessage(input.body);
            budget->release(input.length);  // as the main thread does when it takes the message
            if (budget->queued() != 0) abort();
        }
        if (input.kind == Kind::truncated) {
            if (input.received >= input.length) abort();
            checkMessage(input.body);
            break;
        }
    }
    // The whole input, read as one message.
    checkMessage(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
