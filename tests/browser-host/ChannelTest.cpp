// The channel to the extension: length field, framed writer and the AgentMessage wire format.
#include <gtest/gtest.h>

#include <thread>

#include "browser-host/AgentMessage.h"
#include "browser-host/DataService.h"
#include "tests/browser-host/HostTestSupport.h"

namespace channel_test {  // this file's own names, apart from its unity batch's

using host::AgentMessage;
using host::AgentRPC;
using host::DataService;
namespace rpc = host::rpc;

// Each case pairs bytes with the number they must decode to, least significant byte first. For
// example, "2c010000" is 0x2c + 0x01·256 = 44 + 256 = 300. Only the first four bytes are read, so
// the trailing 0xff in that case changes nothing.
TEST(DataService, LengthFieldIsLittleEndian) {
    struct Case {
        QByteArray bytes;
        std::uint32_t value;
    };
    // The all-ones case covers the top of the unsigned 32-bit range, where the high byte is set.
    const Case cases[] = {
        {QByteArray::fromHex("10000000"), 16},
        {QByteArray::fromHex("00010000"), 256},
        {QByteArray::fromHex("2c010000ff"), 300},  // the fifth byte is not part of it
        {QByteArray::fromHex("ffffffff"), 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        // The hex dump in the failure message identifies which case went wrong.
        EXPECT_EQ(DataService::toUInt32(c.bytes), c.value) << c.bytes.toHex().constData();
        // The reverse direction: toBytes yields four bytes, which are compared with only the first
        // four of the case.
        const auto back = DataService::toBytes(c.value);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.data()), 4), c.bytes.left(4));
    }
}

// The first write is a single 300-byte frame checked on its own. Then four threads each write 50
// frames whose length and fill letter identify the writer. A frame that was split, merged or
// interleaved with another would have a length or content that matches no single writer.
TEST(BrowserStreamService, FramesFromSeveralThreadsArriveWhole) {
    hosttest::ExtensionOutput output;
    // write is a static call, and ExtensionOutput collects the frames it produces while the output
    // object lives.
    host::BrowserStreamService::write(QByteArray(300, 'x'));
    ASSERT_TRUE(output.waitForFrames(1));
    ASSERT_EQ(output.rawFrames().size(), 1u);
    EXPECT_EQ(output.rawFrames()[0], QByteArray(300, 'x'));

    constexpr int threads = 4, perThread = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            // The length 4000 + t doubles as the writer's tag; for example, thread 2 writes 4002
            // bytes of 'c'.
            for (int i = 0; i < perThread; ++i) host::BrowserStreamService::write(QByteArray(4000 + t, char('a' + t)));
        });
    std::vector<QByteArray> seen;
    // Waits for all 1 + 4·50 = 201 frames before joining the writers. The exact-count assertion
    // after the join also catches any surplus frames.
    testsupport::waitUntil([&] { return output.rawFrames().size() >= 1 + threads * perThread; });
    for (auto& writer : writers) writer.join();
    ASSERT_EQ(output.rawFrames().size(), size_t(1 + threads * perThread));
    for (size_t i = 1; i < output.rawFrames().size(); ++i) {
        const QByteArray& frame = output.rawFrames()[i];
        // Recovers the writer index from the frame length. A frame of any other size gives a t
        // outside 0..3 and fails the assertion below.
        const int t = frame.size() - 4000;
        ASSERT_TRUE(t >= 0 && t < threads);
        EXPECT_EQ(frame, QByteArray(4000 + t, char('a' + t)));
    }
}

namespace {

// Builds a phone reply with fixed version, signature and payload and an empty last field, so only
// the transaction varies. The payload holds a "/" to show slash escaping in the expected JSON.
common::PhoneResponse response(const QString& transaction) {
    return common::PhoneResponse{QStringLiteral("1.1"), transaction, QStringLiteral("c2ln"), QStringLiteral("a/b=="),
                                 std::nullopt};
}

}  // namespace

// Each expected string fixes the exact bytes: keys in the order shown, "type" first inside rpc,
// and no whitespace. Optional fields that are nullopt are left out rather than written as null.
// These are the failed responses' config or message, ErrorResponse's message and the request's
// passcode.
TEST(AgentMessage, HostMessagesAreWrittenCompactWithTypeFirstAndNoNulls) {
    struct Case {
        AgentRPC rpc;
        const char* json;
    };
    const Case cases[] = {
        {rpc::GetPairingDataResponse{false, std::nullopt}, R"({"transaction":"T/1","rpc":{"type":"GetPairingDataResponse","success":false}})"},
        {rpc::ConnectedEvent{}, R"({"transaction":"T/1","rpc":{"type":"ConnectedEvent"}})"},
        {rpc::DisconnectedEvent{}, R"({"transaction":"T/1","rpc":{"type":"DisconnectedEvent"}})"},
        {rpc::SendMessageResponse{false, std::nullopt}, R"({"transaction":"T/1","rpc":{"type":"SendMessageResponse","success":false}})"},
        {rpc::SendMessageResponse{true, response(QStringLiteral("P"))},
         R"({"transaction":"T/1","rpc":{"type":"SendMessageResponse","success":true,"message":{"version":"1.1","transaction":"P","signature":"c2ln","payload":"a\/b=="}}})"},
        {rpc::MessageEvent{response(QStringLiteral("P"))},
         R"({"transaction":"T/1","rpc":{"type":"MessageEvent","message":{"version":"1.1","transaction":"P","signature":"c2ln","payload":"a\/b=="}}})"},
        {rpc::ErrorResponse{std::nullopt}, R"({"transaction":"T/1","rpc":{"type":"ErrorResponse"}})"},
        {rpc::ConnectLocalNetworkRequest{QStringLiteral("Phone"), std::nullopt, QStringLiteral("C")},
         R"({"transaction":"T/1","rpc":{"type":"ConnectLocalNetworkRequest","name":"Phone","clientId":"C"}})"},
    };
    for (const auto& c : cases) {
        // The transaction's "/" is escaped on the wire like every other "/".
        const QByteArray encoded = AgentMessage{QStringLiteral("T/1"), c.rpc}.encode();
        // Only the quoted transaction is rewritten here; the payload's escaped slash is already
        // spelled out in each expected string.
        EXPECT_EQ(encoded, QByteArray(c.json).replace("\"T/1\"", "\"T\\/1\""));
    }
}

// Each case is an rpc object wrapped in a message with transaction "T". The browser value and the
// type name are case-sensitive. Unknown keys such as "version" or "extra" are ignored, and key
// order does not matter. A missing passcode decodes to nullopt, while a missing required field
// fails with that field named in the error.
TEST(AgentMessage, DecodesRequestsAndRefusesWhatIsNotOne) {
    struct Case {
        const char* rpc;
        std::optional<AgentRPC> expected;
        // Read only for failing cases, where the error text must contain it.
        const char* error;  // part of the error text when decoding fails
    };
    const Case cases[] = {
        {R"({"type":"SetBrowserRequest","browser":"chrome"})", rpc::SetBrowserRequest{host::BrowserType::chrome}, ""},
        {R"({"type":"SetBrowserRequest","browser":"Chrome"})", std::nullopt, "Chrome"},
        {R"({"type":"setBrowserRequest","browser":"chrome"})", std::nullopt, "Invalid RPC type setBrowserRequest"},
        {R"({"browser":"chrome"})", std::nullopt, "No value associated with key \"type\""},
        {R"({"version":2,"browser":"edge","type":"GetPairingDataRequest"})", rpc::GetPairingDataRequest{host::BrowserType::edge}, ""},
        {R"({"type":"ConnectLocalNetworkRequest","name":"N","clientId":"C"})",
         rpc::ConnectLocalNetworkRequest{QStringLiteral("N"), std::nullopt, QStringLiteral("C")}, ""},
        {R"({"type":"ConnectLocalNetworkRequest","name":"N","passcode":"P","clientId":"C"})",
         rpc::ConnectLocalNetworkRequest{QStringLiteral("N"), QStringLiteral("P"), QStringLiteral("C")}, ""},
        {R"({"type":"ConnectLocalNetworkRequest","name":"N","passcode":"P"})", std::nullopt, "clientId"},
        {R"({"type":"ErrorResponse"})", rpc::ErrorResponse{std::nullopt}, ""},
        {R"({"type":"ErrorResponse","message":"m"})", rpc::ErrorResponse{QStringLiteral("m")}, ""},
        {R"({"type":"GetPairingDataResponse","success":false})", std::nullopt, "config"},
        {R"({"type":"SendMessageRequest","message":{"version":"1"}})", std::nullopt, "transaction"},
        {R"({"type":"ConnectedEvent","extra":[1]})", rpc::ConnectedEvent{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpc);
        // Builds {"transaction":"T","rpc":<case>} by concatenation, so each case spells out only
        // the rpc object.
        const QByteArray text = QByteArray(R"({"transaction":"T","rpc":)") + c.rpc + "}";
        auto decoded = AgentMessage::decode(text);
        if (c.expected) {
            ASSERT_TRUE(decoded) << common::toString(decoded.error()).toStdString();
            EXPECT_EQ(decoded->transaction, QStringLiteral("T"));
            // Comparing whole AgentRPC values also checks which alternative was decoded, not just
            // its fields.
            EXPECT_TRUE(decoded->rpc == *c.expected);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_TRUE(common::toString(decoded.error()).contains(QString::fromUtf8(c.error)))
                << common::toString(decoded.error()).toStdString();
        }
    }
    // These are refused outright: empty input, a JSON array, a bare string, an object lacking rpc,
    // one lacking transaction, and a transaction containing byte 0xff, which is never valid UTF-8.
    for (const char* notAMessage : {"", "[1,2]", "\"text\"", R"({"transaction":"T"})", R"({"rpc":{"type":"ConnectedEvent"}})",
                                    "{\"transaction\":\"T\xff\",\"rpc\":{\"type\":\"ConnectedEvent\"}}"})
        EXPECT_FALSE(AgentMessage::decode(notAMessage)) << notAMessage;
}

// A SendMessageRequest with every PhoneMessage field set, one of them containing "/", must decode
// to a value equal to the one encoded. This shows that encode and decode agree on field names, the
// boolean and escaping.
TEST(AgentMessage, ARequestReadBackEqualsWhatWasWritten) {
    common::PhoneMessage message{QStringLiteral("1.1"), QStringLiteral("P"), QStringLiteral("D"), true,
                                 QStringLiteral("k/ey"), QStringLiteral("s"), QStringLiteral("p")};
    const AgentMessage sent{QStringLiteral("T"), rpc::SendMessageRequest{message}};
    auto decoded = AgentMessage::decode(sent.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sent);
}

// description() must leave out both the passcode of a local-network request and the private key
// and passcode inside a pairing config. The text must still begin with the rpc's type name.
TEST(AgentMessage, DescriptionsKeepPasscodeAndConfigurationOut) {
    common::DeviceConfig config;
    config.id = QStringLiteral("ID");
    config.name = QStringLiteral("Chrome on Linux");
    config.keys.client.ecdsa.privateKey = QStringLiteral("PRIVATEKEY");
    config.localNetworkConfig = common::LocalNetworkConfig{QStringLiteral("Phone"), QStringLiteral("SECRET")};
    const AgentRPC rpcs[] = {
        rpc::ConnectLocalNetworkRequest{QStringLiteral("Phone"), QStringLiteral("SECRET"), QStringLiteral("C")},
        rpc::GetPairingDataResponse{true, config},
    };
    for (const auto& r : rpcs) {
        const QString text = host::description(r);
        EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("PRIVATEKEY"))) << text.toStdString();
        EXPECT_TRUE(text.startsWith(host::typeName(r)));
    }
}

}  // namespace channel_test
