#include "tools/dev-backend/GoogleEndpoints.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "tools/dev-backend/Base64.h"
#include "tools/dev-backend/GoogleState.h"

namespace devbackend {

namespace google {

bool answeredByFault(const httplib::Request& request, httplib::Response& response) {
    std::optional<Fault> fault;
    {
        GoogleState& state = googleState();
        std::lock_guard lock(state.mutex);
        std::string query;
        for (const auto& [name, value] : request.params) query += (query.empty() ? "" : "&") + name + "=" + value;
        fault = state.takeFault(request.method, request.path, query);
        if (fault && fault->expireTokens)
            for (auto& [token, grant] : state.accessTokens) grant.expired = true;
    }
    if (!fault || fault->expireTokens) return false;
    if (!fault->hold.empty()) {
        GoogleState& state = googleState();
        std::unique_lock lock(state.mutex);
        const std::uint64_t released = state.releases[fault->hold];
        const std::uint64_t resets = state.resets;
        state.holdsReleased.wait_for(lock, std::chrono::minutes(2),
                                     [&] { return state.releases[fault->hold] != released || state.resets != resets; });
        if (!fault->status && !fault->drop && fault->delayMs == 0) return false;  // only held: served as usual
    }
    if (fault->delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (!fault->status && !fault->drop) return false;  // only stalled: served as usual
    }
    if (fault->drop) {
        // Headers go out, then the connection closes before the promised body.
        response.status = 200;
        response.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
    response.status = fault->status.value_or(500);
    response.set_content(fault->body, "application/json");
    return true;
}

void sendOAuthError(httplib::Response& response, int status, const std::string& error, const std::string& description) {
    sendJson(response, status, Json{{"error", error}, {"error_description", description}});
}

void sendApiError(httplib::Response& response, int status, const std::string& message, const std::string& reason) {
    sendJson(response, status,
             Json{{"error",
                   {{"code", status},
                    {"message", message},
                    {"errors", Json::array({{{"message", message}, {"domain", "global"}, {"reason", reason}}})}}}});
}

namespace {

std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
                   std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::multimap<std::string, std::string> formFields(const std::string& body) {
    std::multimap<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            fields.emplace(percentDecode(pair.substr(0, eq)),
                           eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::string percentEncode(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace google

namespace {

using namespace google;

std::string field(const std::multimap<std::string, std::string>& fields, const char* name) {
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

std::string base64Url(const std::string& bytes) {
    std::string text = base64Encode(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64Url(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool isLoopbackRedirect(const std::string& uri) {
    for (const char* prefix : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"})
        if (uri.rfind(prefix, 0) == 0) return true;
    return false;
}

// A PKCE verifier: 43 to 128 characters of [A-Za-z0-9-._~].
bool isVerifier(const std::string& verifier) {
    if (verifier.size() < 43 || verifier.size() > 128) return false;
    return std::all_of(verifier.begin(), verifier.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

bool acceptedClient(const GoogleState& state, const std::string& clientId) {
    return !clientId.empty() && (state.clientId.empty() || state.clientId == clientId);
}

// The sign-in page. A user who is signed in to Google and consents is sent straight back to the
// app's loopback address with a code and the app's state; one who declines is sent back with the
// error. Problems with the client or the address are shown on the page, never sent anywhere.
void authorize(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (answeredByFault(request, response)) return;
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    const std::string clientId = request.get_param_value("client_id");
    const std::string redirectUri = request.get_param_value("redirect_uri");
    if (!acceptedClient(state, clientId))
        return sendOAuthError(response, 401, "invalid_client", "The OAuth client was not found.");
    if (!isLoopbackRedirect(redirectUri))
        return sendOAuthError(response, 400, "redirect_uri_mismatch", "Only loopback redirect addresses are allowed.");

    auto back = [&](const std::vector<std::pair<std::string, std::string>>& fields) {
        std::string location = redirectUri + (redirectUri.find('?') == std::string::npos ? "?" : "&");
        bool first = true;
        for (const auto& [name, value] : fields) {
            if (!first) location += '&';
            first = false;
            location += name + "=" + percentEncode(value);
        }
        if (request.has_param("state")) location += "&state=" + percentEncode(request.get_param_value("state"));
        response.status = 302;
        response.set_header("Location", location);
        response.set_content("<html><body>Signing in…</body></html>", "text/html");
    };

    if (request.get_param_value("response_type") != "code") return back({{"error", "unsupported_response_type"}});
    if (request.get_param_value("code_challenge_method") != "S256" || request.get_param_value("code_challenge").empty())
        return back({{"error", "invalid_request"}, {"error_description", "code_challenge_method S256 required"}});
    if (state.authorizationError) return back({{"error", *state.authorizationError}});

    const std::string code = state.newToken("4/code-");
    const std::string scope = request.get_param_value("scope");
    state.codes[code] =
        AuthorizationCode{clientId, redirectUri, request.get_param_value("code_challenge"), scope, state.email};
    back({{"code", code}, {"scope", scope}});
}

Json issueAccessToken(GoogleState& state, const std::string& refreshToken, const RefreshGrant& grant) {
    const std::string access = state.newToken("ya29.access-");
    state.accessTokens[access] = AccessGrant{grant.email, grant.scope, refreshToken};
    return Json{{"access_token", access}, {"expires_in", 3599}, {"scope", grant.scope}, {"token_type", "Bearer"}};
}

void token(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (answeredByFault(request, response)) return;
    // Google's token endpoint takes its fields in a form body.
    const auto fields = formFields(request.body);
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    if (!acceptedClient(state, field(fields, "client_id")))
        return sendOAuthError(response, 401, "invalid_client", "The OAuth client was not found.");
    const std::string grantType = field(fields, "grant_type");
    if (grantType == "authorization_code") {
        auto found = state.codes.find(field(fields, "code"));
        if (found == state.codes.end() || found->second.used)
            return sendOAuthError(response, 400, "invalid_grant", "Malformed auth code.");
        AuthorizationCode& code = found->second;
        code.used = true;  // a code works once, right or wrong
        if (code.clientId != field(fields, "client_id") || code.redirectUri != field(fields, "redirect_uri"))
            return sendOAuthError(response, 400, "invalid_grant", "Bad Request");
        const std::string verifier = field(fields, "code_verifier");
        if (!isVerifier(verifier) || s256(verifier) != code.codeChallenge)
            return sendOAuthError(response, 400, "invalid_grant", "Invalid code verifier.");
        const std::string refresh = state.newToken("1//refresh-");
        RefreshGrant grant{code.email, code.scope};
        state.refreshTokens[refresh] = grant;
        Json answer = issueAccessToken(state, refresh, grant);
        answer["refresh_token"] = refresh;
        return sendJson(response, 200, answer);
    }
    if (grantType == "refresh_token") {
        const std::string refresh = field(fields, "refresh_token");
        auto found = state.refreshTokens.find(refresh);
        if (found == state.refreshTokens.end() || found->second.revoked)
            return sendOAuthError(response, 400, "invalid_grant", "Token has been expired or revoked.");
        return sendJson(response, 200, issueAccessToken(state, refresh, found->second));
    }
    sendOAuthError(response, 400, "unsupported_grant_type", "Invalid grant_type: " + grantType);
}

// Revoking either token of a grant revokes the whole grant.
void revoke(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (answeredByFault(request, response)) return;
    std::string token = field(formFields(request.body), "token");
    if (token.empty()) token = request.get_param_value("token");
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    std::string refresh;
    if (state.refreshTokens.count(token))
        refresh = token;
    else if (auto access = state.accessTokens.find(token); access != state.accessTokens.end())
        refresh = access->second.refreshToken;
    else
        return sendOAuthError(response, 400, "invalid_token", "Token expired or revoked");
    state.refreshTokens[refresh].revoked = true;
    for (auto& [value, grant] : state.accessTokens)
        if (grant.refreshToken == refresh || value == token) grant.revoked = true;
    sendJson(response, 200, Json::object());
}

void userInfo(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (answeredByFault(request, response)) return;
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    const std::string authorization = request.get_header_value("Authorization");
    auto found = authorization.rfind("Bearer ", 0) == 0 ? state.accessTokens.find(authorization.substr(7))
                                                        : state.accessTokens.end();
    if (found == state.accessTokens.end() || found->second.expired || found->second.revoked)
        return sendApiError(response, 401, "Request had invalid authentication credentials.", "authError");
    const std::string& email = found->second.email;
    sendJson(
        response, 200,
        Json{{"sub", std::to_string(std::hash<std::string>{}(email))}, {"email", email}, {"email_verified", true}});
}

// ---- /control/google ----

void resetGoogle(const httplib::Request&, httplib::Response& response, BackendState&) {
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    state.reset();
    sendJson(response, 200, Json{{"ok", true}});
}

// {"clientId", "email", "authorizationError" (null clears it), "pageSize"}
void settings(const httplib::Request& request, httplib::Response& response, BackendState&) {
    const Json body = Json::parse(request.body);
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    if (body.contains("clientId")) state.clientId = body["clientId"].get<std::string>();
    if (body.contains("email")) state.email = body["email"].get<std::string>();
    if (body.contains("authorizationError")) {
        if (body["authorizationError"].is_null())
            state.authorizationError.reset();
        else
            state.authorizationError = body["authorizationError"].get<std::string>();
    }
    if (body.contains("pageSize")) state.pageSize = std::max<std::size_t>(1, body["pageSize"].get<std::size_t>());
    sendJson(response, 200, Json{{"ok", true}});
}

void listTokens(const httplib::Request&, httplib::Response& response, BackendState&) {
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    Json access = Json::array();
    for (const auto& [value, grant] : state.accessTokens)
        access.push_back(Json{{"token", value},
                              {"email", grant.email},
                              {"scope", grant.scope},
                              {"refreshToken", grant.refreshToken},
                              {"expired", grant.expired},
                              {"revoked", grant.revoked}});
    Json refresh = Json::array();
    for (const auto& [value, grant] : state.refreshTokens)
        refresh.push_back(
            Json{{"token", value}, {"email", grant.email}, {"scope", grant.scope}, {"revoked", grant.revoked}});
    sendJson(response, 200, Json{{"accessTokens", access}, {"refreshTokens", refresh}});
}

void expireTokens(const httplib::Request&, httplib::Response& response, BackendState&) {
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    for (auto& [value, grant] : state.accessTokens) grant.expired = true;
    sendJson(response, 200, Json{{"ok", true}});
}

void addFault(const httplib::Request& request, httplib::Response& response, BackendState&) {
    Fault fault = Fault::fromJson(Json::parse(request.body));
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    state.faults.push_back(fault);
    sendJson(response, 200, Json{{"ok", true}});
}

// {"hold"}: the requests held under that name go on.
void releaseHold(const httplib::Request& request, httplib::Response& response, BackendState&) {
    const Json body = Json::parse(request.body);
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    state.release(body.at("hold").get<std::string>());
    sendJson(response, 200, Json{{"ok", true}});
}

void clearFaults(const httplib::Request&, httplib::Response& response, BackendState&) {
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    state.faults.clear();
    sendJson(response, 200, Json{{"ok", true}});
}

template <class T>
void append(std::vector<T>& to, std::vector<T> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<Endpoint> googleEndpoints() {
    std::vector<Endpoint> endpoints = {
        {"GET", "/o/oauth2/v2/auth", authorize},
        {"POST", "/token", token},
        {"POST", "/revoke", revoke},
        {"GET", "/oauth2/v3/userinfo", userInfo},
    };
    append(endpoints, driveEndpoints());
    return endpoints;
}

std::vector<Endpoint> googleControlEndpoints() {
    std::vector<Endpoint> endpoints = {
        {"POST", "/control/google/reset", resetGoogle},   {"POST", "/control/google/settings", settings},
        {"GET", "/control/google/tokens", listTokens},    {"POST", "/control/google/expire-tokens", expireTokens},
        {"POST", "/control/google/faults", addFault},     {"DELETE", "/control/google/faults", clearFaults},
        {"POST", "/control/google/release", releaseHold},
    };
    append(endpoints, driveControlEndpoints());
    return endpoints;
}

}  // namespace devbackend
