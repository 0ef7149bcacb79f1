#include "main-app/safe/SecureFolderService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "common/logger/Logger.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/safe/SafeJson.h"
#include "main-app/safe/format/LegacyArchive.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

const QString kManifestTemporaryName = QString::fromLatin1(SecureFolderService::manifestFileName);

FileSystemError fileSystemError(const char* operation, const QString& path, const std::error_code& code) {
    return FileSystemError{QString::fromLatin1(operation), path, code.value()};
}

std::filesystem::path nativePath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// A user id names one folder directly inside the documents folder, nothing else.
bool isPlainFolderName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool existsAt(const QString& path) {
    std::error_code code;
    return std::filesystem::symlink_status(nativePath(path), code).type() != std::filesystem::file_type::not_found && !code;
}

// Whether something is at `path`: none when nothing is, the file system's error when it cannot
// tell (a folder that cannot be searched, an I/O error).
platform::Expected<bool, SafeError> lookUp(const QString& path) {
    std::error_code code;
    const auto status = std::filesystem::symlink_status(nativePath(path), code);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (code) return platform::unexpected(SafeError(fileSystemError("stat", path, code)));
    return true;
}

platform::Expected<QString, SafeError> fileInUserDirectory(const QString& name) {
    const auto directory = SecureFolderService::userDirectory();
    if (!directory) return platform::unexpected(SafeError(SecureFolderError::unableToGetDocumentDirectory));
    return QDir(*directory).filePath(name);
}

// The older encrypted-archive format: its reader hands back the manifest's JSON, and JSON that
// does not decode fails with the decoder's error.
platform::Expected<SecureFolderManifestPtr, ManifestReadError> readOlderManifest(const platform::crypto::SymmetricKey& key,
                                                                                const QString& path) {
    auto data = LegacyArchive::manifestData(key, path);
    if (!data) return platform::unexpected(ManifestReadError(data.error()));
    auto decoded = SecureFolderManifest::decode(*data);
    data->fill('\0');
    if (!decoded) return platform::unexpected(ManifestReadError(decoded.error()));
    if (!*decoded)
        return platform::unexpected(ManifestReadError(
            RecordDecodingError{RecordDecodingError::Kind::valueNotFound, QString(), QStringLiteral("the manifest is null")}));
    return **decoded;
}

// The current format: open the archive to a temporary plaintext, read and decode it, remove the
// plaintext. A manifest that does not decode is damaged content.
platform::Expected<SecureFolderManifestPtr, SafeError> readCurrentManifest(const platform::crypto::SymmetricKey& key,
                                                                           const QString& path) {
    const auto plaintext = MyFileManager::decrypt(key, path, kManifestTemporaryName);
    if (!plaintext) return platform::unexpected(plaintext.error());
    QByteArray text;
    bool read = false;
    {
        QFile file(*plaintext);
        if (file.open(QIODevice::ReadOnly)) {
            text = file.readAll();
            read = file.error() == QFileDevice::NoError;
        }
    }
    MyFileManager::removeTemporaryFiles(*plaintext);
    if (!read) return platform::unexpected(SafeError(SecureFolderError::unableToCreateFileStream));
    const auto decoded = SecureFolderManifest::decode(text);
    text.fill('\0');
    if (!decoded || !*decoded)
        return platform::unexpected(SafeError::damagedContent(SecureFolderError::unableToCreateDecryptionContext));
    return **decoded;
}

// The older format's failure after the current format found the file damaged: the file is at
// fault too, unless the older reader met a failure of the machine.
ManifestReadError damagedToo(const ManifestReadError& error) {
    if (const auto* safe = error.safeError()) {
        if (safe->fileSystemError() || safe->isDamagedContent()) return error;
        return ManifestReadError(SafeError::damagedContent(*safe->secureFolderError()));
    }
    return error;
}

}  // namespace

DocumentsDirectoryKey::Value DocumentsDirectoryKey::liveValue() {
    return []() -> std::optional<QString> {
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (appData.isEmpty()) return std::nullopt;
        return QDir(appData).filePath(QStringLiteral("Documents"));
    };
}

DocumentsDirectoryKey::Value DocumentsDirectoryKey::testValue() {
    return []() -> std::optional<QString> { return std::nullopt; };
}

bool ManifestReadError::isDamagedContent() const {
    if (const auto* error = std::get_if<SafeError>(&value_)) return error->isDamagedContent();
    return true;  // content that does not decode as a manifest
}

std::optional<SecureFolderError> ManifestReadError::secureFolderError() const {
    if (const auto* error = std::get_if<SafeError>(&value_)) return error->secureFolderError();
    return std::nullopt;
}

QString ManifestReadError::toString() const {
    if (const auto* error = std::get_if<SafeError>(&value_)) return error->toString();
    return cindral::toString(std::get<RecordDecodingError>(value_));
}

platform::crash::ReportedError ManifestReadError::reported() const {
    if (const auto* error = std::get_if<SafeError>(&value_)) return error->reported();
    return {QStringLiteral("DecodingError"), toString()};
}

std::optional<QString> SecureFolderService::userDirectory() {
    const auto user = platform::Dependencies::get<UserKeychainKey>().currentUser();
    if (!user || !isPlainFolderName(user->userId)) return std::nullopt;
    const auto documents = platform::Dependencies::get<DocumentsDirectoryKey>()();
    if (!documents || documents->isEmpty()) return std::nullopt;

    const QString directory = QDir(*documents).filePath(user->userId);
    if (!existsAt(directory)) {
        std::error_code code;
        std::filesystem::create_directories(nativePath(directory), code);
        if (code)
            common::Logger::capture(SafeError(fileSystemError("mkdir", directory, code)).reported(),
                                    QStringLiteral("Could not create user directory inside app documents folder"));
    }
    return directory;
}

platform::Expected<QString, SafeError> SecureFolderService::manifestURL() {
    return fileInUserDirectory(QString::fromLatin1(manifestFileName));
}

platform::Expected<QString, SafeError> SecureFolderService::remoteManifestURL() {
    return fileInUserDirectory(QString::fromLatin1(remoteManifestFileName));
}

QString SecureFolderService::archiveFileName(const QUuid& id) { return safejson::uuidText(id) + QStringLiteral(".archive"); }

platform::Expected<QString, SafeError> SecureFolderService::itemArchiveURL(const SecureFolderItem& item) {
    return fileInUserDirectory(archiveFileName(item.id()));
}

bool SecureFolderService::manifestExists() {
    const auto url = manifestURL();
    return url && existsAt(*url);
}

platform::Expected<SecureFolderManifestPtr, ManifestReadError> SecureFolderService::readManifest(
    const platform::crypto::SymmetricKey& key, bool remote) {
    const auto url = remote ? remoteManifestURL() : manifestURL();
    if (!url) return platform::unexpected(ManifestReadError(url.error()));
    const auto present = lookUp(*url);
    if (!present) return platform::unexpected(ManifestReadError(present.error()));
    if (!*present) return platform::unexpected(ManifestReadError(SecureFolderError::manifestArchiveFileNotFound));
    const auto current = readCurrentManifest(key, *url);
    if (current) return *current;
    auto older = readOlderManifest(key, *url);
    if (older) return older;
    // When the machine kept the current format from reading the file (no room for the plaintext,
    // an I/O error), that is the failure to tell; the older format's attempt says nothing more.
    if (!current.error().isDamagedContent()) return platform::unexpected(ManifestReadError(current.error()));
    return platform::unexpected(damagedToo(older.error()));
}

platform::Expected<void, SafeError> SecureFolderService::writeManifest(const SecureFolderManifest& manifest,
                                                                        const platform::crypto::SymmetricKey& key,
                                                                        bool remote) {
    const auto url = remote ? remoteManifestURL() : manifestURL();
    if (!url) return platform::unexpected(url.error());

    const auto fail = [](const SafeError& error) -> platform::Expected<void, SafeError> {
        common::Logger::capture(error.reported(), QStringLiteral("Error writing manifest: ") + error.toString());
        return platform::unexpected(error);
    };
    QByteArray text;
    try {
        text = manifest.encode();
    } catch (const nlohmann::json::exception&) {
        return fail(SafeError(SecureFolderError::unableToJsonEncodeManifest));
    }
    const auto written = MyFileManager::encrypt(text, key, *url, kManifestTemporaryName);
    text.fill('\0');
    if (!written) return fail(written.error());
    return {};
}

platform::Expected<void, SafeError> SecureFolderService::deleteItemArchive(const SecureFolderItem& item) {
    const auto url = itemArchiveURL(item);
    if (!url) return platform::unexpected(url.error());
    if (!existsAt(*url)) return {};
    std::error_code code;
    std::filesystem::remove(nativePath(*url), code);
    if (code) return platform::unexpected(SafeError(fileSystemError("remove", *url, code)));
    return {};
}

platform::Expected<void, SafeError> SecureFolderService::clearUserDirectory() {
    const auto directory = userDirectory();
    if (!directory) return platform::unexpected(SafeError(SecureFolderError::unableToGetDocumentDirectory));

    std::error_code code;
    std::filesystem::directory_iterator entries(nativePath(*directory), code);
    if (code) return platform::unexpected(SafeError(fileSystemError("list", *directory, code)));
    std::vector<std::filesystem::path> listed;
    for (const auto& entry : entries) listed.push_back(entry.path());

    for (const auto& entry : listed) {
        // remove_all takes a link away, never what it points to.
        std::filesystem::remove_all(entry, code);
        if (code)
            return platform::unexpected(
                SafeError(fileSystemError("remove", QFile::decodeName(QByteArray::fromStdString(entry.string())), code)));
    }
    return {};
}

}  // namespace cindral
