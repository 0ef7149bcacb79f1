#include "main-app/backup/GoogleDriveService.h"

#include <QFileInfo>

#include "common/logger/Logger.h"
#include "common/utils/FileUtils.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/backup/GoogleAuthService.h"
#include "main-app/backup/GoogleConfiguration.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

using platform::unexpected;

std::optional<QString> driveIdOf(const DriveFileResource& file) {
    auto found = file.find("id");
    if (found == file.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

namespace {

const QString appDataSpace = QStringLiteral("appDataFolder");
const QString folderMimeType = QStringLiteral("application/vnd.google-apps.folder");
const QString logCategory = QStringLiteral("Cindral.GoogleDriveService");
const QString appPropertyTerm = QStringLiteral("appProperties has { key='uploaded_by_app' and value='true' }");

DriveJson appProperties() { return DriveJson{{"uploaded_by_app", "true"}}; }

std::string text(const QString& value) { return value.toStdString(); }

std::optional<QString> nameOf(const DriveFileResource& file) {
    auto found = file.find("name");
    if (found == file.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

UserKeychain userKeychain() { return platform::Dependencies::get<UserKeychainKey>(); }
GoogleDriveKeychain driveKeychain() { return platform::Dependencies::get<GoogleDriveKeychainKey>(); }

// A request failure of the Drive library as the client's error: a local file that vanished
// before it could be sent is the client's own unableToReadFile.
DriveServiceError failure(const DriveRequestError& error) {
    if (error.status == 0 && error.reason == QStringLiteral("unreadableFile"))
        return ServiceFileError::unableToReadFile;
    return error;
}

QString rootFolderName(const User& user) { return QStringLiteral("Cindral-") + user.userId; }

// A folder that Drive no longer has (deleted by the user in Drive, say) is as good as deleted.
bool alreadyGone(const DriveRequestError& error) { return error.status == 404; }

}  // namespace

GoogleDriveService& GoogleDriveService::shared() {
    static GoogleDriveService* service = new GoogleDriveService;  // lives as long as the process
    return *service;
}

std::optional<QString> GoogleDriveService::rootFolderId() const {
    QMutexLocker lock(&mutex_);
    return rootFolderId_;
}

std::optional<DriveFile> GoogleDriveService::backupFolder() const {
    QMutexLocker lock(&mutex_);
    return backupFolder_;
}

std::optional<QString> GoogleDriveService::deviceFolderId() const {
    QMutexLocker lock(&mutex_);
    return backupFolder_ ? backupFolder_->id : std::nullopt;
}

void GoogleDriveService::remember(std::optional<QString> rootFolderId, std::optional<DriveFile> backupFolder,
                                  bool setRoot, bool setFolder) {
    QMutexLocker lock(&mutex_);
    if (setRoot) rootFolderId_ = std::move(rootFolderId);
    if (setFolder) backupFolder_ = std::move(backupFolder);
}

void GoogleDriveService::storeRecord() const {
    GoogleDriveModel model;
    {
        QMutexLocker lock(&mutex_);
        model = GoogleDriveModel{rootFolderId_, backupFolder_};
    }
    driveKeychain().save(model);
}

// ---- Requests ----

DriveApi GoogleDriveService::authorizedDriveService() const {
    auto accessToken = []() -> std::optional<QString> {
        auto user = userKeychain().currentUser();
        if (!user) return std::nullopt;
        return user->googleAccessToken;
    };
    // A refused token is traded once for a new one, stored for whichever user is current then.
    auto refresh = []() -> QCoro::Task<DriveApi::Renewal> {
        auto user = userKeychain().currentUser();
        if (!user || !user->googleRefreshToken) co_return DriveApi::Renewal::refused;
        auto service = platform::Dependencies::get<GoogleAuthServiceKey>();
        auto requesting = service->renewAccessToken(*user->googleRefreshToken);
        auto renewal = co_await std::move(requesting);
        if (renewal.refused) co_return DriveApi::Renewal::refused;
        if (!renewal.token) co_return DriveApi::Renewal::failed;
        auto current = userKeychain().currentUser();
        if (!current) co_return DriveApi::Renewal::failed;
        current->googleAccessToken = renewal.token->accessToken;
        userKeychain().updateUser(*current);
        co_return DriveApi::Renewal::renewed;
    };
    return DriveApi(GoogleConfiguration::current().driveUrl, accessToken, refresh);
}

QCoro::Task<DriveResult<DriveFileResource>> GoogleDriveService::uploadFileToDrive(UploadRequest request,
                                                                                  ProgressHandler progress) {
    DriveApi api = authorizedDriveService();
    // One progress record, updated and handed over on every step.
    auto record = std::make_shared<UploadProgressRecord>();
    UploadProgress onProgress = [record, progress](qint64 sent, qint64 total) {
        record->total = total;
        record->completed = sent;
        if (progress) progress(*record);
    };
    auto sending = request.updateId ? api.update(*request.updateId, request.metadata, request.media, onProgress)
                                    : api.create(request.metadata, request.media, onProgress);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(failure(answer.error()));
    if (!answer->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    common::Logger::log(logCategory, platform::log::LogLevel::info, QStringLiteral("File uploaded successfully"));
    co_return std::move(*answer);
}

QCoro::Task<DriveResult<DriveFileResource>> GoogleDriveService::updateFileToDrive(UploadRequest request) {
    DriveApi api = authorizedDriveService();
    auto sending = request.updateId ? api.update(*request.updateId, request.metadata, request.media)
                                    : api.create(request.metadata, request.media);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(failure(answer.error()));
    if (!answer->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    common::Logger::log(logCategory, platform::log::LogLevel::info, QStringLiteral("File updated successfully"));
    co_return std::move(*answer);
}

QCoro::Task<DriveResult<std::vector<DriveFileResource>>> GoogleDriveService::getBackupFiles(QString query) {
    DriveApi api = authorizedDriveService();
    auto listing = api.list(appDataSpace, query);
    auto files = co_await std::move(listing);
    if (!files) co_return unexpected(failure(files.error()));
    co_return std::move(*files);
}

// ---- Folders ----

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::getBackupFolder(
    QString name, std::optional<QString> parentFolderId) {
    QString q = QStringLiteral("mimeType='application/vnd.google-apps.folder' and name=") + DriveApi::quoted(name) +
                QStringLiteral(" and trashed=false") + QStringLiteral(" and ") + appPropertyTerm;
    if (parentFolderId)
        q += QStringLiteral(" and ") + DriveApi::quoted(*parentFolderId) + QStringLiteral(" in parents");
    auto listing = getBackupFiles(q);
    auto files = co_await std::move(listing);
    if (!files) co_return unexpected(files.error());
    if (files->empty()) co_return std::optional<DriveFileResource>{};
    co_return std::optional<DriveFileResource>(files->front());
}

QCoro::Task<DriveResult<DriveFile>> GoogleDriveService::createFolder(QString name,
                                                                     std::optional<QString> parentFolderId) {
    UploadRequest request;
    request.metadata = DriveJson{{"mimeType", text(folderMimeType)},
                                 {"name", text(name)},
                                 {"appProperties", appProperties()},
                                 {"parents", DriveJson::array({text(parentFolderId.value_or(appDataSpace))})}};
    auto uploading = uploadFileToDrive(std::move(request), {});
    auto created = co_await std::move(uploading);
    if (!created) co_return unexpected(created.error());
    if (!created->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::invalidResponse));
    co_return DriveFile::fromResource(&*created);
}

QCoro::Task<DriveResult<std::optional<QString>>> GoogleDriveService::findRootFolderId() {
    auto user = userKeychain().currentUser();
    if (!user) co_return std::optional<QString>{};
    auto finding = getBackupFolder(rootFolderName(*user), std::nullopt);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (!*found) co_return std::optional<QString>{};
    co_return driveIdOf(**found);
}

QCoro::Task<DriveResult<std::optional<QString>>> GoogleDriveService::getRootFolderId() {
    auto finding = findRootFolderId();
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (*found) co_return *found;
    auto user = userKeychain().currentUser();
    if (!user) co_return std::optional<QString>{};
    auto creating = createFolder(rootFolderName(*user), std::nullopt);
    auto created = co_await std::move(creating);
    if (!created) co_return unexpected(created.error());
    co_return created->id;
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::createDeviceFolder(QString name) {
    auto rooting = getRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    remember(*root, std::nullopt, true, false);
    auto finding = getBackupFolder(name, *root);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (*found) {
        if (auto id = driveIdOf(**found)) {
            // The old device folder goes, with everything in it.
            DriveApi api = authorizedDriveService();
            auto removing = api.remove(*id);
            auto removed = co_await std::move(removing);
            if (!removed && !alreadyGone(removed.error())) co_return unexpected(failure(removed.error()));
        }
    }
    auto creating = createFolder(name, *root);
    auto created = co_await std::move(creating);
    if (!created) co_return unexpected(created.error());
    remember(std::nullopt, *created, false, true);
    storeRecord();
    co_return true;
}

QCoro::Task<DriveResult<void>> GoogleDriveService::loadDeviceFolder(QString name) {
    auto rooting = getRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    remember(*root, std::nullopt, true, false);
    auto finding = getBackupFolder(name, *root);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (!*found) co_return DriveResult<void>{};
    if (!(*found)->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::invalidResponse));
    remember(std::nullopt, DriveFile::fromResource(&**found), false, true);
    storeRecord();
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::openDeviceFolder(QString name) {
    auto rooting = findRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    if (!*root) co_return std::optional<DriveFileResource>{};
    auto finding = getBackupFolder(name, *root);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (!*found || !driveIdOf(**found)) co_return std::optional<DriveFileResource>{};
    remember(*root, DriveFile::fromResource(&**found), true, true);
    storeRecord();
    co_return *found;
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::renameFolderInDrive(
    QString oldName, QString newName, ProgressHandler progress) {
    auto rooting = findRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    remember(*root, std::nullopt, true, false);
    if (!*root) co_return std::optional<DriveFileResource>{};
    auto finding = getBackupFolder(oldName, *root);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    const std::optional<QString> id = *found ? driveIdOf(**found) : std::nullopt;
    if (!id) {
        common::Logger::capture(std::optional<platform::crash::ReportedError>{}, QStringLiteral("File not exist"));
        co_return std::optional<DriveFileResource>{};
    }
    DriveApi api = authorizedDriveService();
    auto record = std::make_shared<UploadProgressRecord>();
    UploadProgress onProgress = [record, progress](qint64 sent, qint64 total) {
        record->total = total;
        record->completed = sent;
        if (progress) progress(*record);
    };
    auto renaming = api.update(*id, DriveJson{{"name", text(newName)}}, std::nullopt, onProgress);
    auto renamed = co_await std::move(renaming);
    if (!renamed) co_return unexpected(failure(renamed.error()));
    common::Logger::log(logCategory, platform::log::LogLevel::info, QStringLiteral("File uploaded successfully"));
    if (!renamed->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::invalidResponse));
    remember(std::nullopt, DriveFile::fromResource(&*renamed), false, true);
    storeRecord();
    co_return std::optional<DriveFileResource>(std::move(*renamed));
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::deleteFolder() {
    const auto folder = backupFolder();
    const auto keychain = driveKeychain();
    const QString account = QString::fromLatin1(GoogleDriveKeychain::account);
    if (folder && folder->id) {
        DriveApi api = authorizedDriveService();
        auto removing = api.remove(*folder->id);
        auto removed = co_await std::move(removing);
        if (!removed && !alreadyGone(removed.error())) co_return unexpected(failure(removed.error()));
        (void)keychain.simple->removeItem(account);
        co_return true;
    }
    (void)keychain.simple->removeItem(account);
    co_return false;
}

QCoro::Task<DriveResult<void>> GoogleDriveService::ensureBackupFolder() {
    auto stored =
        driveKeychain().simple->getDecodedData<GoogleDriveModel>(QString::fromLatin1(GoogleDriveKeychain::account));
    if (!stored || !stored->backupFolder) co_return DriveResult<void>{};
    auto rooting = getRootFolderId();
    auto current = co_await std::move(rooting);
    if (!current) co_return unexpected(current.error());
    if (!*current) co_return DriveResult<void>{};
    auto finding = getBackupFolder(stored->backupFolder->name, *current);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    remember(std::nullopt, stored->backupFolder, false, true);
    const bool moved = !stored->rootFolderId || *stored->rootFolderId != **current;
    if (moved || !*found || !driveIdOf(**found)) {
        auto creating = createDeviceFolder(stored->backupFolder->name);
        auto created = co_await std::move(creating);
        if (!created) co_return unexpected(created.error());
    }
    co_return DriveResult<void>{};
}

// ---- Files ----

QCoro::Task<DriveResult<GoogleDriveService::UploadRequest>> GoogleDriveService::makeUploadQuery(QString path) {
    auto ensuring = ensureBackupFolder();
    auto ensured = co_await std::move(ensuring);
    if (!ensured) co_return unexpected(ensured.error());
    const auto folderId = deviceFolderId();
    if (!folderId) co_return unexpected(DriveServiceError(ServiceFileError::folderIdRequired));
    QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        co_return unexpected(DriveServiceError(ServiceFileError::unableToReadFile));
    // The content goes out straight from the file (never wholly in memory).
    DriveMedia media{common::mimeType(path), std::nullopt, path};
    const QString name = info.fileName();
    auto finding = getBackupFile(name);
    auto existing = co_await std::move(finding);
    if (!existing) co_return unexpected(existing.error());
    UploadRequest request;
    request.media = std::move(media);
    if (*existing && driveIdOf(**existing)) {
        request.updateId = driveIdOf(**existing);
    } else {
        request.metadata = DriveJson{
            {"name", text(name)}, {"parents", DriveJson::array({text(*folderId)})}, {"appProperties", appProperties()}};
    }
    co_return request;
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::upload(QString path, ProgressHandler progress,
                                                          SecureFolderItemPtr item) {
    auto making = makeUploadQuery(path);
    auto request = co_await std::move(making);
    if (!request) co_return unexpected(request.error());
    const bool create = !request->updateId;
    auto sending =
        create ? uploadFileToDrive(std::move(*request), std::move(progress)) : updateFileToDrive(std::move(*request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    if (item) item->setRemoteId(driveIdOf(*answer));
    co_return true;
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::uploadItem(SecureFolderItemPtr item, ProgressHandler progress) {
    const auto directory = SecureFolderService::userDirectory();
    if (!directory) co_return unexpected(DriveServiceError(SecureFolderError::unableToGetDocumentDirectory));
    const QString path = *directory + QLatin1Char('/') + SecureFolderService::archiveFileName(item->id());
    auto uploading = upload(path, std::move(progress), item);
    co_return co_await std::move(uploading);
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::uploadManifest(ProgressHandler progress) {
    auto location = SecureFolderService::manifestURL();
    if (!location) co_return unexpected(DriveServiceError(location.error()));
    auto uploading = upload(*location, std::move(progress), nullptr);
    co_return co_await std::move(uploading);
}

QCoro::Task<DriveResult<void>> GoogleDriveService::uploadUserSettingsToDrive(QByteArray data, QString fileName,
                                                                             ProgressHandler progress) {
    auto ensuring = ensureBackupFolder();
    auto ensured = co_await std::move(ensuring);
    if (!ensured) co_return unexpected(ensured.error());
    const auto folderId = deviceFolderId();
    if (!folderId) co_return unexpected(DriveServiceError(ServiceFileError::folderIdRequired));
    auto finding = getBackupFile(fileName);
    auto existing = co_await std::move(finding);
    if (!existing) co_return unexpected(existing.error());
    UploadRequest request;
    request.media = DriveMedia{QStringLiteral("application/json"), std::move(data), std::nullopt};
    if (*existing && driveIdOf(**existing)) {
        request.updateId = driveIdOf(**existing);
    } else {
        request.metadata = DriveJson{{"name", text(fileName)},
                                     {"appProperties", appProperties()},
                                     {"parents", DriveJson::array({text(*folderId)})}};
    }
    // Both kinds report progress; the answer is not kept and nothing is logged.
    DriveApi api = authorizedDriveService();
    auto record = std::make_shared<UploadProgressRecord>();
    UploadProgress onProgress = [record, progress](qint64 sent, qint64 total) {
        record->total = total;
        record->completed = sent;
        if (progress) progress(*record);
    };
    auto sending = request.updateId ? api.update(*request.updateId, request.metadata, request.media, onProgress)
                                    : api.create(request.metadata, request.media, onProgress);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(failure(answer.error()));
    if (!answer->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::getBackupFile(QString name) {
    auto ensuring = ensureBackupFolder();
    auto ensured = co_await std::move(ensuring);
    if (!ensured) co_return unexpected(ensured.error());
    const auto folderId = deviceFolderId();
    if (!folderId) co_return unexpected(DriveServiceError(ServiceFileError::folderIdRequired));
    const QString q = DriveApi::quoted(*folderId) + QStringLiteral(" in parents and name = ") + DriveApi::quoted(name) +
                      QStringLiteral(" and trashed = false and ") + appPropertyTerm;
    auto listing = getBackupFiles(q);
    auto files = co_await std::move(listing);
    if (!files) co_return unexpected(files.error());
    if (files->empty()) co_return std::optional<DriveFileResource>{};
    co_return std::optional<DriveFileResource>(files->front());
}

QCoro::Task<DriveResult<QByteArray>> GoogleDriveService::getDataFrom(DriveFileResource file) {
    const auto id = driveIdOf(file);
    if (!id) co_return unexpected(DriveServiceError(ServiceFileError::fileIdIsNil));
    DriveApi api = authorizedDriveService();
    auto downloading = api.download(*id, maxInMemoryDownload);
    auto data = co_await std::move(downloading);
    if (!data) co_return unexpected(failure(data.error()));
    co_return std::move(*data);
}

QCoro::Task<DriveResult<void>> GoogleDriveService::downloadFile(DriveFileResource file, QString destination) {
    const auto id = driveIdOf(file);
    if (!id) co_return unexpected(DriveServiceError(ServiceFileError::fileIdIsNil));
    DriveApi api = authorizedDriveService();
    auto downloading = api.downloadTo(*id, destination);
    auto done = co_await std::move(downloading);
    if (!done) co_return unexpected(failure(done.error()));
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<std::vector<DriveFileResource>>> GoogleDriveService::getDeviceFolderFiles() {
    auto ensuring = ensureBackupFolder();
    auto ensured = co_await std::move(ensuring);
    if (!ensured) co_return unexpected(ensured.error());
    const auto folderId = deviceFolderId();
    if (!folderId) co_return unexpected(DriveServiceError(ServiceFileError::folderIdRequired));
    auto listing = getBackupFiles(DriveApi::quoted(*folderId) + QStringLiteral(" in parents and trashed=false and ") +
                                  appPropertyTerm);
    co_return co_await std::move(listing);
}

QCoro::Task<DriveResult<std::vector<QString>>> GoogleDriveService::getRemoteFileIds(QStringList excluding) {
    auto listing = getDeviceFolderFiles();
    auto files = co_await std::move(listing);
    if (!files) co_return unexpected(files.error());
    std::vector<QString> ids;
    for (const DriveFileResource& file : *files) {
        if (excluding.contains(nameOf(file).value_or(QString()), Qt::CaseSensitive)) continue;
        if (auto id = driveIdOf(file)) ids.push_back(*id);
    }
    co_return ids;
}

QCoro::Task<DriveResult<void>> GoogleDriveService::deleteBackupFile(QString id) {
    DriveApi api = authorizedDriveService();
    auto removing = api.remove(id);
    auto removed = co_await std::move(removing);
    if (!removed) co_return unexpected(failure(removed.error()));
    co_return DriveResult<void>{};
}

}  // namespace cindral
