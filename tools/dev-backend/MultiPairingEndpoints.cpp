#include "tools/dev-backend/MultiPairingEndpoints.h"

#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "tools/dev-backend/MultiPairingToken.h"

namespace devbackend {

namespace {

struct Session {
    std::string encryptedPayload;
    std::chrono::system_clock::time_point expiration;
    std::optional<Json> answers;  // the array the installer receives
};

// The sessions, apart from BackendState so that this file stays on its own.
struct Sessions {
    std::mutex mutex;
    std::map<std::string, Session> byToken;
};

Sessions& sessions() {
    static Sessions instance;
    return instance;
}

constexpr auto lifetime = std::chrono::minutes(10);
constexpr std::size_t maxSessions = 1000;

std::string randomToken() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    static const char* digits = "0123456789ABCDEF";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

std::string internetDate(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
    return text;
}

bool fromInstaller(const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("X-Anty-Forgery-Token") == multiPairingAntiForgeryToken) return true;
    sendJson(response, 403, Json{{"error", "anti-forgery token missing or wrong"}});
    return false;
}

// The session of the request's X-Pairing-Token while it lasts (the caller holds the lock).
Session* liveSession(const httplib::Request& request) {
    auto& all = sessions().byToken;
    auto found = all.find(request.get_header_value("X-Pairing-Token"));
    if (found == all.end()) return nullptr;
    if (std::chrono::system_clock::now() >= found->second.expiration) {
        all.erase(found);
        return nullptr;
    }
    return &found->second;
}

// The phone's account: its "Authorization" must sign in.
std::optional<std::string> phoneAccount(const httplib::Request& request, BackendState& state) {
    std::lock_guard lock(state.mutex);
    auto found = state.accountsByToken.find(request.get_header_value("Authorization"));
    if (found == state.accountsByToken.end()) return std::nullopt;
    return found->second.token;
}

void initialize(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (!fromInstaller(request, response)) return;
    const Json body = Json::parse(request.body);
    if (!body.is_object() || !body.contains("encryptedPayload") || !body["encryptedPayload"].is_string())
        return sendJson(response, 400, Json{{"error", "encryptedPayload required"}});
    std::lock_guard lock(sessions().mutex);
    if (sessions().byToken.size() >= maxSessions) sessions().byToken.clear();
    const std::string token = randomToken();
    const auto expiration = std::chrono::system_clock::now() + lifetime;
    sessions().byToken[token] = Session{body["encryptedPayload"].get<std::string>(), expiration, std::nullopt};
    sendJson(response, 200, Json{{"pairingToken", token}, {"expirationDate", internetDate(expiration)}});
}

void answeredClients(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (!fromInstaller(request, response)) return;
    std::lock_guard lock(sessions().mutex);
    Session* session = liveSession(request);
    if (!session) return sendJson(response, 400, Json{{"error", "unknown or expired pairing token"}});
    if (!session->answers) return sendJson(response, 404, Json{{"error", "no answer yet"}});
    sendJson(response, 200, *session->answers);
}

void sessionForPhone(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    if (!phoneAccount(request, state)) return sendJson(response, 401, Json{{"error", "unauthorized"}});
    std::lock_guard lock(sessions().mutex);
    Session* session = liveSession(request);
    if (!session) return sendJson(response, 404, Json{{"error", "unknown or expired pairing token"}});
    sendJson(response, 200, Json{{"encryptedPayload", session->encryptedPayload}});
}

void answerFromPhone(const httplib::Request& request, httplib::Response& response, BackendState& state) {
    auto account = phoneAccount(request, state);
    if (!account) return sendJson(response, 401, Json{{"error", "unauthorized"}});
    const Json body = Json::parse(request.body);
    if (!body.is_object() || !body.contains("clients") || !body["clients"].is_array())
        return sendJson(response, 400, Json{{"error", "clients required"}});
    Json answers = Json::array();
    for (const Json& client : body["clients"]) {
        if (!client.is_object() || !client.contains("clientId") || !client["clientId"].is_string() ||
            !client.contains("pairingPayload") || !client["pairingPayload"].is_string())
            return sendJson(response, 400, Json{{"error", "each client needs clientId and pairingPayload"}});
        answers.push_back(Json{{"clientId", client["clientId"]},
                               {"pairingPayload", client["pairingPayload"]},
                               {"authenticationToken", *account}});
    }
    std::lock_guard lock(sessions().mutex);
    Session* session = liveSession(request);
    if (!session) return sendJson(response, 404, Json{{"error", "unknown or expired pairing token"}});
    session->answers = std::move(answers);
    sendJson(response, 200, Json{{"ok", true}});
}

}  // namespace

std::vector<Endpoint> multiPairingEndpoints() {
    return {
        {"POST", "/api/multi-pairing/initialize", initialize},
        {"GET", "/api/multi-pairing/clients", answeredClients},
        {"GET", "/api/multi-pairing/session", sessionForPhone},
        {"POST", "/api/multi-pairing/clients", answerFromPhone},
    };
}

}  // namespace devbackend
