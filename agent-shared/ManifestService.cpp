#include "agent-shared/ManifestService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bundle/Bundle.h"
#include "platform/core/RegularFile.h"
#include "platform/log/SystemLog.h"

namespace kvshared {

using platform::log::nsLog;
using platform::systemErrorText;

namespace {

const QString agentIdentifier = QStringLiteral("com.dravik.KvAgent");
const QString hostIdentifier = QStringLiteral("com.dravik.KvAgent.BrowserHost");
const QString hostExecutable = QStringLiteral("Korvi Browser Host");

// A failure met at `path`: the path, then what went wrong there.
platform::Unexpected<QString> failedAt(const QString& path, const QString& what) {
    return platform::unexpected(path + QStringLiteral(": ") + what);
}

// Something other than a folder is at `path`, where a folder was to be; `detail` follows the path.
platform::Unexpected<QString> fileInTheWay(const QString& path, const QString& detail = {}) {
    return platform::unexpected(QStringLiteral("A file exists at the directory path: ") + path + detail);
}

}  // namespace

QString toString(ManifestService::ManifestError error) {
    switch (error) {
    case ManifestService::ManifestError::invalidBundleIdentifier: return QStringLiteral("invalidBundleIdentifier");
    }
    return {};
}

QStringList ManifestService::chromeDirectoryComponents() {
    return {QStringLiteral(".config"), QStringLiteral("google-chrome"), QStringLiteral("NativeMessagingHosts")};
}

QStringList ManifestService::chromiumDirectoryComponents() {
    return {QStringLiteral(".config"), QStringLiteral("chromium"), QStringLiteral("NativeMessagingHosts")};
}

QStringList ManifestService::edgeDirectoryComponents() {
    return {QStringLiteral(".config"), QStringLiteral("microsoft-edge"), QStringLiteral("NativeMessagingHosts")};
}

QStringList ManifestService::firefoxDirectoryComponents() {
    return {QStringLiteral(".mozilla"), QStringLiteral("native-messaging-hosts")};
}

std::optional<QString> ManifestService::hostPath(const platform::Bundle& bundle) {
    const QString identifier = bundle.identifier();
    if (identifier == agentIdentifier)
        return bundle.bundlePath() + QStringLiteral("/Contents/MacOS/") + hostExecutable +
               QStringLiteral(".app/Contents/MacOS/") + hostExecutable;
    if (identifier == hostIdentifier) return bundle.bundlePath() + QStringLiteral("/Contents/MacOS/") + hostExecutable;
    return std::nullopt;
}

platform::Expected<void, ManifestService::ManifestError> ManifestService::setupBrowserManifests() {
    return setupBrowserManifests(platform::Bundle::main());
}

platform::Expected<void, ManifestService::ManifestError> ManifestService::setupBrowserManifests(
    const platform::Bundle& bundle, const QStringList& testOrigins) {
    auto path = hostPath(bundle);
    if (!path) return platform::unexpected(ManifestError::invalidBundleIdentifier);
    setupBrowserManifests(*path, testOrigins);
    return {};
}

void ManifestService::setupBrowserManifests(const QString& hostPath, const QStringList& testOrigins) {
    const QString chromeOrigin = QLatin1String(Constants::chromeManifestAllowedOrigin);
    makeChromiumManifest(hostPath, chromeOrigin, chromeDirectoryComponents());
    makeChromiumManifest(hostPath, QStringList{chromeOrigin} + testOrigins, chromiumDirectoryComponents());
    makeChromiumManifest(hostPath, QLatin1String(Constants::edgeManifestAllowedOrigin), edgeDirectoryComponents());
    makeFirefoxManifest(hostPath);
}

BrowserManifest ManifestService::chromiumManifest(const QString& hostPath, const QString& allowedOrigin) {
    return chromiumManifest(hostPath, QStringList{allowedOrigin});
}

BrowserManifest ManifestService::chromiumManifest(const QString& hostPath, const QStringList& allowedOrigins) {
    return BrowserManifest{QLatin1String(Constants::chromeID), QLatin1String(Constants::manifestDescription), hostPath,
                           QLatin1String(Constants::manifestType), allowedOrigins, std::nullopt};
}

BrowserManifest ManifestService::firefoxManifest(const QString& hostPath) {
    return BrowserManifest{QLatin1String(Constants::firefoxID), QLatin1String(Constants::manifestDescription),
                           hostPath, QLatin1String(Constants::manifestType), std::nullopt,
                           QStringList{QLatin1String(Constants::firefoxManifestAllowedExtension)}};
}

void ManifestService::makeChromiumManifest(const QString& hostPath, const QString& allowedOrigin,
                                           const QStringList& directoryComponents) {
    makeChromiumManifest(hostPath, QStringList{allowedOrigin}, directoryComponents);
}

void ManifestService::makeChromiumManifest(const QString& hostPath, const QStringList& allowedOrigins,
                                           const QStringList& directoryComponents) {
    writeManifest(chromiumManifest(hostPath, allowedOrigins), directoryComponents);
}

void ManifestService::makeFirefoxManifest(const QString& hostPath) {
    writeManifest(firefoxManifest(hostPath), firefoxDirectoryComponents());
}

std::optional<QString> ManifestService::homeFolder() {
    const QByteArray fromEnvironment = qgetenv("HOME");
    if (!fromEnvironment.isEmpty() && fromEnvironment.startsWith('/')) return QString::fromLocal8Bit(fromEnvironment);
    const struct passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || entry->pw_dir[0] == '\0') return std::nullopt;
    return QString::fromLocal8Bit(entry->pw_dir);
}

void ManifestService::writeManifest(const BrowserManifest& manifest, const QStringList& directoryComponents) {
    QByteArray bytes;
    try {
        bytes = manifest.encode();
    } catch (const std::exception& error) {
        nsLog(QStringLiteral("[ManifestService] Could not encode browser manifest JSON: ") + QString::fromUtf8(error.what()));
        return;
    }

    auto home = homeFolder();
    if (!home) {
        nsLog(QStringLiteral("[ManifestService] Could not get home dir"));
        return;
    }
    QString folder = QDir::cleanPath(*home);
    for (const auto& component : directoryComponents) folder += QLatin1Char('/') + component;

    if (auto made = ensureDirectory(folder); !made) {
        nsLog(QStringLiteral("[ManifestService] Failed to create directory ") + folder + QStringLiteral(": ") + made.error());
        return;
    }

    const QString file = folder + QLatin1Char('/') + QLatin1String(Constants::manifestFileName);
    const QByteArray nativeFile = QFile::encodeName(file);
    struct stat entry {};
    // The entry itself: a link there is looked at, never followed.
    if (::lstat(nativeFile.constData(), &entry) == 0) {
        const QByteArray newDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        auto existing = sha256OfFile(file);
        if (!existing) {
            nsLog(QStringLiteral("[ManifestService] Could not get SHA256 hash of existing browser manifest: ") + existing.error());
        } else if (*existing == newDigest) {
            nsLog(QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") + file);
            return;
        }
        // A link, FIFO, device or socket is no manifest of ours: it goes, so that the write below puts
        // the manifest in its place rather than writing through it (the save file would follow a
        // link to its target). A folder stays, and the write fails.
        if (!S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode) && ::unlink(nativeFile.constData()) != 0 &&
            errno != ENOENT) {
            nsLog(QStringLiteral("[ManifestService] Could not write JSON to browser manifest file: ") + systemErrorText(errno));
            return;
        }
    }

    // A reader (the browser, or the agent running the same step) sees the old file or the new one,
    // never a partial write.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        nsLog(QStringLiteral("[ManifestService] Could not write JSON to browser manifest file: ") + out.errorString());
        out.cancelWriting();
    }
}

platform::Expected<void, QString> ManifestService::ensureDirectory(const QString& path) {
    QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir()) return {};
        return fileInTheWay(path);
    }
    // Make every missing folder from the top down, each with 0775 whatever the umask.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const auto& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat status {};
        if (::stat(native.constData(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) continue;
            return fileInTheWay(current);
        }
        if (errno != ENOENT) return failedAt(current, systemErrorText(errno));
        if (::mkdir(native.constData(), 0775) != 0) {
            const int error = errno;
            // Someone else (the agent or the host, at the same moment) made it first.
            if (error == EEXIST && ::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
            // Nothing a folder can be made at: a link that leads nowhere.
            if (error == EEXIST && ::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode))
                return fileInTheWay(current, QStringLiteral(" (a symbolic link to a missing target)"));
            return failedAt(current, systemErrorText(error));
        }
        if (::chmod(native.constData(), 0775) != 0) return failedAt(current, systemErrorText(errno));
    }
    nsLog(QStringLiteral("[ManifestService] Created directory: ") + path);
    return {};
}

platform::Expected<QByteArray, QString> ManifestService::sha256OfFile(const QString& path) {
    // Anyone may have put anything at the path: a link there is not followed, opening a FIFO does not
    // wait for a writer, and only a regular file of a manifest's size is read.
    // Each failure names the path and what is there.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (const auto failed = platform::readRegularFile(path, maxManifestBytes, 64,
                                                      [&](QByteArrayView block) { hash.addData(block); }))
        return failedAt(path, failed->reason);
    return hash.result();
}

}  // namespace kvshared
