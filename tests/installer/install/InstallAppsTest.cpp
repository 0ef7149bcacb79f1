// Installing the carried apps: real tar.gz archives of small bundles, the real fixed script, and a
// stand-in for pkexec that records its arguments and runs what it was given (as pkexec would, but
// without rights). The install root's path holds spaces, quotes and "$(…)" and must go through as
// data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "installer/core/Console.h"
#include "installer/install/BundledAppsInstaller.h"
#include "platform/archive/Archive.h"

namespace install_apps_test {  // this file's own names, apart from its unity batch's

using namespace installer;

namespace {

const QString awkwardName = QStringLiteral("Install root 'single' \"double\" $(touch PWNED) `touch PWNED2`");

void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions) file.setPermissions(permissions);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// <folder>/<name>.app with Info.plist versions and one marker file.
void makeBundle(const QString& folder, const QString& name, const QString& version, const QString& build) {
    const QString contents = folder + QLatin1Char('/') + name + QStringLiteral(".app/Contents");
    writeFile(contents + QStringLiteral("/Info.plist"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "  <key>CFBundleIdentifier</key>\n  <string>com.example.%1</string>\n"
                             "  <key>CFBundleShortVersionString</key>\n  <string>%2</string>\n"
                             "  <key>CFBundleVersion</key>\n  <string>%3</string>\n</dict>\n</plist>\n")
                  .arg(QString(name).remove(u' '), version, build)
                  .toUtf8());
    writeFile(contents + QStringLiteral("/MacOS/") + name,
              (name + QLatin1Char(' ') + version + QLatin1Char(' ') + build).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString marker(const QString& appPath, const QString& name) {
    return QString::fromUtf8(readFile(appPath + QStringLiteral("/Contents/MacOS/") + name));
}

class InstallAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        resources = root.filePath(QStringLiteral("KorviInstaller.app/Contents/Resources"));
        installRoot = root.filePath(awkwardName);
        temporary = root.filePath(QStringLiteral("tmp"));
        QDir().mkpath(resources);
        QDir().mkpath(temporary);
        ASSERT_TRUE(QFile::copy(QStringLiteral(INSTALL_SCRIPT), resources + QStringLiteral("/install-apps.sh")));
        record = root.filePath(QStringLiteral("pkexec-calls"));
        // Records every call (arguments NUL-separated, one call per line) and runs the arguments.
        writeFile(root.filePath(QStringLiteral("pkexec")),
                  QStringLiteral("#!/bin/sh\n{ printf '%s\\0' \"$@\"; printf '\\n'; } >> '%1'\nexec \"$@\"\n")
                      .arg(record)
                      .toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(
            root.filePath(QStringLiteral("pkexec-dismissed")),
            QStringLiteral(
                "#!/bin/sh\n{ printf '%s\\0' \"$@\"; printf '\\n'; } >> '%1'\necho 'Request dismissed' >&2\nexit 126\n")
                .arg(record)
                .toUtf8(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void carry(const QString& name, const QString& version, const QString& build) {
        const QString staging = root.filePath(QStringLiteral("carry-") + name);
        QDir(staging).removeRecursively();
        makeBundle(staging, name, version, build);
        ASSERT_TRUE(platform::archive::createTarGz(staging + QLatin1Char('/') + name + QStringLiteral(".app"),
                                                   resources + QLatin1Char('/') + name + QStringLiteral(".tar.gz")));
    }
    void installed(const QString& name, const QString& version, const QString& build) {
        makeBundle(installRoot, name, version, build);
    }

    InstallOptions options(bool writable = false, const QString& pkexec = QStringLiteral("pkexec")) const {
        InstallOptions o;
        o.resourcesPath = resources;
        o.installRoot = installRoot;
        o.pkexecPath = root.filePath(pkexec);
        o.temporaryRoot = temporary;
        o.canWrite = [writable](const QString&) { return writable; };
        return o;
    }
    QStringList run(const InstallOptions& o) {
        ScopedConsoleCapture console;
        BundledAppsInstaller(o).installBundledApplications();
        return console.lines();
    }
    // Each pkexec call's arguments.
    std::vector<QStringList> pkexecCalls() const {
        std::vector<QStringList> calls;
        for (const QByteArray& line : readFile(record).split('\n')) {
            if (line.isEmpty()) continue;
            QStringList arguments;
            for (const QByteArray& argument : line.split('\0')) arguments.append(QString::fromUtf8(argument));
            arguments.removeLast();  // after the last NUL
            calls.push_back(arguments);
        }
        return calls;
    }
    QString app(const QString& name) const { return installRoot + QLatin1Char('/') + name + QStringLiteral(".app"); }
    QString script() const { return resources + QStringLiteral("/install-apps.sh"); }

    QTemporaryDir root;
    QString resources, installRoot, temporary, record;
};

TEST_F(InstallAppsTest, NothingInstalledYetOnePromptInstallsBothAndOnlyTheFixedScriptRunsWithRights) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.2"), QStringLiteral("7"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("3"));
    const QStringList lines = run(options());
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                         QStringLiteral("Cindral.app will be installed or updated."),
                         QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                         QStringLiteral("Korvi Agent.app will be installed or updated."),
                         QStringLiteral("Applications installed successfully in ") + installRoot + QLatin1Char('.')}));
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.2 7"));
    EXPECT_EQ(marker(app(QStringLiteral("Korvi Agent")), QStringLiteral("Korvi Agent")),
              QStringLiteral("Korvi Agent 1.0 3"));

    // One call: the fixed script, the user, then each unpacked bundle and its destination.
    const auto calls = pkexecCalls();
    ASSERT_EQ(calls.size(), 1u);
    const QStringList& arguments = calls.front();
    ASSERT_EQ(arguments.size(), 6) << arguments.join(u'|').toStdString();
    EXPECT_EQ(arguments[0], script());
    EXPECT_EQ(arguments[1], currentLoginName());
    EXPECT_TRUE(arguments[2].endsWith(QStringLiteral("/CindralTemp/Cindral.app")));
    EXPECT_EQ(arguments[3], app(QStringLiteral("Cindral")));
    EXPECT_TRUE(arguments[4].endsWith(QStringLiteral("/Korvi AgentTemp/Korvi Agent.app")));
    EXPECT_EQ(arguments[5], app(QStringLiteral("Korvi Agent")));

    // Nothing in the path was run: no file from "$(…)" or "`…`" anywhere.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("PWNED")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("PWNED2")));
    QDirIterator everything(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
    while (everything.hasNext()) EXPECT_FALSE(everything.next().contains(QStringLiteral("/PWNED")));

    // The work folder is gone, and nothing was left beside the bundles.
    EXPECT_TRUE(QDir(temporary).isEmpty());
    EXPECT_EQ(QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")}));
    // Readable and executable by everyone.
    struct stat status {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(app(QStringLiteral("Cindral")) + QStringLiteral("/Contents/Info.plist")).constData(),
               &status),
        0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
}

TEST_F(InstallAppsTest, UpToDateAppsAreLeftAloneWithoutAPrompt) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.2"), QStringLiteral("7"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("3"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.2"), QStringLiteral("7"));
    installed(QStringLiteral("Korvi Agent"), QStringLiteral("1.1"), QStringLiteral("1"));
    EXPECT_EQ(
        run(options()),
        (QStringList{
            QStringLiteral("Correct or newer version of Cindral.app is already installed. Skipping installation."),
            QStringLiteral("Installed version 1.1 is newer than 1.0. Skipping installation."),
            QStringLiteral("Correct or newer version of Korvi Agent.app is already installed. Skipping installation."),
            QStringLiteral("All applications are up-to-date. No installation needed.")}));
    EXPECT_TRUE(pkexecCalls().empty());
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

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
    EXPECT_EQ(pkexecCalls().front().size(), 4);
}

TEST_F(InstallAppsTest, WithAWritableRootTheScriptRunsDirectlyAndANewerBuildOfTheSameVersionInstalls) {
    carry(QStringLiteral("Cindral"), QStringLiteral("2.0"), QStringLiteral("10"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("2.0"), QStringLiteral("9"));
    installed(QStringLiteral("Cindral"), QStringLiteral("2.0"), QStringLiteral("9"));
    installed(QStringLiteral("Korvi Agent"), QStringLiteral("2.0"), QStringLiteral("9"));
    EXPECT_EQ(
        run(options(/*writable=*/true)),
        (QStringList{QStringLiteral("Cindral.app will be installed or updated."),
                     QStringLiteral(
                         "Correct or newer version of Korvi Agent.app is already installed. Skipping installation.")}));
    EXPECT_TRUE(pkexecCalls().empty());
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 2.0 10"));
}

TEST_F(InstallAppsTest, AMissingArchiveOnlySkipsItsApp) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
    const QStringList lines = run(options());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("Korvi Agent.tar.gz not found in bundle"));
    EXPECT_TRUE(QFileInfo::exists(app(QStringLiteral("Cindral"))));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("Korvi Agent"))));
}

TEST_F(InstallAppsTest, ACorruptArchiveOrOneWithoutTheAppIsReportedAndSkipped) {
    writeFile(resources + QStringLiteral("/Cindral.tar.gz"), "this is no archive");
    carry(QStringLiteral("Other"), QStringLiteral("1.0"), QStringLiteral("1"));
    QFile::rename(resources + QStringLiteral("/Other.tar.gz"), resources + QStringLiteral("/Korvi Agent.tar.gz"));
    EXPECT_EQ(
        run(options()),
        (QStringList{
            QStringLiteral("Failed to install Cindral.app: ArchiveError: The archive is damaged or of an unknown form"),
            QStringLiteral("Korvi Agent.app not found in extracted contents."),
            QStringLiteral("All applications are up-to-date. No installation needed.")}));
    EXPECT_TRUE(pkexecCalls().empty());
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

TEST_F(InstallAppsTest, ADismissedPromptChangesNothing) {
    carry(QStringLiteral("Cindral"), QStringLiteral("1.10"), QStringLiteral("1"));
    carry(QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
    installed(QStringLiteral("Cindral"), QStringLiteral("1.9"), QStringLiteral("1"));
    const QStringList lines = run(options(false, QStringLiteral("pkexec-dismissed")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(
        lines.last(),
        QStringLiteral("Failed to install applications with admin privileges: exit status 126: Request dismissed"));
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.9 1"));
    EXPECT_FALSE(QFileInfo::exists(app(QStringLiteral("Korvi Agent"))));
    EXPECT_EQ(pkexecCalls().size(), 1u);
}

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
    EXPECT_EQ(marker(app(QStringLiteral("Cindral")), QStringLiteral("Cindral")), QStringLiteral("Cindral 1.9 1"));
}

struct VersionCase {
    const char* a;
    const char* b;
    int order;
};

TEST(VersionNumbers, CompareComponentByComponent) {
    for (const VersionCase& c :
         {VersionCase{"1.10", "1.9", 1}, VersionCase{"1.9", "1.10", -1}, VersionCase{"2", "10", -1},
          VersionCase{"1.0", "1", 0}, VersionCase{"1.0.1", "1.0", 1}, VersionCase{"1.2.3", "1.2.3", 0},
          VersionCase{"1.2b", "1.2a", 1}, VersionCase{"10", "9", 1}, VersionCase{"", "0", 0}})
        EXPECT_EQ(BundledAppsInstaller::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
}

// The fixed script on its own: it refuses what it must not do, and keeps the old copy when the new
// one cannot be put in place.
class InstallScriptTest : public ::testing::Test {
protected:
    int runScript(const QStringList& arguments, QByteArray* errors = nullptr) {
        QProcess process;
        process.start(QStringLiteral(INSTALL_SCRIPT), arguments);
        if (!process.waitForFinished(30000)) return -1;
        if (errors) *errors = process.readAllStandardError();
        return process.exitCode();
    }
    QTemporaryDir root;
};

TEST_F(InstallScriptTest, RefusesBadArgumentsAndTouchesNothing) {
    makeBundle(root.filePath(QStringLiteral("staged")), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
    const QString staged = root.filePath(QStringLiteral("staged/A.app"));
    const QString user = currentLoginName();
    QByteArray errors;
    EXPECT_NE(runScript({user, staged}), 0);
    EXPECT_NE(runScript({user, staged, root.filePath(QStringLiteral("dest/A"))}, &errors), 0);
    EXPECT_TRUE(errors.contains("must be an absolute path ending in .app"));
    EXPECT_NE(runScript({user, staged, QStringLiteral("relative/A.app")}), 0);
    EXPECT_NE(
        runScript({QStringLiteral("no-such-user-korvi"), staged, root.filePath(QStringLiteral("dest/A.app"))}, &errors),
        0);
    EXPECT_TRUE(errors.contains("no such user"));
    EXPECT_NE(runScript({QStringLiteral("$(id)"), staged, root.filePath(QStringLiteral("dest/A.app"))}, &errors), 0);
    EXPECT_TRUE(errors.contains("not a user name"));
    EXPECT_NE(
        runScript({user, root.filePath(QStringLiteral("missing.app")), root.filePath(QStringLiteral("dest/A.app"))}),
        0);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("dest/A.app"))));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("dest/A"))));
}

TEST_F(InstallScriptTest, ReplacesTheOldCopyOnlyOnceTheNewOneIsInPlace) {
    makeBundle(root.filePath(QStringLiteral("staged")), QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1"));
    makeBundle(root.filePath(QStringLiteral("dest")), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
    EXPECT_EQ(runScript({currentLoginName(), root.filePath(QStringLiteral("staged/A.app")),
                         root.filePath(QStringLiteral("dest/A.app"))}),
              0);
    EXPECT_EQ(marker(root.filePath(QStringLiteral("dest/A.app")), QStringLiteral("A")), QStringLiteral("A 2 1"));
    EXPECT_EQ(
        QDir(root.filePath(QStringLiteral("dest"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("A.app")});
    // The staged copy is left for its owner to remove.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("staged/A.app/Contents/Info.plist"))));
}

}  // namespace

}  // namespace install_apps_test
