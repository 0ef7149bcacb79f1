/*
 * Converts AgentMessage and AgentRPC values to and from JSON, names each RPC kind, and describes
 * each kind for logs. Encoding builds an ordered object: "transaction", then an "rpc" object whose
 * "type" text is looked up by the variant's index, followed by that kind's members. Decoding runs
 * parseRequest, then AgentMessage::fromJson, then rpcFromJson. parseRequest enforces size, depth
 * and value-count limits. rpcFromJson dispatches on the "type" text and uses the file-local
 * readers for the browser, nested records and the device configuration. Every failure is returned
 * as a JsonDecodingError whose path is built with cj::joinPath, never thrown.
 */
#include "browser-host/AgentMessage.h"

#include <QUuid>
#include "common/utils/Overloaded.h"

namespace host {

using common::JsonDecodingError;
using platform::unexpected;
namespace cj = common::json;

namespace {

// The order must match the AgentRPC alternatives, because typeName and toJson index this array
// with rpc.index(). Reordering only one of the two would write the wrong "type" text for a kind.
constexpr const char* typeNames[] = {"ErrorResponse",       "SetBrowserRequest", "ConnectLocalNetworkRequest",
                                     "SendMessageRequest",  "SendMessageResponse", "MessageEvent",
                                     "GetPairingDataRequest", "GetPairingDataResponse", "ConnectedEvent",
                                     "DisconnectedEvent"};
// This catches an alternative that was added or removed without updating the names. A reordering
// still compiles.
static_assert(std::size(typeNames) == std::variant_size_v<AgentRPC>);

std::string std8(const QString& text) { return text.toStdString(); }

using common::Overloaded;

// A missing or non-string "browser" member fails with requiredString's error. A string that
// matches no browser, such as "Chrome" with a capital letter, fails as dataCorrupted at the
// "browser" path.
platform::Expected<BrowserType, JsonDecodingError> readBrowser(const nlohmann::json& object, const QString& path) {
    auto text = cj::requiredString(object, "browser", path);
    if (!text) return unexpected(text.error());
    auto browser = browserTypeFromString(*text);
    if (!browser)
        return unexpected(JsonDecodingError{JsonDecodingError::Kind::dataCorrupted, cj::joinPath(path, "browser"),
                                        QStringLiteral("Cannot initialize BrowserType from invalid String value %1").arg(*text)});
    return *browser;
}

template <class Record>
platform::Expected<Record, JsonDecodingError> readRecord(const nlohmann::json& object, const char* key, const QString& path) {
    auto member = cj::requiredObject(object, key, path);
    if (!member) return unexpected(member.error());
    return Record::fromJson(**member, cj::joinPath(path, key));
}

platform::Expected<std::optional<common::PhoneResponse>, JsonDecodingError> readOptionalResponse(const nlohmann::json& object,
                                                                                          const QString& path) {
    auto found = object.find("message");
    // An absent member and an explicit null both give an empty optional, so readers accept null
    // even though the writer omits the member. Any other value must decode as a PhoneResponse.
    if (found == object.end() || found->is_null()) return std::optional<common::PhoneResponse>{};
    auto response = readRecord<common::PhoneResponse>(object, "message", path);
    if (!response) return unexpected(response.error());
    return std::optional<common::PhoneResponse>(*response);
}

// Unlike the other optional members, "config" is required here. Its decoding error is rewrapped as
// dataCorrupted at the "config" path, with DeviceConfig's error as the description. A missing or
// non-object member keeps requiredObject's error.
platform::Expected<common::DeviceConfig, JsonDecodingError> readConfig(const nlohmann::json& object, const QString& path) {
    auto member = cj::requiredObject(object, "config", path);
    if (!member) return unexpected(member.error());
    // PasscodeRule::optional is handed to DeviceConfig::fromJson, so its passcode checking follows
    // that rule.
    auto config = common::DeviceConfig::fromJson(**member, common::PasscodeRule::optional, cj::joinPath(path, "config"));
    if (!config) return unexpected(JsonDecodingError{JsonDecodingError::Kind::dataCorrupted, cj::joinPath(path, "config"), config.error()});
    return *config;
}

}  // namespace

// browserTypeFromString matches against these strings, so they must stay distinct and equal to the
// JSON spelling.
QString toString(BrowserType browser) {
    switch (browser) {
    case BrowserType::chrome: return QStringLiteral("chrome");
    case BrowserType::edge: return QStringLiteral("edge");
    case BrowserType::firefox: return QStringLiteral("firefox");
    case BrowserType::safari: return QStringLiteral("safari");
    }
    // This is reached only for a value outside the four enumerators, and it yields an empty
    // string.
    return {};
}

QString displayName(BrowserType browser) {
    switch (browser) {
    case BrowserType::chrome: return QStringLiteral("Chrome");
    case BrowserType::edge: return QStringLiteral("Edge");
    case BrowserType::firefox: return QStringLiteral("Firefox");
    case BrowserType::safari: return QStringLiteral("Safari");
    }
    return {};
}

// This tries the four browsers in turn against toString with QString's case-sensitive equality.
// Anything else, including an empty string, gives nullopt.
std::optional<BrowserType> browserTypeFromString(const QString& text) {
    for (auto browser : {BrowserType::chrome, BrowserType::edge, BrowserType::firefox, BrowserType::safari})
        if (toString(browser) == text) return browser;
    return std::nullopt;
}

// The result is valid only while typeNames stays aligned with the variant's order.
QString typeName(const AgentRPC& rpc) { return QString::fromLatin1(typeNames[rpc.index()]); }

// Each kind renders as its type name with members in parentheses. For example, ErrorResponse with
// message "x" becomes ErrorResponse(message: "x"), and without a message it is just
// "ErrorResponse". The passcode and the configuration appear only as <private> or nil, never their
// contents.
QString description(const AgentRPC& rpc) {
    const QString name = typeName(rpc);
    auto phoneMessage = [](const common::PhoneMessage& m) {
        return QStringLiteral("PhoneMessage(version: \"%1\", transaction: \"%2\", deviceId: \"%3\", ble: %4)")
            .arg(m.version, m.transaction, m.deviceId, m.ble ? QStringLiteral("true") : QStringLiteral("false"));
    };
    auto phoneResponse = [](const common::PhoneResponse& r) {
        return QStringLiteral("PhoneResponse(version: \"%1\", transaction: \"%2\")").arg(r.version, r.transaction);
    };
    return std::visit(
        Overloaded{
            [&](const rpc::ErrorResponse& r) {
                // A multi-argument arg() substitutes all placeholders in one pass, so a "%1"
                // inside the message text is not substituted again.
                return r.message ? QStringLiteral("%1(message: \"%2\")").arg(name, *r.message) : name;
            },
            [&](const rpc::SetBrowserRequest& r) { return QStringLiteral("%1(browser: %2)").arg(name, toString(r.browser)); },
            [&](const rpc::ConnectLocalNetworkRequest& r) {
                return QStringLiteral("%1(name: \"%2\", passcode: %3, clientId: \"%4\")")
                    .arg(name, r.name, r.passcode ? QStringLiteral("<private>") : QStringLiteral("nil"), r.clientId);
            },
            [&](const rpc::SendMessageRequest& r) { return QStringLiteral("%1(message: %2)").arg(name, phoneMessage(r.message)); },
            [&](const rpc::SendMessageResponse& r) {
                return QStringLiteral("%1(success: %2, message: %3)")
                    .arg(name, r.success ? QStringLiteral("true") : QStringLiteral("false"),
                         r.message ? phoneResponse(*r.message) : QStringLiteral("nil"));
            },
            [&](const rpc::MessageEvent& r) { return QStringLiteral("%1(message: %2)").arg(name, phoneResponse(r.message)); },
            [&](const rpc::GetPairingDataRequest& r) {
                return QStringLiteral("%1(browser: %2)").arg(name, toString(r.browser));
            },
            [&](const rpc::GetPairingDataResponse& r) {
                return QStringLiteral("%1(success: %2, config: %3)")
                    .arg(name, r.success ? QStringLiteral("true") : QStringLiteral("false"),
                         r.config ? QStringLiteral("<private>") : QStringLiteral("nil"));
            },
            [&](const rpc::ConnectedEvent&) { return name; },
            [&](const rpc::DisconnectedEvent&) { return name; },
        },
        rpc);
}

// ordered_json keeps insertion order, so "type" comes first and members follow in the order they
// are assigned below. Empty optionals are skipped, never written as null.
nlohmann::ordered_json toJson(const AgentRPC& rpc) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["type"] = typeNames[rpc.index()];
    std::visit(Overloaded{
                   [&](const rpc::ErrorResponse& r) {
                       if (r.message) object["message"] = std8(*r.message);
                   },
                   [&](const rpc::SetBrowserRequest& r) { object["browser"] = std8(toString(r.browser)); },
                   [&](const rpc::ConnectLocalNetworkRequest& r) {
                       object["name"] = std8(r.name);
                       if (r.passcode) object["passcode"] = std8(*r.passcode);
                       object["clientId"] = std8(r.clientId);
                   },
                   [&](const rpc::SendMessageRequest& r) { object["message"] = r.message.toJson(); },
                   [&](const rpc::SendMessageResponse& r) {
                       object["success"] = r.success;
                       if (r.message) object["message"] = r.message->toJson();
                   },
                   [&](const rpc::MessageEvent& r) { object["message"] = r.message.toJson(); },
                   [&](const rpc::GetPairingDataRequest& r) { object["browser"] = std8(toString(r.browser)); },
                   [&](const rpc::GetPairingDataResponse& r) {
                       object["success"] = r.success;
                       if (r.config) object["config"] = r.config->toJson();
                   },
                   [&](const rpc::ConnectedEvent&) {},
                   [&](const rpc::DisconnectedEvent&) {},
               },
               rpc);
    return object;
}

// Only the members named in each branch are read, so unknown members are ignored. Within a branch,
// members are read in order and the first failure is returned. For ConnectLocalNetworkRequest, a
// missing "name" is reported even if "clientId" is also missing.
platform::Expected<AgentRPC, JsonDecodingError> rpcFromJson(const nlohmann::json& value, const QString& path) {
    if (!value.is_object()) return unexpected(cj::notAnObject(path));
    auto type = cj::requiredString(value, "type", path);
    if (!type) return unexpected(type.error());

    // This turns an Expected of one kind's struct into an Expected of AgentRPC, passing any error
    // through unchanged. Only the MessageEvent branch uses it.
    auto wrap = [](auto decoded) -> platform::Expected<AgentRPC, JsonDecodingError> {
        if (!decoded) return unexpected(decoded.error());
        return AgentRPC(std::move(*decoded));
    };
    using R = platform::Expected<AgentRPC, JsonDecodingError>;

    if (*type == QLatin1String("ErrorResponse")) {
        auto message = cj::optionalString(value, "message", path);
        if (!message) return unexpected(message.error());
        return AgentRPC(rpc::ErrorResponse{*message});
    }
    // Both kinds carry the single "browser" member, so one read serves both before "type" picks
    // the alternative.
    if (*type == QLatin1String("SetBrowserRequest") || *type == QLatin1String("GetPairingDataRequest")) {
        auto browser = readBrowser(value, path);
        if (!browser) return unexpected(browser.error());
        if (*type == QLatin1String("SetBrowserRequest")) return AgentRPC(rpc::SetBrowserRequest{*browser});
        return AgentRPC(rpc::GetPairingDataRequest{*browser});
    }
    // The passcode may be absent; name and clientId must both be strings.
    if (*type == QLatin1String("ConnectLocalNetworkRequest")) {
        auto name = cj::requiredString(value, "name", path);
        if (!name) return unexpected(name.error());
        auto passcode = cj::optionalString(value, "passcode", path);
        if (!passcode) return unexpected(passcode.error());
        auto clientId = cj::requiredString(value, "clientId", path);
        if (!clientId) return unexpected(clientId.error());
        return AgentRPC(rpc::ConnectLocalNetworkRequest{*name, *passcode, *clientId});
    }
    if (*type == QLatin1String("SendMessageRequest")) {
        auto message = readRecord<common::PhoneMessage>(value, "message", path);
        if (!message) return unexpected(message.error());
        return AgentRPC(rpc::SendMessageRequest{*message});
    }
    // "success" is checked before "message", so a missing flag is reported even when the message
    // is also malformed.
    if (*type == QLatin1String("SendMessageResponse")) {
        auto success = cj::requiredBool(value, "success", path);
        if (!success) return unexpected(success.error());
        auto message = readOptionalResponse(value, path);
        if (!message) return unexpected(message.error());
        return AgentRPC(rpc::SendMessageResponse{*success, *message});
    }
    if (*type == QLatin1String("MessageEvent")) {
        return wrap([&]() -> platform::Expected<rpc::MessageEvent, JsonDecodingError> {
            auto message = readRecord<common::PhoneResponse>(value, "message", path);
            if (!message) return unexpected(message.error());
            return rpc::MessageEvent{*message};
        }());
    }
    // The "config" member is required by readConfig even though GetPairingDataResponse holds it as
    // optional.
    if (*type == QLatin1String("GetPairingDataResponse")) {
        auto success = cj::requiredBool(value, "success", path);
        if (!success) return unexpected(success.error());
        auto config = readConfig(value, path);
        if (!config) return unexpected(config.error());
        return AgentRPC(rpc::GetPairingDataResponse{*success, *config});
    }
    // Both events carry no members, so any extra members in the object are ignored.
    if (*type == QLatin1String("ConnectedEvent")) return R(AgentRPC(rpc::ConnectedEvent{}));
    if (*type == QLatin1String("DisconnectedEvent")) return R(AgentRPC(rpc::DisconnectedEvent{}));
    // An unrecognised kind, such as "Ping", fails as dataCorrupted at the "type" path with the
    // text "Invalid RPC type Ping".
    return unexpected(JsonDecodingError{JsonDecodingError::Kind::dataCorrupted, cj::joinPath(path, "type"),
                                    QStringLiteral("Invalid RPC type ") + *type});
}

// "transaction" is inserted before "rpc", so it is written first.
nlohmann::ordered_json AgentMessage::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["transaction"] = std8(transaction);
    object["rpc"] = host::toJson(rpc);
    return object;
}

QByteArray AgentMessage::encode() const { return cj::dump(toJson(), true); }

// Top-level errors use an empty path, while errors inside the rpc object start from the path
// "rpc". The transaction is checked before the rpc object.
platform::Expected<AgentMessage, JsonDecodingError> AgentMessage::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return unexpected(cj::notAnObject({}));
    auto transaction = cj::requiredString(value, "transaction", {});
    if (!transaction) return unexpected(transaction.error());
    auto rpcObject = cj::requiredObject(value, "rpc", {});
    if (!rpcObject) return unexpected(rpcObject.error());
    auto rpc = rpcFromJson(**rpcObject, QStringLiteral("rpc"));
    if (!rpc) return unexpected(rpc.error());
    return AgentMessage{*transaction, std::move(*rpc)};
}

namespace {

// Thrown by the parser's callback to stop at the first value past a limit, before it is built.
struct LimitExceeded {
    // This text becomes the description of the dataCorrupted error that parseRequest returns.
    QString description;
};

}  // namespace

// The length check runs before any parsing. The depth and value limits are enforced from inside
// the parser callback, which throws to stop parsing at the first container or value that exceeds a
// limit.
platform::Expected<nlohmann::json, JsonDecodingError> parseRequest(QByteArrayView text) {
    auto refuse = [](const QString& description) {
        return unexpected(JsonDecodingError{JsonDecodingError::Kind::dataCorrupted, {}, description});
    };
    // The limit is 1u << 20 = 1048576 bytes, so 1048577 bytes are refused without being scanned.
    // Widening to quint64 keeps the comparison unsigned.
    if (quint64(text.size()) > maximumRequestLength)
        return refuse(QStringLiteral("The message is longer than %1 bytes.").arg(maximumRequestLength));
    std::size_t values = 0;
    // `depth` counts the containers around the event; a container's own start is one level deeper.
    auto limit = [&values](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        using Event = nlohmann::json::parse_event_t;
        // The top-level object starts at depth 0 and counts as level 1, so 32 nested containers
        // pass and a 33rd one throws.
        if (event == Event::object_start || event == Event::array_start) {
            if (depth + 1 > maximumRequestDepth)
                throw LimitExceeded{QStringLiteral("The message nests deeper than %1 levels.").arg(maximumRequestDepth)};
        }
        // Each container start and each value event adds one to the count. Keys and end events add
        // nothing.
        if (event == Event::object_start || event == Event::array_start || event == Event::value) {
            if (++values > maximumRequestValues)
                throw LimitExceeded{QStringLiteral("The message holds more than %1 values.").arg(maximumRequestValues)};
        }
        // Returning true keeps every parsed element.
        return true;
    };
    nlohmann::json value;
    try {
        // With allow_exceptions false, a syntax error yields a discarded value instead of
        // throwing. The only exception left to catch is the callback's LimitExceeded.
        value = nlohmann::json::parse(text.begin(), text.end(), limit, false);
    } catch (const LimitExceeded& exceeded) {
        return refuse(exceeded.description);
    }
    // A discarded value means the parser rejected the text. It is reported with a fixed
    // description rather than the parser's own message.
    if (value.is_discarded()) return refuse(QStringLiteral("The given data was not valid JSON."));
    return value;
}

// Parse errors and decoding errors come back through the same JsonDecodingError channel.
platform::Expected<AgentMessage, JsonDecodingError> AgentMessage::decode(QByteArrayView text) {
    auto value = parseRequest(text);
    if (!value) return unexpected(value.error());
    return fromJson(*value);
}

// WithoutBraces drops the surrounding braces, leaving 32 hex digits and 4 hyphens. toUpper makes
// the hex digits upper case.
QString newTransaction() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace host
