#include "installer/install/BundledAppsInstaller.h"

#include <fcntl.h>
#include <pwd.h>
#include <qcoro/qcorofuture.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrent>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "installer/core/Console.h"
#include "installer/core/InstallerSettings.h"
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

}  // namespace

const std::vector<CarriedApp>& installerApplications() {
    static const std::vector<CarriedApp> apps = {
        {QStringLiteral("Cindral"), QStringLiteral("Cindral.tar.gz")},
        {QStringLiteral("Korvi Agent"), QStringLiteral("Korvi Agent.tar.gz")},
    };
    return apps;
}

InstallOptions InstallOptions::live() {
    const auto settings = platform::Dependencies::get<InstallerSettingsKey>();
    InstallOptions options;
    options.resourcesPath = platform::Bundle::main().resourcesPath();
    options.installRoot = settings.installRoot;
    options.pkexecPath = settings.pkexecPath;
    options.temporaryRoot = QDir::tempPath();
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

bool BundledAppsInstaller::shouldInstallApp(const QString& newApp, const QString& installedApp) {
    const auto fresh = bundleVersions(newApp);
    const auto installed = bundleVersions(installedApp);
    if (!fresh || !installed) {
        Console::printLine(QStringLiteral("Unable to retrieve version information. Proceeding with installation."));
        return true;
    }
    const int order = compareVersions(installed->shortVersion, fresh->shortVersion);
    if (order < 0) return true;
    if (order > 0) {
        Console::printLine(QStringLiteral("Installed version ") + installed->shortVersion +
                           QStringLiteral(" is newer than ") + fresh->shortVersion +
                           QStringLiteral(". Skipping installation."));
        return false;
    }
    return compareVersions(installed->build, fresh->build) < 0;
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
        return {false, QStringLiteral("%1 is missing or cannot be run").arg(program)};
    // Released instead of destroyed when the run is stopped while a program with administrator
    // rights still runs: it cannot be ended from here, and the program is ending anyway.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // Its output is the installer's own; its errors are read to report them.
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process->setStandardInputFile(input);
    process->start();
    if (!process->waitForStarted(30000)) return {false, process->errorString()};
    const QString name = QFileInfo(program).fileName();
    const auto deadline = std::chrono::steady_clock::now() + options_.scriptTimeout;
    while (!process->waitForFinished(100)) {
        if (process->state() == QProcess::NotRunning) break;
        if (stopped()) {
            process->terminate();
            if (!process->waitForFinished(5000)) (void)process.release();
            return {false, QStringLiteral("%1 was stopped: the installer is ending").arg(name)};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            process->kill();
            process->waitForFinished(5000);
            return {false, QStringLiteral("%1 did not finish in time").arg(name)};
        }
    }
    if (process->exitStatus() != QProcess::NormalExit) return {false, QStringLiteral("%1 ended abnormally").arg(name)};
    if (process->exitCode() != 0) {
        const QString errors = utf8OrUnknown(process->readAllStandardError());
        return {false, QStringLiteral("exit status %1: %2").arg(process->exitCode()).arg(errors)};
    }
    return {true, {}};
}

bool BundledAppsInstaller::installBundledApplications() {
    sweepStaleWorkFolders(options_.temporaryRoot);
    // An update of an installed app that was killed between its two renames left that bundle only
    // in the updater's staging folder: it goes back first, so the versions below are compared with
    // the copy the user had (with only Cindral installed, nothing else would put it back).
    for (const QString& restored : platform::update::recoverInterruptedUpdates(options_.installRoot))
        Console::printLine(QStringLiteral("Put back ") + restored +
                           QStringLiteral(", which an interrupted update had left in its staging folder."));
    QString error;
    auto work = WorkFolder::make(options_.temporaryRoot, &error);
    if (!work) {
        Console::printLine(QStringLiteral("Failed to install applications: no private work folder: ") + error);
        return false;
    }
    const bool direct = options_.canWrite(options_.installRoot);
    // With administrator rights every bundle goes in one archive, in one run of the script.
    const QString together = work->path() + QStringLiteral("/bundles");
    QStringList administratorDestinations;
    bool attempted = false;
    bool inPlace = true;

    for (const CarriedApp& app : installerApplications()) {
        if (stopped()) return false;
        const QString archive = QDir::cleanPath(options_.resourcesPath) + QLatin1Char('/') + app.archiveName;
        if (!QFileInfo::exists(archive)) {
            Console::printLine(app.archiveName + QStringLiteral(" not found in bundle"));
            inPlace = false;
            continue;
        }
        const QString folder = work->path() + QLatin1Char('/') + app.name + QStringLiteral("Temp");
        const auto failed = [&](const QString& reason) {
            Console::printLine(QStringLiteral("Failed to install ") + app.name + QStringLiteral(".app: ") + reason);
            inPlace = false;
        };
        if (!QDir().mkpath(folder)) {
            failed(QStringLiteral("cannot create ") + folder);
            continue;
        }
        if (auto unpacked = platform::archive::extract(archive, folder); !unpacked) {
            failed(QStringLiteral("ArchiveError: ") + platform::archive::toString(unpacked.error()));
            continue;
        }
        const QString bundleName = app.name + QStringLiteral(".app");
        const QString unpackedApp = folder + QLatin1Char('/') + bundleName;
        if (!QFileInfo(unpackedApp).isDir()) {
            Console::printLine(app.name + QStringLiteral(".app not found in extracted contents."));
            inPlace = false;
            continue;
        }
        const QString destination = QDir::cleanPath(options_.installRoot) + QLatin1Char('/') + bundleName;
        if (!shouldInstallApp(unpackedApp, destination)) {
            Console::printLine(QStringLiteral("Correct or newer version of ") + app.name +
                               QStringLiteral(".app is already installed. Skipping installation."));
            continue;
        }

        attempted = true;
        if (direct) {
            // The app's work folder holds only its bundle: that folder is the archive's top.
            const QString stream = work->path() + QLatin1Char('/') + app.name + QStringLiteral(".tar.gz");
            if (auto packed = platform::archive::createTarGz(folder, stream); !packed) {
                failed(QStringLiteral("ArchiveError: ") + platform::archive::toString(packed.error()));
                continue;
            }
            const auto result = runScript(options_.scriptPath(), {destination}, stream);
            if (!result.ok) {
                failed(QStringLiteral("DirectScriptError (") + result.description + QLatin1Char(')'));
                continue;
            }
        } else {
            if (!QDir().mkpath(together) || !QDir().rename(unpackedApp, together + QLatin1Char('/') + bundleName)) {
                failed(QStringLiteral("cannot stage the bundle in ") + together);
                continue;
            }
            administratorDestinations << destination;
        }
        Console::printLine(app.name + QStringLiteral(".app will be installed or updated."));
    }

    if (attempted && !administratorDestinations.isEmpty()) {
        if (stopped()) return false;
        // One prompt for every queued app: pkexec runs the fixed script, nothing else, and the
        // script reads the bundles from the archive this side opens.
        const QString stream = work->path() + QStringLiteral("/bundles.tar.gz");
        ScriptResult result;
        if (auto packed = platform::archive::createTarGz(together, stream); !packed)
            result = {false, QStringLiteral("ArchiveError: ") + platform::archive::toString(packed.error())};
        else
            result =
                runScript(options_.pkexecPath, QStringList{options_.scriptPath()} + administratorDestinations, stream);
        if (result.ok) {
            Console::printLine(QStringLiteral("Applications installed successfully in ") +
                               QDir::cleanPath(options_.installRoot) + QLatin1Char('.'));
        } else {
            Console::printLine(QStringLiteral("Failed to install applications with admin privileges: ") +
                               result.description);
            inPlace = false;
        }
    } else if (!attempted) {
        Console::printLine(QStringLiteral("All applications are up-to-date. No installation needed."));
    }
    return inPlace && !stopped();
}

QCoro::Task<bool> installBundledApplications() {
    auto options = InstallOptions::live();
    QFuture<bool> running = QtConcurrent::run(
        [options = std::move(options)] { return BundledAppsInstaller(options).installBundledApplications(); });
    const bool inPlace = co_await running;
    co_return inPlace;
}

void stopInstalling() { liveStop()->store(true); }

}  // namespace installer
