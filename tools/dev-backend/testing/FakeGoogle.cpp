#include "tools/dev-backend/testing/FakeGoogle.h"

#include <httplib.h>

#include <stdexcept>

#include "tests/support/TimeScale.h"

namespace devbackend::testing {

namespace {
QString text(const nlohmann::json& value) { return QString::fromStdString(value.get<std::string>()); }
}  // namespace

QString FakeGoogle::baseUrl() const { return QStringLiteral("https://") + backend_.host(); }

QMap<QString, QString> FakeGoogle::infoKeys(const QString& clientId) const {
    const QString base = baseUrl();
    return {{QStringLiteral("GIDClientID"), clientId},
            {QStringLiteral("GoogleAuthorizationURL"), base + QStringLiteral("/o/oauth2/v2/auth")},
            {QStringLiteral("GoogleTokenURL"), base + QStringLiteral("/token")},
            {QStringLiteral("GoogleRevokeURL"), base + QStringLiteral("/revoke")},
            {QStringLiteral("GoogleUserInfoURL"), base + QStringLiteral("/oauth2/v3/userinfo")},
            {QStringLiteral("GoogleDriveURL"), base}};
}

nlohmann::json FakeGoogle::control(const char* method, const std::string& path,
                                   const std::optional<nlohmann::json>& body) {
    httplib::Client client("127.0.0.1", backend_.controlPort());
    client.set_connection_timeout(5 * testsupport::timeScale());
    client.set_read_timeout(10 * testsupport::timeScale());
    const std::string verb = method;
    httplib::Result result = verb == "GET" ? client.Get(path)
                             : verb == "DELETE"
                                 ? client.Delete(path)
                                 : client.Post(path, body ? body->dump() : std::string("{}"), "application/json");
    if (!result || result->status != 200)
        throw std::runtime_error("dev-backend control " + verb + " " + path + " failed" +
                                 (result ? ": " + result->body : std::string()));
    return nlohmann::json::parse(result->body, nullptr, false);
}

void FakeGoogle::reset() { control("POST", "/control/google/reset"); }
void FakeGoogle::settings(const nlohmann::json& values) { control("POST", "/control/google/settings", values); }
nlohmann::json FakeGoogle::tokens() { return control("GET", "/control/google/tokens"); }
void FakeGoogle::expireTokens() { control("POST", "/control/google/expire-tokens"); }
void FakeGoogle::addFault(const nlohmann::json& fault) { control("POST", "/control/google/faults", fault); }
void FakeGoogle::clearFaults() { control("DELETE", "/control/google/faults"); }
void FakeGoogle::release(const QString& hold) {
    control("POST", "/control/google/release", nlohmann::json{{"hold", hold.toStdString()}});
}

std::vector<DriveItem> FakeGoogle::driveItems() {
    std::vector<DriveItem> items;
    for (const auto& entry : control("GET", "/control/drive/files")) {
        DriveItem item;
        item.id = text(entry.at("id"));
        item.name = text(entry.at("name"));
        item.mimeType = text(entry.at("mimeType"));
        for (const auto& parent : entry.at("parents")) item.parents << text(parent);
        for (const auto& [key, value] : entry.at("appProperties").items())
            item.appProperties.insert(QString::fromStdString(key), text(value));
        item.trashed = entry.at("trashed").get<bool>();
        item.owner = text(entry.at("owner"));
        item.content = QByteArray::fromBase64(QByteArray::fromStdString(entry.at("contentBase64").get<std::string>()));
        items.push_back(std::move(item));
    }
    return items;
}

QString FakeGoogle::addDriveItem(const nlohmann::json& item) {
    return text(control("POST", "/control/drive/files", item).at("id"));
}

void FakeGoogle::trash(const QString& id, bool trashed) {
    control("POST", "/control/drive/change", nlohmann::json{{"id", id.toStdString()}, {"trashed", trashed}});
}

void FakeGoogle::remove(const QString& id) {
    control("POST", "/control/drive/change", nlohmann::json{{"id", id.toStdString()}, {"delete", true}});
}

std::future<BrowserVisit> FakeGoogle::visit(const QUrl& authorizationUrl,
                                            std::function<QString(const QString&)> alter) {
    const std::string ca = backend_.caFile().toStdString();
    return std::async(std::launch::async, [authorizationUrl, alter, ca]() {
        BrowserVisit visit;
        httplib::SSLClient page(authorizationUrl.host().toStdString(), authorizationUrl.port(443));
        page.set_ca_cert_path(ca.c_str());
        page.enable_server_certificate_verification(true);
        page.set_connection_timeout(5 * testsupport::timeScale());
        page.set_read_timeout(10 * testsupport::timeScale());
        const std::string target =
            authorizationUrl.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString();
        httplib::Result answer = page.Get(target);
        if (!answer) {
            visit.error =
                QStringLiteral("authorisation page: ") + QString::fromStdString(httplib::to_string(answer.error()));
            return visit;
        }
        visit.authorizationStatus = answer->status;
        if (answer->status != 302) return visit;
        visit.location = QString::fromStdString(answer->get_header_value("Location"));
        if (alter) visit.location = alter(visit.location);

        const QUrl back(visit.location);
        httplib::Client app(back.host().toStdString(), back.port(80));
        app.set_connection_timeout(5 * testsupport::timeScale());
        app.set_read_timeout(10 * testsupport::timeScale());
        httplib::Result reply =
            app.Get(back.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString());
        if (!reply) {
            visit.error = QStringLiteral("loopback: ") + QString::fromStdString(httplib::to_string(reply.error()));
            return visit;
        }
        visit.loopbackStatus = reply->status;
        visit.loopbackBody = QByteArray::fromStdString(reply->body);
        return visit;
    });
}

}  // namespace devbackend::testing
