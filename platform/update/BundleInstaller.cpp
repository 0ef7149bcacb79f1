#include "platform/update/BundleInstaller.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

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

}  // namespace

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

Expected<void, UpdateError> replaceBundle(const QString& bundlePath, const QString& newBundlePath) {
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

    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) return {};
    const int code = errno;
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP)
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, systemError(code) + QLatin1Char('.')));

    // A file system without exchange: move the old bundle aside, the new one in, and put the old
    // one back if the second step fails.
    const QByteArray aside = QFile::encodeName(newBundlePath + QStringLiteral(".previous"));
    if (::rename(to.constData(), aside.constData()) != 0) {
        const int error = errno;
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, systemError(error) + QLatin1Char('.')));
    }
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
