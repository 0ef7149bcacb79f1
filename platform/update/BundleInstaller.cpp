#include "platform/update/BundleInstaller.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueDescriptor.h"
#include "platform/crypto/Base64.h"
#include "platform/files/FileTree.h"
#include "platform/update/Version.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform::update {

namespace {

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

using Descriptor = platform::UniqueDescriptor;

// The folder `name` inside the folder `at`, opened only when it is a folder and no symbolic link.
int openFolderAt(int at, const QString& name) {
    return ::openat(at, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

constexpr qint64 maxInfoPlistBytes = Bundle::maxInfoPlistBytes;

// The Info.plist of the bundle folder open at `bundle`, reached without following a link.
std::optional<QVariantMap> infoAt(int bundle) {
    const Descriptor contents(openFolderAt(bundle, QStringLiteral("Contents")));
    if (!contents.valid()) return std::nullopt;
    const Descriptor file(::openat(contents.get(), "Info.plist", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxInfoPlistBytes)
        return std::nullopt;
    QFile reader;
    if (!reader.open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    return Bundle::parseInfoPlist(reader.read(maxInfoPlistBytes + 1));
}

// Whether `name`, in the folder open at `folder`, is a file this process may run, reached
// through `folders` (names of folders, one inside the other) without following a link.
bool programAt(int folder, const QStringList& folders, const QString& name) {
    std::optional<Descriptor> inner;
    int at = folder;
    for (const QString& part : folders) {
        inner.emplace(openFolderAt(at, part));
        if (!inner->valid()) return false;
        at = inner->get();
    }
    const QByteArray native = QFile::encodeName(name);
    struct stat st {};
    return ::fstatat(at, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(at, native.constData(), X_OK, AT_EACCESS) == 0;
}

// A program's file name as CFBundleExecutable may give it: one plain name.
bool plainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// The Info.plist of the bundle folder open at `bundle` when that folder is a whole bundle of
// `expected`: the Info.plist reads and names its identifier and a program, and that program and
// the other programs are files this process may run; nothing on the way to them is a symbolic link.
std::optional<QVariantMap> wholeBundleInfo(int bundle, const ExpectedBundle& expected) {
    auto info = infoAt(bundle);
    if (!info) return std::nullopt;
    const QVariant id = info->value(QStringLiteral("CFBundleIdentifier"));
    const QVariant program = info->value(QStringLiteral("CFBundleExecutable"));
    if (id.typeId() != QMetaType::QString || id.toString() != expected.identifier ||
        program.typeId() != QMetaType::QString || !plainName(program.toString()))
        return std::nullopt;
    if (!programAt(bundle, {QStringLiteral("Contents"), QStringLiteral("MacOS")}, program.toString()))
        return std::nullopt;
    for (const QString& other : expected.otherPrograms) {
        QStringList folders = other.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (folders.isEmpty() || !std::all_of(folders.begin(), folders.end(), plainName)) return std::nullopt;
        const QString name = folders.takeLast();
        if (!programAt(bundle, folders, name)) return std::nullopt;
    }
    return info;
}

QString infoText(const QVariantMap& info, const char* key) {
    const QVariant value = info.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Whether `name` in the folder open at `parent` is the folder open at `folder` (not a link to it).
bool sameFolder(int parent, const QString& name, int folder) {
    struct stat there {};
    struct stat held {};
    return ::fstatat(parent, QFile::encodeName(name).constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(folder, &held) == 0 && S_ISDIR(there.st_mode) && there.st_dev == held.st_dev &&
           there.st_ino == held.st_ino;
}

// Whether the folder open at `folder` is a folder no one but its owner may write, owned by this
// process's user (or, with `rootToo`, by root).
bool closedFolderOf(int folder, bool rootToo) {
    struct stat st {};
    return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_uid == ::geteuid() || (rootToo && st.st_uid == 0)) && (st.st_mode & 022) == 0;
}

// Whether the folder open at `folder` belongs to this process's user and no one else may write it:
// only then is it a folder this user's programs made.
bool ownFolder(int folder) { return closedFolderOf(folder, false); }

// Whether no one but this process's user (and root) can have put or changed what the folder open at
// `folder` holds: it belongs to one of them and no one else may write it.
bool folderOnlyThisUserChanges(int folder) { return closedFolderOf(folder, true); }

// How many levels of folders a removal opens, or a look at everything in a bundle; a bundle is far
// shallower.
constexpr int maxRemovalLevels = 64;

// Whether no one but this process's user (and root) can have put or changed anything in the bundle
// folder open at `bundle`: it and every entry in it, at any depth, belong to one of them and, links
// aside, no one else may write them. A link inside is looked at, never followed.
bool bundleOnlyThisUserChanges(int bundle) {
    const uid_t user = ::geteuid();
    return folderOnlyThisUserChanges(bundle) &&
           files::everyEntryAt(bundle, maxRemovalLevels, [user](const struct stat& st) {
               return (st.st_uid == user || st.st_uid == 0) && (S_ISLNK(st.st_mode) || (st.st_mode & 022) == 0);
           });
}

// Removes the folder open at `folder`, whose name in the folder open at `parent` is `name`: its
// contents through its descriptor, then the name, but only while it still names that folder.
void removeFolderAt(int parent, const QString& name, int folder) {
    if (!files::removeContentsAt(folder, maxRemovalLevels)) return;
    if (sameFolder(parent, name, folder)) ::unlinkat(parent, QFile::encodeName(name).constData(), AT_REMOVEDIR);
}

// Moves `from` in the folder `fromFolder` to `to` in `toFolder`, never over something already there.
bool moveWithoutReplacing(int fromFolder, const QString& from, int toFolder, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(fromFolder, source.constData(), toFolder, target.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without that flag: the name was free a moment ago, and renaming a folder
    // replaces nothing but an empty folder.
    struct stat st {};
    if (::fstatat(toFolder, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    return ::renameat(fromFolder, source.constData(), toFolder, target.constData()) == 0;
}

// Puts the bundle `aside` in the folder open at `unpacked` back under `bundleName` in the folder
// open at `root`, when it is a whole bundle of `expected` and no other user can have put it there
// or changed anything in it.
// Once moved, what stands at the name must be the folder that was checked, and still whole;
// anything else is moved back where it came from.
bool putBack(int unpacked, const QString& aside, int root, const QString& bundleName, const ExpectedBundle& expected,
             const std::function<void()>& beforeMove) {
    const Descriptor bundle(openFolderAt(unpacked, aside));
    if (!bundle.valid() || !folderOnlyThisUserChanges(unpacked) || !bundleOnlyThisUserChanges(bundle.get()) ||
        !wholeBundleInfo(bundle.get(), expected))
        return false;
    if (beforeMove) beforeMove();
    if (!moveWithoutReplacing(unpacked, aside, root, bundleName)) return false;
    if (sameFolder(root, bundleName, bundle.get()) && wholeBundleInfo(bundle.get(), expected)) return true;
    moveWithoutReplacing(root, bundleName, unpacked, aside);
    return false;
}

// The most links one path may pass through, as the system allows.
constexpr int maxLinkHops = 40;

// Whether the symbolic link at `linkPath` (relative to the folder open at `root`, whose parts are
// real folders) leads to a place inside that folder: its target is followed part by part as the
// system would, each link met on the way is followed in turn, and ".." may not climb above the
// folder. A part that does not exist is judged by its name alone. A loop leads nowhere inside.
bool linkStaysInside(int root, const QString& linkPath) {
    QStringList at = linkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList pending{at.takeLast()};  // the link itself, resolved from its folder
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (at.isEmpty()) return false;
            at.removeLast();
            continue;
        }
        const QByteArray next = QFile::encodeName((at + QStringList{part}).join(QLatin1Char('/')));
        struct stat st {};
        if (::fstatat(root, next.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
            at << part;
            continue;
        }
        if (++hops > maxLinkHops) return false;
        QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(root, next.constData(), target.data(), target.size());
        if (length <= 0 || length > PATH_MAX) return false;
        target.truncate(length);
        if (target.startsWith('/')) return false;
        pending = QFile::decodeName(target).split(QLatin1Char('/')) + pending;
    }
    return true;
}

// The first symbolic link inside the bundle folder that leads outside it (relative to the
// folder), or none.
std::optional<QString> linkLeavingBundle(const QString& bundlePath) {
    const Descriptor root(
        ::open(QFile::encodeName(bundlePath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return QString();
    const QDir bundle(bundlePath);
    // The walk never enters a linked folder; every link it lists is judged on its own.
    QDirIterator it(bundlePath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        const QString relative = bundle.relativeFilePath(path);
        if (!linkStaysInside(root.get(), relative)) return relative;
    }
    return std::nullopt;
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

StagingLock::StagingLock(int parent, const QString& name) {
    const int fd = openFolderAt(parent, name);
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

const ExpectedBundles& familyBundles() {
    static const ExpectedBundles bundles{
        {QStringLiteral("Cindral.app"), {QStringLiteral("com.dravik.Cindral"), {}}},
        {QStringLiteral("Korvi Agent.app"),
         {QStringLiteral("com.dravik.KvAgent"),
          {QStringLiteral("Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host")}}},
    };
    return bundles;
}

QStringList recoverInterruptedUpdates(const QString& installFolder, const ExpectedBundles& expected,
                                      const RecoverySteps& steps) {
    QStringList restored;
    if (installFolder.isEmpty()) return restored;
    const QDir folder(installFolder);
    const Descriptor root(
        ::open(QFile::encodeName(folder.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return restored;

    // The staging folders that no running cycle holds and that this user made, by the bundle they
    // were made for, each in the order of their names. Every step below starts from the folder's
    // descriptor, opened without following a link.
    struct Staging {
        QString name;
        StagingLock lock;
    };
    std::map<QString, std::vector<Staging>> byBundle;
    const QStringList names =
        folder.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        const QString bundleName = stagedBundleName(name);
        if (bundleName.isEmpty()) continue;
        StagingLock lock(root.get(), name);
        if (!lock.holds()) continue;                  // a running update's, or not ours to open
        if (!ownFolder(lock.descriptor())) continue;  // another user's, or others may change it
        byBundle[bundleName].push_back(Staging{name, std::move(lock)});
    }
    const auto remove = [&](const Staging& staging) {
        if (steps.beforeRemoval) steps.beforeRemoval(folder.filePath(staging.name));
        removeFolderAt(root.get(), staging.name, staging.lock.descriptor());
    };

    for (const auto& [bundleName, stagings] : byBundle) {
        struct stat st {};
        if (::fstatat(root.get(), QFile::encodeName(bundleName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // The bundle is in place: what its updates left goes.
            for (const Staging& staging : stagings) remove(staging);
            continue;
        }
        // Killed between the two renames: the old bundle waits in a staging folder. Only this
        // name's program, whole and reached without a link, goes back, the newest copy first;
        // every other folder stays as it is (the bundle was removed by hand, or what waits is not
        // ours, or it is an older copy).
        const auto wanted = expected.constFind(bundleName);
        if (wanted == expected.constEnd()) continue;
        const QString aside = bundleName + QStringLiteral(".previous");
        struct Candidate {
            const Staging* staging;
            QString shortVersion;
            QString build;
        };
        std::vector<Candidate> candidates;
        for (const Staging& staging : stagings) {
            // Reached only through folders no one but this user (or root) may change.
            const Descriptor unpacked(openFolderAt(staging.lock.descriptor(), QStringLiteral("unpacked")));
            if (!unpacked.valid() || !folderOnlyThisUserChanges(unpacked.get())) continue;
            const Descriptor bundle(openFolderAt(unpacked.get(), aside));
            if (!bundle.valid() || !bundleOnlyThisUserChanges(bundle.get())) continue;
            const auto info = wholeBundleInfo(bundle.get(), *wanted);
            if (!info) continue;
            candidates.push_back(
                {&staging, infoText(*info, "CFBundleShortVersionString"), infoText(*info, "CFBundleVersion")});
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            const int order = compareVersions(a.shortVersion, b.shortVersion);
            return order != 0 ? order > 0 : compareVersions(a.build, b.build) > 0;
        });
        for (const Candidate& candidate : candidates) {
            const QString stagingPath = folder.filePath(candidate.staging->name);
            const Descriptor unpacked(openFolderAt(candidate.staging->lock.descriptor(), QStringLiteral("unpacked")));
            if (!unpacked.valid() || !putBack(unpacked.get(), aside, root.get(), bundleName, *wanted, [&] {
                    if (steps.beforePutBack) steps.beforePutBack(stagingPath);
                }))
                continue;
            restored << folder.filePath(bundleName);
            remove(*candidate.staging);
            break;
        }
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
                              QStringLiteral("The folder %1 is not writable (%2).").arg(parent, platform::systemErrorText(code))));
    }
    return QFile::decodeName(pattern);
}

void removeStagingFolder(const QString& stagingFolder) {
    if (stagingFolder.isEmpty()) return;
    const QFileInfo staging(stagingFolder);
    const Descriptor parent(
        ::open(QFile::encodeName(staging.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return;
    const Descriptor folder(openFolderAt(parent.get(), staging.fileName()));
    if (!folder.valid()) return;
    removeFolderAt(parent.get(), staging.fileName(), folder.get());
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
        return unexpected(UpdateError::make(UpdateErrorCode::extractionFailed, platform::systemErrorText(code) + QLatin1Char('.')));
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
    const QString version = bundle->infoString(QStringLiteral("CFBundleVersion"));
    if (version.isEmpty() || compareVersions(version, running.infoString(QStringLiteral("CFBundleVersion"))) <= 0)
        return unexpected(UpdateError::make(UpdateErrorCode::invalidBundle,
                                            QStringLiteral("Its version is not newer than the installed one.")));
    const QFileInfo executable(bundleExecutable(bundlePath));
    if (!executable.isFile() || !executable.isExecutable())
        return unexpected(
            UpdateError::make(UpdateErrorCode::invalidBundle, QStringLiteral("Its program file is missing.")));
    if (const auto leaving = linkLeavingBundle(bundlePath))
        return unexpected(
            UpdateError::make(UpdateErrorCode::invalidBundle,
                              QStringLiteral("It holds a link that leads outside it (%1).").arg(*leaving)));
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
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, platform::systemErrorText(code) + QLatin1Char('.')));
    }
    ::close(folder);

    if (steps.exchange) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) return {};
        const int code = errno;
        if (code != EINVAL && code != ENOSYS && code != ENOTSUP)
            return unexpected(UpdateError::make(UpdateErrorCode::installFailed, platform::systemErrorText(code) + QLatin1Char('.')));
    }

    // A file system without exchange: move the old bundle aside, the new one in, and put the old
    // one back if the second step fails. The old bundle waits beside the new one, inside the
    // staging folder, under the installed bundle's name, where the next start looks for it should
    // this process die before the new one is in.
    const QByteArray aside = QFile::encodeName(asidePath(newBundlePath, QFileInfo(bundlePath).fileName()));
    if (::rename(to.constData(), aside.constData()) != 0) {
        const int error = errno;
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, platform::systemErrorText(error) + QLatin1Char('.')));
    }
    if (steps.betweenRenames) steps.betweenRenames();
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::rename(aside.constData(), to.constData());
        return unexpected(UpdateError::make(UpdateErrorCode::installFailed, platform::systemErrorText(error) + QLatin1Char('.')));
    }
    ::rename(aside.constData(), from.constData());
    return {};
}

QString bundleExecutable(const QString& bundlePath) {
    const auto bundle = Bundle::load(bundlePath);
    if (!bundle) return {};
    const QString name = bundle->infoString(QStringLiteral("CFBundleExecutable"));
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    return bundle->executableFolderPath() + QLatin1Char('/') + name;
}

}  // namespace platform::update
