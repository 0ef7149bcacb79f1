// Installing the carried apps: real tar.gz archives of small bundles, the real fixed script, and a
// stand-in for pkexec that records its arguments and runs what it was given with the same standard
// input (as pkexec would, but with the test's own rights). The install root's path holds spaces,
// quotes and "$(…)" and must go through as data. And the desktop entries each app in place gets in
// the user's applications folder: what they say, how an odd install root is written in them, what
// is at their path, and when they are written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <thread>

#include "installer/core/Console.h"
#include "installer/install/BundledAppsInstaller.h"
#include "installer/install/DesktopEntries.h"
#include "platform/archive/Archive.h"
#include "tests/installer/install/InstallTestSupport.h"
#include "tests/support/DesktopEntryReader.h"
#include "tests/support/TestSupport.h"

namespace install_apps_test {  // this file's own names, apart from its unity batch's

using namespace installer;

namespace {

using namespace installtest;

// The install root's folder name holds single and double quotes, a "$(…)" and a backquoted
// command. If any step hands the path to a shell as code instead of as one argument, touch would
// make a PWNED or PWNED2 file, which the first test looks for.
const QString awkwardName = QStringLiteral("Install root 'single' \"double\" $(touch PWNED) `touch PWNED2`");

// The folder `bundle` and every folder in it.
QStringList foldersOf(const QString& bundle) {
    // The list starts with the bundle itself, so a caller that changes every folder's mode covers
    // the bundle's top folder as well.
    QStringList folders{bundle};
    // Only folders are listed, hidden ones included. NoSymLinks keeps a link to a folder out of
    // the list, and Subdirectories walks the whole tree below the bundle.
    QDirIterator it(bundle, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) folders << it.next();
    return folders;
}

// Each test gets a fresh temporary root holding the resources folder, an install root that is not
// created yet, a work folder, a home with the user's applications folder and two scripts that pose
// as pkexec. run() keeps the last report and inPlace so the test can check them.
class InstallAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a valid temporary folder, every path built below would be relative to the
        // working directory.
        ASSERT_TRUE(root.isValid());
        // The resources folder sits where a bundle's Contents/Resources would. The installer looks
        // there for each <name>.tar.gz and for install-apps.sh.
        resources = root.filePath(QStringLiteral("KorviInstaller.app/Contents/Resources"));
        // The install root is only a path at this point. The test for a missing pkexec relies on
        // its being absent, and installed() or the script creates it.
        installRoot = root.filePath(awkwardName);
        temporary = root.filePath(QStringLiteral("tmp"));
        // SetUp never creates this folder. The up-to-date test asserts that root/home is absent
        // before its run, so making the folder falls to the installer.
        applications = root.filePath(QStringLiteral("home/.local/share/applications"));
        QDir().mkpath(resources);
        QDir().mkpath(temporary);
        // Writes install-apps.sh into the resources folder for this install root. Tests that need
        // a script that fails or runs long overwrite script() afterwards.
        placeInstallScript(resources, installRoot);
        // Both pkexec scripts append to this file. Each call becomes one line of NUL-ended
        // arguments, and pkexecCalls() parses those lines back.
        record = root.filePath(QStringLiteral("pkexec-calls"));
        // Records every call (arguments NUL-separated, one call per line) and runs the arguments.
        writeFile(root.filePath(QStringLiteral("pkexec")),
                  QStringLiteral("#!/bin/sh\n{ printf '%s\\0' \"$@\"; printf '\\n'; } >> '%1'\nexec \"$@\"\n")
                      .arg(record)
                      .toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Records its call exactly as the other script does, then prints "Request dismissed" to
        // standard error and exits 126 without running anything. The run quotes both of these in
        // its failure line.
        writeFile(
            root.filePath(QStringLiteral("pkexec-dismissed")),
            QStringLiteral(
                "#!/bin/sh\n{ printf '%s\\0' \"$@\"; printf '\\n'; } >> '%1'\necho 'Request dismissed' >&2\nexit 126\n")
                .arg(record)
                .toUtf8(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // With `icon`, its Info.plist names that file in Contents/Resources as its icon, and the file is there.
    void carry(const QString& name, const QString& version, const QString& build, const QString& icon = {}) {
        // Each app stages in its own carry-<name> folder. Removing it first lets a loop carry the
        // same app again from an empty folder, and the last test compares the installed copy with
        // this staged one.
        const QString staging = root.filePath(QStringLiteral("carry-") + name);
        QDir(staging).removeRecursively();
        makeBundle(staging, name, version, build);
        // With no icon, the Info.plist is left exactly as the staged bundle has it.
        if (!icon.isEmpty()) {
            const QString contents = staging + QLatin1Char('/') + name + QStringLiteral(".app/Contents");
            QByteArray info = readFile(contents + QStringLiteral("/Info.plist"));
            // Adds a CFBundleIconFile key and its string in front of "</dict>". The SVG written
            // next is the file that key names.
            info.replace("</dict>", "  <key>CFBundleIconFile</key>\n  <string>" + icon.toUtf8() + "</string>\n</dict>");
            writeFile(contents + QStringLiteral("/Info.plist"), info);
            writeFile(contents + QStringLiteral("/Resources/") + icon, "<svg/>");
        }
        // The archive is named <name>.tar.gz and placed in the resources folder, which is where
        // the installer reads it from.
        ASSERT_TRUE(platform::archive::createTarGz(staging + QLatin1Char('/') + name + QStringLiteral(".app"),
                                                   resources + QLatin1Char('/') + name + QStringLiteral(".tar.gz")));
    }
    // The bundle of `program` (another program, or another carried app) installed at `name`'s place.
    void installedUnderAnotherName(const QString& program, const QString& version, const QString& build,
                                   const QString& name) {
        // The other program's bundle is built under root/elsewhere and then moved. The folder at
        // name.app therefore keeps that program's own Info.plist and marker.
        makeBundle(root.filePath(QStringLiteral("elsewhere")), program, version, build);
        // rename() makes no parent folders, so the install root must exist before the bundle is
        // moved into it.
        ASSERT_TRUE(QDir().mkpath(installRoot));
        ASSERT_TRUE(
            QDir().rename(root.filePath(QStringLiteral("elsewhere/") + program + QStringLiteral(".app")), app(name)));
    }
    // As an installation leaves it.
    void installed(const QString& name, const QString& version, const QString& build) {
        // makeBundle writes the bundle straight into the install root. asInstalled then sets it up
        // the way an installation leaves it, so the copy can match the carried one file by file.
        makeBundle(installRoot, name, version, build);
        asInstalled(app(name));
    }

    // writable fixes the answer canWrite gives for every path. pkexec is a file name under root,
    // and "no-pkexec-here" names a file that is never created.
    InstallOptions options(bool writable = false, const QString& pkexec = QStringLiteral("pkexec")) const {
        InstallOptions o;
        o.resourcesPath = resources;
        o.installRoot = installRoot;
        // The path always points inside the temporary root, so the system's own pkexec is never
        // reached.
        o.pkexecPath = root.filePath(pkexec);
        o.temporaryRoot = temporary;
        o.applicationsFolder = applications;
        // The lambda ignores the path it is asked about and answers the same for all of them.
        o.canWrite = [writable](const QString&) { return writable; };
        return o;
    }
    QStringList run(const InstallOptions& o) {
        // The capture lasts only for the call, so the lines returned are what this one run
        // printed.
        ScopedConsoleCapture console;
        report = BundledAppsInstaller(o).installBundledApplications();
        // inPlace is kept apart from report so that each test can assert it in one line.
        inPlace = report.inPlace();
        return console.lines();
    }
    // Each pkexec call's arguments.
    std::vector<QStringList> pkexecCalls() const {
        // Each record line is one call, and every argument in it ends with a NUL. For a call with
        // arguments s and a, the line is "s\0a\0"; split gives s, a and an empty piece, and
        // removeLast() drops that empty piece.
        std::vector<QStringList> calls;
        for (const QByteArray& line : readFile(record).split('\n')) {
            // The newline after the last call leaves an empty final piece, which is skipped here.
            if (line.isEmpty()) continue;
            QStringList arguments;
            for (const QByteArray& argument : line.split('\0')) arguments.append(QString::fromUtf8(argument));
            arguments.removeLast();  // after the last NUL
            calls.push_back(arguments);
        }
        return calls;
    }
    QString app(const QString& name) const { return installRoot + QLatin1Char('/') + name + QStringLiteral(".app"); }
    // The app's desktop entry in the user's applications folder.
    QString entry(const QString& name) const {
        // Any name other than the first app maps to the agent's entry file. Callers pass only the
        // two carried app names.
        return applications + (name == QLatin1String("Cindral") ? QStringLiteral("/com.dravik.Cindral.desktop")
                                                                : QStringLiteral("/com.dravik.KvAgent.desktop"));
    }
    QString script() const { return resources + QStringLiteral("/install-apps.sh"); }

    QTemporaryDir root;
    QString resources, installRoot, temporary, record, applications;
    InstallReport report;  // what the last run answered
    bool inPlace = false;  // and whether it put every app in place
};

// With nothing installed, both apps need work. Both bundles go through one pkexec call of the real
// script, and the checks below look at the printed lines, the files placed, the modes set and what
// was left behind.
TEST_F(InstallAppsTest, NothingInstalledYetOnePromptInstallsBothAndOnlyTheFixedScriptRunsWithRights) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.2"), QStringLiteral("7"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("3"));
    const QStringList lines = run(options());
    // Each app prints the "Unable to retrieve version information" line because there is no
    // installed copy to read a version from. The success line names the install root exactly as
    // given.
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                         QStringLiteral("Cindral.app will be installed or updated."),
                         QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                         QStringLiteral("Korvi Agent.app will be installed or updated."),
                         QStringLiteral("Applications installed successfully in ") + installRoot + QLatin1Char('.')}));
    // marker() reads the name, version and build that the bundle itself records, so this proves
    // that the carried 1.2 (7) is the copy now in place.
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.2 7"));
    EXPECT_EQ(marker(app(QStringLiteral("Korvi Agent")), QStringLiteral("Korvi Agent")),
              QStringLiteral("Korvi Agent 1.0 3"));

    EXPECT_TRUE(inPlace);

    // One call: the fixed script and each destination; the bundles came on its standard input.
    const auto calls = pkexecCalls();
    // One call for both apps means the user sees one request for rights, however many apps are out
    // of date.
    ASSERT_EQ(calls.size(), 1u);
    // The only arguments are the script's path and one destination per app. The bundles themselves
    // are never named on the command line.
    EXPECT_EQ(calls.front(),
              (QStringList{script(), app(QStringLiteral("Cindral")), app(QStringLiteral("Korvi Agent"))}));

    // Nothing in the path was run: no file from "$(…)" or "`…`" anywhere.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("PWNED")));
    // The relative paths look in the current working directory. The walk below checks every entry
    // under the temporary root as well.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("PWNED2")));
    QDirIterator everything(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
    while (everything.hasNext()) EXPECT_FALSE(everything.next().contains(QStringLiteral("/PWNED")));

    // The work folder is gone, and nothing was left beside the bundles.
    EXPECT_TRUE(QDir(temporary).isEmpty());
    // Only the two bundles remain in the install root, with no leftover staging or hidden files.
    // QDir sorts the names, so this order is alphabetical.
    EXPECT_EQ(QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")}));
    // Readable by everyone, programs runnable by everyone, writable only by their owner.
    for (const auto& [file, mode] : {std::pair{QStringLiteral("/Contents/Info.plist"), 0644u},
                                     std::pair{QStringLiteral("/Contents/MacOS/Cindral"), 0755u},
                                     std::pair{QStringLiteral("/Contents/MacOS"), 0755u}}) {
        // Masking with 07777 drops the file-type bits but keeps set-user-ID, set-group-ID and
        // sticky. A stray special bit would therefore fail the comparison too.
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(app(QStringLiteral("Cindral")) + file).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode) << file.toStdString();
    }
}

// The first app is at the carried 1.2 (7), and the agent has 1.1 installed against a carried 1.0.
// Neither needs installing, so pkexec is never run and the run ends with the all-up-to-date line.
TEST_F(InstallAppsTest, UpToDateAppsAreLeftAloneWithoutAPrompt) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.2"), QStringLiteral("7"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("3"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.2"), QStringLiteral("7"));
    installed(QStringLiteral("Korvi Agent"), QStringLiteral("1.1"), QStringLiteral("1"));
    // The agent gets two lines, the newer-version line and then the skip line. The first app,
    // installed at an equal version, gets only the skip line.
    EXPECT_EQ(
        run(options()),
        (QStringList{
            QStringLiteral("Correct or newer version of Cindral.app is already installed. Skipping installation."),
            QStringLiteral("Installed version 1.1 is newer than 1.0. Skipping installation."),
            QStringLiteral("Correct or newer version of Korvi Agent.app is already installed. Skipping installation."),
            QStringLiteral("All applications are up-to-date. No installation needed.")}));
    EXPECT_TRUE(pkexecCalls().empty());
    EXPECT_TRUE(QDir(temporary).isEmpty());
    // inPlace is true even though nothing was installed, because every app already has a copy in
    // place.
    EXPECT_TRUE(inPlace);
}

// Versions compare as numbers, one component at a time, so 1.10 is newer than 1.9. The version
// decides before the build: the first app goes up although its carried build is 1 against an
// installed 50, and the agent stays although its carried build is 99.
TEST_F(InstallAppsTest, UpgradesNineToTenAndRefusesToGoDown) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.10"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.9"), QStringLiteral("99"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.9"), QStringLiteral("50"));
    installed(QStringLiteral("Korvi Agent"), QStringLiteral("1.10"), QStringLiteral("1"));
    const QStringList lines = run(options());
    EXPECT_EQ(
        lines,
        (QStringList{
            QStringLiteral("Cindral.app will be installed or updated."),
            QStringLiteral("Installed version 1.10 is newer than 1.9. Skipping installation."),
            QStringLiteral("Correct or newer version of Korvi Agent.app is already installed. Skipping installation."),
            QStringLiteral("Applications installed successfully in ") + installRoot + QLatin1Char('.')}));
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.10 1"));
    EXPECT_EQ(marker(app(QStringLiteral("Korvi Agent")), QStringLiteral("Korvi Agent")),
              QStringLiteral("Korvi Agent 1.10 1"));
    ASSERT_EQ(pkexecCalls().size(), 1u);
    // Only the app that needs work is passed to the script, so the agent's newer copy is never
    // touched.
    EXPECT_EQ(pkexecCalls().front(), (QStringList{script(), app(QStringLiteral("Cindral"))}));
    EXPECT_TRUE(inPlace);
}

// With a writable root the script runs directly, so pkexec is not called. At an equal version 2.0,
// the carried build 10 beats the installed 9, while the agent's build 9 against 9 is not newer and
// is skipped.
TEST_F(InstallAppsTest, WithAWritableRootTheScriptRunsDirectlyAndANewerBuildOfTheSameVersionInstalls) {
    carry(QStringLiteral("Cindral"), QStringLiteral("2.0"), QStringLiteral("10"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("2.0"), QStringLiteral("9"));
    installed(QStringLiteral("Cindral"), QStringLiteral("2.0"), QStringLiteral("9"));
    installed(QStringLiteral("Korvi Agent"), QStringLiteral("2.0"), QStringLiteral("9"));
    // The expected lines stop at the two per-app lines. The direct run prints no "Applications
    // installed successfully" line here.
    EXPECT_EQ(
        run(options(/*writable=*/true)),
        (QStringList{QStringLiteral("Cindral.app will be installed or updated."),
                     QStringLiteral(
                         "Correct or newer version of Korvi Agent.app is already installed. Skipping installation.")}));
    EXPECT_TRUE(pkexecCalls().empty());
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 2.0 10"));
    EXPECT_TRUE(inPlace);
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

TEST_F(InstallAppsTest, AMissingArchiveOnlySkipsItsApp) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    const QStringList lines = run(options());
    // The first app keeps its two usual lines, the missing agent archive takes the third and the
    // success line the fourth. A missing archive skips only its own app.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("Korvi Agent.tar.gz not found in bundle"));
    EXPECT_TRUE(QFileInfo::exists(app(QStringLiteral("Cindral"))));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("Korvi Agent"))));
    // Korvi Agent is not in place: the run says so.
    EXPECT_FALSE(inPlace);
}

TEST_F(InstallAppsTest, ACorruptArchiveOrOneWithoutTheAppIsReportedAndSkipped) {
    // The first app's archive is plain text, so unpacking it fails.
    writeFile(resources + QStringLiteral("/Cindral.tar.gz"), "this is no archive");
    // A valid bundle named Other is packed and then renamed to the agent's archive name. It
    // unpacks, but holds no app under the expected name.
    carry(QStringLiteral("Other"), QStringLiteral("1.0"), QStringLiteral("1"));
    QFile::rename(resources + QStringLiteral("/Other.tar.gz"), resources + QStringLiteral("/Korvi Agent.tar.gz"));
    // Nothing was attempted, but nothing is up to date either: the run does not say it is.
    EXPECT_EQ(
        run(options()),
        (QStringList{
            QStringLiteral("Failed to install Cindral.app: ArchiveError: The archive is damaged or of an unknown form"),
            QStringLiteral("Korvi Agent.app not found in extracted contents.")}));
    // Both apps failed before installing, so the script was never started and nothing ran with
    // rights.
    EXPECT_TRUE(pkexecCalls().empty());
    EXPECT_TRUE(QDir(temporary).isEmpty());
    EXPECT_FALSE(inPlace);
    // The report lists the apps left out in the apps' own order, and gives each one a reason
    // worded for the user rather than the console line.
    EXPECT_EQ(report.notInstalled.join(u'|').toStdString(), "Cindral|Korvi Agent");
    EXPECT_EQ(report.reasons.join(u'|').toStdString(),
              "Cindral.tar.gz in the installer could not be unpacked: The archive is damaged or of an unknown "
              "form.|Korvi Agent.tar.gz in the installer holds no Korvi Agent.app.");
}

// The first app needs an upgrade from 1.9 to 1.10 and the agent has no copy, so one request for
// rights is made. The script that answers it records the call and refuses.
TEST_F(InstallAppsTest, ADismissedPromptChangesNothing) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.10"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.9"), QStringLiteral("1"));
    const QStringList lines = run(options(false, QStringLiteral("pkexec-dismissed")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(
        lines.last(),
        QStringLiteral("Failed to install applications with admin privileges: exit status 126: Request dismissed"));
    // The old 1.9 copy stays and the agent is still absent. Both went in the one refused call, so
    // no partial install is left behind.
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.9 1"));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("Korvi Agent"))));
    EXPECT_EQ(pkexecCalls().size(), 1u);
    EXPECT_FALSE(inPlace);
}

// A writable root makes the run start the script directly. The script's standard error and exit
// status appear inside the DirectScriptError text.
TEST_F(InstallAppsTest, AFailedDirectRunIsReportedAndTheOldCopyStays) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.10"), QStringLiteral("1"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.9"), QStringLiteral("1"));
    // A script that fails the way the real one does when it cannot write.
    writeFile(resources + QStringLiteral("/install-apps.sh"),
              "#!/bin/sh\necho 'install-apps: cannot write' >&2\nexit 1\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList lines = run(options(/*writable=*/true));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(
        lines[0],
        QStringLiteral("Failed to install Cindral.app: DirectScriptError (exit status 1: install-apps: cannot write)"));
    EXPECT_EQ(lines[1], QStringLiteral("Korvi Agent.tar.gz not found in bundle"));
    // The failed run left the installed 1.9 copy exactly as it was.
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.9 1"));
    EXPECT_FALSE(inPlace);
}

TEST_F(InstallAppsTest, RunByRootAnInstallRootOfAnotherUserIsRefusedAndReported) {
    // chown to another user needs root, so this test can only run as root.
    if (!runningAsRoot()) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("only root may write another user's install root");
    carry(QStringLiteral("Cindral"), QStringLiteral("1.10"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.9"), QStringLiteral("1"));
    // The uid is given the name nobody here, and the refusal message below speaks of this owner.
    constexpr uid_t nobody = 65534;
    // Only the install root's own folder is handed to the other user; the Cindral.app placed
    // inside it keeps its owner.
    ASSERT_EQ(::chown(QFile::encodeName(installRoot).constData(), nobody, nobody), 0);
    // Root may write it, so the script runs directly, with root's rights, for root itself.
    InstallOptions o = options();
    // An empty canWrite makes the run judge writability itself. As root it finds the folder
    // writable, which is why pkexec is never called.
    o.canWrite = {};
    const QStringList lines = run(o);
    const QString refusal = QStringLiteral("a part of the install root does not belong to root: ") + installRoot;
    // Each app gets its own failure line, and each line carries the script's refusal naming the
    // install root.
    for (const char* name : {"Cindral", "Korvi Agent"})
        EXPECT_TRUE(lines.contains(QStringLiteral("Failed to install %1.app: DirectScriptError (exit status 1: "
                                                  "install-apps: ")
                                       .arg(QLatin1String(name)) +
                                   refusal + QLatin1Char(')')))
            << lines.join(u'\n').toStdString();
    EXPECT_TRUE(pkexecCalls().empty());
    EXPECT_FALSE(inPlace);
    // Both apps are reported as not installed, but the reasons hold a single entry, since one
    // refusal covers the whole root.
    EXPECT_EQ(report.notInstalled.join(u'|').toStdString(), "Cindral|Korvi Agent");
    const QString reason =
        QStringLiteral("Installing into ") + installRoot + QStringLiteral(" failed: ") + refusal + QLatin1Char('.');
    EXPECT_EQ(report.reasons.join(u'|').toStdString(), reason.toStdString());
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.9 1"));
    // The folder was refused before anything was written into it, so only the old bundle remains.
    EXPECT_EQ(QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Cindral.app")});
}

TEST_F(InstallAppsTest, AMissingPkexecIsAFailureAndNothingIsInstalled) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    // "no-pkexec-here" is never created, so the path given for pkexec points at nothing.
    const QStringList lines = run(options(/*writable=*/false, QStringLiteral("no-pkexec-here")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("Failed to install applications with admin privileges: ") +
                                root.filePath(QStringLiteral("no-pkexec-here")) +
                                QStringLiteral(" is missing or cannot be run"));
    EXPECT_FALSE(inPlace);
    // The run stops before making the install root. Nothing is created on a path that could only
    // be written with rights.
    EXPECT_FALSE(QFileInfo::exists(installRoot));
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

// The script stands in for a long install. It starts sleep 30 in the background and touches
// started, and on TERM it kills the sleep, touches ended and exits 143.
TEST_F(InstallAppsTest, AStoppedRunEndsTheScriptItStartedAndRemovesItsWorkFolder) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    const QString started = root.filePath(QStringLiteral("started"));
    const QString ended = root.filePath(QStringLiteral("ended"));
    // Stands for a script that takes long; it records the request to end.
    writeFile(resources + QStringLiteral("/install-apps.sh"),
              QStringLiteral("#!/bin/sh\nsleep 30 &\nsleeping=$!\ntrap 'kill $sleeping; touch \"%1\"; exit 143' TERM\n"
                             "touch \"%2\"\nwait $sleeping\n")
                  .arg(ended, started)
                  .toUtf8(),
              ownerOnlyExecutable);
    InstallOptions o = options(/*writable=*/true);
    // A second thread waits until the script has started and then asks the run to stop. run()
    // itself keeps the main thread busy until then.
    std::thread stopper([&] {
        // 600 polls of 50 ms come to 30 seconds, as long as the sleep in the script. If started
        // never appears, the stop still arrives.
        for (int i = 0; i < 600 && !QFileInfo::exists(started); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The flag is set after the loop ends, whether it ended because started appeared or
        // because the polls ran out.
        o.stop->store(true);
    });
    const QStringList lines = run(o);
    // The thread holds a reference to o, so it is joined before o goes out of scope and before
    // anything is checked.
    stopper.join();
    EXPECT_FALSE(inPlace);
    // ended is made only by the script's TERM trap, so its presence shows that the stopped run
    // ended the script it had started.
    EXPECT_TRUE(QFileInfo::exists(ended));
    // Exactly one failure line for the app: the stop is reported once, as the script's failure.
    EXPECT_EQ(lines.filter(QStringLiteral("Failed to install Cindral.app: DirectScriptError (")).size(), 1)
        << lines.join(u'|').toStdString();
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

// Three leftovers share the work folder prefix: a stale folder, one locked by another process and
// a link to a folder outside. Only the stale one may be removed, and a later run removes the
// locked one once its lock is gone.
TEST_F(InstallAppsTest, WorkFoldersLeftBehindAreSweptButNotOnesInUseOrNotOurs) {
    const QString stale = temporary + QStringLiteral("/korvi-installer-Stale1");
    const QString inUse = temporary + QStringLiteral("/korvi-installer-InUse1");
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    writeFile(stale + QStringLiteral("/CindralTemp/Cindral.app/Contents/Info.plist"), "left behind");
    writeFile(inUse + QStringLiteral("/kept"), "in use");
    writeFile(elsewhere + QStringLiteral("/kept"), "not a work folder");
    // The link has the work folder prefix, but its target is a folder outside the work area whose
    // contents must survive the sweep.
    ASSERT_TRUE(QFile::link(elsewhere, temporary + QStringLiteral("/korvi-installer-Link01")));
    // Another installer holds its folder.
    const int held = ::open(QFile::encodeName(inUse).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // LOCK_NB makes the lock fail at once instead of waiting if something already holds it.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    run(options(/*writable=*/true));
    EXPECT_TRUE(inPlace);
    ::close(held);

    // QDir::System also lists entries such as links, so anything left in the work folder shows up
    // in the comparison.
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("korvi-installer-InUse1"), QStringLiteral("korvi-installer-Link01")}));
    EXPECT_EQ(readFile(inUse + QStringLiteral("/kept")), "in use");
    // The link was removed or left as it was, but never followed: the file in its target is
    // untouched.
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("/kept")), "not a work folder");

    // Once nobody holds it, the next start sweeps it too.
    run(options(/*writable=*/true));
    // With the descriptor closed and the lock released, the same folder now counts as stale and is
    // removed.
    EXPECT_FALSE(QFileInfo::exists(inUse));
}

// A bundle of another program, newer than anything carried, sits under the first app's name. The
// run leaves it alone and installs only the agent.
TEST_F(InstallAppsTest, AnotherProgramsBundleAtAnAppsNameIsLeftInPlaceAndTheAppIsNotInstalled) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    // Korvi Agent's bundle, newer than anything carried, under Cindral's name.
    ASSERT_NO_FATAL_FAILURE(installedUnderAnotherName(QStringLiteral("Korvi Agent"), QStringLiteral("9.0"),
                                                      QStringLiteral("9"), QStringLiteral("Cindral")));
    // Snapshot of every entry under that bundle, to show after the run that nothing inside it
    // changed.
    const QStringList before = entriesUnder(app(QStringLiteral("Cindral")));

    const QStringList lines = run(options());
    // Joining the lines into one string makes a failure print both texts whole. The line naming
    // the other program's identifier comes first.
    EXPECT_EQ(lines.join(u'\n').toStdString(),
              (QStringList{app(QStringLiteral("Cindral")) +
                               QStringLiteral(" holds another program (com.dravik.KvAgent). It is left in place."),
                           QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                           QStringLiteral("Korvi Agent.app will be installed or updated."),
                           QStringLiteral("Applications installed successfully in ") + installRoot + QLatin1Char('.')})
                  .join(u'\n')
                  .toStdString());
    // The other program's bundle is untouched, and only Korvi Agent went to the script.
    EXPECT_EQ(entriesUnder(app(QStringLiteral("Cindral"))), before);
    // The marker still names the other program at 9.0 (9), so its bundle was neither replaced nor
    // updated.
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Korvi Agent")),
              QStringLiteral("Korvi Agent 9.0 9"));
    ASSERT_EQ(pkexecCalls().size(), 1u);
    EXPECT_EQ(pkexecCalls().front(), (QStringList{script(), app(QStringLiteral("Korvi Agent"))}));
    // The skipped app counts as not in place, so the run does not claim success for it.
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(report.notInstalled.join(u'|').toStdString(), "Cindral");
    // The reason in the report tells the user to move the bundle elsewhere, while the console line
    // only says it is left in place.
    EXPECT_EQ(report.reasons.join(u'|').toStdString(),
              (app(QStringLiteral("Cindral")) +
               QStringLiteral(" holds another program (com.dravik.KvAgent). Move it elsewhere, then try again."))
                  .toStdString());
}

// The installed copy claims 9.0 (9), newer than the carried 1.0. Once its Info.plist cannot be
// read, or gives its build as a date, the version counts as unknown and the carried copy replaces
// it.
TEST_F(InstallAppsTest, ACopyWhoseInfoPlistGivesNoVersionIsReplacedHoweverNewItLooks) {
    // The installed Cindral says 9.0 (9), but its Info.plist is damaged (an element carries more
    // attributes than one may) or gives its build as a date, not as text: its version is unknown.
    struct Case {
        const char* name;
        QByteArray from, to;  // in its Info.plist
    };
    // attributes(n) yields n attributes to put on one element. One case loads the plist element,
    // one loads the identifier's string, and one turns the build's string into a date element.
    const Case cases[] = {
        {"110,000 attributes on <plist>", "<plist version=\"1.0\">", "<plist" + attributes(110000) + ">"},
        {"65 attributes on the identifier's string", "<string>com.dravik.Cindral</string>",
         "<string" + attributes(65) + ">com.dravik.Cindral</string>"},
        {"the build a date", "<string>9</string>\n</dict>", "<date>9</date>\n</dict>"},
    };
    // Each case starts from an empty install root, with both archives carried again and both
    // copies installed anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(installRoot).removeRecursively();
        carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
        carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        installed(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        installed(QStringLiteral("Cindral"), QStringLiteral("9.0"), QStringLiteral("9"));
        const QString plist = app(QStringLiteral("Cindral")) + QStringLiteral("/Contents/Info.plist");
        QByteArray text = readFile(plist);
        // The pattern must occur exactly once, so the replacement damages the one spot the case
        // names and cannot miss.
        ASSERT_EQ(text.count(c.from), 1);
        writeFile(plist, text.replace(c.from, c.to));
        // Even with 110,000 attributes the file stays under 1 << 20 = 1,048,576 bytes.
        ASSERT_LT(readFile(plist).size(), 1 << 20);

        // The unknown version gives the same line as a missing copy, followed by the install line,
        // while the agent at the carried version is skipped.
        EXPECT_EQ(run(options(/*writable=*/true)).join(u'\n').toStdString(),
                  (QStringList{
                       QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                       QStringLiteral("Cindral.app will be installed or updated."),
                       QStringLiteral(
                           "Correct or newer version of Korvi Agent.app is already installed. Skipping installation.")})
                      .join(u'\n')
                      .toStdString());
        EXPECT_TRUE(inPlace);
        EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.0 1"));
    }
}

// Each case installs a copy claiming 9.0 (9), newer than the carried 1.0, and then breaks it. The
// run must name the fault, replace the copy anyway and leave the carried version in place.
TEST_F(InstallAppsTest, ABrokenCopyIsReplacedHoweverNewItSaysItIs) {
    // The agent carries a second program inside a nested bundle under Contents/MacOS, and the run
    // checks that this program can be run.
    const QString host = QStringLiteral("Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host");
    const QString hostMissing = host + QStringLiteral(" is missing or cannot be run");
    struct Case {
        const char* name;
        QString app;
        std::function<void(const QString& bundle)> spoil;
        QString broken;  // what the run names
    };
    // remove() returns a closure that deletes one file under the bundle. Its ASSERT returns only
    // from that closure, while the test goes on to run the installer.
    const auto remove = [](const QString& relative) {
        return [relative](const QString& bundle) { ASSERT_TRUE(QFile::remove(bundle + QLatin1Char('/') + relative)); };
    };
    const std::vector<Case> cases = {
        {"no program and no host", QStringLiteral("Korvi Agent"),
         [&](const QString& bundle) {
             // With the whole MacOS folder gone, the run names the agent's own program first, not
             // the nested program that is missing with it.
             ASSERT_TRUE(QDir(bundle + QStringLiteral("/Contents/MacOS")).removeRecursively());
         },
         QStringLiteral("Contents/MacOS/Korvi Agent is missing or cannot be run")},
        {"no host", QStringLiteral("Korvi Agent"), remove(host), hostMissing},
        {"a host that cannot be run", QStringLiteral("Korvi Agent"),
         [&](const QString& bundle) {
             // The nested program stays in place but loses its execute bit, and the run reports
             // this with the same text as a missing file.
             ASSERT_TRUE(QFile(bundle + QLatin1Char('/') + host).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
         },
         hostMissing},
        {"a host that is a folder", QStringLiteral("Korvi Agent"),
         [&](const QString& bundle) {
             ASSERT_TRUE(QFile::remove(bundle + QLatin1Char('/') + host));
             // A folder where the nested program should be is also reported as missing or not
             // runnable.
             ASSERT_TRUE(QDir().mkpath(bundle + QLatin1Char('/') + host));
         },
         hostMissing},
        {"Cindral without its program", QStringLiteral("Cindral"), remove(QStringLiteral("Contents/MacOS/Cindral")),
         QStringLiteral("Contents/MacOS/Cindral is missing or cannot be run")},
        {"an Info.plist without identifier", QStringLiteral("Cindral"),
         [](const QString& bundle) {
             const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
             QByteArray text = readFile(plist);
             // Renaming the key leaves the file well formed but without a bundle identifier, and
             // the run reports that the Info.plist does not name the expected one.
             text.replace("<key>CFBundleIdentifier</key>", "<key>SomethingElse</key>");
             writeFile(plist, text);
         },
         QStringLiteral("its Info.plist does not name com.dravik.Cindral")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(installRoot).removeRecursively();
        // The record of pkexec calls is cleared for each case, so nothing from an earlier case is
        // read back.
        QFile::remove(record);
        carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
        carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        installed(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
        // Newer than what is carried, and broken.
        installed(c.app, QStringLiteral("9.0"), QStringLiteral("9"));
        c.spoil(app(c.app));
        // When the broken copy is the first app's, the agent is installed at the carried version
        // so that only one app needs work.
        if (c.app != QLatin1String("Korvi Agent"))
            installed(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));

        const QStringList lines = run(options(/*writable=*/true));
        EXPECT_TRUE(lines.contains(QStringLiteral("The installed ") + c.app + QStringLiteral(".app is broken: ") +
                                   c.broken + QStringLiteral(". Replacing it.")))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(c.app + QStringLiteral(".app will be installed or updated.")))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(inPlace);
        EXPECT_EQ(marker(app(c.app), c.app).toStdString(), (c.app + QStringLiteral(" 1.0 1")).toStdString());
        if (c.app == QLatin1String("Korvi Agent")) {
            // After the replacement, the agent's nested program is an executable file again.
            EXPECT_TRUE(QFileInfo(app(c.app) + QLatin1Char('/') + host).isExecutable());
        }
    }
}

// A copy at the carried version stays only if it matches the carried copy in size, bytes, type,
// mode, owner and file capabilities, and has no entries the carried copy lacks. A newer copy is
// judged on its programs alone.
TEST_F(InstallAppsTest, ACopyOfTheCarriedVersionStaysOnlyWhenItIsTheCarriedCopy) {
    const QString library = QStringLiteral("Contents/Frameworks/libKvAgentShared.so");
    const QString program = QStringLiteral("Contents/MacOS/Cindral");
    const auto path = [&](const QString& name, const QString& relative) {
        return app(name) + QLatin1Char('/') + relative;
    };
    // setMode returns a function that changes one entry's mode and then reads it back. A case
    // whose bit the system silently drops therefore fails at once instead of passing for the wrong
    // reason.
    const auto setMode = [&](const QString& name, const QString& relative, mode_t mode) {
        // The captures name, relative and mode by value and this for app(), so the function can
        // run long after this call has returned.
        return std::function<void()>([=, this] {
            const QByteArray native = QFile::encodeName(app(name) + QLatin1Char('/') + relative);
            ASSERT_EQ(::chmod(native.constData(), mode), 0) << native.constData();
            struct stat status {};
            // Without root, the system may drop a set-group-ID bit the user's groups do not allow.
            ASSERT_EQ(::stat(native.constData(), &status), 0);
            // The read-back mode must equal the requested one, special bits included.
            ASSERT_EQ(status.st_mode & 07777, mode) << native.constData();
        });
    };
    struct Case {
        const char* name;
        QString app;
        QString version;  // of the installed copy; the installer carries 1.0 (1)
        std::function<void()> spoil;
        // When this text is empty the copy must stay; otherwise it is exactly what the run prints
        // after "differs from the copy this installer carries: ".
        QString difference;     // what the run names; empty when the copy stays
        bool onlyRoot = false;  // the spoiling takes root
    };
    const QString agent = QStringLiteral("Korvi Agent");
    const QString cindral = QStringLiteral("Cindral");
    const std::vector<Case> cases = {
        {"a whole copy", cindral, QStringLiteral("1.0"), [] {}, {}},
        {"Cindral's program truncated", cindral, QStringLiteral("1.0"),
         [&] { ASSERT_TRUE(QFile(path(cindral, program)).resize(3)); },
         program + QStringLiteral(" is 3 bytes, not 13")},
        {"the library truncated", agent, QStringLiteral("1.0"),
         [&] { ASSERT_TRUE(QFile(path(agent, library)).resize(5)); }, library + QStringLiteral(" is 5 bytes, not 22")},
        {"the library changed", agent, QStringLiteral("1.0"),
         [&] { writeFile(path(agent, library), "THE SHARED LIBRARY 1.0"); },
         library + QStringLiteral(" holds other bytes")},
        {"the library missing", agent, QStringLiteral("1.0"), [&] { ASSERT_TRUE(QFile::remove(path(agent, library))); },
         library + QStringLiteral(" is missing")},
        {"the library only its owner may read", agent, QStringLiteral("1.0"),
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(path(agent, library)).constData(), 0600), 0); },
         library + QStringLiteral(" has mode 0600, not 0644")},
        {"the library's folder only its owner may enter", agent, QStringLiteral("1.0"),
         [&] {
             // Taking the search right on the Frameworks folder from group and others is a
             // difference too, reported for the folder itself.
             ASSERT_EQ(::chmod(QFile::encodeName(path(agent, QStringLiteral("Contents/Frameworks"))).constData(), 0700),
                       0);
         },
         QStringLiteral("Contents/Frameworks has mode 0700, not 0755")},
        {"the library a link", agent, QStringLiteral("1.0"),
         [&] {
             ASSERT_TRUE(QFile::remove(path(agent, library)));
             // A link in place of the file is a type difference. It is reported as such, without
             // anything being read through the link.
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), path(agent, library)));
         },
         library + QStringLiteral(" is a link, not a file")},
        // Modes that give someone else a right, or take one from the user, are differences.
        {"the library writable by its group", agent, QStringLiteral("1.0"), setMode(agent, library, 0664),
         library + QStringLiteral(" has mode 0664, not 0644")},
        {"the library writable by others", agent, QStringLiteral("1.0"), setMode(agent, library, 0646),
         library + QStringLiteral(" has mode 0646, not 0644")},
        {"the library set-group-ID", agent, QStringLiteral("1.0"), setMode(agent, library, 02644),
         library + QStringLiteral(" has mode 2644, not 0644")},
        {"the program set-user-ID", cindral, QStringLiteral("1.0"), setMode(cindral, program, 04755),
         program + QStringLiteral(" has mode 4755, not 0755")},
        {"the program others may not run", cindral, QStringLiteral("1.0"), setMode(cindral, program, 0754),
         program + QStringLiteral(" has mode 0754, not 0755")},
        {"a folder set-user-ID", agent, QStringLiteral("1.0"),
         setMode(agent, QStringLiteral("Contents/Frameworks"), 04755),
         QStringLiteral("Contents/Frameworks has mode 4755, not 0755")},
        {"a folder its group may write, set-group-ID", agent, QStringLiteral("1.0"),
         setMode(agent, QStringLiteral("Contents/Frameworks"), 02775),
         QStringLiteral("Contents/Frameworks has mode 2775, not 0755")},
        // Bits that give no one anything are not.
        {"every folder set-group-ID, as a set-group-ID install root leaves them",
         agent,
         QStringLiteral("1.0"),
         [&] {
             // foldersOf includes the bundle's top folder, so every folder ends up at 02755, as a
             // set-group-ID install root leaves the folders made in it.
             for (const QString& folder : foldersOf(app(agent)))
                 ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02755), 0) << folder.toStdString();
         },
         {}},
        {"a folder sticky",
         agent,
         QStringLiteral("1.0"),
         setMode(agent, QStringLiteral("Contents/Frameworks"), 01755),
         {}},
        {"the program without its owner's write bit",
         cindral,
         QStringLiteral("1.0"),
         setMode(cindral, program, 0555),
         {}},
        // An entry the carried copy does not have is a difference too.
        {"a library added", agent, QStringLiteral("1.0"),
         [&] { writeFile(path(agent, QStringLiteral("Contents/Frameworks/libcrypto.so.3")), "cut short"); },
         QStringLiteral("Contents/Frameworks/libcrypto.so.3 is not in the carried copy")},
        {"a folder added", cindral, QStringLiteral("1.0"),
         [&] { writeFile(path(cindral, QStringLiteral("Contents/PlugIns/platforms/libqxcb.so")), "plugin"); },
         QStringLiteral("Contents/PlugIns is not in the carried copy")},
        {"a link added", cindral, QStringLiteral("1.0"),
         [&] {
             // An added link counts as an extra entry, whatever it points at.
             ASSERT_TRUE(
                 QFile::link(QStringLiteral("Cindral"), path(cindral, QStringLiteral("Contents/MacOS/Cindral2"))));
         },
         QStringLiteral("Contents/MacOS/Cindral2 is not in the carried copy")},
        {"a hidden file added to the bundle's top", cindral, QStringLiteral("1.0"),
         [&] { writeFile(path(cindral, QStringLiteral(".hidden")), "hidden"); },
         QStringLiteral(".hidden is not in the carried copy")},
        // So is an owner the install does not give, and a file capability the carried copy lacks.
        {"the library another user's", agent, QStringLiteral("1.0"),
         [&] { ASSERT_EQ(::lchown(QFile::encodeName(path(agent, library)).constData(), 65534, 65534), 0); },
         library + QStringLiteral(" belongs to nobody, not root"), true},
        {"the whole copy another user's", cindral, QStringLiteral("1.0"), [&] { giveTreeTo(app(cindral), 65534); },
         QStringLiteral("Cindral.app belongs to nobody, not root"), true},
        {"the program with a file capability", cindral, QStringLiteral("1.0"),
         [&] { giveCapabilities(path(cindral, program)); },
         program + QStringLiteral(" has file capabilities the carried copy lacks"), true},
        // A newer copy keeps the check of its programs alone.
        {"a newer copy with the library truncated",
         agent,
         QStringLiteral("2.0"),
         [&] { ASSERT_TRUE(QFile(path(agent, library)).resize(5)); },
         {}},
    };
    // The names collected here are reported once at the end. A run without root still goes through
    // every other case first.
    QStringList notRun;  // cases that need root, where the test does not run as root
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onlyRoot && !runningAsRoot()) {
            notRun << QString::fromLatin1(c.name);
            continue;
        }
        QDir(installRoot).removeRecursively();
        carry(cindral, QStringLiteral("1.0"), QStringLiteral("1"));
        carry(agent, QStringLiteral("1.0"), QStringLiteral("1"));
        installed(cindral, QStringLiteral("1.0"), QStringLiteral("1"));
        installed(agent, QStringLiteral("1.0"), QStringLiteral("1"));
        // Only the newer-version case removes the copy just installed and reinstalls it at its own
        // version.
        if (c.version != QLatin1String("1.0")) {
            QDir(app(c.app)).removeRecursively();
            installed(c.app, c.version, QStringLiteral("1"));
        }
        c.spoil();

        const QStringList lines = run(options(/*writable=*/true));
        // Every case ends with both apps in place, whether the copy stayed or was replaced.
        EXPECT_TRUE(inPlace);
        const QString replacing = QStringLiteral("The installed ") + c.app +
                                  QStringLiteral(".app differs from the copy this installer carries: ") + c.difference +
                                  QStringLiteral(". Replacing it.");
        // For a copy that stays, the run neither installs it nor says that it differs from the
        // carried copy.
        if (c.difference.isEmpty()) {
            EXPECT_FALSE(lines.contains(c.app + QStringLiteral(".app will be installed or updated.")))
                << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines.filter(QStringLiteral("differs from the copy")).isEmpty())
                << lines.join(u'\n').toStdString();
            continue;
        }
        // The first app's lines always come before the agent's. For the app being replaced, the
        // "differs" line comes just before its install line.
        EXPECT_EQ(
            lines.join(u'\n').toStdString(),
            (c.app == cindral ? QStringList{replacing, QStringLiteral("Cindral.app will be installed or updated."),
                                            QStringLiteral("Correct or newer version of Korvi Agent.app is "
                                                           "already installed. Skipping installation.")}
                              : QStringList{QStringLiteral("Correct or newer version of Cindral.app is already "
                                                           "installed. Skipping installation."),
                                            replacing, QStringLiteral("Korvi Agent.app will be installed or updated.")})
                .join(u'\n')
                .toStdString());
        // The carried copy is in place, whole.
        const QString unpacked =
            root.filePath(QStringLiteral("carry-") + c.app + QLatin1Char('/') + c.app + QStringLiteral(".app"));
        // The staged copy from carry() is prepared as an installation would leave it, so an exact
        // install compares as equal to it.
        asInstalled(unpacked);
        // An empty difference from the staged carried copy shows that what now sits at the app's
        // path is the carried copy, whole.
        EXPECT_EQ(BundledAppsInstaller::differenceFromCarried(unpacked, app(c.app)).toStdString(), "");
    }
    if (!notRun.isEmpty())
        KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("not run (only root can): " + notRun.join(QStringLiteral(", ")).toStdString());
}

// Folders the script makes in a set-group-ID root inherit the bit. The next run must still find
// the copy equal to the carried one, since that bit gives no one a right.
TEST_F(InstallAppsTest, ACopyInstalledIntoASetGroupIdInstallRootIsWholeAtTheNextRun) {
    // The folders the script makes in such a root inherit the bit, and keep it.
    ASSERT_TRUE(QDir().mkpath(installRoot));
    ASSERT_EQ(::chmod(QFile::encodeName(installRoot).constData(), 02755), 0);
    struct stat rootStatus {};
    ASSERT_EQ(::stat(QFile::encodeName(installRoot).constData(), &rootStatus), 0);
    // Without root, chmod may clear the set-group-ID bit when the user is not in the folder's
    // group. The test then skips, or fails where root is required.
    if (!(rootStatus.st_mode & S_ISGID))
        KORVI_SKIP_OR_FAIL_WITHOUT_ROOT(
            "the system dropped the set-group-ID bit: the user is not in the folder's group");
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    run(options(/*writable=*/true));
    ASSERT_TRUE(inPlace) << report.reasons.join(u' ').toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(app(QStringLiteral("Korvi Agent")) + QStringLiteral("/Contents")).constData(),
                     &status),
              0);
    // The bundle's Contents folder came out at 02755, inheriting the bit from the root.
    EXPECT_EQ(status.st_mode & 07777, 02755u);

    const QStringList lines = run(options(/*writable=*/true));
    EXPECT_TRUE(inPlace);
    // The second run finds both apps up to date and prints only the up-to-date lines.
    EXPECT_EQ(lines.join(u'\n').toStdString(), bothUpToDateLines().join(u'\n').toStdString());
}

TEST_F(InstallAppsTest, AWholeNewerCopyStaysAndWithoutTheAgentsArchiveTheRunClaimsNothing) {
    // Cindral 9.0, whole, stays; Korvi Agent cannot be installed: its archive is missing.
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    installed(QStringLiteral("Cindral"), QStringLiteral("9.0"), QStringLiteral("9"));
    // The newer, whole copy stays, and the missing agent archive is reported. The run never prints
    // the all-up-to-date line.
    EXPECT_EQ(run(options()).join(u'\n').toStdString(),
              "Installed version 9.0 is newer than 1.0. Skipping installation.\n"
              "Correct or newer version of Cindral.app is already installed. Skipping installation.\n"
              "Korvi Agent.tar.gz not found in bundle");
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 9.0 9"));
    // With one app left out, the run does not count the apps as in place, even though the app it
    // could judge stays.
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(report.notInstalled.join(u'|').toStdString(), "Korvi Agent");
    EXPECT_EQ(report.reasons.join(u'|').toStdString(), "Korvi Agent.tar.gz is missing from the installer.");
}

TEST_F(InstallAppsTest, TheReportNamesTheAppsLeftOutAndTheReasonTheRunKnows) {
    // This script imitates a refusal by pkexec: it prints a "Not authorized" message and exits
    // 127.
    const QString denied = root.filePath(QStringLiteral("pkexec-denied"));
    writeFile(denied, "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
              ownerOnlyExecutable);
    // A script that fails as the real one does when it cannot write. Its "install-apps: " prefix
    // is dropped from the reason in the report.
    const QString scriptFails = QStringLiteral("#!/bin/sh\necho 'install-apps: cannot write here' >&2\nexit 1\n");
    // A dismissed request gets this general text as its reason, not the raw exit status.
    const QString administratorText = QStringLiteral(
        "Something went wrong while installing the apps. Try again, and approve the request for administrator "
        "rights when it appears.");
    struct Case {
        const char* name;
        bool writable;
        QString pkexec;
        bool failingScript;
        // With cindralCurrent, the first app is already installed at the carried version, so only
        // the agent is left out.
        bool cindralCurrent;
        QStringList notInstalled;
        QString reason;
    };
    const QStringList both{QStringLiteral("Cindral"), QStringLiteral("Korvi Agent")};
    const std::vector<Case> cases = {
        {"request dismissed", false, QStringLiteral("pkexec-dismissed"), false, false, both, administratorText},
        {"request dismissed, Cindral current",
         false,
         QStringLiteral("pkexec-dismissed"),
         false,
         true,
         {QStringLiteral("Korvi Agent")},
         administratorText},
        {"not authorized", false, QStringLiteral("pkexec-denied"), false, false, both,
         QStringLiteral("Administrator rights were not granted: Error executing command as another user: Not "
                        "authorized.")},
        {"no pkexec", false, QStringLiteral("no-pkexec-here"), false, false, both,
         QStringLiteral("Administrator rights could not be asked for: ") +
             root.filePath(QStringLiteral("no-pkexec-here")) + QStringLiteral(" is missing or cannot be run.")},
        {"the script fails with rights", false, QStringLiteral("pkexec"), true, false, both,
         QStringLiteral("Installing into ") + installRoot +
             QStringLiteral(" with administrator rights failed: cannot write here.")},
        {"the script fails without rights, Cindral current",
         true,
         QStringLiteral("pkexec"),
         true,
         true,
         {QStringLiteral("Korvi Agent")},
         QStringLiteral("Installing into ") + installRoot + QStringLiteral(" failed: cannot write here.")},
    };
    // Each case starts from an empty root and a fresh real script, since an earlier case may have
    // put the failing script in its place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(installRoot).removeRecursively();
        placeInstallScript(resources, installRoot);
        if (c.failingScript) writeFile(script(), scriptFails.toUtf8(), ownerOnlyExecutable);
        carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
        carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        if (c.cindralCurrent) installed(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
        const QStringList lines = run(options(c.writable, c.pkexec));
        EXPECT_FALSE(inPlace);
        EXPECT_EQ(report.notInstalled.join(u'|').toStdString(), c.notInstalled.join(u'|').toStdString());
        // Each run yields exactly one reason, however many apps it left out.
        EXPECT_EQ(report.reasons.join(u'|').toStdString(), c.reason.toStdString());
        // A run that left an app out must never print the all-up-to-date line.
        EXPECT_FALSE(lines.contains(QStringLiteral("All applications are up-to-date. No installation needed.")));
    }
}

// The file's device and inode and its last change: replaced or rewritten, they differ.
std::string fileIdentity(const QString& path) {
    // The identity joins device, inode and modification time in seconds and nanoseconds. Replacing
    // a file changes its inode and rewriting it in place changes its time, so either changes the
    // string.
    struct stat status {};
    // lstat describes a link itself rather than its target. A path that cannot be read yields an
    // empty string.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(status.st_dev)
        .arg(status.st_ino)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec)
        .toStdString();
}

bool isRegularFile(const QString& path) {
    struct stat status {};
    // lstat means a link to a file counts as not regular, and nothing is opened, so a FIFO at the
    // path never blocks the call.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// What an entry says and how a desktop reads it: its program's path back from Exec, and
// desktop-file-validate with nothing to say.
void expectEntryStarts(const QString& file, const QString& name, const QString& program, const QString& icon) {
    // The trace names the file, so a failure in the shared checks shows which entry it came from.
    SCOPED_TRACE(file.toStdString());
    // The validator printing nothing means it found nothing wrong with the entry.
    EXPECT_EQ(testsupport::desktopFileValidateSays(file).toStdString(), "");
    const auto keys = testsupport::readDesktopEntry(file);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("Name")), name);
    EXPECT_EQ(keys->value(QStringLiteral("TryExec")), program);
    EXPECT_EQ(keys->value(QStringLiteral("Icon")), icon);
    // execArguments splits Exec the way a desktop would. The result must be exactly the program's
    // path, with no extra words and no field codes.
    const auto arguments = testsupport::execArguments(keys->value(QStringLiteral("Exec")));
    ASSERT_TRUE(arguments) << keys->value(QStringLiteral("Exec")).toStdString();
    EXPECT_EQ(*arguments, QStringList{program});
}

// Both apps are carried with an icon. Each entry is compared byte for byte with the expected text,
// then read back as a desktop would read it.
TEST_F(InstallAppsTest, EachAppInPlaceGetsADesktopEntryThatStartsItsInstalledProgram) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.2"), QStringLiteral("7"), QStringLiteral("Cindral.svg"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("3"), QStringLiteral("KorviAgent.svg"));
    const QStringList lines = run(options());
    ASSERT_TRUE(inPlace) << lines.join(u'\n').toStdString();
    // The install root as Exec writes it: inside the quotes '"', '`' and '$' take a backslash, and
    // the value's own escape doubles it.
    const QString quotedRoot =
        root.path() + QStringLiteral(R"(/Install root 'single' \\"double\\" \\$(touch PWNED) \\`touch PWNED2\\`)");
    // The expected entry fixes the order of the keys. Icon and TryExec hold the raw paths, quotes
    // and all, while only Exec holds the quoted and escaped install root.
    const auto expected = [&](const QString& name, const QString& icon, const QString& categories) {
        const QString program = QStringLiteral("/Contents/MacOS/") + name;
        return (QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name + QStringLiteral("\nIcon=") +
                app(name) + QStringLiteral("/Contents/Resources/") + icon + QStringLiteral("\nTryExec=") + app(name) +
                program + QStringLiteral("\nExec=\"") + quotedRoot + QLatin1Char('/') + name + QStringLiteral(".app") +
                program + QStringLiteral("\"\nTerminal=false\nCategories=") + categories +
                QStringLiteral("\nStartupNotify=false\nStartupWMClass=") + name + QLatin1Char('\n'))
            .toStdString();
    };
    EXPECT_EQ(readFile(entry(QStringLiteral("Cindral"))).toStdString(),
              expected(QStringLiteral("Cindral"), QStringLiteral("Cindral.svg"), QStringLiteral("Utility;FileTools;")));
    EXPECT_EQ(readFile(entry(QStringLiteral("Korvi Agent"))).toStdString(),
              expected(QStringLiteral("Korvi Agent"), QStringLiteral("KorviAgent.svg"), QStringLiteral("Utility;")));
    expectEntryStarts(entry(QStringLiteral("Cindral")), QStringLiteral("Cindral"),
                      app(QStringLiteral("Cindral")) + QStringLiteral("/Contents/MacOS/Cindral"),
                      app(QStringLiteral("Cindral")) + QStringLiteral("/Contents/Resources/Cindral.svg"));
    expectEntryStarts(entry(QStringLiteral("Korvi Agent")), QStringLiteral("Korvi Agent"),
                      app(QStringLiteral("Korvi Agent")) + QStringLiteral("/Contents/MacOS/Korvi Agent"),
                      app(QStringLiteral("Korvi Agent")) + QStringLiteral("/Contents/Resources/KorviAgent.svg"));
    // Writing them added nothing to what the run says, and nothing else to the folder.
    EXPECT_EQ(lines.last(), QStringLiteral("Applications installed successfully in ") + installRoot + QLatin1Char('.'));
    // Only the two entries are in the folder: no work file or backup is left beside them.
    EXPECT_EQ(
        QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ').toStdString(),
        "com.dravik.Cindral.desktop com.dravik.KvAgent.desktop");
}

// Each case pairs an install root with how it must appear between Exec's quotes in the file. The
// written entry must also read back to that very path and pass the validator.
TEST(DesktopEntryText, AnInstallRootIsWrittenSoThatTheEntryStartsThatVeryPath) {
    const CarriedApp& cindral = installerApplications().front();
    const QString program = QStringLiteral("/Cindral.app/Contents/MacOS/Cindral");
    struct Case {
        QString root;
        QString inQuotes;  // the root as it stands between Exec's quotes in the file
    };
    const Case cases[] = {
        {QStringLiteral("/opt/korvi"), QStringLiteral("/opt/korvi")},
        {QStringLiteral("/home/ann/My Apps"), QStringLiteral("/home/ann/My Apps")},
        {QStringLiteral("/opt/ spaced /apps"), QStringLiteral("/opt/ spaced /apps")},
        {QStringLiteral("/opt/it's"), QStringLiteral("/opt/it's")},
        {QStringLiteral(R"(/opt/"quoted")"), QStringLiteral(R"(/opt/\\"quoted\\")")},
        {QStringLiteral("/opt/$HOME"), QStringLiteral(R"(/opt/\\$HOME)")},
        {QStringLiteral("/opt/`id`"), QStringLiteral(R"(/opt/\\`id\\`)")},
        {QStringLiteral(R"(/opt/back\slash)"), QStringLiteral(R"(/opt/back\\\\slash)")},
        {QStringLiteral("/opt/100%"), QStringLiteral("/opt/100%%")},
        {QStringLiteral("/opt/%U %f"), QStringLiteral("/opt/%%U %%f")},
        {QStringLiteral("/opt/a;b|c&d<e>f*g?h#i~j(k)"), QStringLiteral("/opt/a;b|c&d<e>f*g?h#i~j(k)")},
        {QStringLiteral("/opt/josé"), QStringLiteral("/opt/josé")},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        const QString icon = c.root + QStringLiteral("/Cindral.app/Contents/Resources/Cindral.svg");
        // The icon path is built from the same root, so the icon's path is tested with every root
        // as well.
        const auto text = desktopEntryText(cindral, c.root + program, icon);
        ASSERT_TRUE(text);
        const QString exec = QStringLiteral("\nExec=\"") + c.inQuotes + program + QStringLiteral("\"\n");
        EXPECT_TRUE(QString::fromUtf8(*text).contains(exec)) << text->toStdString();
        // Each case writes over the same file, and the validator and reader see only the current
        // case.
        const QString file = folder.filePath(QStringLiteral("com.dravik.Cindral.desktop"));
        writeFile(file, *text);
        expectEntryStarts(file, QStringLiteral("Cindral"), c.root + program, icon);
    }
    // What an entry cannot carry: "=" in the program's path, and control characters.
    for (const QString& root : {QStringLiteral("/opt/a=b"), QStringLiteral("/opt/new\nline"),
                                QStringLiteral("/opt/tab\there"), QStringLiteral("/opt/bell\x07")}) {
        SCOPED_TRACE(root.toStdString());
        EXPECT_FALSE(desktopEntryText(cindral, root + program, {}));
        EXPECT_FALSE(execProgram(root + program));
    }
    // A control character in the icon's path also makes the whole entry text empty.
    EXPECT_FALSE(desktopEntryText(cindral, QStringLiteral("/opt/korvi") + program, QStringLiteral("/opt/new\nline")));
}

// An entry's path may hold a link to the user's own file, a FIFO, a dangling link or a folder. The
// run must replace whatever is there without writing through a link or blocking on a FIFO, and
// must leave a folder in place.
TEST_F(InstallAppsTest, WhateverIsAtAnEntrysPathIsReplacedNeverWrittenThroughOrWaitedOn) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    const QString victim = root.filePath(QStringLiteral("elsewhere/victim.desktop"));
    writeFile(victim, "the user's own file");
    ASSERT_TRUE(QDir().mkpath(applications));
    // The first app's entry path is a link to a file of the user's. Writing through that link
    // would overwrite the user's file.
    ASSERT_TRUE(QFile::link(victim, entry(QStringLiteral("Cindral"))));
    // A FIFO at the agent's entry path would block any open for writing until a reader appeared.
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry(QStringLiteral("Korvi Agent"))).constData(), 0600), 0);
    run(options());
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(readFile(victim).toStdString(), "the user's own file");
    for (const QString& name : {QStringLiteral("Cindral"), QStringLiteral("Korvi Agent")}) {
        // (Read only once it is a file: opening the FIFO would wait for a writer.)
        ASSERT_TRUE(isRegularFile(entry(name))) << name.toStdString();
        const auto keys = testsupport::readDesktopEntry(entry(name));
        EXPECT_TRUE(keys && keys->value(QStringLiteral("Name")) == name) << name.toStdString();
    }

    // A link that leads nowhere: nothing is made at its target.
    const QString target = root.filePath(QStringLiteral("elsewhere/made-through-a-link"));
    // The entry just written is removed, so the dangling link can be made at its path.
    ASSERT_TRUE(QFile::remove(entry(QStringLiteral("Cindral"))));
    ASSERT_TRUE(QFile::link(target, entry(QStringLiteral("Cindral"))));
    run(options());
    // Nothing appears at the dangling link's target, so the run did not create the file by
    // following the link.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(isRegularFile(entry(QStringLiteral("Cindral"))));

    // A folder there stays and that app gets no entry; the other does, and the run says why.
    ASSERT_TRUE(QFile::remove(entry(QStringLiteral("Cindral"))));
    ASSERT_TRUE(QFile::remove(entry(QStringLiteral("Korvi Agent"))));
    // A folder at the entry path is neither removed nor written into.
    ASSERT_TRUE(QDir().mkpath(entry(QStringLiteral("Cindral"))));
    const QStringList lines = run(options());
    // The message names the app and the path, and the run goes on to write the other app's entry.
    EXPECT_TRUE(lines.contains(QStringLiteral("Could not add Cindral to the applications menu: ") +
                               entry(QStringLiteral("Cindral")) + QStringLiteral(" is a folder")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(entry(QStringLiteral("Cindral"))).isDir());
    EXPECT_TRUE(isRegularFile(entry(QStringLiteral("Korvi Agent"))));
}

// Apps already up to date still get their entries. A later run leaves an entry untouched when its
// text is already right, and replaces one whose text differs.
TEST_F(InstallAppsTest, UpToDateAppsGetTheirEntriesAndAnEntryIsRewrittenOnlyWhenItDiffers) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    installed(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    // The home folder does not exist, so the run has to make the whole path to the applications
    // folder.
    ASSERT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("home"))));
    // Nothing to install, and the entries are written (their folder made) without a word.
    EXPECT_EQ(run(options()).join(u'\n').toStdString(), bothUpToDateLines().join(u'\n').toStdString());
    const QString cindral = entry(QStringLiteral("Cindral"));
    const QString agent = entry(QStringLiteral("Korvi Agent"));
    // The text of the first entry is kept, so the replaced entry can later be compared with it
    // byte for byte.
    const QByteArray cindralText = readFile(cindral);
    ASSERT_TRUE(readFile(cindral).contains("\nName=Cindral\n"));
    ASSERT_TRUE(readFile(agent).contains("\nName=Korvi Agent\n"));
    const std::string cindralBefore = fileIdentity(cindral);
    const std::string agentBefore = fileIdentity(agent);

    // The next run finds them right and leaves the files alone.
    run(options());
    // A new inode or a new modification time would show that the file had been rewritten.
    EXPECT_EQ(fileIdentity(cindral), cindralBefore);
    EXPECT_EQ(fileIdentity(agent), agentBefore);

    // One that says something else (an older installer's, or edited by hand) is replaced whole.
    writeFile(cindral, "[Desktop Entry]\nType=Application\nName=Cindral (old)\nExec=/elsewhere/Cindral\n");
    const std::string edited = fileIdentity(cindral);
    run(options());
    EXPECT_EQ(readFile(cindral).toStdString(), cindralText.toStdString());
    // The identity changed, so the file really was written anew.
    EXPECT_NE(fileIdentity(cindral), edited);
    // The agent's entry was already right and was not touched, even though the other entry was
    // rewritten in the same run.
    EXPECT_EQ(fileIdentity(agent), agentBefore);
}

// The three scenarios run in order on the same fixture, each building on the folders the one
// before left. An app the run did not put in place gets no new entry, and an existing one is
// removed only when the bundle at that path belongs to another program.
TEST_F(InstallAppsTest, AnAppNotInPlaceGetsNoEntryAndOneItHadStaysUnlessAnotherProgramHasItsName) {
    const QByteArray earlier = "[Desktop Entry]\nType=Application\nName=Cindral\nExec=/earlier/Cindral\n";
    {
        SCOPED_TRACE("the request for rights dismissed: neither is in place");
        carry(QStringLiteral("Cindral"), QStringLiteral("1.10"), QStringLiteral("1"));
        carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        installed(QStringLiteral("Cindral"), QStringLiteral("1.9"), QStringLiteral("1"));
        // An entry from an earlier install sits at the first app's path before the refused run.
        writeFile(entry(QStringLiteral("Cindral")), earlier);
        run(options(false, QStringLiteral("pkexec-dismissed")));
        ASSERT_EQ(report.notInstalled.join(u'|').toStdString(), "Cindral|Korvi Agent");
        // The refused run left the earlier entry byte for byte as it was.
        EXPECT_EQ(readFile(entry(QStringLiteral("Cindral"))).toStdString(), earlier.toStdString());
        EXPECT_FALSE(QFileInfo::exists(entry(QStringLiteral("Korvi Agent"))));
    }
    {
        SCOPED_TRACE("Korvi Agent's archive missing: only Cindral is in place");
        QDir(installRoot).removeRecursively();
        // The first app's archive from the first scenario is still present, but the agent's is now
        // gone.
        QFile::remove(resources + QStringLiteral("/Korvi Agent.tar.gz"));
        // An agent copy is present, but with no archive to judge it against, the run does not
        // count it as in place.
        installed(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        run(options());
        ASSERT_EQ(report.notInstalled.join(u'|').toStdString(), "Korvi Agent");
        // The first app was installed this time, so its entry was rewritten with the current text,
        // which includes TryExec.
        EXPECT_TRUE(readFile(entry(QStringLiteral("Cindral"))).contains("\nName=Cindral\nTryExec="));
        EXPECT_FALSE(QFileInfo::exists(entry(QStringLiteral("Korvi Agent"))));
    }
    {
        SCOPED_TRACE("another program's bundle at Cindral's name: its entry would start that program");
        QDir(installRoot).removeRecursively();
        carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        ASSERT_NO_FATAL_FAILURE(installedUnderAnotherName(QStringLiteral("Other"), QStringLiteral("1.0"),
                                                          QStringLiteral("1"), QStringLiteral("Cindral")));
        // An entry from the second scenario is present, so the check below shows that the run
        // removed it.
        ASSERT_TRUE(QFileInfo::exists(entry(QStringLiteral("Cindral"))));
        run(options());
        ASSERT_EQ(report.notInstalled.join(u'|').toStdString(), "Cindral");
        // The entry was removed because it would now start the other program's bundle.
        EXPECT_FALSE(QFileInfo::exists(entry(QStringLiteral("Cindral"))));
        EXPECT_TRUE(isRegularFile(entry(QStringLiteral("Korvi Agent"))));
    }
}

// The folder is XDG_DATA_HOME/applications when that variable holds an absolute path. A relative,
// empty or unset value falls back to HOME/.local/share/applications, and the test puts both
// variables back when it ends.
TEST(UserApplicationsFolder, IsUnderXdgDataHomeWhenThatIsAnAbsolutePathOtherwiseUnderHome) {
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // qgetenv alone cannot tell an unset variable from an empty one, so that is recorded
    // separately for restoring.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    struct Case {
        const char* dataHome;  // null: unset
        const char* folder;
    };
    // The first case has a trailing slash in the data home, yet the expected folder has no double
    // slash.
    for (const Case& c :
         {Case{"/data/ann/", "/data/ann/applications"}, Case{"relative/share", "/home/ann/.local/share/applications"},
          Case{"", "/home/ann/.local/share/applications"}, Case{nullptr, "/home/ann/.local/share/applications"}}) {
        SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
        qputenv("HOME", "/home/ann");
        if (c.dataHome)
            qputenv("XDG_DATA_HOME", c.dataHome);
        else
            qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(userApplicationsFolder().toStdString(), c.folder);
    }
    // Both variables go back to their values before the test, or XDG_DATA_HOME is unset again if
    // it was unset before.
    qputenv("HOME", savedHome);
    if (hadDataHome)
        qputenv("XDG_DATA_HOME", savedDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

// order is the expected result of comparing a with b: 1 when a is newer, -1 when older, 0 when
// equal.
struct VersionCase {
    const char* a;
    const char* b;
    int order;
};

// Components compare as numbers, so "2" is older than "10" and "1.10" newer than "1.9". A missing
// component counts as zero, so "1.0" equals "1", "1.0.1" is newer than "1.0" and "" equals "0".
// "1.2b" is newer than "1.2a".
TEST(VersionNumbers, CompareComponentByComponent) {
    for (const VersionCase& c :
         {VersionCase{"1.10", "1.9", 1}, VersionCase{"1.9", "1.10", -1}, VersionCase{"2", "10", -1},
          VersionCase{"1.0", "1", 0}, VersionCase{"1.0.1", "1.0", 1}, VersionCase{"1.2.3", "1.2.3", 0},
          VersionCase{"1.2b", "1.2a", 1}, VersionCase{"10", "9", 1}, VersionCase{"", "0", 0}})
        EXPECT_EQ(BundledAppsInstaller::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
}

}  // namespace

}  // namespace install_apps_test
