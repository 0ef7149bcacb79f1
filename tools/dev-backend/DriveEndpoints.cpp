// The fake Drive v3: each Google account has its own app-data folder, kept in memory. It serves
// what a client of that folder uses: files.list with `spaces`, `q`, `pageSize`, `pageToken` and
// `fields` (answers page by page with nextPageToken; `fields` picks what each file carries), files.create with metadata
// only or with content (uploadType=multipart or media), files.update of metadata or content, files.get (with
// `fields`, also alt=media) and files.delete, which takes a folder's whole content with it. Every request needs a valid
// access token with the app-data scope; without one Drive answers 401. An item's modifiedTime follows its creation
// and each change of its content.

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "tools/dev-backend/Base64.h"
#include "tools/dev-backend/DriveQuery.h"
#include "tools/dev-backend/GoogleEndpoints.h"
#include "tools/dev-backend/GoogleState.h"

namespace devbackend::google {

namespace {

using Space = std::map<std::string, DriveItem>;

constexpr std::size_t maxPageSize = 1000;

void notFound(httplib::Response& response, const std::string& id) {
    sendApiError(response, 404, "File not found: " + id + ".", "notFound");
}

void invalidValue(httplib::Response& response, const std::string& what) {
    sendApiError(response, 400, "Invalid Value", "invalid: " + what);
}

// The signed-in account's space, or none after answering 401 (the caller holds the lock).
Space* authorizedSpace(const httplib::Request& request, httplib::Response& response, GoogleState& state) {
    auto account = state.driveAccount(request.get_header_value("Authorization"));
    if (!account) {
        sendApiError(response, 401,
                     "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or "
                     "other valid authentication credential.",
                     "authError");
        return nullptr;
    }
    return &state.drives[*account];
}

// Every item below `id`, at any depth.
std::set<std::string> descendants(const Space& space, const std::string& id) {
    std::set<std::string> found;
    std::vector<std::string> open{id};
    while (!open.empty()) {
        const std::string parent = open.back();
        open.pop_back();
        for (const auto& [childId, child] : space)
            if (!found.count(childId) &&
                std::find(child.parents.begin(), child.parents.end(), parent) != child.parents.end()) {
                found.insert(childId);
                open.push_back(childId);
            }
    }
    return found;
}

struct Upload {
    Json metadata = Json::object();
    std::optional<std::string> content;
    std::string contentType;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The boundary parameter of a multipart content type, quotes removed.
std::optional<std::string> boundaryOf(const std::string& contentType) {
    const auto at = lower(contentType).find("boundary=");
    if (at == std::string::npos) return std::nullopt;
    std::string boundary = contentType.substr(at + 9);
    if (const auto end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
    while (!boundary.empty() && std::isspace((unsigned char)boundary.back())) boundary.pop_back();
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty() || boundary.size() > 200) return std::nullopt;
    return boundary;
}

// A multipart/related body of two parts: the JSON metadata, then the media with its own type.
std::optional<Upload> parseMultipart(const std::string& contentType, const std::string& body) {
    auto boundary = boundaryOf(contentType);
    if (!boundary) return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    std::vector<std::pair<std::map<std::string, std::string>, std::string>> parts;
    std::size_t at = body.find(delimiter);
    if (at == std::string::npos) return std::nullopt;
    for (;;) {
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0) break;  // the closing delimiter
        if (body.compare(at, 2, "\r\n") != 0) return std::nullopt;
        at += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos) return std::nullopt;
        std::map<std::string, std::string> headers;
        std::size_t line = at;
        while (line < headersEnd) {
            std::size_t end = body.find("\r\n", line);
            if (end == std::string::npos || end > headersEnd) end = headersEnd;
            const std::string header = body.substr(line, end - line);
            const auto colon = header.find(':');
            if (colon != std::string::npos) {
                std::string value = header.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                headers[lower(header.substr(0, colon))] = value;
            }
            line = end + 2;
        }
        const std::size_t contentStart = headersEnd + 4;
        const std::size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos) return std::nullopt;
        parts.emplace_back(std::move(headers), body.substr(contentStart, next - contentStart));
        at = next + 2;
        if (parts.size() > 2) return std::nullopt;
    }
    if (parts.size() != 2) return std::nullopt;
    Upload upload;
    upload.metadata = Json::parse(parts[0].second, nullptr, false);
    if (upload.metadata.is_discarded() || !upload.metadata.is_object()) return std::nullopt;
    upload.content = parts[1].second;
    upload.contentType = parts[1].first.count("content-type") ? parts[1].first["content-type"] : std::string();
    return upload;
}

// The upload a request carries: metadata alone (the plain endpoint), or content (uploadType
// multipart or media on the upload endpoint). None after answering 400.
std::optional<Upload> readUpload(const httplib::Request& request, httplib::Response& response, bool uploadEndpoint) {
    const std::string contentType = request.get_header_value("Content-Type");
    if (!uploadEndpoint) {
        Upload upload;
        if (!request.body.empty()) {
            upload.metadata = Json::parse(request.body, nullptr, false);
            if (upload.metadata.is_discarded() || !upload.metadata.is_object()) {
                invalidValue(response, "metadata");
                return std::nullopt;
            }
        }
        return upload;
    }
    const std::string type = request.get_param_value("uploadType");
    if (type == "media") {
        Upload upload;
        upload.content = request.body;
        upload.contentType = contentType;
        return upload;
    }
    if (type == "multipart") {
        auto upload = parseMultipart(contentType, request.body);
        if (!upload) invalidValue(response, "multipart body");
        return upload;
    }
    invalidValue(response, "uploadType");
    return std::nullopt;
}

// Applies name, mimeType, appProperties and trashed of the metadata; false on a wrong type.
bool applyMetadata(DriveItem& item, const Json& metadata, Space& space) {
    if (auto name = metadata.find("name"); name != metadata.end()) {
        if (!name->is_string()) return false;
        item.name = name->get<std::string>();
    }
    if (auto type = metadata.find("mimeType"); type != metadata.end()) {
        if (!type->is_string()) return false;
        item.mimeType = type->get<std::string>();
    }
    if (auto properties = metadata.find("appProperties"); properties != metadata.end()) {
        if (!properties->is_object()) return false;
        for (const auto& [key, value] : properties->items()) {
            if (value.is_null())
                item.appProperties.erase(key);
            else if (value.is_string())
                item.appProperties[key] = value.get<std::string>();
            else
                return false;
        }
    }
    if (auto trashed = metadata.find("trashed"); trashed != metadata.end()) {
        if (!trashed->is_boolean()) return false;
        item.trashed = trashed->get<bool>();
        for (const std::string& id : descendants(space, item.id)) space[id].trashed = item.trashed;
    }
    return true;
}

// What a listing's `fields` asks for ("nextPageToken,files(id,name,appProperties)"): the top-level
// names and the names inside "files(...)". Without `fields`, Drive's own few.
struct ListFields {
    std::set<std::string> top{"kind", "incompleteSearch", "nextPageToken", "files"};
    std::optional<std::set<std::string>> file;  // none: the default resource

    static std::optional<ListFields> parse(const std::string& text) {
        ListFields fields;
        fields.top.clear();
        std::set<std::string> inner;
        std::string word;
        bool inFiles = false;
        for (char c : text + ",") {
            if (c == '(') {
                if (inFiles || word != "files") return std::nullopt;
                inFiles = true;
                fields.top.insert(word);
                word.clear();
            } else if (c == ')') {
                if (!inFiles) return std::nullopt;
                if (!word.empty()) inner.insert(word);
                word.clear();
                inFiles = false;
            } else if (c == ',') {
                if (!word.empty()) (inFiles ? inner : fields.top).insert(word);
                word.clear();
            } else if (std::isalnum(static_cast<unsigned char>(c))) {
                word += c;
            } else if (c != ' ') {
                return std::nullopt;
            }
        }
        if (inFiles) return std::nullopt;
        if (fields.top.count("files"))
            fields.file = inner.empty() ? std::set<std::string>{"kind", "id", "name", "mimeType"} : inner;
        return fields;
    }

    Json resource(const DriveItem& item) const { return file ? picked(item, *file) : item.resource(); }

    // The fields `names` of the item, as Drive answers them.
    static Json picked(const DriveItem& item, const std::set<std::string>& names) {
        const Json all{{"kind", "drive#file"},
                       {"id", item.id},
                       {"name", item.name},
                       {"mimeType", item.mimeType},
                       {"parents", item.parents},
                       {"trashed", item.trashed},
                       {"modifiedTime", item.modifiedTime()}};
        Json picked = Json::object();
        for (const std::string& name : names) {
            if (name == "appProperties") {
                // Drive leaves the field out when a file has none.
                if (!item.appProperties.empty()) picked[name] = item.appProperties;
            } else if (all.contains(name)) {
                picked[name] = all[name];
            }
        }
        return picked;
    }
};

// What a files.get's `fields` asks for ("id,name,appProperties"); none when it is malformed.
std::optional<std::set<std::string>> fileFields(const std::string& text) {
    std::set<std::string> names;
    std::string word;
    for (char c : text + ",") {
        if (c == ',') {
            if (!word.empty()) names.insert(word);
            word.clear();
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (c != ' ') {
            return std::nullopt;
        }
    }
    if (names.empty()) return std::nullopt;
    return names;
}

void listFiles(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (answeredByFault(request, response)) return;
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    Space* space = authorizedSpace(request, response, state);
    if (!space) return;
    std::optional<DriveQuery> query = DriveQuery::parse("");
    if (request.has_param("q")) {
        query = DriveQuery::parse(request.get_param_value("q"));
        if (!query) return invalidValue(response, "q");
    }
    std::size_t pageSize = state.pageSize;
    if (request.has_param("pageSize")) {
        const std::string text = request.get_param_value("pageSize");
        if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), ::isdigit))
            return invalidValue(response, "pageSize");
        pageSize = std::stoul(text);
        if (pageSize < 1 || pageSize > maxPageSize) return invalidValue(response, "pageSize");
    }
    std::size_t offset = 0;
    if (request.has_param("pageToken")) {
        const std::string token = base64Decode(request.get_param_value("pageToken"));
        if (token.rfind("offset:", 0) != 0 || token.size() > 20 ||
            !std::all_of(token.begin() + 7, token.end(), ::isdigit) || token.size() == 7)
            return invalidValue(response, "pageToken");
        offset = std::stoul(token.substr(7));
    }
    ListFields fields;
    if (request.has_param("fields")) {
        auto parsed = ListFields::parse(request.get_param_value("fields"));
        if (!parsed) return invalidValue(response, "fields");
        fields = *parsed;
    }
    // Only the app-data folder exists here; a listing of any other space finds nothing.
    const std::string spaces = request.get_param_value("spaces");
    const bool appData = spaces.find(appDataFolder) != std::string::npos;

    std::vector<const DriveItem*> matching;
    if (appData)
        for (const auto& [id, item] : *space)
            if (query->matches(item)) matching.push_back(&item);
    std::sort(matching.begin(), matching.end(),
              [](const DriveItem* a, const DriveItem* b) { return a->order < b->order; });

    Json files = Json::array();
    for (std::size_t i = offset; i < matching.size() && i < offset + pageSize; ++i)
        files.push_back(fields.resource(*matching[i]));
    Json answer = Json::object();
    if (fields.top.count("kind")) answer["kind"] = "drive#fileList";
    if (fields.top.count("incompleteSearch")) answer["incompleteSearch"] = false;
    if (fields.top.count("files")) answer["files"] = files;
    if (offset + pageSize < matching.size() && fields.top.count("nextPageToken"))
        answer["nextPageToken"] = base64Encode("offset:" + std::to_string(offset + pageSize));
    sendJson(response, 200, answer);
}

void createFile(const httplib::Request& request, httplib::Response& response, bool uploadEndpoint) {
    if (answeredByFault(request, response)) return;
    auto upload = readUpload(request, response, uploadEndpoint);
    if (!upload) return;
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    Space* space = authorizedSpace(request, response, state);
    if (!space) return;

    DriveItem item;
    item.id = state.newToken("1Drv");
    item.order = state.counter;
    item.modified = state.changeTime();
    item.name = "Untitled";
    item.mimeType = upload->content ? (upload->contentType.empty() ? "application/octet-stream" : upload->contentType)
                                    : "application/octet-stream";
    if (upload->content) item.content = *upload->content;
    auto parents = upload->metadata.find("parents");
    if (parents == upload->metadata.end() || !parents->is_array() || parents->empty())
        return sendApiError(response, 403, "The granted scopes do not allow use of the My Drive root.",
                            "insufficientScopes");
    for (const Json& parent : *parents) {
        if (!parent.is_string()) return invalidValue(response, "parents");
        const std::string id = parent.get<std::string>();
        auto found = space->find(id);
        if (id != appDataFolder && (found == space->end() || !found->second.isFolder())) return notFound(response, id);
        item.parents.push_back(id);
    }
    if (!applyMetadata(item, upload->metadata, *space)) return invalidValue(response, "metadata");
    (*space)[item.id] = item;
    sendJson(response, 200, item.resource());
}

void createMetadata(const httplib::Request& request, httplib::Response& response, BackendState&) {
    createFile(request, response, false);
}
void createUpload(const httplib::Request& request, httplib::Response& response, BackendState&) {
    createFile(request, response, true);
}

void updateFile(const httplib::Request& request, httplib::Response& response, bool uploadEndpoint) {
    if (answeredByFault(request, response)) return;
    auto upload = readUpload(request, response, uploadEndpoint);
    if (!upload) return;
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    Space* space = authorizedSpace(request, response, state);
    if (!space) return;
    const std::string id = request.matches[1];
    auto found = space->find(id);
    if (found == space->end()) return notFound(response, id);
    if (upload->metadata.contains("parents"))
        return invalidValue(response, "parents");  // parents change through add/removeParents
    DriveItem changed = found->second;
    if (!applyMetadata(changed, upload->metadata, *space)) return invalidValue(response, "metadata");
    if (upload->content) {
        changed.content = *upload->content;
        changed.modified = state.changeTime();
        if (!upload->metadata.contains("mimeType") && !upload->contentType.empty())
            changed.mimeType = upload->contentType;
    }
    found->second = changed;
    sendJson(response, 200, changed.resource());
}

void updateMetadata(const httplib::Request& request, httplib::Response& response, BackendState&) {
    updateFile(request, response, false);
}
void updateUpload(const httplib::Request& request, httplib::Response& response, BackendState&) {
    updateFile(request, response, true);
}

void getFile(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (answeredByFault(request, response)) return;
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    Space* space = authorizedSpace(request, response, state);
    if (!space) return;
    const std::string id = request.matches[1];
    auto found = space->find(id);
    if (found == space->end()) return notFound(response, id);
    if (request.get_param_value("alt") == "media") {
        if (found->second.isFolder())
            return sendApiError(response, 403, "Only files with binary content can be downloaded.",
                                "fileNotDownloadable");
        response.status = 200;
        response.set_content(found->second.content, found->second.mimeType.c_str());
        return;
    }
    if (request.has_param("fields")) {
        auto names = fileFields(request.get_param_value("fields"));
        if (!names) return invalidValue(response, "fields");
        return sendJson(response, 200, ListFields::picked(found->second, *names));
    }
    sendJson(response, 200, found->second.resource());
}

void deleteFile(const httplib::Request& request, httplib::Response& response, BackendState&) {
    if (answeredByFault(request, response)) return;
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    Space* space = authorizedSpace(request, response, state);
    if (!space) return;
    const std::string id = request.matches[1];
    if (!space->count(id)) return notFound(response, id);
    for (const std::string& below : descendants(*space, id)) space->erase(below);
    space->erase(id);
    response.status = 204;
}

// ---- /control/drive ----

void controlListFiles(const httplib::Request&, httplib::Response& response, BackendState&) {
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    std::vector<std::pair<std::string, const DriveItem*>> items;
    for (const auto& [owner, space] : state.drives)
        for (const auto& [id, item] : space) items.emplace_back(owner, &item);
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    Json list = Json::array();
    for (const auto& [owner, item] : items) list.push_back(item->toControlJson(owner));
    sendJson(response, 200, list);
}

// {"owner", "name", "mimeType", "parents", "appProperties", "trashed", "contentBase64"}: a file
// made by someone else than the app (or trashed, or anything a test needs).
void controlAddFile(const httplib::Request& request, httplib::Response& response, BackendState&) {
    const Json body = Json::parse(request.body);
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    Space& space = state.drives[body.at("owner").get<std::string>()];
    DriveItem item;
    item.id = state.newToken("1Drv");
    item.order = state.counter;
    item.modified = state.changeTime();
    item.name = body.at("name").get<std::string>();
    item.mimeType = body.value("mimeType", std::string("application/octet-stream"));
    item.parents = body.value("parents", std::vector<std::string>{appDataFolder});
    item.appProperties = body.value("appProperties", std::map<std::string, std::string>{});
    item.trashed = body.value("trashed", false);
    item.content = base64Decode(body.value("contentBase64", std::string()));
    space[item.id] = item;
    sendJson(response, 200, Json{{"id", item.id}});
}

// {"id", "trashed"} or {"id", "delete": true}, in whichever account holds the id.
void controlChangeFile(const httplib::Request& request, httplib::Response& response, BackendState&) {
    const Json body = Json::parse(request.body);
    const std::string id = body.at("id").get<std::string>();
    GoogleState& state = googleState();
    std::lock_guard lock(state.mutex);
    for (auto& [owner, space] : state.drives) {
        auto found = space.find(id);
        if (found == space.end()) continue;
        if (body.value("delete", false)) {
            for (const std::string& below : descendants(space, id)) space.erase(below);
            space.erase(id);
        } else if (body.contains("trashed")) {
            applyMetadata(found->second, Json{{"trashed", body["trashed"]}}, space);
        }
        return sendJson(response, 200, Json{{"ok", true}});
    }
    sendJson(response, 404, Json{{"error", "no such file"}});
}

}  // namespace

std::vector<Endpoint> driveEndpoints() {
    return {
        {"GET", "/drive/v3/files", listFiles},
        {"POST", "/drive/v3/files", createMetadata},
        {"POST", "/upload/drive/v3/files", createUpload},
        {"GET", R"(/drive/v3/files/([^/]+))", getFile},
        {"PATCH", R"(/drive/v3/files/([^/]+))", updateMetadata},
        {"PATCH", R"(/upload/drive/v3/files/([^/]+))", updateUpload},
        {"DELETE", R"(/drive/v3/files/([^/]+))", deleteFile},
    };
}

std::vector<Endpoint> driveControlEndpoints() {
    return {
        {"GET", "/control/drive/files", controlListFiles},
        {"POST", "/control/drive/files", controlAddFile},
        {"POST", "/control/drive/change", controlChangeFile},
    };
}

}  // namespace devbackend::google
