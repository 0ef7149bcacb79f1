#include "platform/update/BundleInstaller.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/crypto/Base64.h"
#include "platform/update/Version.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform::update {

namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QString infoString(const Bundle& bundle, const char* key) {
    const QVariant value = bundle.infoValue(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Whether anything, even a dangling link, is at `path`.
bool somethingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The bundle name a staging folder was made for (".Cindral.app.update-a1B2c3" -> "Cindral.app");
// empty for any other name.
QString stagedBundleName(const QString& folderName) {
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+\\.app)\\.update-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = pattern.match(folderName);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Where a two-rename replacement puts the installed bundle `bundleName` while the new one moves in.
QString asidePath(const QString& newBundlePath, const QString& bundleName) {
    return QFileInfo(newBundlePath).absolutePath() + QLatin1Char('/') + bundleName + QStringLiteral(".previous");
}

// A bundle whose Info.plist reads and whose program file is there.
bool wholeBundle(const QString& path) {
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink() || !Bundle::load(path)) return false;
    const QFileInfo executable(bundleExecutable(path));
    return executable.isFile() && executable.isExecutable();
}

}  // namespace

StagingLock::StagingLock(const QString& stagingFolder) {
    const int fd =
        ::open(QFile::encodeName(stagingFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

StagingLock::~StagingLock() {
    if (fd_ >= 0) ::close(fd_);
}

StagingLock::StagingLock(StagingLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StagingLock& StagingLock::operator=(StagingLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

QStringList recoverInterruptedUpdates(const QString& installFolder) {
    QStringList restored;
    if (installFolder.isEmpty()) return restored;
    const QDir folder(installFolder);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString bundleName = stagedBundleName(entry.fileName());
        if (bundleName.isEmpty()) continue;
        const QString staging = entry.absoluteFilePath();
        const StagingLock lock(staging);
        if (!lock.holds()) continue;  // a running update's, or not ours to open
        const QString installed = folder.filePath(bundleName);
        if (!somethingAt(installed)) {
            // Killed between the two renames: the old bundle waits in the staging folder.
            const QString aside = asidePath(staging + QStringLiteral("/unpacked/") + bundleName, bundleName);
            if (!wholeBundle(aside)) continue;  // the bundle was removed by hand: not ours to clean
            if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(installed).constData()) != 0) continue;
            restored << installed;
        }
        removeStagingFolder(staging);
    }
    return restored;
}

Expected<QString, UpdateError> createStagingFolder(const QString& bundlePath) {
    const QFileInfo bundle(bundlePath);
    const QString parent = bundle.absolutePath();
    QByteArray pattern =
        QFile::encodeName(parent + QStringLiteral("/.") + bundle.fileName() + QStringLiteral(".update-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        const int code = errno;
        return unexpected(
            UpdateError::make(UpdateErrorCode::installFailed,
                              QStringLiteral("The folder %1 is not writable (%2).").arg(parent, systemError(code))));
    }
    return QFile::decodeName(pattern);
}

void removeStagingFolder(const QString& stagingFolder) {
    if (stagingFolder.isEmpty()) return;
    QDir(stagingFolder).removeRecursively();
}

Expected<void, UpdateError> verifyArchiveSignature(const QString& archivePath, const crypto::Ed25519PublicKey& key,
                                                   const QByteArray& signatureBase64) {
    if (signatureBase64.isEmpty()) return unexpected(UpdateError::make(UpdateErrorCode::signatureMissing));
    const auto signature = crypto::base64Decode(signatureBase64);
    if (!signature || signature->size() != 64)
        return unexpected(UpdateError::make(UpdateErrorCode::signatureInvalid,
                                            QStringLiteral("The signature is not 64 bytes of Base64.")));
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(UpdateError::make(UpdateErrorCode::downloadFailed, file.errorString() + QLatin1Char('.')));
    QByteArrayView bytes;
    if (file.size() > 0) {
        const uchar* mapped = file.map(0, file.size());
        if (!mapped)
            return unexpected(
                UpdateError::make(UpdateErrorCode::downloadFailed, file.errorString() + QLatin1Char('.')));
        bytes = QByteArrayView(reinterpret_cast<const char*>(mapped), file.size());
    }
    if (!crypto::ed25519Verify(key, bytes, *signature))
        return unexpected(UpdateError::make(UpdateErrorCode::signatureInvalid));
    return {};
}

Expected<QString, UpdateError> unpackUpdate(const QString& archivePath, const QString& stagingFolder,
                                            const Bundle& running, const archive::ExtractProgress& progress) {
    const QString destination = stagingFolder + QStringLiteral("/unpacked");
    if (::mkdir(QFile::encodeName(destination).constData(), 0700) != 0) {
        const int code = errno;
        return unexpected(UpdateError::make(UpdateErrorCode::extractionFailed, systemError(code) + QLatin1Char('.')));
    }
    const auto extracted = archive::extract(archivePath, destination, {}, progress);
    if (!extracted)
        return unexpected(UpdateError::make(UpdateErrorCode::extractionFailed,
                                            archive::toString(extracted.error()) + QLatin1Char('.')));

    const QFileInfoList entries =
        QDir(destination).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() != 1 || !entries.first().isDir() || entries.first().isSymLink() ||
        !entries.first().fileName().endsWith(QLatin1String(".app")))
        return unexpected(UpdateError::make(UpdateErrorCode::invalidBundle,
                                            QStringLiteral("The archive does not hold one bundle folder.")));
    const QString bundlePath = entries.first().absoluteFilePath();
    const auto bundle = Bundle::load(bundlePath);
    if (!bundle)
        return unexpected(
            UpdateError::make(UpdateErrorCode::invalidBundle, QStringLiteral("Its Info.plist could not be read.")));
    if (bundle->identifier() != running.identifier())
        return unexpected(
            UpdateError::make(UpdateErrorCode::invalidBundle, QStringLiteral("It belongs to another program.")));
    const QString version = infoString(*bundle, "CFBundleVersion");
    if (version.isEmpty() || compareVersions(version, infoString(running, "CFBundleVersion")) <= 0)
        return unexpected(UpdateError::make(UpdateErrorCode::invalidBundle,
                                            QStringLiteral("Its version is not newer than the installed one.")));
    const QFileInfo executable(bundleExecutable(bundlePath));
    if (!executable.isFile() || !executable.isExecutable())
        return unexpected(
            UpdateError::make(UpdateErrorCode::invalidBundle, QStringLiteral("Its program file is missing.")));
    return bundlePath;
}

Expected<void, UpdateError> replaceBundle(const QString& bundlePath, const QString& newBundlePath,
                                          const ReplaceSteps& steps) {
    const QString target = QFileInfo(bundlePath).canonicalFilePath();
    if (target.isEmpty())
        return unexpected(
            UpdateError::make(UpdateErrorCode::installFailed, QStringLiteral("The installed bundle is missing.")));
    const QByteArray from = QFile::encodeName(newBundlePath);
    const QByteArray to = QFile::encodeName(target);

    // Everything unpacked reaches the disk before the new bundle takes the old one's place.
    const int folder = ::open(from.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::syncfs(folder) != 0) {
        const int code = errno;
        if (folder >= 0) ::close(folder);
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, systemError(code) + QLatin1Char('.')));
    }
    ::close(folder);

    if (steps.exchange) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) return {};
        const int code = errno;
        if (code != EINVAL && code != ENOSYS && code != ENOTSUP)
            return unexpected(UpdateError::make(UpdateErrorCode::installFailed, systemError(code) + QLatin1Char('.')));
    }

    // A file system without exchange: move the old bundle aside, the new one in, and put the old
    // one back if the second step fails. The old bundle waits beside the new one, inside the
    // staging folder, under the installed bundle's name, where the next start looks for it should
    // this process die before the new one is in.
    const QByteArray aside = QFile::encodeName(asidePath(newBundlePath, QFileInfo(bundlePath).fileName()));
    if (::rename(to.constData(), aside.constData()) != 0) {
        const int error = errno;
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, systemError(error) + QLatin1Char('.')));
    }
    if (steps.betweenRenames) steps.betweenRenames();
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::rename(aside.constData(), to.constData());
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, systemError(error) + QLatin1Char('.')));
    }
    ::rename(aside.constData(), from.constData());
    return {};
}

QString bundleExecutable(const QString& bundlePath) {
    const auto bundle = Bundle::load(bundlePath);
    if (!bundle) return {};
    const QString name = infoString(*bundle, "CFBundleExecutable");
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    return bundle->executableFolderPath() + QLatin1Char('/') + name;
}

}  // namespace platform::update
