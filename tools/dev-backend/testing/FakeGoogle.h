#pragma once
// Drives the development backend's fake Google and Drive for a test: settings, tokens, faults,
// Drive's content, and a browser that follows the authorisation page's redirect back to the
// app's loopback address.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tools/dev-backend/testing/DevBackend.h"

namespace devbackend::testing {

struct DriveItem {
    QString id;
    QString name;
    QString mimeType;
    QStringList parents;
    QMap<QString, QString> appProperties;
    bool trashed = false;
    QString owner;  // the Google account
    QByteArray content;

    bool isFolder() const { return mimeType == QStringLiteral("application/vnd.google-apps.folder"); }
};

// What the browser saw: the authorisation page's answer and the app's answer to the redirect.
struct BrowserVisit {
    int authorizationStatus = 0;
    QString location;  // where the page sent the browser, as it was followed
    int loopbackStatus = 0;
    QByteArray loopbackBody;
    QString error;  // a transfer that failed
};

class FakeGoogle {
public:
    explicit FakeGoogle(DevBackend& backend) : backend_(backend) {}

    // "https://127.0.0.1:<port>": where every Google and Drive endpoint is.
    QString baseUrl() const;
    // Info.plist keys that point the app at this fake (client id included).
    QMap<QString, QString> infoKeys(const QString& clientId) const;

    void reset();
    // {"clientId", "email", "authorizationError" (null clears), "pageSize"}
    void settings(const nlohmann::json& values);
    nlohmann::json tokens();  // {"accessTokens": [...], "refreshTokens": [...]}
    void expireTokens();
    // {"method", "pathPrefix", "queryContains", "skip", "times", "status", "body", "drop", "expireTokens",
    //  "delayMs", "hold"}
    void addFault(const nlohmann::json& fault);
    void clearFaults();
    // The requests a fault holds under `hold` go on.
    void release(const QString& hold);

    std::vector<DriveItem> driveItems();
    QString addDriveItem(const nlohmann::json& item);  // {"owner", "name", ...}; returns the id
    void trash(const QString& id, bool trashed = true);
    void remove(const QString& id);

    // Plays the user's browser: opens the authorisation address, and follows the redirect it
    // answers with (after `alter` changed it, when given) to the app's loopback address. Runs on
    // a thread of its own, so the caller's event loop keeps serving the app.
    std::future<BrowserVisit> visit(const QUrl& authorizationUrl, std::function<QString(const QString&)> alter = {});

private:
    nlohmann::json control(const char* method, const std::string& path,
                           const std::optional<nlohmann::json>& body = std::nullopt);
    DevBackend& backend_;
};

}  // namespace devbackend::testing
