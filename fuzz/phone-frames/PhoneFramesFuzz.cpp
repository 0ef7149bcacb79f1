// Feeds the phone link's frame reader with an arbitrary stream cut into arbitrary reads, and every
// frame it yields to the PhoneResponse and LocalNetworkMessage decoders.
//
// The first byte picks the reader's cap (so that over-long frames are reached with short inputs);
// each following byte below 16 ends a read there. Checked: the frames do not depend on how the
// stream was cut, never exceed the cap, and account for the stream exactly; whatever decodes
// encodes to a text that decodes to the same value.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/phone/Framing.h"
#include "common/phone/LocalNetworkMessage.h"
#include "common/phone/PhoneMessage.h"

namespace {

struct Result {
    std::vector<QByteArray> frames;
    std::optional<std::uint32_t> refused;
    qsizetype leftover = 0;
};

template <class Feed>
Result read(std::uint32_t cap, Feed feed) {
    common::FrameReader reader(cap);
    Result result;
    feed([&](QByteArrayView chunk) {
        reader.append(chunk);
        while (auto body = reader.takeFrame()) result.frames.push_back(std::move(*body));
    });
    result.refused = reader.refusedLength();
    result.leftover = reader.insideFrame() ? common::frameHeaderSize + reader.collectedBodyBytes() : 0;
    if (reader.insideFrame() && !reader.announcedLength()) result.leftover = -1;  // a partial header
    return result;
}

void checkDecoders(const QByteArray& body) {
    if (auto response = common::PhoneResponse::decode(body)) {
        auto again = common::PhoneResponse::decode(response->encode());
        if (!again || *again != *response) abort();
    }
    if (auto message = common::LocalNetworkMessage::decode(body)) {
        (void)message->description();
        auto again = common::LocalNetworkMessage::decode(message->encode());
        if (!again || *again != *message) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t cap = 1u << (data[0] % 21);  // 1 byte ... 1 MiB
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const Result whole = read(cap, [&](auto append) { append(stream); });
    const Result cut = read(cap, [&](auto append) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < stream.size(); ++i) {
            if (std::uint8_t(stream[i]) < 16) {
                append(stream.sliced(start, i + 1 - start));
                start = i + 1;
            }
        }
        append(stream.sliced(start));
    });
    if (whole.frames != cut.frames || whole.refused != cut.refused) abort();

    qsizetype accounted = 0;
    for (const auto& body : whole.frames) {
        if (quint64(body.size()) > cap) abort();
        accounted += common::frameHeaderSize + body.size();
        checkDecoders(body);
    }
    if (!whole.refused) {
        // Every byte is in a frame or in the frame still being collected.
        const qsizetype rest = stream.size() - accounted;
        if (rest < 0 || rest >= common::frameHeaderSize + qsizetype(cap)) abort();
        if (whole.leftover >= 0 && whole.leftover != rest) abort();
        if (whole.leftover < 0 && rest >= common::frameHeaderSize) abort();
    }
    // The stream itself, read as one message.
    checkDecoders(stream.toByteArray());
    return 0;
}
