#pragma once
// What the fake Google knows, in memory: the sign-ins in progress, the tokens it handed out, one
// Drive app-data space per Google account, the faults tests inject and its settings. Every member
// is guarded by `mutex`; the one instance lives as long as the program.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devbackend::google {

using Json = nlohmann::json;

inline constexpr const char* driveAppDataScope = "https://www.googleapis.com/auth/drive.appdata";
inline constexpr const char* folderMimeType = "application/vnd.google-apps.folder";
// The alias of every account's app-data folder; it is also the id its top-level items name as parent.
inline constexpr const char* appDataFolder = "appDataFolder";

struct AuthorizationCode {
    std::string clientId;
    std::string redirectUri;
    std::string codeChallenge;  // S256
    std::string scope;
    std::string email;
    bool used = false;
};

struct RefreshGrant {
    std::string email;
    std::string scope;
    bool revoked = false;
};

struct AccessGrant {
    std::string email;
    std::string scope;
    std::string refreshToken;  // the grant it belongs to
    bool expired = false;
    bool revoked = false;
};

struct DriveItem {
    std::string id;
    std::string name;
    std::string mimeType;
    std::vector<std::string> parents;
    std::map<std::string, std::string> appProperties;
    bool trashed = false;
    std::string content;
    std::uint64_t order = 0;  // creation order; listings follow it
    std::int64_t modified = 0;  // when it was made or its content last changed, in ms since the epoch

    // `modified` as Drive writes modifiedTime: RFC 3339 in UTC, to the millisecond.
    std::string modifiedTime() const;

    bool isFolder() const { return mimeType == folderMimeType; }
    // The resource as Drive answers it by default.
    Json resource() const;
    // Everything, for the control interface.
    Json toControlJson(const std::string& owner) const;
};

// Makes matching requests fail or wait. `skip` matching requests pass first; then `times` of them
// (-1: all) answer with `status` and `body`, or close the connection (`drop`), or find every
// access token expired (`expireTokens`, so Drive answers 401 until the client refreshes). With
// `delayMs` the request first waits that long (a stalled transfer); with `hold` it waits until the
// test releases the hold of that name (at most two minutes, or until a reset). Without a status or
// `drop` it is then served as usual, so a client that gave up meanwhile still has its change made.
struct Fault {
    std::string method;         // empty: any
    std::string pathPrefix;     // e.g. "/upload/drive/v3/files"
    std::string queryContains;  // text the decoded query ("name=value&...") must hold; empty: any
    int skip = 0;
    int times = 1;
    std::optional<int> status;
    std::string body;
    bool drop = false;
    bool expireTokens = false;
    int delayMs = 0;
    std::string hold;  // empty: none

    static Fault fromJson(const Json& value);
};

struct GoogleState {
    std::mutex mutex;

    // Settings.
    std::string clientId;                           // the only client id accepted; empty: any non-empty one
    std::string email = "backup.user@example.com";  // who signs in on the authorisation page
    std::optional<std::string> authorizationError;  // e.g. "access_denied": the user declined
    std::size_t pageSize = 100;                     // Drive's default page size

    std::map<std::string, AuthorizationCode> codes;
    std::map<std::string, RefreshGrant> refreshTokens;
    std::map<std::string, AccessGrant> accessTokens;
    std::map<std::string, std::map<std::string, DriveItem>> drives;  // by account e-mail, then id
    std::vector<Fault> faults;
    std::uint64_t counter = 0;
    std::int64_t lastChange = 0;
    // Held requests wait for a release of their hold's name, or for a reset.
    std::condition_variable holdsReleased;
    std::map<std::string, std::uint64_t> releases;
    std::uint64_t resets = 0;

    void reset();
    // Lets every request held under `hold` go on (the caller holds the lock).
    void release(const std::string& hold);
    std::string newToken(const std::string& prefix);
    // The time of a change made now: the clock in ms, and always later than the change before, so
    // that two changes made within one millisecond still tell which came last.
    std::int64_t changeTime();
    // The first fault for this request, consuming one use of it.
    std::optional<Fault> takeFault(const std::string& method, const std::string& path, const std::string& query);
    // The account of a valid Drive access token ("Bearer <token>"), or none.
    std::optional<std::string> driveAccount(const std::string& authorization) const;
};

GoogleState& googleState();

}  // namespace devbackend::google
