#pragma once
// Installs the apps the installer carries (Cindral and Korvi Agent, as tar.gz archives in its
// bundle's resources) into the install root. First, a bundle that an update killed between its two
// renames left only in the updater's staging folder beside it is put back (only that app's whole
// bundle, reached without a symbolic link). Each archive is unpacked into a private work folder
// (0700 under the temporary folder, locked while in use, removed afterwards; ones left by an
// installer that was killed are swept at the next start); an app is installed when nothing is there
// yet, when the installed short version is older (compared as version numbers: 1.10 is newer than
// 1.9), when the short versions are equal and the installed build is older, when the installed
// copy is broken (one of its programs is missing or cannot be run), or when it has the version
// carried but differs from the carried copy (a file missing, added, truncated, changed, with another
// owner, with file capabilities, or with a mode that gives other rights than the install gives). A
// bundle of another program at the app's name is never replaced: it is left where it is and the app
// is not installed.
//
// The bundles are put in place by one fixed script (install-apps.sh, in the same resources) that
// takes the destinations as arguments and the bundles as a tar.gz stream on its standard input:
// this side reads its own files with the user's rights and hands the script only an open file.
// The script runs directly (one run per app) when the user may write the install root, otherwise
// once for all apps through pkexec, so the user sees at most one prompt; bundles installed that
// way belong to root. Every step is reported as one line on standard output.
//
// Every carried app in place after the run (installed now, or found up to date) gets its desktop
// entry in the user's applications folder, written with the user's rights (see DesktopEntries.h):
// the desktop then lists it in its menu. An app that is not in place gets none, and an entry of it
// already there stays, unless another program's bundle lies at the app's name: its entry is
// removed, since it would start that program.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace installer {

struct CarriedApp {
    QString name;         // "Cindral"
    QString archiveName;  // "Cindral.tar.gz"
    QString identifier;   // the CFBundleIdentifier its bundle carries: "com.dravik.Cindral"
    // Programs a whole installed copy holds besides the one its Info.plist names, relative to the
    // bundle (Korvi Agent's browser host).
    QStringList otherPrograms;
    // Its desktop entry's categories ("Utility;").
    QString categories;
};

// Cindral, then Korvi Agent.
const std::vector<CarriedApp>& installerApplications();

struct InstallOptions {
    QString resourcesPath;  // holds the archives and install-apps.sh
    QString installRoot;    // e.g. /opt/korvi
    QString pkexecPath;     // the program that runs the script with administrator rights
    QString temporaryRoot;  // where the private work folder is made
    // Where the apps' desktop entries go (the user's applications folder); none are written when
    // it is empty.
    QString applicationsFolder;
    // Whether the current user may create or replace bundles in the install root; by default
    // whether the root (or, while it does not exist, its nearest existing parent) is writable.
    std::function<bool(const QString& installRoot)> canWrite;
    std::chrono::milliseconds scriptTimeout = std::chrono::minutes(10);
    // Set from another thread to end the run at its next step: a script it started directly is
    // asked to end (it puts back what it moved), one running with administrator rights is left to
    // finish on its own; the work folder is removed either way.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

    // From the `InstallerSettingsKey` dependency and the running bundle's resources; its `stop` is
    // the one stopInstalling() sets.
    static InstallOptions live();
    QString scriptPath() const;
};

struct BundleVersions {
    QString shortVersion;  // CFBundleShortVersionString
    QString build;         // CFBundleVersion
};

// What a run left undone, and why as far as it knows.
struct InstallReport {
    // The carried apps not in place after the run, in the order they are carried.
    QStringList notInstalled;
    // Why: one sentence each, in the order met, none twice.
    QStringList reasons;
    // The run was stopped before it was done (the installer is ending).
    bool stopped = false;

    // Every carried app is in place.
    bool inPlace() const { return notInstalled.isEmpty() && !stopped; }
    // Notes that `app` is not in place, for `reason`.
    void notInstalledBecause(const QString& app, const QString& reason);
};

// What to do with an app whose installed copy is there (or not).
struct InstallDecision {
    enum class Kind { install, skip, leaveInPlace };
    Kind kind = Kind::install;
    QString reason;  // leaveInPlace: why, for the user
};

class BundledAppsInstaller {
public:
    explicit BundledAppsInstaller(InstallOptions options);

    // The whole run; blocks until the script (and the prompt) is done. Every carried app is in place
    // afterwards (installed now or already up to date and whole), or the report names the ones
    // that are not: missing from the installer, not unpacked, not installed, a bundle of another
    // program at their name, or the run was stopped.
    InstallReport installBundledApplications();

    // Both versions from <app>/Contents/Info.plist; none when the file or either value is missing.
    static std::optional<BundleVersions> bundleVersions(const QString& appPath);
    // Whether the unpacked app should replace the installed copy of `app`: not when that copy is
    // another program's (its identifier differs), nor when it is newer and whole, nor when it has
    // the same version and build and does not differ from the unpacked app.
    static InstallDecision shouldInstallApp(const CarriedApp& app, const QString& newApp, const QString& installedApp);
    // What keeps the installed copy of `app` at `installedApp` from being whole ("Contents/MacOS/Cindral
    // is missing or cannot be run"), or empty when it is whole: its Info.plist names the app's
    // identifier and its program, and that program and the app's other programs may be run.
    static QString whatIsBroken(const CarriedApp& app, const QString& installedApp);
    // The first way the installed copy at `installedApp` differs from the carried one unpacked at
    // `carriedApp` ("Contents/MacOS/Cindral is 4096 bytes, not 81920"), or empty when it holds the
    // entries of the carried copy and no other, as installing it would have left them: the same kind,
    // the same link targets, the same sizes and bytes, one owner for every entry (root, or the user
    // running this), no file capabilities the carried copy does not have, and the rights the install
    // gives (readable by everyone, folders and files that may be run runnable by everyone, writable
    // by no one but their owner, no set-user-ID and no set-group-ID on a file; set-group-ID on a
    // folder, the sticky bit and the owner's write bit are not looked at).
    static QString differenceFromCarried(const QString& carriedApp, const QString& installedApp);
    // Dot-separated components compared from the left as numbers (missing or empty ones count as 0); a
    // component that is not a number is compared as text. <0, 0 or >0.
    static int compareVersions(const QString& a, const QString& b);

    // Removes the work folders under `temporaryRoot` that belong to this user and that no running
    // installer holds (one that was killed left them behind).
    static void sweepStaleWorkFolders(const QString& temporaryRoot);

private:
    struct ScriptResult {
        bool ok = false;
        QString description;   // for the console
        bool started = false;  // the program ran
        int exitCode = -1;     // when it ended normally
        QString errors;        // what it wrote to its standard error (the last line)
    };
    // Runs `program` with the arguments and `input` as its standard input.
    ScriptResult runScript(const QString& program, const QStringList& arguments, const QString& input) const;
    bool stopped() const { return options_.stop && options_.stop->load(); }
    // Writes the desktop entry of every carried app the report does not name.
    void addDesktopEntries(const InstallReport& report) const;

    InstallOptions options_;
};

// Runs the installation with the live options on a worker thread and resumes the caller when it is
// done, with its report (the installer's main view starts it when it is shown).
QCoro::Task<InstallReport> installBundledApplications();
// Asks the live installation, if one runs, to stop at its next step (the installer is ending).
void stopInstalling();

// The current user's login name from the user database; empty when there is none.
QString currentLoginName();

}  // namespace installer
