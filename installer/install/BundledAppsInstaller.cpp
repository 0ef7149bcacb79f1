#include "installer/install/BundledAppsInstaller.h"

#include <fcntl.h>
#include <pwd.h>
#include <qcoro/qcorofuture.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrent>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "installer/core/Console.h"
#include "installer/core/InstallerSettings.h"
#include "installer/install/DesktopEntries.h"
#include "platform/archive/Archive.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"
#include "platform/update/BundleInstaller.h"

namespace installer {

namespace {

constexpr const char* scriptName = "install-apps.sh";

bool writableForUser(const QString& installRoot) {
    // The root itself when it exists; otherwise the folder it would be made in.
    QString folder = QDir::cleanPath(installRoot);
    while (!QFileInfo::exists(folder) && folder != QLatin1String("/")) folder = QFileInfo(folder).absolutePath();
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

constexpr const char* workFolderPrefix = "korvi-installer-";

// A private work folder (0700): its name cannot be guessed and only this user can enter it. While
// the run uses it, it holds a lock on the folder itself, so the sweep of a later start can tell it
// from one a killed installer left behind; it is removed when the run ends.
class WorkFolder {
public:
    static std::optional<WorkFolder> make(const QString& parent, QString* error) {
        QByteArray pattern = QFile::encodeName(QDir::cleanPath(parent) + QLatin1Char('/') +
                                               QLatin1String(workFolderPrefix) + QStringLiteral("XXXXXX"));
        if (!::mkdtemp(pattern.data())) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
        WorkFolder folder;
        folder.path_ = QFile::decodeName(pattern);
        folder.lock_ = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder.lock_ >= 0) ::flock(folder.lock_, LOCK_EX | LOCK_NB);
        return folder;
    }
    WorkFolder(WorkFolder&& other) noexcept
        : path_(std::exchange(other.path_, QString())), lock_(std::exchange(other.lock_, -1)) {}
    WorkFolder& operator=(WorkFolder&&) = delete;
    ~WorkFolder() {
        if (!path_.isEmpty()) QDir(path_).removeRecursively();
        if (lock_ >= 0) ::close(lock_);
    }
    const QString& path() const { return path_; }

private:
    WorkFolder() = default;
    QString path_;
    int lock_ = -1;
};

std::shared_ptr<std::atomic<bool>> liveStop() {
    static const auto stop = std::make_shared<std::atomic<bool>>(false);
    return stop;
}

QString utf8OrUnknown(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return QStringLiteral("Unknown error");
    return text.trimmed();
}

QStringList versionParts(const QString& version) { return version.split(QLatin1Char('.')); }

// The last line a program wrote to its standard error, as the reason it gives (without the name
// the install script puts first).
QString lastLine(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString line = lines.isEmpty() ? QString() : lines.last().trimmed();
    if (line.startsWith(QLatin1String("install-apps: "))) line.remove(0, 14);
    return line.left(300);
}

// "x", "x." when it does not end a sentence yet.
QString sentence(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char('!')) ||
        trimmed.endsWith(QLatin1Char('?')))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

// The mode the install script leaves on what it installs: readable by everyone and writable by its
// owner; folders, and files that may be run at all, runnable by everyone.
mode_t installedMode(const struct stat& carried) {
    return S_ISDIR(carried.st_mode) || (carried.st_mode & 0111) != 0 ? 0755 : 0644;
}

// Whether an installed entry with the mode `found` gives what the install gives `carried`, as far
// as anyone's rights go: everyone may read it (and enter or run it where the install lets them), no
// one but its owner may write it, and it makes no program run with another's rights (set-user-ID on
// anything, set-group-ID on a file). The other bits give no one anything and are not looked at: the
// owner's own write bit, the sticky bit, and set-group-ID on a folder, which only hands the folder's
// group to what is made in it (a folder made in a set-group-ID install root inherits it).
bool givesTheInstalledRights(mode_t found, const struct stat& carried) {
    const mode_t needed = installedMode(carried) & 0555;
    const mode_t refused = 0022 | S_ISUID | (S_ISDIR(carried.st_mode) ? 0 : S_ISGID);
    return (found & needed) == needed && (found & refused) == 0;
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISREG(mode)) return QStringLiteral("a file");
    if (S_ISLNK(mode)) return QStringLiteral("a link");
    return QStringLiteral("no file, folder or link");
}

QString octal(mode_t mode) { return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0')); }

QString linkTarget(const QString& path) {
    QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    if (length < 0 || length > PATH_MAX) return {};
    target.truncate(length);
    return QFile::decodeName(target);
}

// The name of the user `id` ("root", "nobody"), or "user <id>" where the user database has none.
QString userName(uid_t id) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(id);
}

// The file capabilities ("security.capability") of the file at `path`: empty when it has none; none
// when they cannot be read.
std::optional<QByteArray> fileCapabilities(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    QByteArray value(256, Qt::Uninitialized);
    const ssize_t length = ::lgetxattr(native.constData(), "security.capability", value.data(), size_t(value.size()));
    if (length < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return QByteArray();
        return std::nullopt;
    }
    value.truncate(length);
    return value;
}

// Whether the two files (of the same size) hold the same bytes; none when either cannot be read.
std::optional<bool> sameContent(const QString& a, const QString& b) {
    QFile left(a);
    QFile right(b);
    if (!left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly)) return std::nullopt;
    constexpr qint64 chunk = 256 * 1024;
    for (;;) {
        const QByteArray x = left.read(chunk);
        const QByteArray y = right.read(chunk);
        if (x != y) return false;
        if (x.isEmpty()) return left.error() == QFileDevice::NoError && right.error() == QFileDevice::NoError;
    }
}

// How deep a bundle's folders may go for the comparison below.
constexpr int maxBundleDepth = 64;

// The first way the entry `relative` of the installed copy differs from the carried one: missing,
// of another kind, another owner than `owner` (the install gives every entry the owner of the
// bundle), a mode that gives other rights than the install gives it, file capabilities the carried
// copy does not have, another size, other bytes, a link that leads elsewhere, or, in a folder, an
// entry the carried copy does not have; folders are compared entry by entry in the order of their
// names. `shown` names the entry for the user. Empty when they agree. When the difference is the
// entry's owner, that owner goes to `foundOwner`.
QString firstDifference(const QString& carriedApp, const QString& installedApp, const QString& relative,
                        const QString& shown, uid_t owner, int depth, uid_t* foundOwner) {
    const QString carriedPath = relative.isEmpty() ? carriedApp : carriedApp + QLatin1Char('/') + relative;
    const QString installedPath = relative.isEmpty() ? installedApp : installedApp + QLatin1Char('/') + relative;
    struct stat carried {};
    struct stat installed {};
    if (::lstat(QFile::encodeName(carriedPath).constData(), &carried) != 0) return {};
    if (::lstat(QFile::encodeName(installedPath).constData(), &installed) != 0)
        return shown + QStringLiteral(" is missing");
    if ((carried.st_mode & S_IFMT) != (installed.st_mode & S_IFMT))
        return shown + QStringLiteral(" is ") + kindOf(installed.st_mode) + QStringLiteral(", not ") +
               kindOf(carried.st_mode);
    if (installed.st_uid != owner) {
        *foundOwner = installed.st_uid;
        return shown + QStringLiteral(" belongs to ") + userName(installed.st_uid) + QStringLiteral(", not ") +
               userName(owner);
    }
    if (S_ISLNK(carried.st_mode)) {
        const QString expected = linkTarget(carriedPath);
        const QString found = linkTarget(installedPath);
        if (found != expected)
            return shown + QStringLiteral(" leads to ") + found + QStringLiteral(", not ") + expected;
        return {};
    }
    if (!givesTheInstalledRights(installed.st_mode, carried))
        return shown + QStringLiteral(" has mode ") + octal(installed.st_mode) + QStringLiteral(", not ") +
               octal(installedMode(carried));
    if (S_ISREG(carried.st_mode)) {
        const auto capabilities = fileCapabilities(installedPath);
        if (!capabilities) return shown + QStringLiteral(" cannot be read");
        if (!capabilities->isEmpty() && fileCapabilities(carriedPath) != capabilities)
            return shown + QStringLiteral(" has file capabilities the carried copy lacks");
        if (installed.st_size != carried.st_size)
            return shown + QStringLiteral(" is %1 bytes, not %2").arg(installed.st_size).arg(carried.st_size);
        const auto same = sameContent(carriedPath, installedPath);
        if (!same) return shown + QStringLiteral(" cannot be read");
        if (!*same) return shown + QStringLiteral(" holds other bytes");
        return {};
    }
    if (!S_ISDIR(carried.st_mode)) return {};
    if (depth >= maxBundleDepth) return shown + QStringLiteral(" lies too deep to be compared");
    // Both folders' entries, in the order of their names: one only the installed copy has is a
    // difference too (a library there would be loaded before the carried one).
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList carriedEntries = QDir(carriedPath).entryList(filter);
    const QSet<QString> carriedNames(carriedEntries.begin(), carriedEntries.end());
    QStringList entries = carriedEntries + QDir(installedPath).entryList(filter);
    entries.sort();
    entries.removeDuplicates();
    for (const QString& entry : std::as_const(entries)) {
        const QString inner = relative.isEmpty() ? entry : relative + QLatin1Char('/') + entry;
        if (!carriedNames.contains(entry)) return inner + QStringLiteral(" is not in the carried copy");
        if (QString difference = firstDifference(carriedApp, installedApp, inner, inner, owner, depth + 1, foundOwner);
            !difference.isEmpty())
            return difference;
    }
    return {};
}

// pkexec's exit statuses for a request that was not granted: dismissed, and refused or failed.
constexpr int requestDismissed = 126;
constexpr int requestNotGranted = 127;

}  // namespace

const std::vector<CarriedApp>& installerApplications() {
    static const std::vector<CarriedApp> apps = {
        {QStringLiteral("Cindral"),
         QStringLiteral("Cindral.tar.gz"),
         QStringLiteral("com.dravik.Cindral"),
         {},
         QStringLiteral("Utility;FileTools;")},
        {QStringLiteral("Korvi Agent"),
         QStringLiteral("Korvi Agent.tar.gz"),
         QStringLiteral("com.dravik.KvAgent"),
         {QLatin1String(hostPathInAgentBundle)},
         QStringLiteral("Utility;")},
    };
    return apps;
}

void InstallReport::notInstalledBecause(const QString& app, const QString& reason) {
    if (!notInstalled.contains(app)) {
        // In the order the apps are carried.
        notInstalled << app;
        QStringList ordered;
        for (const CarriedApp& carried : installerApplications())
            if (notInstalled.contains(carried.name)) ordered << carried.name;
        for (const QString& other : std::as_const(notInstalled))
            if (!ordered.contains(other)) ordered << other;
        notInstalled = ordered;
    }
    if (!reason.isEmpty() && !reasons.contains(reason)) reasons << reason;
}

InstallOptions InstallOptions::live() {
    const auto settings = platform::Dependencies::get<InstallerSettingsKey>();
    InstallOptions options;
    options.resourcesPath = platform::Bundle::main().resourcesPath();
    options.installRoot = settings.installRoot;
    options.pkexecPath = settings.pkexecPath;
    options.temporaryRoot = QDir::tempPath();
    options.applicationsFolder = userApplicationsFolder();
    options.stop = liveStop();
    return options;
}

QString InstallOptions::scriptPath() const {
    return QDir::cleanPath(resourcesPath) + QLatin1Char('/') + QLatin1String(scriptName);
}

QString currentLoginName() {
    const struct passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_name) return {};
    return QString::fromLocal8Bit(entry->pw_name);
}

BundledAppsInstaller::BundledAppsInstaller(InstallOptions options) : options_(std::move(options)) {
    if (!options_.canWrite) options_.canWrite = writableForUser;
    if (!options_.stop) options_.stop = std::make_shared<std::atomic<bool>>(false);
}

std::optional<BundleVersions> BundledAppsInstaller::bundleVersions(const QString& appPath) {
    auto bundle = platform::Bundle::load(appPath);
    if (!bundle) return std::nullopt;
    const QVariant shortVersion = bundle->infoValue(QStringLiteral("CFBundleShortVersionString"));
    const QVariant build = bundle->infoValue(QStringLiteral("CFBundleVersion"));
    if (shortVersion.typeId() != QMetaType::QString || build.typeId() != QMetaType::QString) return std::nullopt;
    return BundleVersions{shortVersion.toString(), build.toString()};
}

int BundledAppsInstaller::compareVersions(const QString& a, const QString& b) {
    const QStringList left = versionParts(a);
    const QStringList right = versionParts(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() && !left[i].isEmpty() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() && !right[i].isEmpty() ? right[i] : QStringLiteral("0");
        bool lNumber = false, rNumber = false;
        const qulonglong lValue = l.toULongLong(&lNumber);
        const qulonglong rValue = r.toULongLong(&rNumber);
        if (lNumber && rNumber) {
            if (lValue != rValue) return lValue < rValue ? -1 : 1;
        } else if (const int order = l.compare(r); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

QString BundledAppsInstaller::whatIsBroken(const CarriedApp& app, const QString& installedApp) {
    const auto bundle = platform::Bundle::load(installedApp);
    const QVariant identifier = bundle ? bundle->infoValue(QStringLiteral("CFBundleIdentifier")) : QVariant();
    if (identifier.typeId() != QMetaType::QString || identifier.toString() != app.identifier)
        return QStringLiteral("its Info.plist does not name ") + app.identifier;
    const QString main = platform::update::bundleExecutable(installedApp);
    if (main.isEmpty()) return QStringLiteral("its Info.plist names no program");
    const auto runnable = [](const QString& path) {
        const QFileInfo program(path);
        return program.isFile() && program.isExecutable();
    };
    const auto missing = [](const QString& relative) {
        return relative + QStringLiteral(" is missing or cannot be run");
    };
    if (!runnable(main)) return missing(QDir(installedApp).relativeFilePath(main));
    for (const QString& other : app.otherPrograms)
        if (!runnable(QDir(installedApp).filePath(other))) return missing(other);
    return {};
}

QString BundledAppsInstaller::differenceFromCarried(const QString& carriedApp, const QString& installedApp) {
    const QString shown = QFileInfo(installedApp).fileName();
    // Installed with administrator rights, every entry is root's; installed directly, the user's.
    struct stat top {};
    if (::lstat(QFile::encodeName(installedApp).constData(), &top) != 0) return shown + QStringLiteral(" is missing");
    const uid_t user = ::geteuid();
    if (top.st_uid != 0 && top.st_uid != user)
        return shown + QStringLiteral(" belongs to ") + userName(top.st_uid) + QStringLiteral(", not ") +
               (user == 0 ? userName(0) : userName(0) + QStringLiteral(" or ") + userName(user));
    uid_t other = top.st_uid;
    const QString difference = firstDifference(carriedApp, installedApp, QString(), shown, top.st_uid, 0, &other);
    // Entries of two owners, the others with the one an installation here gives its entries (root's
    // where this user may not write the install root): the top folder is the entry that differs.
    const uid_t given = user != 0 && writableForUser(QFileInfo(installedApp).absolutePath()) ? user : 0;
    if (other != top.st_uid && other == given)
        return shown + QStringLiteral(" belongs to ") + userName(top.st_uid) + QStringLiteral(", not ") +
               userName(given);
    return difference;
}

InstallDecision BundledAppsInstaller::shouldInstallApp(const CarriedApp& app, const QString& newApp,
                                                       const QString& installedApp) {
    using Kind = InstallDecision::Kind;
    // Another program under this app's name is never replaced: it is not ours to remove.
    if (const auto bundle = platform::Bundle::load(installedApp)) {
        const QVariant identifier = bundle->infoValue(QStringLiteral("CFBundleIdentifier"));
        if (identifier.typeId() == QMetaType::QString && !identifier.toString().isEmpty() &&
            identifier.toString() != app.identifier) {
            Console::printLine(installedApp + QStringLiteral(" holds another program (") + identifier.toString() +
                               QStringLiteral("). It is left in place."));
            return {Kind::leaveInPlace, installedApp + QStringLiteral(" holds another program (") +
                                            identifier.toString() +
                                            QStringLiteral("). Move it elsewhere, then try again.")};
        }
    }
    const auto fresh = bundleVersions(newApp);
    const auto installed = bundleVersions(installedApp);
    if (!fresh || !installed) {
        Console::printLine(QStringLiteral("Unable to retrieve version information. Proceeding with installation."));
        return {Kind::install, {}};
    }
    const int order = compareVersions(installed->shortVersion, fresh->shortVersion);
    if (order < 0) return {Kind::install, {}};
    if (order == 0 && compareVersions(installed->build, fresh->build) < 0) return {Kind::install, {}};
    // As new or newer: it stays only when it is whole.
    if (const QString broken = whatIsBroken(app, installedApp); !broken.isEmpty()) {
        Console::printLine(QStringLiteral("The installed ") + app.name + QStringLiteral(".app is broken: ") + broken +
                           QStringLiteral(". Replacing it."));
        return {Kind::install, {}};
    }
    // The version carried: it stays only when it is the copy carried, file for file.
    if (order == 0 && compareVersions(installed->build, fresh->build) == 0) {
        if (const QString difference = differenceFromCarried(newApp, installedApp); !difference.isEmpty()) {
            Console::printLine(QStringLiteral("The installed ") + app.name +
                               QStringLiteral(".app differs from the copy this installer carries: ") + difference +
                               QStringLiteral(". Replacing it."));
            return {Kind::install, {}};
        }
    }
    if (order > 0)
        Console::printLine(QStringLiteral("Installed version ") + installed->shortVersion +
                           QStringLiteral(" is newer than ") + fresh->shortVersion +
                           QStringLiteral(". Skipping installation."));
    return {Kind::skip, {}};
}

void BundledAppsInstaller::sweepStaleWorkFolders(const QString& temporaryRoot) {
    const QDir folder(temporaryRoot);
    const QStringList candidates = folder.entryList({QLatin1String(workFolderPrefix) + QLatin1Char('*')},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : candidates) {
        const QString path = folder.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
            continue;
        const int lock = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0) continue;
        // A running installer holds its folder's lock; only a free one is left over.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) QDir(path).removeRecursively();
        ::close(lock);
    }
}

BundledAppsInstaller::ScriptResult BundledAppsInstaller::runScript(const QString& program, const QStringList& arguments,
                                                                   const QString& input) const {
    if (!QFileInfo(program).isFile() || !QFileInfo(program).isExecutable())
        return {false, QStringLiteral("%1 is missing or cannot be run").arg(program), false, -1, {}};
    // Released instead of destroyed when the run is stopped while a program with administrator
    // rights still runs: it cannot be ended from here, and the program is ending anyway.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // Its output is the installer's own; its errors are read to report them.
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process->setStandardInputFile(input);
    process->start();
    if (!process->waitForStarted(30000)) return {false, process->errorString(), false, -1, {}};
    const QString name = QFileInfo(program).fileName();
    ScriptResult result;
    result.started = true;
    const auto failed = [&](const QString& description) {
        result.description = description;
        return result;
    };
    const auto deadline = std::chrono::steady_clock::now() + options_.scriptTimeout;
    while (!process->waitForFinished(100)) {
        if (process->state() == QProcess::NotRunning) break;
        if (stopped()) {
            process->terminate();
            if (!process->waitForFinished(5000)) (void)process.release();
            return failed(QStringLiteral("%1 was stopped: the installer is ending").arg(name));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            process->kill();
            process->waitForFinished(5000);
            return failed(QStringLiteral("%1 did not finish in time").arg(name));
        }
    }
    if (process->exitStatus() != QProcess::NormalExit) return failed(QStringLiteral("%1 ended abnormally").arg(name));
    result.exitCode = process->exitCode();
    if (result.exitCode != 0) {
        const QString errors = utf8OrUnknown(process->readAllStandardError());
        result.errors = lastLine(errors);
        return failed(QStringLiteral("exit status %1: %2").arg(result.exitCode).arg(errors));
    }
    result.ok = true;
    return result;
}

InstallReport BundledAppsInstaller::installBundledApplications() {
    InstallReport report;
    const auto stoppedNow = [&] {
        report.stopped = true;
        const QString reason = QStringLiteral("The installation was stopped: the installer is ending.");
        if (!report.reasons.contains(reason)) report.reasons << reason;
        return report;
    };
    sweepStaleWorkFolders(options_.temporaryRoot);
    // An update of an installed app that was killed between its two renames left that bundle only
    // in the updater's staging folder: it goes back first, so the versions below are compared with
    // the copy the user had (with only Cindral installed, nothing else would put it back). Only a
    // whole bundle of that app goes back under its name.
    platform::update::ExpectedBundles carried;
    for (const CarriedApp& app : installerApplications())
        carried.insert(app.name + QStringLiteral(".app"), {app.identifier, app.otherPrograms});
    for (const QString& restored : platform::update::recoverInterruptedUpdates(options_.installRoot, carried))
        Console::printLine(QStringLiteral("Put back ") + restored +
                           QStringLiteral(", which an interrupted update had left in its staging folder."));
    QString error;
    auto work = WorkFolder::make(options_.temporaryRoot, &error);
    if (!work) {
        Console::printLine(QStringLiteral("Failed to install applications: no private work folder: ") + error);
        for (const CarriedApp& app : installerApplications())
            report.notInstalledBecause(app.name, QStringLiteral("No private work folder could be made in ") +
                                                     QDir::cleanPath(options_.temporaryRoot) + QStringLiteral(": ") +
                                                     sentence(error));
        return report;
    }
    const bool direct = options_.canWrite(options_.installRoot);
    const QString installRoot = QDir::cleanPath(options_.installRoot);
    // With administrator rights every bundle goes in one archive, in one run of the script.
    const QString together = work->path() + QStringLiteral("/bundles");
    QStringList administratorDestinations;
    QStringList administratorApps;
    bool attempted = false;

    for (const CarriedApp& app : installerApplications()) {
        if (stopped()) return stoppedNow();
        const QString archive = QDir::cleanPath(options_.resourcesPath) + QLatin1Char('/') + app.archiveName;
        if (!QFileInfo::exists(archive)) {
            Console::printLine(app.archiveName + QStringLiteral(" not found in bundle"));
            report.notInstalledBecause(app.name, app.archiveName + QStringLiteral(" is missing from the installer."));
            continue;
        }
        const QString folder = work->path() + QLatin1Char('/') + app.name + QStringLiteral("Temp");
        const auto failed = [&](const QString& console, const QString& reason) {
            Console::printLine(QStringLiteral("Failed to install ") + app.name + QStringLiteral(".app: ") + console);
            report.notInstalledBecause(app.name, reason);
        };
        if (!QDir().mkpath(folder)) {
            failed(QStringLiteral("cannot create ") + folder,
                   QStringLiteral("The work folder ") + folder + QStringLiteral(" could not be made."));
            continue;
        }
        if (auto unpacked = platform::archive::extract(archive, folder); !unpacked) {
            const QString why = platform::archive::toString(unpacked.error());
            failed(QStringLiteral("ArchiveError: ") + why,
                   app.archiveName + QStringLiteral(" in the installer could not be unpacked: ") + sentence(why));
            continue;
        }
        const QString bundleName = app.name + QStringLiteral(".app");
        const QString unpackedApp = folder + QLatin1Char('/') + bundleName;
        if (!QFileInfo(unpackedApp).isDir()) {
            Console::printLine(app.name + QStringLiteral(".app not found in extracted contents."));
            report.notInstalledBecause(app.name, app.archiveName + QStringLiteral(" in the installer holds no ") +
                                                     bundleName + QLatin1Char('.'));
            continue;
        }
        const QString destination = installRoot + QLatin1Char('/') + bundleName;
        const InstallDecision decision = shouldInstallApp(app, unpackedApp, destination);
        if (decision.kind == InstallDecision::Kind::leaveInPlace) {
            report.notInstalledBecause(app.name, decision.reason);
            // Its entry would start the other program.
            if (!options_.applicationsFolder.isEmpty()) {
                if (const auto removed = removeDesktopEntry(options_.applicationsFolder, app); !removed)
                    Console::printLine(QStringLiteral("Could not remove ") + app.name +
                                       QStringLiteral(" from the applications menu: ") + removed.error());
            }
            continue;
        }
        if (decision.kind == InstallDecision::Kind::skip) {
            Console::printLine(QStringLiteral("Correct or newer version of ") + app.name +
                               QStringLiteral(".app is already installed. Skipping installation."));
            continue;
        }

        attempted = true;
        if (direct) {
            // The app's work folder holds only its bundle: that folder is the archive's top.
            const QString stream = work->path() + QLatin1Char('/') + app.name + QStringLiteral(".tar.gz");
            if (auto packed = platform::archive::createTarGz(folder, stream); !packed) {
                const QString why = platform::archive::toString(packed.error());
                failed(QStringLiteral("ArchiveError: ") + why,
                       QStringLiteral("Installing into ") + installRoot + QStringLiteral(" failed: ") + sentence(why));
                continue;
            }
            const auto result = runScript(options_.scriptPath(), {destination}, stream);
            if (!result.ok) {
                failed(QStringLiteral("DirectScriptError (") + result.description + QLatin1Char(')'),
                       QStringLiteral("Installing into ") + installRoot + QStringLiteral(" failed: ") +
                           sentence(result.errors.isEmpty() ? result.description : result.errors));
                continue;
            }
        } else {
            if (!QDir().mkpath(together) || !QDir().rename(unpackedApp, together + QLatin1Char('/') + bundleName)) {
                failed(QStringLiteral("cannot stage the bundle in ") + together,
                       QStringLiteral("The bundle could not be staged in ") + together + QLatin1Char('.'));
                continue;
            }
            administratorDestinations << destination;
            administratorApps << app.name;
        }
        Console::printLine(app.name + QStringLiteral(".app will be installed or updated."));
    }

    if (attempted && !administratorDestinations.isEmpty()) {
        if (stopped()) return stoppedNow();
        // One prompt for every queued app: pkexec runs the fixed script, nothing else, and the
        // script reads the bundles from the archive this side opens.
        const QString stream = work->path() + QStringLiteral("/bundles.tar.gz");
        ScriptResult result;
        QString reason;
        if (auto packed = platform::archive::createTarGz(together, stream); !packed) {
            result.description = QStringLiteral("ArchiveError: ") + platform::archive::toString(packed.error());
            reason = QStringLiteral("Installing into ") + installRoot + QStringLiteral(" failed: ") +
                     sentence(platform::archive::toString(packed.error()));
        } else {
            result =
                runScript(options_.pkexecPath, QStringList{options_.scriptPath()} + administratorDestinations, stream);
            if (!result.started)
                reason = QStringLiteral("Administrator rights could not be asked for: ") + sentence(result.description);
            else if (result.exitCode == requestDismissed)
                reason = QStringLiteral(
                    "Something went wrong while installing the apps. Try again, and approve the request for "
                    "administrator rights when it appears.");
            else if (result.exitCode == requestNotGranted)
                reason = QStringLiteral("Administrator rights were not granted: ") +
                         sentence(result.errors.isEmpty() ? result.description : result.errors);
            else
                reason = QStringLiteral("Installing into ") + installRoot +
                         QStringLiteral(" with administrator rights failed: ") +
                         sentence(result.errors.isEmpty() ? result.description : result.errors);
        }
        if (result.ok) {
            Console::printLine(QStringLiteral("Applications installed successfully in ") + installRoot +
                               QLatin1Char('.'));
        } else {
            Console::printLine(QStringLiteral("Failed to install applications with admin privileges: ") +
                               result.description);
            for (const QString& app : std::as_const(administratorApps)) report.notInstalledBecause(app, reason);
        }
    } else if (!attempted && report.inPlace()) {
        // Said only when it is true: an app that is not in place is not up to date.
        Console::printLine(QStringLiteral("All applications are up-to-date. No installation needed."));
    }
    if (stopped()) return stoppedNow();
    addDesktopEntries(report);
    return report;
}

void BundledAppsInstaller::addDesktopEntries(const InstallReport& report) const {
    if (options_.applicationsFolder.isEmpty()) return;
    const QString installRoot = QFileInfo(options_.installRoot).absoluteFilePath();
    for (const CarriedApp& app : installerApplications()) {
        if (report.notInstalled.contains(app.name)) continue;
        const QString installed = QDir::cleanPath(installRoot + QLatin1Char('/') + app.name + QStringLiteral(".app"));
        if (auto written = writeDesktopEntry(options_.applicationsFolder, app, installed); !written)
            Console::printLine(QStringLiteral("Could not add ") + app.name +
                               QStringLiteral(" to the applications menu: ") + written.error());
    }
}

QCoro::Task<InstallReport> installBundledApplications() {
    auto options = InstallOptions::live();
    QFuture<InstallReport> running = QtConcurrent::run(
        [options = std::move(options)] { return BundledAppsInstaller(options).installBundledApplications(); });
    const InstallReport report = co_await running;
    co_return report;
}

void stopInstalling() { liveStop()->store(true); }

}  // namespace installer
