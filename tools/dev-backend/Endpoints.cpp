#include "tools/dev-backend/Endpoints.h"

#include "tools/dev-backend/GoogleEndpoints.h"
#include "tools/dev-backend/MultiPairingEndpoints.h"
#include "tools/dev-backend/PhoneRelay.h"
#include "tools/dev-backend/UpdateFeed.h"

#include <algorithm>
#include <cctype>

namespace devbackend {

void sendJson(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

namespace {

// The account whose token the request carries, or none (the caller holds the state's lock).
AccountEntry* signedIn(const httplib::Request& request, BackendState& state) {
    auto found = state.accountsByToken.find(request.get_header_value("Authorization"));
    return found == state.accountsByToken.end() ? nullptr : &found->second;
}

void unauthorized(httplib::Response& response) { sendJson(response, 401, Json{{"error", "unauthorized"}}); }

std::optional<Json> jsonBody(const httplib::Request& request) {
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

bool sameId(const std::optional<std::string>& a, const std::string& b) {
    if (!a || a->size() != b.size()) return false;
    return std::equal(a->begin(), a->end(), b.begin(), [](char x, char y) { return std::toupper(x) == std::toupper(y); });
}

// ---- /api ----

void pairing(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    auto found = state.pairingsByNonce.find(request.get_header_value("X-Pairing-Token"));
    if (found == state.pairingsByNonce.end()) return sendJson(response, 404, Json{{"error", "no answer yet"}});
    sendJson(response, 200,
             Json{{"authenticationToken", found->second.authenticationToken}, {"pairingPayload", found->second.pairingPayload}});
}

// The phone's answer to a pairing QR code: {"pairingPayload"} under "X-Pairing-Token", sent with the
// phone's own sign-in. The new client gets the phone's account token; the next poll with the nonce
// receives it together with the payload.
void answerPairing(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    AccountEntry* account = signedIn(request, state);
    if (!account) return unauthorized(response);
    const std::string nonce = request.get_header_value("X-Pairing-Token");
    auto body = jsonBody(request);
    if (nonce.empty() || !body || !body->contains("pairingPayload") || !(*body)["pairingPayload"].is_string())
        return sendJson(response, 400, Json{{"error", "X-Pairing-Token and pairingPayload required"}});
    state.pairingsByNonce[nonce] = PairingEntry{account->token, (*body)["pairingPayload"].get<std::string>()};
    sendJson(response, 200, Json{{"ok", true}});
}

void me(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    AccountEntry* account = signedIn(request, state);
    if (!account) return unauthorized(response);
    sendJson(response, 200,
             Json{{"account", {{"displayName", account->displayName}, {"creationDateUtc", account->creationDateUtc}}}});
}

void userId(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    AccountEntry* account = signedIn(request, state);
    if (!account) return unauthorized(response);
    sendJson(response, 200, Json(account->userId));
}

void listDevices(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    AccountEntry* account = signedIn(request, state);
    if (!account) return unauthorized(response);
    Json body = account->toJson();
    sendJson(response, 200, Json{{"deviceLimit", account->deviceLimit}, {"devices", body["devices"]}});
}

void addDevice(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    AccountEntry* account = signedIn(request, state);
    if (!account) return unauthorized(response);
    auto body = jsonBody(request);
    if (!body || !body->contains("id") || !(*body)["id"].is_string()) return sendJson(response, 400, Json{{"error", "id required"}});
    DeviceEntry device = DeviceEntry::fromJson(*body);
    if (!account->devices) account->devices = std::vector<DeviceEntry>{};
    auto existing = std::find_if(account->devices->begin(), account->devices->end(),
                                 [&](const DeviceEntry& entry) { return sameId(entry.id, *device.id); });
    if (existing != account->devices->end())
        *existing = device;
    else
        account->devices->push_back(device);
    sendJson(response, 200, Json{{"ok", true}});
}

void updateDevice(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    AccountEntry* account = signedIn(request, state);
    if (!account) return unauthorized(response);
    auto body = jsonBody(request);
    if (!body || !body->contains("id") || !(*body)["id"].is_string()) return sendJson(response, 400, Json{{"error", "id required"}});
    const std::string id = request.matches[1];
    if (account->devices) {
        for (DeviceEntry& entry : *account->devices) {
            if (sameId(entry.id, id)) {
                entry = DeviceEntry::fromJson(*body);
                return sendJson(response, 200, Json{{"ok", true}});
            }
        }
    }
    sendJson(response, 404, Json{{"error", "no such device"}});
}

void relayMessage(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    if (forwardToPhone(request, response, state)) return;
    std::lock_guard lock(state.mutex);
    if (!signedIn(request, state)) return unauthorized(response);
    if (!jsonBody(request)) return sendJson(response, 400, Json{{"error", "message required"}});
    if (state.relayReplies.empty()) return sendJson(response, 504, Json{{"error", "the phone did not answer"}});
    auto [status, body] = state.relayReplies.front();
    state.relayReplies.pop_front();
    response.status = status;
    response.set_content(body, "application/json");
}

void backupSize(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    AccountEntry* account = signedIn(request, state);
    if (!account) return unauthorized(response);
    sendJson(response, 200, account->backupSize);
}

// ---- /control ----

template <class Action>
void withJsonBody(const httplib::Request& request, httplib::Response& response, Action action) {
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return sendJson(response, 400, Json{{"error", "invalid JSON"}});
    try {
        action(body);
        if (response.body.empty()) sendJson(response, 200, Json{{"ok", true}});
    } catch (const Json::exception& error) {
        sendJson(response, 400, Json{{"error", error.what()}});
    }
}

void reset(const httplib::Request&, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    state.reset();
    sendJson(response, 200, Json{{"ok", true}});
}

void seedAccount(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    withJsonBody(request, response, [&](const Json& body) {
        AccountEntry account = AccountEntry::fromJson(body);
        std::lock_guard lock(state.mutex);
        state.accountsByToken[account.token] = account;
    });
}

void listAccounts(const httplib::Request&, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    Json list = Json::array();
    for (const auto& [token, account] : state.accountsByToken) list.push_back(account.toJson());
    sendJson(response, 200, list);
}

void seedPairing(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    withJsonBody(request, response, [&](const Json& body) {
        PairingEntry entry{body.at("authenticationToken").get<std::string>(), body.at("pairingPayload").get<std::string>()};
        std::lock_guard lock(state.mutex);
        state.pairingsByNonce[body.at("nonce").get<std::string>()] = entry;
    });
}

void queueRelayReply(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    withJsonBody(request, response, [&](const Json& body) {
        const Json& reply = body.at("body");
        std::string text = reply.is_string() ? reply.get<std::string>() : reply.dump();
        std::lock_guard lock(state.mutex);
        state.relayReplies.emplace_back(body.value("status", 200), text);
    });
}

void addRule(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    withJsonBody(request, response, [&](const Json& body) {
        ResponseRule rule = ResponseRule::fromJson(body);
        std::lock_guard lock(state.mutex);
        state.rules.push_back(rule);
    });
}

void clearRules(const httplib::Request&, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    state.rules.clear();
    sendJson(response, 200, Json{{"ok", true}});
}

void listRequests(const httplib::Request&, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    Json list = Json::array();
    for (const RecordedRequest& recorded : state.requests) list.push_back(recorded.toJson());
    sendJson(response, 200, list);
}

void clearRequests(const httplib::Request&, httplib::Response& response, BackendState& state) {
    std::lock_guard lock(state.mutex);
    state.requests.clear();
    sendJson(response, 200, Json{{"ok", true}});
}

}  // namespace

std::vector<Endpoint> apiEndpoints() {
    std::vector<Endpoint> endpoints = {
        {"GET", "/api/pairing", pairing},
        {"POST", "/api/pairing", answerPairing},
        {"GET", "/api/me", me},
        {"GET", "/api/account/userId", userId},
        {"GET", "/api/cindral/devices", listDevices},
        {"POST", "/api/cindral/devices", addDevice},
        {"PUT", R"(/api/cindral/devices/([^/]+))", updateDevice},
        {"POST", "/api/message", relayMessage},
        {"GET", "/api/backup/size", backupSize},
        {"GET", R"(/updates/(.+))", serveUpdateFile},
    };
    for (auto& endpoint : googleEndpoints()) endpoints.push_back(endpoint);
    for (auto& endpoint : multiPairingEndpoints()) endpoints.push_back(endpoint);
    return endpoints;
}

std::vector<Endpoint> controlEndpoints() {
    std::vector<Endpoint> endpoints = {
        {"POST", "/control/reset", reset},
        {"POST", "/control/phone-relay", registerPhoneRelay},
        {"DELETE", "/control/phone-relay", forgetPhoneRelay},
        {"POST", "/control/accounts", seedAccount},
        {"GET", "/control/accounts", listAccounts},
        {"POST", "/control/pairings", seedPairing},
        {"POST", "/control/relay-replies", queueRelayReply},
        {"POST", "/control/rules", addRule},
        {"DELETE", "/control/rules", clearRules},
        {"GET", "/control/requests", listRequests},
        {"DELETE", "/control/requests", clearRequests},
        {"POST", "/control/updates", seedUpdateFile},
        {"DELETE", "/control/updates", clearUpdateFiles},
    };
    for (auto& endpoint : googleControlEndpoints()) endpoints.push_back(endpoint);
    return endpoints;
}

}  // namespace devbackend
