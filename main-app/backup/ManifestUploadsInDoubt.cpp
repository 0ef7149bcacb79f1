#include "main-app/backup/ManifestUploadsInDoubt.h"

#include <QMutex>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "common/logger/Logger.h"
#include "main-app/account/KeychainClients.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

using Json = nlohmann::json;

constexpr const char* account = "manifestUploads";
std::atomic<std::int64_t> landingBoundMs{60 * 60 * 1000};
QMutex recordLock;  // one read-change-write of the record at a time

std::shared_ptr<KeychainItemStore> store() { return platform::Dependencies::get<GoogleDriveKeychainKey>().simple; }

std::vector<ManifestUploadsInDoubt::Upload> load() {
    std::vector<ManifestUploadsInDoubt::Upload> uploads;
    const auto data = store()->readData(QString::fromLatin1(account));
    if (!data) return uploads;
    const Json stored = Json::parse(data->constData(), data->constData() + data->size(), nullptr, false);
    if (!stored.is_object() || !stored.contains("uploads") || !stored["uploads"].is_array()) {
        common::Logger::log(common::LogCategory::businessRule, common::LogType::error,
                            QStringLiteral("The record of manifest uploads in doubt cannot be read"), std::nullopt);
        return uploads;
    }
    for (const Json& entry : stored["uploads"]) {
        if (!entry.is_object() || !entry.value("id", Json()).is_string() || !entry.value("names", Json()).is_array() ||
            !entry.value("inDoubtSince", Json()).is_number_integer())
            continue;
        ManifestUploadsInDoubt::Upload upload;
        upload.id = QString::fromStdString(entry["id"].get<std::string>());
        for (const Json& name : entry["names"])
            if (name.is_string()) upload.names.insert(QString::fromStdString(name.get<std::string>()));
        upload.inDoubtSince = QDateTime::fromMSecsSinceEpoch(entry["inDoubtSince"].get<std::int64_t>(), Qt::UTC);
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

void save(const std::vector<ManifestUploadsInDoubt::Upload>& uploads) {
    if (uploads.empty()) {
        (void)store()->removeItem(QString::fromLatin1(account));
        return;
    }
    Json list = Json::array();
    for (const auto& upload : uploads) {
        Json names = Json::array();
        for (const QString& name : upload.names) names.push_back(name.toStdString());
        list.push_back(Json{{"id", upload.id.toStdString()},
                            {"names", std::move(names)},
                            {"inDoubtSince", upload.inDoubtSince.toMSecsSinceEpoch()}});
    }
    const std::string text = Json{{"uploads", std::move(list)}}.dump();
    if (!store()->storeData(QByteArray::fromStdString(text), QString::fromLatin1(account)))
        common::Logger::log(common::LogCategory::businessRule, common::LogType::error,
                            QStringLiteral("The record of manifest uploads in doubt could not be stored"),
                            std::nullopt);
}

}  // namespace

QDateTime ManifestUploadsInDoubt::Upload::landsUntil() const { return inDoubtSince.addMSecs(landingBound().count()); }

std::chrono::milliseconds ManifestUploadsInDoubt::landingBound() {
    return std::chrono::milliseconds(landingBoundMs.load());
}

void ManifestUploadsInDoubt::setLandingBound(std::chrono::milliseconds bound) { landingBoundMs.store(bound.count()); }

std::vector<ManifestUploadsInDoubt::Upload> ManifestUploadsInDoubt::uploads() {
    QMutexLocker lock(&recordLock);
    return load();
}

QString ManifestUploadsInDoubt::sending(const QSet<QString>& names) {
    QMutexLocker lock(&recordLock);
    auto uploads = load();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    uploads.push_back(Upload{id, names, QDateTime::currentDateTimeUtc()});
    save(uploads);
    return id;
}

void ManifestUploadsInDoubt::failed(const QString& id) {
    QMutexLocker lock(&recordLock);
    auto uploads = load();
    for (Upload& upload : uploads)
        if (upload.id == id) upload.inDoubtSince = QDateTime::currentDateTimeUtc();
    save(uploads);
}

void ManifestUploadsInDoubt::applied(const QString& id, const QDateTime& sentAt) {
    QMutexLocker lock(&recordLock);
    auto uploads = load();
    std::erase_if(uploads, [&](const Upload& upload) { return upload.id == id || upload.landsUntil() <= sentAt; });
    save(uploads);
}

QSet<QString> ManifestUploadsInDoubt::namedInDoubt() {
    QMutexLocker lock(&recordLock);
    QSet<QString> names;
    for (const Upload& upload : load()) names.unite(upload.names);
    return names;
}

std::optional<QDateTime> ManifestUploadsInDoubt::nextRunDue() {
    QMutexLocker lock(&recordLock);
    const auto uploads = load();
    if (uploads.empty()) return std::nullopt;
    const auto earliest = std::min_element(uploads.begin(), uploads.end(), [](const Upload& a, const Upload& b) {
        return a.inDoubtSince < b.inDoubtSince;
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime until = earliest->landsUntil();
    return until > now ? until : now.addMSecs(landingBound().count());
}

}  // namespace cindral
