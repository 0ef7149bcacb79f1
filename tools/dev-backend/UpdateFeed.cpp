#include "tools/dev-backend/UpdateFeed.h"

#include <map>
#include <mutex>

#include "tools/dev-backend/Base64.h"
#include "tools/dev-backend/Endpoints.h"

namespace devbackend {

namespace {

struct UpdateFile {
    std::string contentType;
    std::string body;
};

struct UpdateFiles {
    std::mutex mutex;
    std::map<std::string, UpdateFile> byName;
};

UpdateFiles& files() {
    static UpdateFiles store;
    return store;
}

}  // namespace

void serveUpdateFile(const httplib::Request& request, httplib::Response& response, BackendState&) {
    const std::string name = request.matches[1];
    std::lock_guard lock(files().mutex);
    auto found = files().byName.find(name);
    if (found == files().byName.end()) return sendJson(response, 404, Json{{"error", "no such file"}});
    response.status = 200;
    response.set_content(found->second.body, found->second.contentType.c_str());
}

void seedUpdateFile(const httplib::Request& request, httplib::Response& response, BackendState&) {
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("name") || !body["name"].is_string())
        return sendJson(response, 400, Json{{"error", "name required"}});
    UpdateFile file;
    file.contentType = body.value("contentType", std::string("application/octet-stream"));
    if (auto found = body.find("bodyBase64"); found != body.end())
        file.body = base64Decode(found->get<std::string>());
    else
        file.body = body.value("body", std::string());
    std::lock_guard lock(files().mutex);
    files().byName[body["name"].get<std::string>()] = std::move(file);
    sendJson(response, 200, Json{{"ok", true}});
}

void clearUpdateFiles(const httplib::Request&, httplib::Response& response, BackendState&) {
    std::lock_guard lock(files().mutex);
    files().byName.clear();
    sendJson(response, 200, Json{{"ok", true}});
}

}  // namespace devbackend
