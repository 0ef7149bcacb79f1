#include "tools/dev-backend/GoogleState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "tools/dev-backend/Base64.h"

namespace devbackend::google {

Json DriveItem::resource() const {
    return Json{{"kind", "drive#file"}, {"id", id}, {"name", name}, {"mimeType", mimeType}};
}

std::string DriveItem::modifiedTime() const {
    const std::time_t seconds = static_cast<std::time_t>(modified / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(modified % 1000));
    return std::string(text) + millis;
}

Json DriveItem::toControlJson(const std::string& owner) const {
    return Json{{"id", id},
                {"name", name},
                {"mimeType", mimeType},
                {"parents", parents},
                {"appProperties", appProperties},
                {"trashed", trashed},
                {"owner", owner},
                {"modifiedTime", modifiedTime()},
                {"contentBase64", base64Encode(content)}};
}

Fault Fault::fromJson(const Json& value) {
    Fault fault;
    fault.method = value.value("method", std::string());
    fault.pathPrefix = value.at("pathPrefix").get<std::string>();
    fault.queryContains = value.value("queryContains", std::string());
    fault.skip = value.value("skip", 0);
    fault.times = value.value("times", 1);
    if (auto found = value.find("status"); found != value.end() && !found->is_null()) fault.status = found->get<int>();
    if (auto found = value.find("body"); found != value.end() && !found->is_null())
        fault.body = found->is_string() ? found->get<std::string>() : found->dump();
    fault.drop = value.value("drop", false);
    fault.expireTokens = value.value("expireTokens", false);
    fault.delayMs = std::clamp(value.value("delayMs", 0), 0, 600'000);
    fault.hold = value.value("hold", std::string());
    return fault;
}

void GoogleState::reset() {
    clientId.clear();
    email = "backup.user@example.com";
    authorizationError.reset();
    pageSize = 100;
    codes.clear();
    refreshTokens.clear();
    accessTokens.clear();
    drives.clear();
    faults.clear();
    ++resets;
    holdsReleased.notify_all();
}

void GoogleState::release(const std::string& hold) {
    ++releases[hold];
    holdsReleased.notify_all();
}

std::string GoogleState::newToken(const std::string& prefix) {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string token = prefix + std::to_string(++counter) + "-";
    for (int i = 0; i < 24; ++i) token += digits[random() % (sizeof digits - 1)];
    return token;
}

std::int64_t GoogleState::changeTime() {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    lastChange = std::max(now, lastChange + 1);
    return lastChange;
}

std::optional<Fault> GoogleState::takeFault(const std::string& method, const std::string& path,
                                            const std::string& query) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (path.rfind(it->pathPrefix, 0) != 0 || (!it->method.empty() && it->method != method)) continue;
        if (!it->queryContains.empty() && query.find(it->queryContains) == std::string::npos) continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        Fault fault = *it;
        if (it->times > 0 && --it->times == 0) faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

std::optional<std::string> GoogleState::driveAccount(const std::string& authorization) const {
    static const std::string bearer = "Bearer ";
    if (authorization.rfind(bearer, 0) != 0) return std::nullopt;
    auto found = accessTokens.find(authorization.substr(bearer.size()));
    if (found == accessTokens.end() || found->second.expired || found->second.revoked) return std::nullopt;
    if (found->second.scope.find(driveAppDataScope) == std::string::npos) return std::nullopt;
    return found->second.email;
}

GoogleState& googleState() {
    static GoogleState state;
    return state;
}

}  // namespace devbackend::google
