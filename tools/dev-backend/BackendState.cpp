#include "tools/dev-backend/BackendState.h"

#include "tools/dev-backend/Base64.h"

namespace devbackend {

namespace {

std::optional<std::string> optionalText(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

Json DeviceEntry::toJson() const {
    Json object = Json::object();
    if (id) object["id"] = *id;
    if (name) object["name"] = *name;
    if (cloudEmail) object["cloudEmail"] = *cloudEmail;
    return object;
}

DeviceEntry DeviceEntry::fromJson(const Json& value) {
    return DeviceEntry{optionalText(value, "id"), optionalText(value, "name"), optionalText(value, "cloudEmail")};
}

Json AccountEntry::toJson() const {
    Json object{{"token", token},
                {"userId", userId},
                {"displayName", displayName},
                {"creationDateUtc", creationDateUtc},
                {"deviceLimit", deviceLimit},
                {"backupSize", backupSize}};
    if (devices) {
        Json list = Json::array();
        for (const DeviceEntry& device : *devices) list.push_back(device.toJson());
        object["devices"] = list;
    } else {
        object["devices"] = nullptr;
    }
    return object;
}

AccountEntry AccountEntry::fromJson(const Json& value) {
    AccountEntry account;
    account.token = value.at("token").get<std::string>();
    account.userId = value.value("userId", std::string("user-1"));
    account.displayName = value.value("displayName", account.displayName);
    account.creationDateUtc = value.value("creationDateUtc", account.creationDateUtc);
    account.deviceLimit = value.value("deviceLimit", account.deviceLimit);
    if (auto found = value.find("devices"); found != value.end()) {
        if (found->is_null()) {
            account.devices = std::nullopt;
        } else {
            std::vector<DeviceEntry> devices;
            for (const Json& entry : *found) devices.push_back(DeviceEntry::fromJson(entry));
            account.devices = devices;
        }
    }
    if (auto found = value.find("backupSize"); found != value.end()) account.backupSize = *found;
    return account;
}

ResponseRule ResponseRule::fromJson(const Json& value) {
    ResponseRule rule;
    rule.method = value.value("method", std::string());
    rule.path = value.at("path").get<std::string>();
    if (auto found = value.find("status"); found != value.end() && !found->is_null()) rule.status = found->get<int>();
    if (auto found = value.find("body"); found != value.end() && !found->is_null())
        rule.body = found->is_string() ? found->get<std::string>() : found->dump();
    if (auto found = value.find("bodyBase64"); found != value.end()) rule.body = base64Decode(found->get<std::string>());
    rule.contentType = value.value("contentType", rule.contentType);
    if (auto found = value.find("headers"); found != value.end() && found->is_object())
        for (const auto& [name, text] : found->items()) rule.headers.emplace_back(name, text.get<std::string>());
    rule.delayMs = value.value("delayMs", 0);
    rule.truncate = value.value("truncate", false);
    rule.drop = value.value("drop", false);
    rule.dropAnswer = value.value("dropAnswer", false);
    rule.remaining = value.value("times", -1);
    return rule;
}

Json RecordedRequest::toJson() const {
    Json headerList = Json::array();
    for (const auto& [name, value] : headers) headerList.push_back(Json::array({name, value}));
    return Json{{"method", method}, {"path", path}, {"rawPath", rawPath}, {"query", query}, {"headers", headerList},
                {"bodyBase64", base64Encode(body)}};
}

void BackendState::reset() {
    accountsByToken.clear();
    pairingsByNonce.clear();
    relayReplies.clear();
    rules.clear();
    requests.clear();
    phoneRelayPort.reset();
}

std::optional<ResponseRule> BackendState::takeRule(const std::string& method, const std::string& path) {
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (it->path != path || (!it->method.empty() && it->method != method)) continue;
        ResponseRule rule = *it;
        if (it->remaining > 0 && --it->remaining == 0) rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

}  // namespace devbackend
