#pragma once
// Installs the apps the installer carries (Cindral and Korvi Agent, as tar.gz archives in its
// bundle's resources) into the install root. Each archive is unpacked into a private work folder
// (0700, removed afterwards); an app is installed when nothing is there yet, when the installed
// short version is older (compared as version numbers: 1.10 is newer than 1.9) or when the short
// versions are equal and the installed build is older. The copy into place is done by one fixed
// script (install-apps.sh, in the same resources) that takes the paths as arguments: run directly
// when the install root is writable, otherwise once for all apps through pkexec, so the user sees
// at most one prompt. Every step is reported as one line on standard output.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace installer {

struct CarriedApp {
    QString name;         // "Cindral"
    QString archiveName;  // "Cindral.tar.gz"
};

// Cindral, then Korvi Agent.
const std::vector<CarriedApp>& installerApplications();

struct InstallOptions {
    QString resourcesPath;  // holds the archives and install-apps.sh
    QString installRoot;    // e.g. /opt/korvi
    QString pkexecPath;     // the program that runs the script with administrator rights
    QString temporaryRoot;  // where the private work folder is made
    // Whether the current user may create or replace bundles in the install root; by default
    // whether the root (or, while it does not exist, its nearest existing parent) is writable.
    std::function<bool(const QString& installRoot)> canWrite;
    std::chrono::milliseconds scriptTimeout = std::chrono::minutes(10);

    // From the `InstallerSettingsKey` dependency and the running bundle's resources.
    static InstallOptions live();
    QString scriptPath() const;
};

struct BundleVersions {
    QString shortVersion;  // CFBundleShortVersionString
    QString build;         // CFBundleVersion
};

class BundledAppsInstaller {
public:
    explicit BundledAppsInstaller(InstallOptions options);

    // The whole run; blocks until the script (and the prompt) is done.
    void installBundledApplications();

    // Both versions from <app>/Contents/Info.plist; none when the file or either value is missing.
    static std::optional<BundleVersions> bundleVersions(const QString& appPath);
    // Whether the unpacked app should replace the installed one.
    static bool shouldInstallApp(const QString& newApp, const QString& installedApp);
    // Dot-separated components compared from the left as numbers (missing or empty ones count as 0); a
    // component that is not a number is compared as text. <0, 0 or >0.
    static int compareVersions(const QString& a, const QString& b);

private:
    struct ScriptResult {
        bool ok = false;
        QString description;
    };
    ScriptResult runScript(const QString& program, const QStringList& arguments) const;

    InstallOptions options_;
};

// Runs the installation with the live options on a worker thread and resumes the caller when it is
// done (the installer's main view starts it when it is shown).
QCoro::Task<> installBundledApplications();

// The current user's login name from the user database; empty when there is none.
QString currentLoginName();

}  // namespace installer
