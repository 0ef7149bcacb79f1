#include "installer/install/BundledAppsInstaller.h"

#include <pwd.h>
#include <qcoro/qcorofuture.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrent>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "installer/core/Console.h"
#include "installer/core/InstallerSettings.h"
#include "platform/archive/Archive.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"

namespace installer {

namespace {

constexpr const char* scriptName = "install-apps.sh";

bool writableForUser(const QString& installRoot) {
    // The root itself when it exists; otherwise the folder it would be made in.
    QString folder = QDir::cleanPath(installRoot);
    while (!QFileInfo::exists(folder) && folder != QLatin1String("/")) folder = QFileInfo(folder).absolutePath();
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// A private work folder (0700): its name cannot be guessed and only this user can enter it.
std::optional<QString> makePrivateFolder(const QString& parent, QString* error) {
    QByteArray pattern = QFile::encodeName(QDir::cleanPath(parent) + QStringLiteral("/korvi-installer-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return QFile::decodeName(pattern);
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

BundledAppsInstaller::ScriptResult BundledAppsInstaller::runScript(const QString& program,
                                                                   const QStringList& arguments) const {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Its output is the installer's own; its errors are read to report them.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000)) return {false, process.errorString()};
    if (!process.waitForFinished(int(options_.scriptTimeout.count()))) {
        process.kill();
        process.waitForFinished(5000);
        return {false, QStringLiteral("%1 did not finish in time").arg(QFileInfo(program).fileName())};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {false, QStringLiteral("%1 ended abnormally").arg(QFileInfo(program).fileName())};
    if (process.exitCode() != 0) {
        const QString errors = utf8OrUnknown(process.readAllStandardError());
        return {false, QStringLiteral("exit status %1: %2").arg(process.exitCode()).arg(errors)};
    }
    return {true, {}};
}

void BundledAppsInstaller::installBundledApplications() {
    QString error;
    const auto work = makePrivateFolder(options_.temporaryRoot, &error);
    if (!work) {
        Console::printLine(QStringLiteral("Failed to install applications: no private work folder: ") + error);
        return;
    }
    const QString user = currentLoginName();
    const bool direct = options_.canWrite(options_.installRoot);
    QStringList administratorArguments;
    bool attempted = false;

    for (const CarriedApp& app : installerApplications()) {
        const QString archive = QDir::cleanPath(options_.resourcesPath) + QLatin1Char('/') + app.archiveName;
        if (!QFileInfo::exists(archive)) {
            Console::printLine(app.archiveName + QStringLiteral(" not found in bundle"));
            continue;
        }
        const QString folder = *work + QLatin1Char('/') + app.name + QStringLiteral("Temp");
        if (!QDir().mkpath(folder)) {
            Console::printLine(QStringLiteral("Failed to install ") + app.name +
                               QStringLiteral(".app: cannot create ") + folder);
            continue;
        }
        if (auto unpacked = platform::archive::extract(archive, folder); !unpacked) {
            Console::printLine(QStringLiteral("Failed to install ") + app.name +
                               QStringLiteral(".app: ArchiveError: ") + platform::archive::toString(unpacked.error()));
            continue;
        }
        const QString unpackedApp = folder + QLatin1Char('/') + app.name + QStringLiteral(".app");
        if (!QFileInfo(unpackedApp).isDir()) {
            Console::printLine(app.name + QStringLiteral(".app not found in extracted contents."));
            continue;
        }
        const QString destination =
            QDir::cleanPath(options_.installRoot) + QLatin1Char('/') + app.name + QStringLiteral(".app");
        if (!shouldInstallApp(unpackedApp, destination)) {
            Console::printLine(QStringLiteral("Correct or newer version of ") + app.name +
                               QStringLiteral(".app is already installed. Skipping installation."));
            continue;
        }

        attempted = true;
        if (direct) {
            const auto result = runScript(options_.scriptPath(), {user, unpackedApp, destination});
            if (!result.ok) {
                Console::printLine(QStringLiteral("Failed to install ") + app.name +
                                   QStringLiteral(".app: DirectScriptError (") + result.description + QLatin1Char(')'));
                continue;
            }
        } else {
            administratorArguments << unpackedApp << destination;
        }
        Console::printLine(app.name + QStringLiteral(".app will be installed or updated."));
    }

    if (attempted && !administratorArguments.isEmpty()) {
        // One prompt for every queued app: pkexec runs the fixed script, nothing else.
        const auto result =
            runScript(options_.pkexecPath, QStringList{options_.scriptPath(), user} + administratorArguments);
        if (result.ok)
            Console::printLine(QStringLiteral("Applications installed successfully in ") +
                               QDir::cleanPath(options_.installRoot) + QLatin1Char('.'));
        else
            Console::printLine(QStringLiteral("Failed to install applications with admin privileges: ") +
                               result.description);
    } else if (!attempted) {
        Console::printLine(QStringLiteral("All applications are up-to-date. No installation needed."));
    }

    QDir(*work).removeRecursively();
}

QCoro::Task<> installBundledApplications() {
    auto options = InstallOptions::live();
    QFuture<void> running = QtConcurrent::run(
        [options = std::move(options)] { BundledAppsInstaller(options).installBundledApplications(); });
    co_await running;
}

}  // namespace installer
