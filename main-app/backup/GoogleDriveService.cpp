/*
 * Keeps this Mac's backup in the account's hidden Drive app-data space. The layout is a root
 * folder per user, under it a folder per device named by device id, and inside that the safe's
 * files. One shared instance holds the root id, the folder in use with its replacement mark, and
 * the turn-off state, all under a mutex; the keychain record keeps root and folder between
 * launches. Writes first settle the folder (ensureBackupFolder or ensureOwnFolder), then check
 * writableFolderId locally, and for the manifest, settings and deletions they also call
 * confirmedFolderId against Drive. Every request is made through authorizedDriveService.
 */
#include "main-app/backup/GoogleDriveService.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include "common/logger/Logger.h"
#include "common/utils/FileUtils.h"
#include "main-app/account/AccountServices.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/backup/BackupOwner.h"
#include "main-app/backup/GoogleAuthService.h"
#include "main-app/backup/GoogleConfiguration.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

using platform::unexpected;

// Gives Drive's id of a file, or none when the field is missing or is not text.
std::optional<QString> driveIdOf(const DriveFileResource& file) {
    auto found = file.find("id");
    if (found == file.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// Reads the name field the same way driveIdOf reads the id.
std::optional<QString> driveNameOf(const DriveFileResource& file) {
    auto found = file.find("name");
    if (found == file.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

namespace {

// Every listing is made in this space, and a root folder is created with it as its parent.
const QString appDataSpace = QStringLiteral("appDataFolder");
const QString folderMimeType = QStringLiteral("application/vnd.google-apps.folder");
const QString logCategory = QStringLiteral("Cindral.GoogleDriveService");
// This query term limits look-ups to files this client marked with appProperties() when it made
// them. A file of the same name that was put there some other way is never found.
const QString appPropertyTerm = QStringLiteral("appProperties has { key='uploaded_by_app' and value='true' }");
// What a device folder's look-up asks Drive for: its own few fields and the folder's mark.
const QString folderFields = QStringLiteral("kind,id,name,mimeType,appProperties");
// What reading a folder by its id asks for: the same, and where it is.
const QString folderStandingFields = folderFields + QStringLiteral(",parents,trashed");

// This is the mark appPropertyTerm looks for. It is set on every folder and file this client
// creates.
DriveJson appProperties() { return DriveJson{{"uploaded_by_app", "true"}}; }

std::string text(const QString& value) { return value.toStdString(); }

// Only an explicit true counts. A listed resource has no trashed field, because folderFields does
// not ask for it, so it reads as not trashed.
bool isTrashed(const DriveFileResource& file) {
    auto found = file.find("trashed");
    return found != file.end() && found->is_boolean() && found->get<bool>();
}

// A resource without the parents field is in no folder. Only folderStandingFields asks for that
// field, so this check is meaningful only after readFolder.
bool isIn(const DriveFileResource& file, const QString& parentId) {
    auto found = file.find("parents");
    if (found == file.end() || !found->is_array()) return false;
    for (const auto& parent : *found)
        if (parent.is_string() && QString::fromStdString(parent.get<std::string>()) == parentId) return true;
    return false;
}

// When Drive last changed the file (its modifiedTime); invalid when it did not say.
QDateTime modifiedOf(const DriveFileResource& file) {
    auto found = file.find("modifiedTime");
    if (found == file.end() || !found->is_string()) return {};
    // Text that does not parse gives an invalid QDateTime, which callers treat the same as a
    // missing time.
    return QDateTime::fromString(QString::fromStdString(found->get<std::string>()), Qt::ISODateWithMs);
}

// Keeps the folders that carry no replacedDeviceProperty. A marked folder is held by a replacement
// that has not been settled, so it is never taken as this Mac's own.
std::vector<DriveFileResource> unmarked(const std::vector<DriveFileResource>& folders) {
    std::vector<DriveFileResource> found;
    for (const DriveFileResource& folder : folders)
        if (!GoogleDriveService::replacedDeviceOf(folder)) found.push_back(folder);
    return found;
}

// Each call fetches the keychain from Dependencies again instead of keeping one.
UserKeychain userKeychain() { return platform::Dependencies::get<UserKeychainKey>(); }
GoogleDriveKeychain driveKeychain() { return platform::Dependencies::get<GoogleDriveKeychainKey>(); }

// Returns the record storeRecord writes (root id and device folder), or none when the keychain
// gives nothing.
std::optional<GoogleDriveModel> storedModel() {
    return driveKeychain().simple->getDecodedData<GoogleDriveModel>(QString::fromLatin1(GoogleDriveKeychain::account));
}

// The removal's result is not looked at.
void removeStoredModel() {
    (void)driveKeychain().simple->removeItem(QString::fromLatin1(GoogleDriveKeychain::account));
}

void logFolders(platform::log::LogLevel level, const QString& message) {
    common::Logger::log(logCategory, level, message);
}

// A request failure of the Drive library as the client's error: a local file that vanished
// before it could be sent is the client's own unableToReadFile.
DriveServiceError failure(const DriveRequestError& error) {
    // Status 0 means no answer came from Drive, so this reason comes from the library, not from
    // Drive.
    if (error.status == 0 && error.reason == QStringLiteral("unreadableFile"))
        return ServiceFileError::unableToReadFile;
    return error;
}

// The root's name is a fixed prefix followed by the user id, so every signed-in account has its
// own root under the app-data space.
QString rootFolderName(const User& user) { return QStringLiteral("Cindral-") + user.userId; }

// A folder that Drive no longer has (deleted by the user in Drive, say) is as good as deleted.
bool alreadyGone(const DriveRequestError& error) { return error.status == 404; }

}  // namespace

// This Mac's device id as kept in the device keychain. It is none when the keychain gives no
// Device, and callers then fall back to folder names.
std::optional<QString> GoogleDriveService::thisDeviceId() {
    const auto device = platform::Dependencies::get<DeviceKeychainKey>().simple->getDecodedData<Device>(
        QString::fromLatin1(DeviceKeychain::account));
    if (!device) return std::nullopt;
    return device->deviceId;
}

GoogleDriveService& GoogleDriveService::shared() {
    // The instance is never deleted, so it is still there for any coroutine that runs late in the
    // process.
    static GoogleDriveService* service = new GoogleDriveService;  // lives as long as the process
    return *service;
}

// Reads one text value from the folder's appProperties. A missing, non-text or empty value counts
// as no mark. A property cleared with null, as moveDeviceFolder and moveAside do, is therefore
// unmarked.
std::optional<QString> GoogleDriveService::appPropertyOf(const DriveFileResource& folder, const char* key) {
    if (!folder.is_object()) return std::nullopt;
    auto properties = folder.find("appProperties");
    if (properties == folder.end() || !properties->is_object()) return std::nullopt;
    auto value = properties->find(key);
    if (value == properties->end() || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> GoogleDriveService::replacedDeviceOf(const DriveFileResource& folder) {
    return appPropertyOf(folder, replacedDeviceProperty);
}

// Accepts only the UUID text form: five groups of 8, 4, 4, 4 and 12 hex digits joined by hyphens,
// in either case.
bool GoogleDriveService::isDeviceId(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(text).hasMatch();
}

// The kept name is the device id, ".kept-", then the UTC year, month and day, the hour, minute and
// second, and the milliseconds. Two keeps of one device clash only within the same millisecond.
QString GoogleDriveService::keptName(const QString& deviceId) {
    return deviceId + QStringLiteral(".kept-") +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

std::optional<QString> GoogleDriveService::rootFolderId() const {
    // All state is read and written only under mutex_, and the accessors hand out copies.
    QMutexLocker lock(&mutex_);
    return rootFolderId_;
}

std::optional<DriveFile> GoogleDriveService::backupFolder() const {
    QMutexLocker lock(&mutex_);
    return backupFolder_;
}

std::optional<QString> GoogleDriveService::deviceFolderId() const {
    QMutexLocker lock(&mutex_);
    // Gives none both when no folder is in use and when the folder in use has no id.
    return backupFolder_ ? backupFolder_->id : std::nullopt;
}

void GoogleDriveService::rememberRoot(std::optional<QString> rootFolderId) {
    QMutexLocker lock(&mutex_);
    rootFolderId_ = std::move(rootFolderId);
}

void GoogleDriveService::rememberFolder(const DriveFileResource& folder) {
    // A folder as Drive describes it becomes the folder in use, together with its replacement mark
    // if it has one.
    useFolder(DriveFile::fromResource(&folder), replacedDeviceOf(folder));
}

void GoogleDriveService::useFolder(std::optional<DriveFile> folder, std::optional<QString> mark) {
    QMutexLocker lock(&mutex_);
    // Switching to another folder, or to none, clears the takeover flag. Setting the same folder
    // id again keeps it, so a takeover survives a re-read of its own folder.
    if (!folder || !backupFolder_ || folder->id != backupFolder_->id) takenOver_ = false;
    backupFolder_ = std::move(folder);
    backupFolderMark_ = std::move(mark);
}

// Clears the folder in use only when it matches id, or whatever folder is in use when id is none.
// It returns what was cleared so callers can compare it with the stored record. A different folder
// in use is left alone.
std::optional<DriveFile> GoogleDriveService::dropFolder(const std::optional<QString>& id) {
    QMutexLocker lock(&mutex_);
    if (!backupFolder_ || (id && backupFolder_->id != id)) return std::nullopt;
    std::optional<DriveFile> dropped = std::move(backupFolder_);
    backupFolder_.reset();
    backupFolderMark_.reset();
    takenOver_ = false;
    return dropped;
}

DriveResult<QString> GoogleDriveService::writableFolderId() const {
    // The device id is read before the lock, so the keychain is not consulted while mutex_ is
    // held.
    const std::optional<QString> mine = thisDeviceId();
    QMutexLocker lock(&mutex_);
    // The checks run in order and no Drive request is made. Turn-off wins over everything, then a
    // folder with an id must be in use, then it must carry no mark. When this Mac knows its id,
    // the folder must also be named by it: a folder named A on a device whose id is B gives
    // folderOfAnotherDevice.
    if (turnedOff_) return unexpected(DriveServiceError(ServiceFileError::backupTurnedOff));
    if (!backupFolder_ || !backupFolder_->id) return unexpected(DriveServiceError(ServiceFileError::folderIdRequired));
    if (backupFolderMark_ || (mine && backupFolder_->name != *mine))
        return unexpected(DriveServiceError(ServiceFileError::folderOfAnotherDevice));
    return *backupFolder_->id;
}

// Counts every deleteFolder started, failed ones included. Comparing two readings tells whether a
// turn-off began in between.
quint64 GoogleDriveService::turnOffCount() const {
    QMutexLocker lock(&mutex_);
    return turnOffs_;
}

bool GoogleDriveService::isTurnedOff() const {
    QMutexLocker lock(&mutex_);
    return turnedOff_;
}

// Clears the off flag. It is called when a device folder is made or loaded, and when a turn-off
// fails.
void GoogleDriveService::turnedOn() {
    QMutexLocker lock(&mutex_);
    turnedOff_ = false;
}

// Forgets folder id in memory. The keychain record goes only when it names the same id; a record
// that names another folder stays.
void GoogleDriveService::forgetFolder(const QString& id) {
    dropFolder(id);
    const auto stored = storedModel();
    if (stored && stored->backupFolder && stored->backupFolder->id == id) removeStoredModel();
}

// Reads one folder together with its parents and trashed state. A 404 gives an empty result
// instead of an error, so callers can tell "gone" apart from a failed request.
QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::readFolder(QString id) {
    DriveApi api = authorizedDriveService();
    auto reading = api.get(id, folderStandingFields);
    auto read = co_await std::move(reading);
    if (!read) {
        if (alreadyGone(read.error())) co_return std::optional<DriveFileResource>{};
        co_return unexpected(failure(read.error()));
    }
    // A success whose body is not a JSON object counts as an invalid response.
    if (!read->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::invalidResponse));
    co_return std::optional<DriveFileResource>(std::move(*read));
}

QCoro::Task<DriveResult<QString>> GoogleDriveService::confirmedFolderId() {
    // Asks Drive just before a write whether the folder in use still exists, is not trashed and is
    // still this Mac's. A gone folder is only dropped. A folder another device now holds is also
    // removed from the record.
    const auto folder = backupFolder();
    if (!folder || !folder->id) co_return unexpected(DriveServiceError(ServiceFileError::folderIdRequired));
    const QString id = *folder->id;
    auto reading = readFolder(id);
    const auto read = co_await std::move(reading);
    if (!read) co_return unexpected(read.error());
    if (!*read || isTrashed(**read)) {
        // Deleted or trashed in Drive: the layout check finds or makes this Mac's folder again.
        logFolders(platform::log::LogLevel::error,
                   QStringLiteral("The device folder in use is gone from Drive; nothing is written into it"));
        dropFolder(id);
        co_return unexpected(DriveServiceError(ServiceFileError::folderIdRequired));
    }
    // Without a device id, the name the folder had when it was taken into use stands for this Mac.
    const QString mine = thisDeviceId().value_or(folder->name);
    if (!isLiveFolderOf(**read, mine)) {
        logFolders(platform::log::LogLevel::error,
                   QStringLiteral("The device folder in use is no longer this Mac's in Drive; it is forgotten"));
        forgetFolder(id);
        co_return unexpected(DriveServiceError(ServiceFileError::folderOfAnotherDevice));
    }
    co_return id;
}

void GoogleDriveService::storeRecord() const {
    // The replacement mark and the takeover and turn-off flags are not part of the record.
    GoogleDriveModel model;
    {
        QMutexLocker lock(&mutex_);
        // The fields are copied under the lock and saved after it is released, so the keychain
        // write never holds mutex_.
        model = GoogleDriveModel{rootFolderId_, backupFolder_};
    }
    driveKeychain().save(model);
}

// ---- Requests ----

DriveApi GoogleDriveService::authorizedDriveService() const {
    // Reads the current user's token each time it is called instead of capturing one now, so a
    // token stored by refresh is seen on the next call.
    auto accessToken = []() -> std::optional<QString> {
        auto user = userKeychain().currentUser();
        if (!user) return std::nullopt;
        return user->googleAccessToken;
    };
    // A refused token is traded once for a new one, stored for whichever user is current then.
    auto refresh = []() -> QCoro::Task<DriveApi::Renewal> {
        auto user = userKeychain().currentUser();
        // With no user or no refresh token nothing can be renewed, and that counts as refused, the
        // same as Google's invalid_grant.
        if (!user || !user->googleRefreshToken) co_return DriveApi::Renewal::refused;
        auto service = platform::Dependencies::get<GoogleAuthServiceKey>();
        auto requesting = service->renewAccessToken(*user->googleRefreshToken);
        auto renewal = co_await std::move(requesting);
        if (renewal.refused) co_return DriveApi::Renewal::refused;
        // Only a refusal means the grant is gone for good. A renewal that brought back no token is
        // just a failed attempt.
        if (!renewal.token) co_return DriveApi::Renewal::failed;
        // The user is read again because they may have signed out during the await. The token then
        // has nowhere to be stored, and the renewal counts as failed.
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
    // The record is held by shared_ptr, so every copy of this callback updates the same record. It
    // is updated even when no handler was given.
    UploadProgress onProgress = [record, progress](qint64 sent, qint64 total) {
        record->total = total;
        record->completed = sent;
        if (progress) progress(*record);
    };
    // An updateId means the file already exists, so only its content is replaced; otherwise a new
    // file is made from metadata.
    auto sending = request.updateId ? api.update(*request.updateId, request.metadata, request.media, onProgress)
                                    : api.create(request.metadata, request.media, onProgress);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(failure(answer.error()));
    // A success whose body is not an object counts as a failed upload.
    if (!answer->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    common::Logger::log(logCategory, platform::log::LogLevel::info, QStringLiteral("File uploaded successfully"));
    co_return std::move(*answer);
}

QCoro::Task<DriveResult<DriveFileResource>> GoogleDriveService::updateFileToDrive(UploadRequest request) {
    // Works like uploadFileToDrive, but reports no progress.
    DriveApi api = authorizedDriveService();
    auto sending = request.updateId ? api.update(*request.updateId, request.metadata, request.media)
                                    : api.create(request.metadata, request.media);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(failure(answer.error()));
    if (!answer->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    common::Logger::log(logCategory, platform::log::LogLevel::info, QStringLiteral("File updated successfully"));
    co_return std::move(*answer);
}

QCoro::Task<DriveResult<std::vector<DriveFileResource>>> GoogleDriveService::getBackupFiles(QString query,
                                                                                            QString fileFields) {
    DriveApi api = authorizedDriveService();
    // Every listing in this file goes through here, so each one is limited to the app-data space.
    auto listing = api.list(appDataSpace, query, fileFields);
    auto files = co_await std::move(listing);
    if (!files) co_return unexpected(failure(files.error()));
    co_return std::move(*files);
}

// ---- Folders ----

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::getBackupFolder(
    QString name, std::optional<QString> parentFolderId) {
    QString q = QStringLiteral("mimeType='application/vnd.google-apps.folder' and name=") + DriveApi::quoted(name) +
                QStringLiteral(" and trashed=false") + QStringLiteral(" and ") + appPropertyTerm;
    // With no parent, the whole app-data space is searched; that is how the root is found.
    if (parentFolderId)
        q += QStringLiteral(" and ") + DriveApi::quoted(*parentFolderId) + QStringLiteral(" in parents");
    auto listing = getBackupFiles(q, folderFields);
    auto files = co_await std::move(listing);
    if (!files) co_return unexpected(files.error());
    if (files->empty()) co_return std::optional<DriveFileResource>{};
    // When Drive lists several folders of that name, the first one listed is taken.
    co_return std::optional<DriveFileResource>(files->front());
}

QCoro::Task<DriveResult<DriveFile>> GoogleDriveService::createFolder(QString name,
                                                                     std::optional<QString> parentFolderId) {
    UploadRequest request;
    // Without a parent, the folder goes at the top of the app-data space, as the root does.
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
    // Finds the root without making one. No user, or no such folder, gives none; only a failed
    // request is an error.
    auto user = userKeychain().currentUser();
    if (!user) co_return std::optional<QString>{};
    auto finding = getBackupFolder(rootFolderName(*user), std::nullopt);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (!*found) co_return std::optional<QString>{};
    co_return driveIdOf(**found);
}

QCoro::Task<DriveResult<std::optional<QString>>> GoogleDriveService::getRootFolderId() {
    // Works like findRootFolderId, but makes the root when there is none. With no user signed in,
    // it still gives none instead of an error.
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
    // Any earlier turn-off is cleared first, so the checks made during the steps below do not
    // refuse.
    turnedOn();
    auto rooting = getRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    rememberRoot(*root);
    // With no root there is nothing to move aside, and the new folder is made at the top of the
    // app-data space.
    if (*root) {
        auto finding = foldersNamed(name, **root);
        const auto found = co_await std::move(finding);
        if (!found) co_return unexpected(found.error());
        // Folders of that name are in the way: what they hold is kept, under other names.
        auto moving = moveAsideEach(*found, **root, true);
        const auto moved = co_await std::move(moving);
        if (!moved) co_return unexpected(moved.error());
    }
    auto creating = createFolder(name, *root);
    auto created = co_await std::move(creating);
    if (!created) co_return unexpected(created.error());
    // The new folder carries no mark, so writableFolderId accepts it once its name matches the
    // device id.
    useFolder(*created, std::nullopt);
    storeRecord();
    co_return true;
}

QCoro::Task<DriveResult<void>> GoogleDriveService::loadDeviceFolder(QString name) {
    // Takes an existing folder of that name into use and never makes one. No root, no folder, or
    // only marked folders all end in success with no folder taken into use.
    turnedOn();
    auto rooting = getRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    rememberRoot(*root);
    if (!*root) co_return DriveResult<void>{};
    auto finding = foldersNamed(name, **root);
    const auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    if (found->empty()) co_return DriveResult<void>{};
    // When candidates is not empty, folderWithTheBackup always gives one of them.
    const std::vector<DriveFileResource> candidates = unmarked(*found);
    if (candidates.empty()) {
        // A replacement that has not been settled holds it: it is not this Mac's folder yet.
        logFolders(platform::log::LogLevel::info,
                   QStringLiteral("The device folder is still marked by a replacement; it is not loaded"));
        co_return DriveResult<void>{};
    }
    auto choosing = folderWithTheBackup(candidates);
    const auto chosen = co_await std::move(choosing);
    if (!chosen) co_return unexpected(chosen.error());
    if (!*chosen) co_return DriveResult<void>{};
    rememberFolder(**chosen);
    storeRecord();
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::openDeviceFolder(QString name) {
    // Works like findDeviceFolder, and the folder found becomes the folder in use, marked or not,
    // so it can be opened for reading. No record is stored.
    auto finding = findDeviceFolder(name);
    auto found = co_await std::move(finding);
    if (found && *found) rememberFolder(**found);
    co_return found;
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::findDeviceFolder(QString name) {
    auto rooting = findRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    if (!*root) co_return std::optional<DriveFileResource>{};
    rememberRoot(*root);
    auto finding = foldersNamed(name, **root);
    const auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    // Unlike loadDeviceFolder, marked folders are candidates here too.
    auto choosing = folderWithTheBackup(*found);
    co_return co_await std::move(choosing);
}

QCoro::Task<DriveResult<std::vector<DriveFileResource>>> GoogleDriveService::foldersNamed(QString name,
                                                                                          QString rootId) {
    const QString q = QStringLiteral("mimeType='application/vnd.google-apps.folder' and name=") +
                      DriveApi::quoted(name) + QStringLiteral(" and trashed=false and ") + appPropertyTerm +
                      QStringLiteral(" and ") + DriveApi::quoted(rootId) + QStringLiteral(" in parents");
    auto listing = getBackupFiles(q, folderFields);
    auto files = co_await std::move(listing);
    if (!files) co_return unexpected(files.error());
    std::vector<DriveFileResource> folders;
    // Resources without an id are dropped here. That is what lets the callers dereference
    // driveIdOf on every result.
    for (DriveFileResource& file : *files)
        if (file.is_object() && driveIdOf(file)) folders.push_back(std::move(file));
    co_return folders;
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::folderWithTheBackup(
    std::vector<DriveFileResource> folders) {
    // With one folder, no manifest is looked up.
    if (folders.empty()) co_return std::optional<DriveFileResource>{};
    if (folders.size() == 1) co_return std::optional<DriveFileResource>(std::move(folders.front()));
    // Several of one name (Drive allows it): an empty one never stands in for the backup beside it.
    std::optional<std::size_t> best;
    QDateTime bestTime;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Each folder is asked about one after the other, with one listing request each. The first
        // failure ends the choice with that error.
        auto asking = manifestChanged(*driveIdOf(folders[i]));
        const auto changed = co_await std::move(asking);
        if (!changed) co_return unexpected(changed.error());
        if (!*changed) continue;
        // The first folder with a manifest becomes best. A later one replaces it only when its
        // time is valid and either later or best's time is invalid. For A (10:00), B (no manifest)
        // and C (12:00): A is taken, B is skipped, and C replaces A.
        if (!best || (changed->value().isValid() && (!bestTime.isValid() || changed->value() > bestTime))) {
            best = i;
            bestTime = changed->value();
        }
    }
    // When no folder holds a manifest, best is still empty and the first folder is taken.
    co_return std::optional<DriveFileResource>(std::move(folders[best.value_or(0)]));
}

QCoro::Task<DriveResult<std::optional<QDateTime>>> GoogleDriveService::manifestChanged(QString folderId) {
    // Gives none when the folder holds no manifest. Otherwise it gives the latest time among its
    // manifests, which is an invalid QDateTime when Drive gave no time.
    const QString q = DriveApi::quoted(folderId) +
                      QStringLiteral(" in parents and name = 'manifest.archive' and trashed = false and ") +
                      appPropertyTerm;
    auto listing = getBackupFiles(q, QStringLiteral("id,modifiedTime"));
    const auto manifests = co_await std::move(listing);
    if (!manifests) co_return unexpected(manifests.error());
    std::optional<QDateTime> latest;
    for (const DriveFileResource& manifest : *manifests) {
        const QDateTime changed = modifiedOf(manifest);
        // The first manifest is taken as it is. After that, a valid time beats an invalid one, and
        // a later time beats an earlier one.
        if (!latest || (changed.isValid() && (!latest->isValid() || changed > *latest))) latest = changed;
    }
    co_return latest;
}

QCoro::Task<DriveResult<UserDevices>> GoogleDriveService::accountDevices() {
    // Any failure of the account service becomes deviceListUnavailable, so no folder's owner is
    // guessed.
    auto service = platform::Dependencies::get<UserAccountServiceKey>();
    auto asking = service->devices();
    const auto answer = co_await std::move(asking);
    if (!answer) {
        // The account service has reported it; a failure to read the list says nothing of the folders.
        logFolders(platform::log::LogLevel::error,
                   QStringLiteral("The account's device list could not be read; no folder is settled now"));
        co_return unexpected(DriveServiceError(ServiceFileError::deviceListUnavailable));
    }
    co_return UserDevices(answer->deviceLimit, answer->devices);
}

QCoro::Task<DriveResult<std::optional<UserDevices>>> GoogleDriveService::deviceListFor(
    const std::vector<DriveFileResource>& folders) {
    // The account service is asked only when needsDeviceList says some folder needs the list.
    // Otherwise none is passed on.
    const bool needed = std::any_of(folders.begin(), folders.end(), [](const auto& f) { return needsDeviceList(f); });
    if (!needed) co_return std::optional<UserDevices>{};
    auto asking = accountDevices();
    auto listed = co_await std::move(asking);
    if (!listed) co_return unexpected(listed.error());
    co_return std::optional<UserDevices>(std::move(*listed));
}

QCoro::Task<DriveResult<std::vector<DriveFileResource>>> GoogleDriveService::foldersOwnedBy(QString deviceId,
                                                                                            QString rootId) {
    // Lists every marked folder under the root, whatever its name. Each is kept when backupOwnerOf
    // says it holds deviceId's backup, compared with sameDevice.
    const QString q = QStringLiteral("mimeType='application/vnd.google-apps.folder' and trashed=false and ") +
                      appPropertyTerm + QStringLiteral(" and ") + DriveApi::quoted(rootId) +
                      QStringLiteral(" in parents");
    auto listing = getBackupFiles(q, folderFields);
    const auto folders = co_await std::move(listing);
    if (!folders) co_return unexpected(folders.error());
    std::vector<DriveFileResource> candidates;
    for (const DriveFileResource& folder : *folders)
        if (folder.is_object() && driveIdOf(folder)) candidates.push_back(folder);
    auto asking = deviceListFor(candidates);
    const auto listed = co_await std::move(asking);
    if (!listed) co_return unexpected(listed.error());
    std::vector<DriveFileResource> owned;
    for (const DriveFileResource& folder : candidates) {
        // The list is passed as a pointer, null when it was not fetched.
        const std::optional<QString> owner = backupOwnerOf(folder, *listed ? &**listed : nullptr);
        if (owner && sameDevice(*owner, deviceId)) owned.push_back(folder);
    }
    co_return owned;
}

QCoro::Task<DriveResult<std::vector<DriveFileResource>>> GoogleDriveService::foldersWithBackupsOf(QString deviceId) {
    // Every folder under the root that holds deviceId's backup and a manifest, newest manifest
    // first. With no root the list is empty.
    auto rooting = findRootFolderId();
    const auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    if (!*root) co_return std::vector<DriveFileResource>{};
    rememberRoot(*root);
    auto owning = foldersOwnedBy(deviceId, **root);
    const auto owned = co_await std::move(owning);
    if (!owned) co_return unexpected(owned.error());
    // Of those, the ones that hold a manifest.
    std::vector<std::pair<DriveFileResource, QDateTime>> holding;
    for (const DriveFileResource& folder : *owned) {
        auto checking = manifestChanged(*driveIdOf(folder));
        const auto changed = co_await std::move(checking);
        if (!changed) co_return unexpected(changed.error());
        if (*changed) holding.emplace_back(folder, **changed);
    }
    // The newest manifest first; one Drive gave no time for goes last.
    std::stable_sort(holding.begin(), holding.end(), [](const auto& a, const auto& b) {
        // A manifest with no time sorts after one with a time, and stable_sort keeps such
        // manifests in their order. The times 9:00, none and 11:00 become 11:00, 9:00, none.
        if (!a.second.isValid() || !b.second.isValid()) return a.second.isValid() && !b.second.isValid();
        return a.second > b.second;
    });
    std::vector<DriveFileResource> found;
    for (auto& [folder, changed] : holding) found.push_back(std::move(folder));
    co_return found;
}

// Makes any folder the folder in use so it can be read from. writableFolderId still refuses it
// when it is marked or named after another device.
void GoogleDriveService::readFrom(const DriveFileResource& folder) { rememberFolder(folder); }

std::optional<DriveFileResource> GoogleDriveService::folderInUse() const {
    // Rebuilds a minimal resource from memory (id, name and the mark as appProperties), so
    // replacedDeviceOf and driveIdOf read it like a listed folder. No request is made.
    QMutexLocker lock(&mutex_);
    if (!backupFolder_ || !backupFolder_->id) return std::nullopt;
    DriveFileResource folder{{"id", text(*backupFolder_->id)}, {"name", text(backupFolder_->name)}};
    if (backupFolderMark_) folder["appProperties"] = DriveJson{{replacedDeviceProperty, text(*backupFolderMark_)}};
    return folder;
}

QCoro::Task<DriveResult<QStringList>> GoogleDriveService::getBackupFileNames() {
    // Files without a name are left out.
    auto listing = getDeviceFolderFiles();
    const auto files = co_await std::move(listing);
    if (!files) co_return unexpected(files.error());
    QStringList names;
    for (const DriveFileResource& file : *files)
        if (auto name = driveNameOf(file)) names << *name;
    co_return names;
}

QCoro::Task<DriveResult<DriveFileResource>> GoogleDriveService::moveDeviceFolder(
    QString id, QString newName, std::optional<QString> replacedDevice) {
    DriveApi api = authorizedDriveService();
    // A null property value removes the key in Drive, so no replacedDevice means the mark is taken
    // away.
    const DriveJson mark = replacedDevice ? DriveJson(text(*replacedDevice)) : DriveJson(nullptr);
    // A folder taken over is the new owner's: it no longer counts as kept aside for another device.
    const DriveJson change{{"name", text(newName)},
                           {"appProperties", DriveJson{{replacedDeviceProperty, mark}, {keptFromProperty, nullptr}}}};
    auto moving = api.update(id, change, std::nullopt);
    auto moved = co_await std::move(moving);
    if (!moved) co_return unexpected(failure(moved.error()));
    if (!moved->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::invalidResponse));
    {
        // The folder in use follows its new name and mark.
        QMutexLocker lock(&mutex_);
        // Local state follows only when this is the folder in use. The keychain record is not
        // rewritten here.
        if (backupFolder_ && backupFolder_->id == id) {
            backupFolder_->name = newName;
            backupFolderMark_ = replacedDevice;
        }
    }
    co_return std::move(*moved);
}

QCoro::Task<DriveResult<void>> GoogleDriveService::moveAsideDeviceFolder(QString name,
                                                                         std::optional<QString> sparedId) {
    // Moves aside every folder named name under the root except sparedId. With no root there is
    // nothing to move.
    auto rooting = findRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    if (!*root) co_return DriveResult<void>{};
    auto finding = foldersNamed(name, **root);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    // The folder to keep is taken out by id before anything is moved.
    if (sparedId) std::erase_if(*found, [&](const DriveFileResource& folder) { return driveIdOf(folder) == sparedId; });
    auto moving = moveAsideEach(*found, **root, true);
    co_return co_await std::move(moving);
}

QCoro::Task<DriveResult<void>> GoogleDriveService::moveAsideEach(std::vector<DriveFileResource> folders, QString rootId,
                                                                 bool handBack) {
    // The device list is fetched once for the whole batch. The folders are then handled one at a
    // time; the first failure stops the rest, and folders already moved stay moved.
    auto asking = deviceListFor(folders);
    const auto listed = co_await std::move(asking);
    if (!listed) co_return unexpected(listed.error());
    for (const DriveFileResource& folder : folders) {
        auto moving = moveAside(folder, rootId, handBack, *listed);
        auto moved = co_await std::move(moving);
        if (!moved) co_return unexpected(moved.error());
    }
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<void>> GoogleDriveService::moveAside(DriveFileResource folder, QString rootId, bool handBack,
                                                             std::optional<UserDevices> listed) {
    // Safe to dereference because callers pass folders that foldersNamed or foldersOwnedBy listed
    // with an id.
    const QString id = *driveIdOf(folder);
    const QString name = driveNameOf(folder).value_or(QString());
    const std::optional<QString> mark = replacedDeviceOf(folder);
    // Whose backup it holds, by the one rule; that device is the one it is kept for.
    const std::optional<QString> owner = backupOwnerOf(folder, listed ? &*listed : nullptr);
    // Anything inside counts, whoever put it there.
    auto listing = getBackupFiles(DriveApi::quoted(id) + QStringLiteral(" in parents and trashed=false"));
    auto inside = co_await std::move(listing);
    if (!inside) co_return unexpected(inside.error());
    // Only an empty, unmarked folder is deleted; a marked folder is kept even when it is empty. A
    // 404 means it is already gone.
    if (inside->empty() && !mark) {
        DriveApi api = authorizedDriveService();
        auto removing = api.remove(id);
        auto removed = co_await std::move(removing);
        if (!removed && !alreadyGone(removed.error())) co_return unexpected(failure(removed.error()));
    } else {
        // A folder that holds the backup of the device a replacement marked it with goes back
        // under that device's id when that is free.
        QString target;
        // A hand-back needs handBack, a known owner that is the marking device, and a name that is
        // not already the owner's. For example, a folder named X, marked by D and holding D's
        // backup, becomes D when no folder named D exists under the root.
        if (handBack && owner && mark && sameDevice(*owner, *mark) && !sameDevice(*owner, name)) {
            auto finding = getBackupFolder(*owner, rootId);
            auto taken = co_await std::move(finding);
            if (!taken) co_return unexpected(taken.error());
            // Only a free name is taken. An occupied one leaves target empty, so the folder is
            // kept aside instead.
            if (!*taken) target = *owner;
        }
        // The mark and kept-from are cleared in either case. kept-from is set again below only
        // when the folder is kept aside with a known owner.
        DriveJson properties{{replacedDeviceProperty, nullptr}, {keptFromProperty, nullptr}};
        if (target.isEmpty()) {
            // Kept aside, recording whose backup it holds, so that look-ups of that device's
            // backups still find it (and no other device's do).
            target = keptName(owner.value_or(name));
            if (owner) properties[keptFromProperty] = text(*owner);
        }
        DriveApi api = authorizedDriveService();
        auto moving = api.update(id, DriveJson{{"name", text(target)}, {"appProperties", properties}}, std::nullopt);
        auto moved = co_await std::move(moving);
        if (!moved) co_return unexpected(failure(moved.error()));
        logFolders(platform::log::LogLevel::info, QStringLiteral("A device folder in the way was kept as ") + target);
    }
    // It is no longer the folder of the name it had.
    dropFolder(id);
    co_return DriveResult<void>{};
}

void GoogleDriveService::keepDeviceFolder(const DriveFileResource& folder) {
    // Takes the folder over as this Mac's own, sets the takeover flag for the next run and undoes
    // any turn-off, then saves the record.
    rememberFolder(folder);
    {
        QMutexLocker lock(&mutex_);
        takenOver_ = true;
        turnedOff_ = false;
    }
    storeRecord();
}

bool GoogleDriveService::takeFirstRunAfterTakeOver() {
    QMutexLocker lock(&mutex_);
    // Reads and clears the flag in one step, so only the first run after a takeover sees true.
    return std::exchange(takenOver_, false);
}

void GoogleDriveService::forgetDeviceFolder() {
    // Drops whatever folder is in use, and removes the record only when it names that same folder.
    const std::optional<DriveFile> forgotten = dropFolder(std::nullopt);
    const auto stored = storedModel();
    if (forgotten && stored && stored->backupFolder && stored->backupFolder->id == forgotten->id) removeStoredModel();
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::renameFolderInDrive(
    QString oldName, QString newName, ProgressHandler progress) {
    // Renames the folder named oldName under the root and takes the result into use with a saved
    // record. When there is no such folder, a report goes to the crash reporter and none is
    // returned.
    auto rooting = findRootFolderId();
    auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    rememberRoot(*root);
    if (!*root) co_return std::optional<DriveFileResource>{};
    auto finding = getBackupFolder(oldName, *root);
    auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    // A folder without an id counts as missing.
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
    // The answer is checked only after the log line is written.
    if (!renamed->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::invalidResponse));
    rememberFolder(*renamed);
    storeRecord();
    co_return std::optional<DriveFileResource>(std::move(*renamed));
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::deleteFolder() {
    {
        // From now on no run makes a folder or writes, whatever step of turning off it meets.
        QMutexLocker lock(&mutex_);
        // The flags are set before any request, so runs that check from now on refuse to write.
        // turnOffs_ stays incremented even when the turn-off fails.
        turnedOff_ = true;
        ++turnOffs_;
        // Counts overlapping turn-offs. Waiters hear only when the last one ends.
        ++turnOffsUnderWay_;
    }
    // However this ends (the task may also be dropped), the runs waiting for it hear of it once.
    struct UnderWay {
        GoogleDriveService* service;
        // The destructor runs when the coroutine frame is destroyed, whether it completed or was
        // dropped, so turnOffEnded is called exactly once per deleteFolder.
        ~UnderWay() { service->turnOffEnded(); }
    } underWay{this};
    auto deleting = deleteOwnFolder();
    auto deleted = co_await std::move(deleting);
    // Two overlapping turn-offs where one fails end with backup on, because turnedOn clears the
    // flag the other set.
    if (!deleted) turnedOn();  // not turned off: the backup and the record stay, and so do the runs
    co_return deleted;
}

void GoogleDriveService::turnOffEnded() {
    // While another turn-off is still under way, this returns early, so waiters hear the state
    // after the last one. They are resolved after the lock is released, so none of them runs while
    // mutex_ is held.
    std::vector<common::Pending<bool>> waiting;
    bool off = false;
    {
        QMutexLocker lock(&mutex_);
        if (--turnOffsUnderWay_ > 0) return;
        waiting.swap(turnOffWaiters_);
        off = turnedOff_;
    }
    for (const auto& waiter : waiting) waiter.resolve(off);
}

QCoro::Task<bool> GoogleDriveService::turnOffSettled() {
    // With no turn-off running, this gives the current state at once. The waiter is added under
    // the same lock turnOffEnded takes, so no outcome is missed between the check and the wait.
    common::Pending<bool> settled;
    {
        QMutexLocker lock(&mutex_);
        if (turnOffsUnderWay_ == 0) co_return turnedOff_;
        turnOffWaiters_.push_back(settled);
    }
    co_return co_await settled;
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::deleteOwnFolder() {
    // This Mac's backup goes whole, as Drive says it is now: its own folder and every folder that
    // holds its backup by the one rule (BackupOwner.h) and no replacement marks, those kept aside
    // for it included. A folder another device took over since, or one a replacement marks, is
    // never deleted here. The folder in use (else the stored one) is asked about first. Whatever cannot
    // be told, or deleted, keeps the record for the next try; the folder backed up into goes last.
    const std::optional<QString> mine = thisDeviceId();
    const auto inUse = backupFolder();
    // The folder in use comes first. The stored folder is consulted only when this Mac knows its
    // device id.
    std::optional<QString> hint = inUse ? inUse->id : std::nullopt;
    if (!hint && mine) {
        const auto stored = storedModel();
        if (stored && stored->backupFolder) hint = stored->backupFolder->id;
    }
    if (!hint && !mine) {
        // Without a device id this Mac has no folder of its own to look for.
        removeStoredModel();
        // False: nothing was deleted.
        co_return false;
    }
    // When mine is none, hint can only have come from the folder in use, so inUse is set here.
    const QString name = mine ? *mine : inUse->name;
    std::optional<QString> target;
    bool gone = false;
    if (hint) {
        auto reading = readFolder(*hint);
        const auto read = co_await std::move(reading);
        if (!read) co_return unexpected(read.error());
        if (!*read) {
            gone = true;  // deleted in Drive already
        } else if (isLiveFolderOf(**read, name)) {
            target = *hint;
        } else {
            logFolders(platform::log::LogLevel::error,
                       QStringLiteral("The device folder in use is another device's; it is not deleted"));
            // Another device's folder is forgotten locally and left as it is in Drive.
            forgetFolder(*hint);
        }
    }
    std::vector<QString> doomed;
    if (mine) {
        auto rooting = findRootFolderId();
        const auto root = co_await std::move(rooting);
        if (!root) co_return unexpected(root.error());
        if (*root) {
            auto finding = foldersOwnedBy(*mine, **root);
            const auto found = co_await std::move(finding);
            if (!found) co_return unexpected(found.error());
            for (const DriveFileResource& folder : *found)
                if (driveIdOf(folder) != target && !replacedDeviceOf(folder)) doomed.push_back(*driveIdOf(folder));
        }
    }
    if (target) doomed.push_back(*target);
    DriveApi api = authorizedDriveService();
    for (const QString& id : doomed) {
        auto removing = api.remove(id);
        auto removed = co_await std::move(removing);
        // The first failure ends the loop and the record stays, so the next try looks again.
        // Folders already deleted stay deleted, and 404s count as done.
        if (!removed && !alreadyGone(removed.error())) co_return unexpected(failure(removed.error()));
    }
    removeStoredModel();
    // True when something was deleted or the folder was already gone, false when Drive had nothing
    // of this Mac's. The record is removed in both cases.
    co_return !doomed.empty() || gone;
}

QCoro::Task<DriveResult<void>> GoogleDriveService::ensureOwnFolder(QString mine) {
    // Makes sure a run has this Mac's own folder in use. It tries the folder in use or the
    // recorded one while Drive has it live under the root, then one found by name, then a new one.
    // Turn-off is checked again before every step that makes or moves a folder, since one may
    // start during an await.
    if (isTurnedOff()) co_return unexpected(DriveServiceError(ServiceFileError::backupTurnedOff));
    auto rooting = getRootFolderId();
    const auto root = co_await std::move(rooting);
    if (!root) co_return unexpected(root.error());
    if (!*root) co_return DriveResult<void>{};
    rememberRoot(*root);

    // The folder in use (else the stored one), while Drive still has it as this Mac's.
    const auto stored = storedModel();
    const std::optional<QString> recorded = stored && stored->backupFolder ? stored->backupFolder->id : std::nullopt;
    std::optional<QString> hint = deviceFolderId();
    // The record is used as a hint only when it names this Mac; a record of another device's
    // folder is ignored here.
    if (!hint && stored && stored->backupFolder && stored->backupFolder->name == mine) hint = recorded;
    if (hint) {
        auto reading = readFolder(*hint);
        const auto read = co_await std::move(reading);
        if (!read) co_return unexpected(read.error());
        if (*read && !isTrashed(**read) && isIn(**read, **root) && isLiveFolderOf(**read, mine)) {
            rememberFolder(**read);
            // The record is written only when it differs from what is stored, which spares a
            // keychain write on most runs.
            if (!stored || recorded != hint || stored->rootFolderId != *root) storeRecord();
            co_return DriveResult<void>{};
        }
        // Renamed, marked, trashed or gone: it is left as it is, and nothing of this Mac goes into it.
        logFolders(platform::log::LogLevel::error,
                   QStringLiteral("The device folder in use is no longer this Mac's in Drive; it is left as it is"));
        forgetFolder(*hint);
    }

    // This Mac's folder by its name, as at start.
    auto finding = foldersNamed(mine, **root);
    const auto found = co_await std::move(finding);
    if (!found) co_return unexpected(found.error());
    // Marked folders are never chosen. Of several unmarked folders, the one with the newest
    // manifest wins.
    auto choosing = folderWithTheBackup(unmarked(*found));
    const auto chosen = co_await std::move(choosing);
    if (!chosen) co_return unexpected(chosen.error());
    if (*chosen) {
        rememberFolder(**chosen);
        storeRecord();
        co_return DriveResult<void>{};
    }

    // None: a new one, as a new computer makes it. A folder in its way (one a replacement marked)
    // keeps what it holds under another name; it is handed to no device, which could take it for
    // its own.
    if (isTurnedOff()) co_return unexpected(DriveServiceError(ServiceFileError::backupTurnedOff));
    logFolders(platform::log::LogLevel::info,
               QStringLiteral("This Mac has no device folder of its own in Drive; a new one is made"));
    // Every folder in found is marked here, since an unmarked one would have been chosen above.
    // Each is kept aside under a kept name and none is handed back.
    auto moving = moveAsideEach(*found, **root, false);
    const auto moved = co_await std::move(moving);
    if (!moved) co_return unexpected(moved.error());
    if (isTurnedOff()) co_return unexpected(DriveServiceError(ServiceFileError::backupTurnedOff));
    auto creating = createFolder(mine, **root);
    const auto created = co_await std::move(creating);
    if (!created) co_return unexpected(created.error());
    useFolder(*created, std::nullopt);
    storeRecord();
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<void>> GoogleDriveService::ensureBackupFolder() {
    auto stored = storedModel();
    // Without a record nothing is done, so a folder opened by name alone is not checked here.
    if (!stored || !stored->backupFolder) co_return DriveResult<void>{};
    const DriveFile recorded = *stored->backupFolder;
    // The record is a hint about this Mac's folder, never a choice over the folder in use.
    if (const auto inUse = backupFolder(); inUse && inUse->id != recorded.id) co_return DriveResult<void>{};
    if (const auto mine = thisDeviceId(); mine && recorded.name != *mine) {
        // A record that names another device's folder is no backup of this Mac: it goes, and the
        // folder stays as it is.
        logFolders(platform::log::LogLevel::error,
                   QStringLiteral("The stored device folder is another device's; it is no longer used"));
        removeStoredModel();
        dropFolder(recorded.id);
        co_return DriveResult<void>{};
    }
    auto rooting = getRootFolderId();
    auto current = co_await std::move(rooting);
    if (!current) co_return unexpected(current.error());
    if (!*current) co_return DriveResult<void>{};
    // moved means no root was recorded or the root is another one now, as after a change of
    // account. The recorded folder is then not looked for, and a new folder is made.
    const bool moved = !stored->rootFolderId || *stored->rootFolderId != **current;
    if (!moved && recorded.id) {
        // What the recorded folder is now, as Drive says.
        auto reading = readFolder(*recorded.id);
        const auto read = co_await std::move(reading);
        if (!read) co_return unexpected(read.error());
        if (*read && !isTrashed(**read) && isIn(**read, **current)) {
            if (!isLiveFolderOf(**read, recorded.name)) {
                // Another device took it over since (or is taking it over): nothing of this Mac
                // goes into it, and this Mac's folder is looked for by its name from now on. A
                // folder opened as what it is now (to restore from) stays open for reading.
                logFolders(
                    platform::log::LogLevel::error,
                    QStringLiteral("The stored device folder is no longer this Mac's in Drive; it is forgotten"));
                removeStoredModel();
                const auto inUse = backupFolder();
                // The folder stays open only when the folder in use already has the folder's
                // current Drive name, which means it was opened as what it is now. Otherwise it is
                // dropped and the write is refused.
                const bool openedAsItIs = inUse && inUse->name != recorded.name && inUse->name == driveNameOf(**read);
                if (openedAsItIs) co_return DriveResult<void>{};
                dropFolder(recorded.id);
                co_return unexpected(DriveServiceError(ServiceFileError::folderOfAnotherDevice));
            }
            rememberFolder(**read);
            co_return DriveResult<void>{};
        }
        // Deleted or trashed in Drive: a folder of this Mac's name is this Mac's folder, as at start.
        auto finding = foldersNamed(recorded.name, **current);
        const auto found = co_await std::move(finding);
        if (!found) co_return unexpected(found.error());
        if (!found->empty()) {
            auto choosing = folderWithTheBackup(unmarked(*found));
            const auto chosen = co_await std::move(choosing);
            if (!chosen) co_return unexpected(chosen.error());
            // Every folder of that name is marked, so the recorded folder is dropped and nothing
            // is made.
            if (!*chosen) {
                // A replacement holds it: not this Mac's folder yet.
                dropFolder(recorded.id);
                co_return DriveResult<void>{};
            }
            rememberFolder(**chosen);
            storeRecord();
            co_return DriveResult<void>{};
        }
    }
    // None there (or the account changed): a new, empty one under the current root, while backup is on.
    if (isTurnedOff()) co_return unexpected(DriveServiceError(ServiceFileError::backupTurnedOff));
    // createDeviceFolder also moves aside any folders of this name, takes the new one into use and
    // saves the record.
    auto creating = createDeviceFolder(recorded.name);
    auto created = co_await std::move(creating);
    if (!created) co_return unexpected(created.error());
    co_return DriveResult<void>{};
}

// ---- Files ----

QCoro::Task<DriveResult<GoogleDriveService::UploadRequest>> GoogleDriveService::makeUploadQuery(QString path,
                                                                                                QString driveName) {
    // The folder is settled and checked writable before the file is touched. An existing file of
    // the same name in the folder is then updated in place instead of duplicated.
    auto ensuring = ensureBackupFolder();
    auto ensured = co_await std::move(ensuring);
    if (!ensured) co_return unexpected(ensured.error());
    const auto folderId = writableFolderId();
    if (!folderId) co_return unexpected(folderId.error());
    QFileInfo info(path);
    // A path that is missing, a directory or unreadable fails here, before any request.
    if (!info.isFile() || !info.isReadable())
        co_return unexpected(DriveServiceError(ServiceFileError::unableToReadFile));
    // The content goes out straight from the file (never wholly in memory).
    DriveMedia media{common::mimeType(path), std::nullopt, path};
    // An empty driveName means the file keeps its own name.
    const QString name = driveName.isEmpty() ? info.fileName() : driveName;
    auto finding = getBackupFile(name);
    auto existing = co_await std::move(finding);
    if (!existing) co_return unexpected(existing.error());
    UploadRequest request;
    request.media = std::move(media);
    // An update sends no metadata, so the file's name, parent and mark stay as they are.
    if (*existing && driveIdOf(**existing)) {
        request.updateId = driveIdOf(**existing);
    } else {
        request.metadata = DriveJson{
            {"name", text(name)}, {"parents", DriveJson::array({text(*folderId)})}, {"appProperties", appProperties()}};
    }
    co_return request;
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::upload(QString path, ProgressHandler progress,
                                                          SecureFolderItemPtr item, QString driveName) {
    auto making = makeUploadQuery(path, driveName);
    auto request = co_await std::move(making);
    if (!request) co_return unexpected(request.error());
    // item is null only for a manifest. Item archives go up after the local writableFolderId check
    // alone.
    if (!item) {
        // The manifest says what the folder holds: it goes up only once Drive has just said that
        // the folder is still this Mac's.
        auto confirming = confirmedFolderId();
        const auto confirmed = co_await std::move(confirming);
        if (!confirmed) co_return unexpected(confirmed.error());
    }
    // Only a new file reports progress; an update goes through updateFileToDrive without it.
    const bool create = !request->updateId;
    auto sending =
        create ? uploadFileToDrive(std::move(*request), std::move(progress)) : updateFileToDrive(std::move(*request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    // The item gets the id Drive gave the file, or none when the answer had no id.
    if (item) item->setRemoteId(driveIdOf(*answer));
    co_return true;
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::uploadItem(SecureFolderItemPtr item, ProgressHandler progress) {
    const auto directory = SecureFolderService::userDirectory();
    // Without the user directory there is no archive path, and the safe's own error is returned.
    if (!directory) co_return unexpected(DriveServiceError(SecureFolderError::unableToGetDocumentDirectory));
    const QString path = *directory + QLatin1Char('/') + SecureFolderService::archiveFileName(item->id());
    auto uploading = upload(path, std::move(progress), item);
    co_return co_await std::move(uploading);
}

QCoro::Task<DriveResult<void>> GoogleDriveService::prepareBackupRun() {
    if (isTurnedOff()) co_return unexpected(DriveServiceError(ServiceFileError::backupTurnedOff));
    const auto mine = thisDeviceId();
    // Without a device id the run succeeds without settling any folder. Later writes then rely on
    // ensureBackupFolder and the record.
    if (!mine) co_return DriveResult<void>{};
    // A run goes into this Mac's own folder, made anew when the account has none any more.
    auto owning = ensureOwnFolder(*mine);
    co_return co_await std::move(owning);
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::uploadManifest(ProgressHandler progress) {
    auto location = SecureFolderService::manifestURL();
    // A failure to locate the manifest is passed up as the safe's own error.
    if (!location) co_return unexpected(DriveServiceError(location.error()));
    auto uploading = upload(*location, std::move(progress), nullptr);
    co_return co_await std::move(uploading);
}

QCoro::Task<DriveResult<bool>> GoogleDriveService::uploadManifestFrom(QString path, ProgressHandler progress) {
    // A file at any path goes up under the standard manifest name, so it replaces the manifest
    // already in the folder.
    auto uploading = upload(path, std::move(progress), nullptr, QString::fromLatin1(SecureFolderService::manifestFileName));
    co_return co_await std::move(uploading);
}

QCoro::Task<DriveResult<void>> GoogleDriveService::uploadUserSettingsToDrive(QByteArray data, QString fileName,
                                                                             ProgressHandler progress) {
    // Makes the same folder checks as makeUploadQuery, but the content is JSON taken from memory
    // instead of a file.
    auto ensuring = ensureBackupFolder();
    auto ensured = co_await std::move(ensuring);
    if (!ensured) co_return unexpected(ensured.error());
    const auto folderId = writableFolderId();
    if (!folderId) co_return unexpected(folderId.error());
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
    // The folder is confirmed after the file look-up, right before sending, so the check is as
    // close to the write as it can be.
    auto confirming = confirmedFolderId();
    const auto confirmed = co_await std::move(confirming);
    if (!confirmed) co_return unexpected(confirmed.error());
    auto sending = request.updateId ? api.update(*request.updateId, request.metadata, request.media, onProgress)
                                    : api.create(request.metadata, request.media, onProgress);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(failure(answer.error()));
    if (!answer->is_object()) co_return unexpected(DriveServiceError(ServiceFileError::uploadFailed));
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<std::optional<DriveFileResource>>> GoogleDriveService::getBackupFile(QString name) {
    // Finds a file by name in the folder in use; the first one listed wins. The folder need not be
    // writable, so this also works on a folder opened for reading.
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
    // The whole file is read into memory, with maxInMemoryDownload passed as the limit.
    auto downloading = api.download(*id, maxInMemoryDownload);
    auto data = co_await std::move(downloading);
    if (!data) co_return unexpected(failure(data.error()));
    co_return std::move(*data);
}

QCoro::Task<DriveResult<void>> GoogleDriveService::downloadFile(DriveFileResource file, QString destination) {
    const auto id = driveIdOf(file);
    if (!id) co_return unexpected(DriveServiceError(ServiceFileError::fileIdIsNil));
    DriveApi api = authorizedDriveService();
    // Writes the file to destination on disk through downloadTo instead of into memory.
    auto downloading = api.downloadTo(*id, destination);
    auto done = co_await std::move(downloading);
    if (!done) co_return unexpected(failure(done.error()));
    co_return DriveResult<void>{};
}

QCoro::Task<DriveResult<std::vector<DriveFileResource>>> GoogleDriveService::getDeviceFolderFiles() {
    // Lists the marked files of the folder in use, which may be a folder opened for reading only.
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
        // Names are matched exactly and case-sensitively.
        if (excluding.contains(driveNameOf(file).value_or(QString()), Qt::CaseSensitive)) continue;
        if (auto id = driveIdOf(file)) ids.push_back(*id);
    }
    co_return ids;
}

QCoro::Task<DriveResult<void>> GoogleDriveService::deleteBackupFile(QString id) {
    // Files are deleted only from this Mac's own folder, as Drive says it is just now.
    if (const auto folder = writableFolderId(); !folder) co_return unexpected(folder.error());
    auto confirming = confirmedFolderId();
    const auto confirmed = co_await std::move(confirming);
    if (!confirmed) co_return unexpected(confirmed.error());
    DriveApi api = authorizedDriveService();
    auto removing = api.remove(id);
    auto removed = co_await std::move(removing);
    // Unlike the other deletions, a 404 here is returned as an error.
    if (!removed) co_return unexpected(failure(removed.error()));
    co_return DriveResult<void>{};
}

}  // namespace cindral
