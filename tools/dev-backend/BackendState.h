#pragma once
// Everything the development backend knows, in memory: accounts with their devices, pairings
// waiting for a poll, queued relay replies, response rules set by tests, and the request log.
// Every member is guarded by `mutex`.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devbackend {

using Json = nlohmann::json;

struct DeviceEntry {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> cloudEmail;

    Json toJson() const;
    static DeviceEntry fromJson(const Json& value);
};

struct AccountEntry {
    std::string token;  // the value of "Authorization" that signs in as this account
    std::string userId;
    std::string displayName = "Dev User";
    std::string creationDateUtc = "2024-01-01T00:00:00Z";
    std::int64_t deviceLimit = 3;
    std::optional<std::vector<DeviceEntry>> devices = std::vector<DeviceEntry>{};
    Json backupSize = Json{{"size", 0}, {"capacity", 1073741824}, {"folders", Json::array()}};

    Json toJson() const;
    static AccountEntry fromJson(const Json& value);
};

struct PairingEntry {
    std::string authenticationToken;
    std::string pairingPayload;
};

// Makes matching requests answer differently: after `delayMs`, with `status` and the raw `body`
// (given as text, or as Base64 in `bodyBase64` for bytes that are not UTF-8)
// when a status is set, with the regular answer's body cut in half when `truncate` is set, or by
// closing the connection without an answer when `drop` is set. With `dropAnswer` the request is
// served as usual (it takes effect) and then the connection closes before the answer: a lost
// answer. `headers` are added to a rule's own answer (e.g. a "Location" for a redirect).
struct ResponseRule {
    std::string method;  // empty: any method
    std::string path;    // exact path
    std::optional<int> status;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
    bool truncate = false;
    bool drop = false;
    bool dropAnswer = false;
    int remaining = -1;  // how many more requests it applies to; -1: all

    static ResponseRule fromJson(const Json& value);
};

struct RecordedRequest {
    std::string method;
    std::string path;     // decoded
    std::string rawPath;  // as sent, percent-encoding kept
    std::string query;    // as sent
    std::vector<std::pair<std::string, std::string>> headers;  // names as received, in order
    std::string body;

    Json toJson() const;
};

struct BackendState {
    std::mutex mutex;
    std::map<std::string, AccountEntry> accountsByToken;
    std::map<std::string, PairingEntry> pairingsByNonce;
    std::deque<std::pair<int, std::string>> relayReplies;  // status and body, in order
    std::vector<ResponseRule> rules;
    std::vector<RecordedRequest> requests;
    std::optional<int> phoneRelayPort;  // where relayed messages go to the simulated phone

    void reset();
    // The first rule for this request, consuming one use of it.
    std::optional<ResponseRule> takeRule(const std::string& method, const std::string& path);
};

}  // namespace devbackend
