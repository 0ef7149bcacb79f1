#pragma once
// The wire format between the browser extension and the host: every frame holds one AgentMessage,
// {"transaction": <text>, "rpc": {"type": <kind>, ...members}}. Written compact, "type" first and
// the other members in a fixed order, optional members left out (never null), "/" escaped.
// Readers accept members in any order and ignore unknown ones.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "common/pairing/DeviceConfig.h"
#include "common/phone/JsonDecoding.h"
#include "common/phone/PhoneMessage.h"
#include "platform/core/Expected.h"

namespace host {

enum class BrowserType { chrome, edge, firefox, safari };

// "chrome", "edge", "firefox", "safari" (the JSON string; also used in log lines).
QString toString(BrowserType browser);
// "Chrome", "Edge", "Firefox", "Safari".
QString displayName(BrowserType browser);
// Exact, case-sensitive match of the JSON string.
std::optional<BrowserType> browserTypeFromString(const QString& text);

namespace rpc {
struct ErrorResponse {
    std::optional<QString> message;
    bool operator==(const ErrorResponse&) const = default;
};
struct SetBrowserRequest {
    BrowserType browser = BrowserType::chrome;
    bool operator==(const SetBrowserRequest&) const = default;
};
struct ConnectLocalNetworkRequest {
    QString name;
    std::optional<QString> passcode;
    QString clientId;
    bool operator==(const ConnectLocalNetworkRequest&) const = default;
};
struct SendMessageRequest {
    common::PhoneMessage message;
    bool operator==(const SendMessageRequest&) const = default;
};
struct SendMessageResponse {
    bool success = false;
    std::optional<common::PhoneResponse> message;
    bool operator==(const SendMessageResponse&) const = default;
};
struct MessageEvent {
    common::PhoneResponse message;
    bool operator==(const MessageEvent&) const = default;
};
struct GetPairingDataRequest {
    BrowserType browser = BrowserType::chrome;
    bool operator==(const GetPairingDataRequest&) const = default;
};
struct GetPairingDataResponse {
    bool success = false;
    std::optional<common::DeviceConfig> config;
    bool operator==(const GetPairingDataResponse&) const = default;
};
struct ConnectedEvent {
    bool operator==(const ConnectedEvent&) const = default;
};
struct DisconnectedEvent {
    bool operator==(const DisconnectedEvent&) const = default;
};
}  // namespace rpc

using AgentRPC = std::variant<rpc::ErrorResponse, rpc::SetBrowserRequest, rpc::ConnectLocalNetworkRequest,
                              rpc::SendMessageRequest, rpc::SendMessageResponse, rpc::MessageEvent,
                              rpc::GetPairingDataRequest, rpc::GetPairingDataResponse, rpc::ConnectedEvent,
                              rpc::DisconnectedEvent>;

// The "type" text of the kind, e.g. "SetBrowserRequest".
QString typeName(const AgentRPC& rpc);
// A readable description for log lines: the kind and its members, with the passcode, the device
// configuration and sealed payloads left out.
QString description(const AgentRPC& rpc);

nlohmann::ordered_json toJson(const AgentRPC& rpc);
platform::Expected<AgentRPC, common::JsonDecodingError> rpcFromJson(const nlohmann::json& value, const QString& path = {});

struct AgentMessage {
    QString transaction;
    AgentRPC rpc;

    bool operator==(const AgentMessage&) const = default;

    nlohmann::ordered_json toJson() const;
    QByteArray encode() const;
    static platform::Expected<AgentMessage, common::JsonDecodingError> fromJson(const nlohmann::json& value);
    // parseRequest(), then fromJson().
    static platform::Expected<AgentMessage, common::JsonDecodingError> decode(QByteArrayView text);
};

// Limits of a message from the extension, far above what a real request holds: a phone message
// must fit one frame of the phone link, and requests nest a few levels with a few dozen values.
inline constexpr std::uint32_t maximumRequestLength = 1u << 20;
inline constexpr int maximumRequestDepth = 32;
inline constexpr std::size_t maximumRequestValues = 4096;

// Parses one message body, refusing (dataCorrupted) a body longer, deeper or with more values than
// the limits above before building more of it; also refuses what is not JSON or not UTF-8.
platform::Expected<nlohmann::json, common::JsonDecodingError> parseRequest(QByteArrayView text);

// A new random UUID in its 36-character upper-case form (the transaction of events the host starts).
QString newTransaction();

}  // namespace host
