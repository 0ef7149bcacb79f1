// `cmake --install` into a temporary install root: the bundles are relocatable (every RUNPATH is
// relative to $ORIGIN and stays inside its bundle, nothing names the build tree) and the installed
// programs start from there: Korvi Agent writes manifests for the host inside it, that host runs,
// and Cindral shows its window. The installer's carried archives hold the same bundles. An update
// killed with SIGKILL between its two renames is put back by the other program's start, and, where
// Cindral is alone, by the installer; but no start puts back another program's bundle, one reached
// through a link, or one holding what another user could have changed, and the installer replaces a
// copy that says it is newer but is broken, and one of the version it carries that is not the copy
// it carries. An Info.plist nested too deep makes a damaged copy, on which no program dies. The installer that is
// handed out reads no test switch. And no program or library the build makes, in a bundle or not, has a RUNPATH entry
// that the loader would take relative to the current folder (an empty one above all). The desktop entries the installer
// writes, read as a desktop reads them, start the programs it installed and show their icons, and Cindral started from
// its entry while it runs hands over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "agent-shared/BrowserManifest.h"
#include "platform/archive/Archive.h"
#include "tests/support/DesktopEntryReader.h"
#include "tests/support/TestSupport.h"

namespace installed_bundles_test {  // this file's own names, apart from its unity batch's

namespace {

// A program or a shared library (an ELF file of type executable or shared object, not an object file).
bool isLoadable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = file.read(18);
    if (header.size() < 18 || !header.startsWith("\x7f"
                                                 "ELF"))
        return false;
    const int type = quint8(header[16]) | (quint8(header[17]) << 8);  // e_type, little-endian here
    return type == 2 || type == 3;
}

bool isElf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray(
                                                                 "\x7f"
                                                                 "ELF",
                                                                 4);
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The RUNPATH and RPATH entries of an ELF file, as readelf shows them.
QStringList runPaths(const QString& path) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), path});
    readelf.waitForFinished(testsupport::scaledMs(30000));
    QStringList entries;
    static const QRegularExpression line(QStringLiteral(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\])"));
    auto matches = line.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput()));
    while (matches.hasNext()) entries += matches.next().captured(1).split(QLatin1Char(':'));
    return entries;
}

// An ELF file's bytes with its debug information blanked out: a build with debug information (the
// sanitized one) records where it was compiled there, which nothing reads at run time.
QByteArray withoutDebugInformation(QByteArray bytes) {
    auto read = [&](qsizetype at, int size) -> quint64 {
        quint64 value = 0;
        if (at < 0 || at + size > bytes.size()) return 0;
        for (int i = size - 1; i >= 0; --i) value = (value << 8) | quint8(bytes[at + i]);  // little-endian here
        return value;
    };
    if (bytes.size() < 64 || bytes[4] != 2) return bytes;  // ELF64 only
    const quint64 sections = read(0x28, 8);
    const quint64 entrySize = read(0x3A, 2);
    const quint64 count = read(0x3C, 2);
    const quint64 names = sections + read(0x3E, 2) * entrySize;
    const quint64 namesOffset = read(qsizetype(names) + 0x18, 8);
    for (quint64 i = 0; i < count; ++i) {
        const qsizetype header = qsizetype(sections + i * entrySize);
        const quint64 nameAt = namesOffset + read(header, 4);
        if (nameAt >= quint64(bytes.size()) || !bytes.mid(qsizetype(nameAt), 6).startsWith(".debug")) continue;
        const quint64 offset = read(header + 0x18, 8);
        const quint64 size = read(header + 0x20, 8);
        if (offset + size <= quint64(bytes.size()))
            bytes.replace(qsizetype(offset), qsizetype(size), QByteArray(qsizetype(size), '\0'));
    }
    return bytes;
}

// The environment of a user's session: no library path of the build, a fresh home (with the
// programs' data in it).
QProcessEnvironment userEnvironment(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.general=true"));
    environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
    return environment;
}

// Starts a windowed program, waits until it has rendered its window, and ends it.
bool showsItsWindow(const QString& program, const QString& home, QString* log) {
    QProcess process;
    process.setProcessEnvironment(userEnvironment(home));
    process.start(program, {});
    if (!process.waitForStarted(testsupport::scaledMs(10000))) return false;
    QByteArray errors;
    const bool rendered = testsupport::waitUntil([&] {
        errors += process.readAllStandardError();
        return errors.contains("qt.scenegraph") || process.state() == QProcess::NotRunning;
    });
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished(testsupport::scaledMs(5000));
    *log = QString::fromUtf8(errors + process.readAllStandardError());
    return rendered && running;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool copyTree(const QString& from, const QString& to) {
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), from, to});
    return copy.waitForFinished(testsupport::scaledMs(60000)) && copy.exitStatus() == QProcess::NormalExit &&
           copy.exitCode() == 0;
}

// Which folder stands at `path` (its device and inode; moved, it stays the same; replaced, it does
// not); empty when there is none.
QString folderIdentity(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return {};
    return QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino);
}

// Everything in the folder, hidden names too.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// An update of `<root>/<bundle>` on a file system without the atomic exchange, its newer copy
// unpacked in the updater's staging folder beside it, killed with SIGKILL between its two renames:
// the bundle is gone from its place and waits in the staging folder. False when it did not get there.
bool killUpdateBetweenItsRenames(const QString& root, const QString& bundle, QString* log) {
    const QString staging = root + QStringLiteral("/.") + bundle + QStringLiteral(".update-Kil1ed");
    const QString incoming = staging + QStringLiteral("/unpacked/") + bundle;
    if (!QDir().mkpath(staging + QStringLiteral("/unpacked")) ||
        !QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !copyTree(root + QLatin1Char('/') + bundle, incoming) ||
        !writeFile(incoming + QStringLiteral("/Contents/Resources/copy"), "update"))
        return false;
    QProcess helper;
    helper.start(testsupport::binaryPath(QStringLiteral("tests/platform/update/update_interrupt_helper")),
                 {QStringLiteral("swap"), root + QLatin1Char('/') + bundle, incoming});
    if (!helper.waitForStarted(testsupport::scaledMs(10000))) return false;
    QByteArray said;
    testsupport::waitUntil([&] {
        said += helper.readAllStandardOutput();
        return said.contains("between") || helper.state() == QProcess::NotRunning;
    });
    if (said.contains("between")) ::kill(pid_t(helper.processId()), SIGKILL);
    helper.waitForFinished(testsupport::scaledMs(10000));
    *log = QString::fromUtf8(said + helper.readAllStandardError());
    return said.contains("between") && !QFileInfo::exists(root + QLatin1Char('/') + bundle) &&
           QFileInfo(incoming + QStringLiteral(".previous")).isDir();
}

class InstalledBundles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        prefix = folder->filePath(QStringLiteral("install root"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_PROGRAM), {QStringLiteral("--install"), QStringLiteral(KORVI_BINARY_DIR),
                                                      QStringLiteral("--prefix"), prefix});
        ASSERT_TRUE(install.waitForFinished(testsupport::scaledMs(120000)));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_NE(folder, nullptr); }
    QString home(const QString& name) const {
        const QString path = folder->filePath(QStringLiteral("home-") + name);
        QDir().mkpath(path);
        return path;
    }
    // A fresh install root `name` holding copies of the installed bundles named: the user's copies,
    // each told from any other by its folder (see folderIdentity()), as a file added to them would make
    // them differ from the carried copy.
    QString installRootWith(const QString& name, const QStringList& bundles) const {
        const QString root = folder->filePath(name);
        EXPECT_TRUE(QDir().mkpath(root));
        for (const QString& bundle : bundles)
            EXPECT_TRUE(copyTree(prefix + QLatin1Char('/') + bundle, root + QLatin1Char('/') + bundle))
                << bundle.toStdString();
        return root;
    }
    // The build tree's installer (its test build, which takes the test's addresses, with the same
    // archives), installing into `root` while its window shows its first step, for the user whose
    // home is home(`user`); once `lastLine` is out (and `done` holds, where given), the test ends it
    // (its window has no one to close it here). Its lines.
    QStringList runInstaller(const QString& root, const QString& lastLine,
                             const QString& user = QStringLiteral("installer"),
                             const std::function<bool()>& done = {}) const {
        QProcess installer;
        QProcessEnvironment environment = userEnvironment(home(user));
        environment.insert(QStringLiteral("KORVI_INSTALL_ROOT"), root);
        // Asking for rights would be wrong here: the root is the user's own.
        environment.insert(QStringLiteral("KORVI_PKEXEC"), QStringLiteral("/bin/false"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Its pairing step is not shown, but nothing may leave the machine.
        environment.insert(QStringLiteral("KORVI_BACKEND_HOST"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("KORVI_VIDEO_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("KORVI_VIDEO_PLAYER_URL"), QStringLiteral("http://127.0.0.1:9"));
        if (::geteuid() == 0) environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        installer.setProcessEnvironment(environment);
        installer.start(testsupport::binaryPath(QStringLiteral(
                            "installer/app/under-test/KorviInstaller.app/Contents/MacOS/KorviInstaller")),
                        {});
        QString output;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                output += QString::fromUtf8(installer.readAllStandardOutput());
                return (output.contains(lastLine) && (!done || done())) || installer.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60)))
            << installer.readAllStandardError().toStdString();
        EXPECT_EQ(installer.state(), QProcess::Running) << installer.readAllStandardError().toStdString();
        installer.terminate();
        EXPECT_TRUE(installer.waitForFinished(testsupport::scaledMs(10000)));
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QTemporaryDir* folder;
    static QString prefix;
};

QTemporaryDir* InstalledBundles::folder = nullptr;
QString InstalledBundles::prefix;

TEST_F(InstalledBundles, LayOutTheBundlesAndNothingPointsIntoTheBuildTree) {
    const QStringList files = filesUnder(prefix);
    for (const char* expected :
         {"Cindral.app/Contents/Info.plist", "Cindral.app/Contents/MacOS/Cindral",
          "Korvi Agent.app/Contents/Frameworks/libKvAgentShared.so", "Korvi Agent.app/Contents/Info.plist",
          "Korvi Agent.app/Contents/MacOS/Korvi Agent",
          "Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app/Contents/Info.plist",
          "Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host"})
        EXPECT_TRUE(files.contains(QString::fromUtf8(expected))) << expected;
    // Everything lies inside the two bundles (the installer and the test build of the host are not installed).
    for (const QString& file : files)
        EXPECT_TRUE(file.startsWith(QStringLiteral("Cindral.app/")) ||
                    file.startsWith(QStringLiteral("Korvi Agent.app/")))
            << file.toStdString();

    const QByteArray buildTree = QByteArrayLiteral(KORVI_BINARY_DIR);
    const QByteArray sourceTree = QByteArrayLiteral(KORVI_SOURCE_DIR);
    int elves = 0;
    for (const QString& relative : files) {
        const QString path = prefix + QLatin1Char('/') + relative;
        if (!isElf(path)) continue;
        ++elves;
        // Every entry is relative to the file's own folder and names a folder of its own bundle.
        const QString bundle = prefix + QLatin1Char('/') + relative.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/');
        for (const QString& entry : runPaths(path)) {
            EXPECT_TRUE(entry.startsWith(QStringLiteral("$ORIGIN/")) || entry == QLatin1String("$ORIGIN"))
                << relative.toStdString() << ": '" << entry.toStdString() << "'";
            const QString named = QDir::cleanPath(QFileInfo(path).absolutePath() + entry.mid(7)) + QLatin1Char('/');
            EXPECT_TRUE(named.startsWith(bundle)) << relative.toStdString() << ": " << entry.toStdString();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = withoutDebugInformation(file.readAll());
#if !defined(__SANITIZE_ADDRESS__)
        // (A sanitized build keeps the source file of every check in its data, generated ones too.)
        EXPECT_FALSE(bytes.contains(buildTree)) << relative.toStdString() << " names the build tree";
        EXPECT_FALSE(bytes.contains(sourceTree + "/build")) << relative.toStdString();
#endif
    }
    EXPECT_GE(elves, 4);
}

TEST_F(InstalledBundles, NothingTheBuildMakesLoadsLibrariesFromTheCurrentFolder) {
    // Every program and shared library the build defines (the list is written when it is configured).
    QFile list(QStringLiteral(KORVI_LOADABLE_FILES));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString buildTree = QStringLiteral(KORVI_BINARY_DIR);
    int checked = 0;
    QStringList inBundles;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line);
        if (path.isEmpty() || !isLoadable(path)) continue;  // not built by this build
        ++checked;
        const QString relative = QDir(buildTree).relativeFilePath(path);
        if (relative.contains(QStringLiteral(".app/"))) inBundles << relative;
        // Empty and relative entries are taken from the current folder; only $ORIGIN and absolute
        // folders are not.
        const QStringList entries = runPaths(path);
        const bool safe = std::all_of(entries.begin(), entries.end(), [](const QString& entry) {
            return entry.startsWith(QStringLiteral("$ORIGIN")) || entry.startsWith(QLatin1Char('/'));
        });
        EXPECT_TRUE(safe) << relative.toStdString() << ": [" << entries.join(u':').toStdString() << "]";
    }
    EXPECT_GT(checked, 20);
    // The bundles the build hands out: Cindral, the installer and its test build, Korvi Agent with the
    // host and KvAgentShared inside, and the host's test build.
    for (const char* expected :
         {"main-app/Cindral.app/Contents/MacOS/Cindral",
          "installer/app/KorviInstaller.app/Contents/MacOS/KorviInstaller",
          "installer/app/under-test/KorviInstaller.app/Contents/MacOS/KorviInstaller",
          "agent/Korvi Agent.app/Contents/MacOS/Korvi Agent",
          "agent/Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host",
          "agent/Korvi Agent.app/Contents/Frameworks/libKvAgentShared.so",
          "browser-host/under-test/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host"})
        EXPECT_TRUE(inBundles.contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(InstalledBundles, TheBuildTreesBundlesStartedFromAFolderLoadNoLibraryOfIt) {
    // A library of a name the programs load, in the folder they are started from.
    const QString folder = home(QStringLiteral("crafted"));
    const QString system = QFileInfo(QStringLiteral("/usr/lib/x86_64-linux-gnu/libqrencode.so.4")).canonicalFilePath();
    if (system.isEmpty()) GTEST_SKIP() << "no libqrencode.so.4 where Debian keeps it on this machine";
    ASSERT_TRUE(QFile::copy(system, folder + QStringLiteral("/libqrencode.so.4")));
    for (const char* program : {"installer/app/KorviInstaller.app/Contents/MacOS/KorviInstaller",
                                "main-app/Cindral.app/Contents/MacOS/Cindral"}) {
        QProcess loader;
        loader.setWorkingDirectory(folder);
        loader.setProcessEnvironment(userEnvironment(folder));
        loader.start(QStringLiteral("ldd"), {testsupport::binaryPath(QString::fromUtf8(program))});
        ASSERT_TRUE(loader.waitForFinished(testsupport::scaledMs(30000)));
        const QString resolved = QString::fromUtf8(loader.readAllStandardOutput());
        // Found in a system folder, not taken from the current one.
        EXPECT_TRUE(resolved.contains(QStringLiteral("libqrencode.so.4 => /"))) << program << "\n"
                                                                                << resolved.toStdString();
        EXPECT_FALSE(resolved.contains(folder)) << program << "\n" << resolved.toStdString();
    }
}

TEST_F(InstalledBundles, TheInstalledProgramsStartFromTheInstallRoot) {
    const QString agentHome = home(QStringLiteral("agent"));
    QString log;
    EXPECT_TRUE(showsItsWindow(prefix + QStringLiteral("/Korvi Agent.app/Contents/MacOS/Korvi Agent"), agentHome, &log))
        << log.toStdString();

    // The agent wrote the manifests for the host it carries, and that host runs from there.
    QFile manifest(agentHome + QStringLiteral("/.mozilla/native-messaging-hosts/com.dravik.kvagent.browserhost.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly)) << log.toStdString();
    const QString hostPath = kvshared::BrowserManifest::decode(manifest.readAll())->path;
    EXPECT_EQ(hostPath,
              prefix + QStringLiteral(
                           "/Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host"));
    QProcess host;
    host.setProcessEnvironment(userEnvironment(home(QStringLiteral("host"))));
    host.start(hostPath, {QStringLiteral("{5e2f9a07-c1d4-4b83-9f6e-0a7b3c8d1e24}")});
    ASSERT_TRUE(host.waitForStarted(testsupport::scaledMs(10000)));
    host.closeWriteChannel();  // the browser went away at once: the host ends normally
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.state() == QProcess::NotRunning; }));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();

    EXPECT_TRUE(showsItsWindow(prefix + QStringLiteral("/Cindral.app/Contents/MacOS/Cindral"),
                               home(QStringLiteral("cindral")), &log))
        << log.toStdString();
}

TEST_F(InstalledBundles, TheInstallerCarriesTheSameBundles) {
    const QString resources =
        testsupport::binaryPath(QStringLiteral("installer/app/KorviInstaller.app/Contents/Resources"));
    EXPECT_TRUE(QFileInfo(resources + QStringLiteral("/install-apps.sh")).isExecutable());
    for (const QString& name : {QStringLiteral("Cindral"), QStringLiteral("Korvi Agent")}) {
        const QString unpacked = folder->filePath(QStringLiteral("unpacked-") + name);
        QDir().mkpath(unpacked);
        auto extracted =
            platform::archive::extract(resources + QLatin1Char('/') + name + QStringLiteral(".tar.gz"), unpacked);
        ASSERT_TRUE(extracted) << platform::archive::toString(extracted.error()).toStdString();
        const QString bundle = name + QStringLiteral(".app");
        QStringList carried = filesUnder(unpacked + QLatin1Char('/') + bundle);
        QStringList installed = filesUnder(prefix + QLatin1Char('/') + bundle);
        EXPECT_EQ(carried, installed) << name.toStdString();
        for (const QString& relative : carried) {
            const QString path = unpacked + QLatin1Char('/') + bundle + QLatin1Char('/') + relative;
            if (isElf(path)) {
                EXPECT_TRUE(QFileInfo(path).isExecutable() || relative.endsWith(QStringLiteral(".so")))
                    << relative.toStdString();
            }
        }
    }
}

TEST_F(InstalledBundles, TheReleaseInstallerReadsNoTestSwitch) {
    // The switches only tests set name nothing in the installer that is handed out; its test build
    // takes them.
    const QByteArray release = readFile(
        testsupport::binaryPath(QStringLiteral("installer/app/KorviInstaller.app/Contents/MacOS/KorviInstaller")));
    const QByteArray underTest = readFile(testsupport::binaryPath(
        QStringLiteral("installer/app/under-test/KorviInstaller.app/Contents/MacOS/KorviInstaller")));
    ASSERT_FALSE(release.isEmpty());
    for (const char* name : {"KORVI_PKEXEC", "KORVI_VIDEO_SERVICE_URL", "KORVI_VIDEO_PLAYER_URL"}) {
        EXPECT_FALSE(release.contains(name)) << name;
        EXPECT_TRUE(underTest.contains(name)) << name;
    }
}

TEST_F(InstalledBundles, TheInstallerProgramInstallsWhatItCarriesIntoItsInstallRoot) {
    const QString root = folder->filePath(QStringLiteral("installer's root"));
    EXPECT_EQ(runInstaller(root, QStringLiteral("Korvi Agent.app will be installed or updated.")),
              (QStringList{QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                           QStringLiteral("Cindral.app will be installed or updated."),
                           QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                           QStringLiteral("Korvi Agent.app will be installed or updated.")}));
    EXPECT_EQ(filesUnder(root + QStringLiteral("/Korvi Agent.app")),
              filesUnder(prefix + QStringLiteral("/Korvi Agent.app")));
    EXPECT_EQ(filesUnder(root + QStringLiteral("/Cindral.app")), filesUnder(prefix + QStringLiteral("/Cindral.app")));
    // The programs, started from there, add nothing to their bundles: the same versions again leave
    // nothing to do.
    QString log;
    EXPECT_TRUE(showsItsWindow(root + QStringLiteral("/Korvi Agent.app/Contents/MacOS/Korvi Agent"),
                               home(QStringLiteral("installed agent")), &log))
        << log.toStdString();
    EXPECT_TRUE(showsItsWindow(root + QStringLiteral("/Cindral.app/Contents/MacOS/Cindral"),
                               home(QStringLiteral("installed cindral")), &log))
        << log.toStdString();
    EXPECT_EQ(runInstaller(root, QStringLiteral("All applications are up-to-date. No installation needed.")).last(),
              QStringLiteral("All applications are up-to-date. No installation needed."));
}

TEST_F(InstalledBundles, TheInstallersDesktopEntriesStartTheInstalledProgramsAndCindralsHandsOver) {
    const QString root = folder->filePath(QStringLiteral("entries' root"));
    const QString applications = home(QStringLiteral("entries")) + QStringLiteral("/.local/share/applications");
    const QString cindralEntry = applications + QStringLiteral("/com.dravik.Cindral.desktop");
    const QString agentEntry = applications + QStringLiteral("/com.dravik.KvAgent.desktop");
    runInstaller(root, QStringLiteral("Korvi Agent.app will be installed or updated."), QStringLiteral("entries"),
                 [&] { return QFileInfo::exists(cindralEntry) && QFileInfo::exists(agentEntry); });

    struct Expected {
        QString entry;
        QString name;
        QString program;  // in the install root
    };
    QStringList cindralCommand;
    for (const Expected& e :
         {Expected{cindralEntry, QStringLiteral("Cindral"), QStringLiteral("/Cindral.app/Contents/MacOS/Cindral")},
          Expected{agentEntry, QStringLiteral("Korvi Agent"),
                   QStringLiteral("/Korvi Agent.app/Contents/MacOS/Korvi Agent")}}) {
        SCOPED_TRACE(e.entry.toStdString());
        EXPECT_EQ(testsupport::desktopFileValidateSays(e.entry).toStdString(), "");
        const auto keys = testsupport::readDesktopEntry(e.entry);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->value(QStringLiteral("Type")), QStringLiteral("Application"));
        EXPECT_EQ(keys->value(QStringLiteral("Name")), e.name);
        // It starts the installed program, named by its path in the install root.
        const auto command = testsupport::execArguments(keys->value(QStringLiteral("Exec")));
        ASSERT_TRUE(command) << keys->value(QStringLiteral("Exec")).toStdString();
        EXPECT_EQ(*command, QStringList{root + e.program});
        EXPECT_TRUE(QFileInfo(command->first()).isFile() && QFileInfo(command->first()).isExecutable());
        // Its icon is the program's own, inside the installed bundle.
        const QString icon = keys->value(QStringLiteral("Icon"));
        EXPECT_TRUE(
            icon.startsWith(root + e.program.section(QLatin1Char('/'), 0, 1) + QStringLiteral("/Contents/Resources/")))
            << icon.toStdString();
        EXPECT_TRUE(readFile(icon).startsWith("<svg ")) << icon.toStdString();
        if (e.name == QLatin1String("Cindral")) cindralCommand = *command;
    }
    ASSERT_FALSE(cindralCommand.isEmpty());

    // Cindral's entry started while Cindral runs (on the same data) hands over to the running copy.
    const QProcessEnvironment environment = userEnvironment(home(QStringLiteral("entry's Cindral")));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(cindralCommand.first(), cindralCommand.mid(1));
    ASSERT_TRUE(first.waitForStarted(testsupport::scaledMs(10000)));
    QByteArray firstSaid;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        firstSaid += first.readAllStandardError();
        return firstSaid.contains("qt.scenegraph") || first.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(first.state(), QProcess::Running) << firstSaid.toStdString();
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(cindralCommand.first(), cindralCommand.mid(1));
    const bool ended = second.waitForFinished(testsupport::scaledMs(30000));
    const QString said = QString::fromUtf8(second.readAllStandardError());
    if (!ended) second.kill();
    EXPECT_TRUE(ended) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(
        said.contains(QStringLiteral("[SingleInstance] Cindral already runs (process %1)").arg(first.processId())))
        << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(testsupport::scaledMs(5000));
    second.waitForFinished(testsupport::scaledMs(5000));
}

TEST_F(InstalledBundles, ACopyOfTheCarriedVersionThatIsNotWholeIsReplacedByTheInstaller) {
    // The user's copies have the version the installer carries; one file of one of them is cut short,
    // or a library the carried copy does not have, cut short too, is added beside its own (the
    // programs would load it first).
    struct Case {
        const char* name;
        const char* bundle;
        const char* file;  // inside the bundle
        bool added;        // else cut short
    };
    const Case cases[] = {
        {"Cindral's program", "Cindral.app", "Contents/MacOS/Cindral", false},
        {"Korvi Agent's shared library", "Korvi Agent.app", "Contents/Frameworks/libKvAgentShared.so", false},
        {"a library added to Korvi Agent", "Korvi Agent.app", "Contents/Frameworks/libcrypto.so.3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = QString::fromUtf8(c.bundle);
        const QString file = QString::fromUtf8(c.file);
        const QString root = installRootWith(QStringLiteral("cut short ") + QString::fromUtf8(c.name),
                                             {QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")});
        const QString other =
            bundle == QLatin1String("Cindral.app") ? QStringLiteral("Korvi Agent.app") : QStringLiteral("Cindral.app");
        const QString before = folderIdentity(root + QLatin1Char('/') + bundle);
        const QString otherBefore = folderIdentity(root + QLatin1Char('/') + other);
        const QString spoilt = root + QLatin1Char('/') + bundle + QLatin1Char('/') + file;
        const QByteArray carried = readFile(prefix + QLatin1Char('/') + bundle + QLatin1Char('/') + file);
        QString difference;
        if (c.added) {
            ASSERT_TRUE(carried.isEmpty());
            const QByteArray library = readFile(prefix + QLatin1Char('/') + bundle +
                                                QStringLiteral("/Contents/Frameworks/libKvAgentShared.so"));
            ASSERT_GT(library.size(), 4096);
            ASSERT_TRUE(writeFile(spoilt, library.left(4096)));
            difference = file + QStringLiteral(" is not in the carried copy");
        } else {
            ASSERT_GT(carried.size(), 4096);
            ASSERT_TRUE(QFile(spoilt).resize(4096));
            difference = file + QStringLiteral(" is 4096 bytes, not %1").arg(carried.size());
        }

        const QString replacing = QStringLiteral("The installed ") + bundle +
                                  QStringLiteral(" differs from the copy this installer carries: ") + difference +
                                  QStringLiteral(". Replacing it.");
        const QString agentSkipped =
            QStringLiteral("Correct or newer version of Korvi Agent.app is already installed. Skipping installation.");
        const QStringList expected =
            bundle == QLatin1String("Cindral.app")
                ? QStringList{replacing, QStringLiteral("Cindral.app will be installed or updated."), agentSkipped}
                : QStringList{
                      QStringLiteral(
                          "Correct or newer version of Cindral.app is already installed. Skipping installation."),
                      replacing, QStringLiteral("Korvi Agent.app will be installed or updated.")};
        const QStringList lines = runInstaller(root, expected.last());
        EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        // The carried copy is in place; the other one was left as the user had it.
        EXPECT_EQ(readFile(spoilt), carried);
        EXPECT_EQ(QFileInfo::exists(spoilt), !c.added);
        EXPECT_NE(folderIdentity(root + QLatin1Char('/') + bundle), before);
        EXPECT_EQ(folderIdentity(root + QLatin1Char('/') + other), otherBefore);
    }
}

TEST_F(InstalledBundles, AnUpdateKilledBetweenItsRenamesIsPutBackByTheOtherProgram) {
    struct Case {
        const char* killed;   // the bundle whose update was killed
        const char* starter;  // the program that starts next, from the other bundle
    };
    const Case cases[] = {
        {"Korvi Agent.app", "Cindral.app/Contents/MacOS/Cindral"},
        {"Cindral.app", "Korvi Agent.app/Contents/MacOS/Korvi Agent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killed);
        const QString killed = QString::fromUtf8(c.killed);
        const QString root = installRootWith(QStringLiteral("both-") + killed,
                                             {QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")});
        const QString usersCopy = folderIdentity(root + QLatin1Char('/') + killed);
        QString log;
        ASSERT_TRUE(killUpdateBetweenItsRenames(root, killed, &log)) << log.toStdString();

        // The program that is left starts, and puts the other one back: the user's copy, whole.
        EXPECT_TRUE(showsItsWindow(root + QLatin1Char('/') + QString::fromUtf8(c.starter),
                                   home(QStringLiteral("starter-") + killed), &log))
            << log.toStdString();
        EXPECT_EQ(folderIdentity(root + QLatin1Char('/') + killed), usersCopy);
        EXPECT_EQ(entriesOf(root).join(u'|').toStdString(), "Cindral.app|Korvi Agent.app");
        // And it starts again.
        const QString program = killed == QLatin1String("Cindral.app")
                                    ? root + QStringLiteral("/Cindral.app/Contents/MacOS/Cindral")
                                    : root + QStringLiteral("/Korvi Agent.app/Contents/MacOS/Korvi Agent");
        EXPECT_TRUE(showsItsWindow(program, home(QStringLiteral("again-") + killed), &log)) << log.toStdString();
    }
}

TEST_F(InstalledBundles, ALoneCindralKilledBetweenItsRenamesIsPutBackByTheInstaller) {
    // Only Cindral is installed: once its update is killed between the renames, nothing of the
    // family is left to start. The installer, run again, puts the user's copy back before it
    // compares versions, and so installs only what is missing.
    const QString root = installRootWith(QStringLiteral("lone"), {QStringLiteral("Cindral.app")});
    const QString usersCopy = folderIdentity(root + QStringLiteral("/Cindral.app"));
    QString log;
    ASSERT_TRUE(killUpdateBetweenItsRenames(root, QStringLiteral("Cindral.app"), &log)) << log.toStdString();

    const QStringList lines = runInstaller(root, QStringLiteral("Korvi Agent.app will be installed or updated."));
    const QStringList expected{
        QStringLiteral("Put back ") + root +
            QStringLiteral("/Cindral.app, which an interrupted update had left in its staging folder."),
        QStringLiteral("Correct or newer version of Cindral.app is already installed. Skipping installation."),
        QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
        QStringLiteral("Korvi Agent.app will be installed or updated.")};
    EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    EXPECT_EQ(folderIdentity(root + QStringLiteral("/Cindral.app")), usersCopy);
    EXPECT_EQ(entriesOf(root).join(u'|').toStdString(), "Cindral.app|Korvi Agent.app");
    EXPECT_TRUE(showsItsWindow(root + QStringLiteral("/Cindral.app/Contents/MacOS/Cindral"),
                               home(QStringLiteral("lone")), &log))
        << log.toStdString();
}

TEST_F(InstalledBundles, NeitherTheInstallerNorAnUpdaterPutsBackWhatIsNotCindralsOwnBundle) {
    // Cindral.app is gone, and its staging folder holds at unpacked/Cindral.app.previous either
    // Korvi Agent's bundle, or (through "unpacked", a link) a copy of Cindral's in a folder elsewhere.
    struct Case {
        const char* name;
        bool linked;
    };
    const Case cases[] = {{"another program's bundle", false}, {"reached through a link", true}};
    struct Starter {
        const char* name;
        bool installer;
    };
    const Starter starters[] = {{"the installer", true}, {"Korvi Agent", false}};
    for (const Case& c : cases) {
        for (const Starter& starter : starters) {
            SCOPED_TRACE(std::string(c.name) + ", then " + starter.name);
            const QString tag = QString::fromLatin1(c.linked ? "linked-" : "foreign-") +
                                QString::fromLatin1(starter.installer ? "installer" : "agent");
            const QString root = installRootWith(tag, {QStringLiteral("Korvi Agent.app")});
            const QString staging = root + QStringLiteral("/.Cindral.app.update-Wa1ts0");
            const QString elsewhere = folder->filePath(QStringLiteral("elsewhere-") + tag);
            ASSERT_TRUE(QDir().mkpath(staging));
            ASSERT_TRUE(QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QString waiting;  // what waits as Cindral.app.previous
            if (c.linked) {
                ASSERT_TRUE(QDir().mkpath(elsewhere));
                ASSERT_TRUE(QFile::link(elsewhere, staging + QStringLiteral("/unpacked")));
                waiting = elsewhere + QStringLiteral("/Cindral.app.previous");
                ASSERT_TRUE(copyTree(prefix + QStringLiteral("/Cindral.app"), waiting));
            } else {
                ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/unpacked")));
                waiting = staging + QStringLiteral("/unpacked/Cindral.app.previous");
                ASSERT_TRUE(copyTree(prefix + QStringLiteral("/Korvi Agent.app"), waiting));
            }
            ASSERT_TRUE(writeFile(waiting + QStringLiteral("/Contents/Resources/copy"), "waiting"));
            const QStringList waitingFiles = filesUnder(waiting);

            QString log;
            if (starter.installer) {
                // The installer installs Cindral from its archive instead.
                const QStringList lines = runInstaller(
                    root,
                    QStringLiteral(
                        "Correct or newer version of Korvi Agent.app is already installed. Skipping installation."));
                const QStringList expected{
                    QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                    QStringLiteral("Cindral.app will be installed or updated."),
                    QStringLiteral(
                        "Correct or newer version of Korvi Agent.app is already installed. Skipping installation.")};
                EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
                EXPECT_EQ(filesUnder(root + QStringLiteral("/Cindral.app")).join(u'\n').toStdString(),
                          filesUnder(prefix + QStringLiteral("/Cindral.app")).join(u'\n').toStdString());
                EXPECT_TRUE(
                    readFile(root + QStringLiteral("/Cindral.app/Contents/Info.plist")).contains("com.dravik.Cindral"));
            } else {
                EXPECT_TRUE(showsItsWindow(root + QStringLiteral("/Korvi Agent.app/Contents/MacOS/Korvi Agent"),
                                           home(QStringLiteral("agent-") + tag), &log))
                    << log.toStdString();
                EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Cindral.app")));
            }
            // What waited is where it was, whole; nothing else went into the install root.
            EXPECT_EQ(filesUnder(waiting).join(u'\n').toStdString(), waitingFiles.join(u'\n').toStdString());
            EXPECT_EQ(readFile(waiting + QStringLiteral("/Contents/Resources/copy")), "waiting");
            const QStringList entries = entriesOf(root);
            EXPECT_TRUE(entries.contains(QStringLiteral(".Cindral.app.update-Wa1ts0")))
                << entries.join(u'|').toStdString();
            for (const QString& entry : entries)
                EXPECT_TRUE(entry == QLatin1String("Cindral.app") || entry == QLatin1String("Korvi Agent.app") ||
                            entry == QLatin1String(".Cindral.app.update-Wa1ts0"))
                    << entry.toStdString();
        }
    }
}

TEST_F(InstalledBundles, AProgramAnotherUserCouldHaveSwappedIntoAWaitingBundleStaysOutAtEveryStart) {
    // An update killed between its renames left a bundle in its staging folder; the staging folder,
    // "unpacked" and the bundle are this user's and others may only look in, but the bundle's folder
    // of programs is open to everyone's writes, and its program is not the one it was. Neither the
    // installer nor either program's start puts that bundle back.
    struct Starter {
        const char* name;
        const char* waiting;  // the bundle that waits in the staging folder
        const char* program;  // the program that starts, inside the install root; none for the installer
    };
    const Starter starters[] = {
        {"the installer", "Cindral", nullptr},
        {"Korvi Agent", "Cindral", "Korvi Agent.app/Contents/MacOS/Korvi Agent"},
        {"Cindral", "Korvi Agent", "Cindral.app/Contents/MacOS/Cindral"},
    };
    const QByteArray swapped = "#!/bin/sh\necho swapped\n";
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        const QString name = QString::fromUtf8(starter.waiting);
        const QString bundle = name + QStringLiteral(".app");
        const QString other =
            bundle == QLatin1String("Cindral.app") ? QStringLiteral("Korvi Agent.app") : QStringLiteral("Cindral.app");
        const QString root = installRootWith(QStringLiteral("swapped ") + QString::fromUtf8(starter.name), {other});
        const QString staging = root + QStringLiteral("/.") + bundle + QStringLiteral(".update-Sw4pd0");
        const QString waiting = staging + QStringLiteral("/unpacked/") + bundle + QStringLiteral(".previous");
        ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/unpacked")));
        ASSERT_TRUE(copyTree(prefix + QLatin1Char('/') + bundle, waiting));
        for (const QString& folder : {staging, staging + QStringLiteral("/unpacked"), waiting})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QString programs = waiting + QStringLiteral("/Contents/MacOS");
        ASSERT_EQ(::chmod(QFile::encodeName(programs).constData(), 0777), 0);
        const QString program = programs + QLatin1Char('/') + name;
        ASSERT_TRUE(QFile::remove(program));
        ASSERT_TRUE(writeFile(program, swapped));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        const QStringList waitingFiles = filesUnder(waiting);

        if (!starter.program) {
            // The installer installs Cindral from its archive instead.
            const QString agentSkipped = QStringLiteral(
                "Correct or newer version of Korvi Agent.app is already installed. Skipping installation.");
            const QStringList expected{
                QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
                QStringLiteral("Cindral.app will be installed or updated."), agentSkipped};
            EXPECT_EQ(runInstaller(root, agentSkipped).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
            EXPECT_EQ(filesUnder(root + QStringLiteral("/Cindral.app")).join(u'\n').toStdString(),
                      filesUnder(prefix + QStringLiteral("/Cindral.app")).join(u'\n').toStdString());
        } else {
            QString log;
            EXPECT_TRUE(showsItsWindow(root + QLatin1Char('/') + QString::fromUtf8(starter.program),
                                       home(QStringLiteral("swapped ") + QString::fromUtf8(starter.name)), &log))
                << log.toStdString();
            EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + bundle));
        }
        // What waited is where it was.
        EXPECT_EQ(filesUnder(waiting).join(u'\n').toStdString(), waitingFiles.join(u'\n').toStdString());
        EXPECT_EQ(readFile(program), swapped);
        EXPECT_TRUE(entriesOf(root).contains(QFileInfo(staging).fileName()))
            << entriesOf(root).join(u'|').toStdString();
    }
}

TEST_F(InstalledBundles, AnInfoPlistNestedTooDeepIsADamagedCopyAndNoProgramDiesOnIt) {
    // A copy of one program whose Info.plist holds 60,000 arrays, each in the one before: waiting in
    // its staging folder after an update was killed between its renames, or installed. The installer
    // and either program's start take it for a damaged copy: it does not go back, the installer
    // installs the carried copy in its place, and none of them dies on it.
    const auto deepen = [](const QString& bundle) {
        const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
        QByteArray info = readFile(plist);
        const qsizetype end = info.lastIndexOf("</dict>");
        ASSERT_GT(end, 0);
        info.insert(end, "<key>Deep</key>" + QByteArray("<array>").repeated(60000) +
                             QByteArray("</array>").repeated(60000) + "\n");
        ASSERT_TRUE(writeFile(plist, info));
    };
    const QString agentSkipped =
        QStringLiteral("Correct or newer version of Korvi Agent.app is already installed. Skipping installation.");
    const QStringList installsCindral{
        QStringLiteral("Unable to retrieve version information. Proceeding with installation."),
        QStringLiteral("Cindral.app will be installed or updated."), agentSkipped};
    struct Starter {
        const char* name;
        const char* waiting;  // the bundle that waits in the staging folder
        const char* program;  // the program that starts, inside the install root; none for the installer
    };
    const Starter starters[] = {
        {"the installer", "Cindral", nullptr},
        {"Korvi Agent", "Cindral", "Korvi Agent.app/Contents/MacOS/Korvi Agent"},
        {"Cindral", "Korvi Agent", "Cindral.app/Contents/MacOS/Cindral"},
    };
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        const QString bundle = QString::fromUtf8(starter.waiting) + QStringLiteral(".app");
        const QString other =
            bundle == QLatin1String("Cindral.app") ? QStringLiteral("Korvi Agent.app") : QStringLiteral("Cindral.app");
        const QString root = installRootWith(QStringLiteral("deep ") + QString::fromUtf8(starter.name), {other});
        const QString staging = root + QStringLiteral("/.") + bundle + QStringLiteral(".update-De3p00");
        const QString waiting = staging + QStringLiteral("/unpacked/") + bundle + QStringLiteral(".previous");
        ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/unpacked")));
        ASSERT_TRUE(QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(copyTree(prefix + QLatin1Char('/') + bundle, waiting));
        deepen(waiting);
        const QStringList waitingFiles = filesUnder(waiting);

        if (!starter.program) {
            EXPECT_EQ(runInstaller(root, agentSkipped).join(u'\n').toStdString(),
                      installsCindral.join(u'\n').toStdString());
            EXPECT_EQ(filesUnder(root + QStringLiteral("/Cindral.app")).join(u'\n').toStdString(),
                      filesUnder(prefix + QStringLiteral("/Cindral.app")).join(u'\n').toStdString());
        } else {
            QString log;
            EXPECT_TRUE(showsItsWindow(root + QLatin1Char('/') + QString::fromUtf8(starter.program),
                                       home(QStringLiteral("deep ") + QString::fromUtf8(starter.name)), &log))
                << log.toStdString();
            EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + bundle));
        }
        // What waited is where it was.
        EXPECT_EQ(filesUnder(waiting).join(u'\n').toStdString(), waitingFiles.join(u'\n').toStdString());
    }

    SCOPED_TRACE("installed");
    const QString root = installRootWith(QStringLiteral("deep installed"),
                                         {QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")});
    deepen(root + QStringLiteral("/Cindral.app"));
    EXPECT_EQ(runInstaller(root, agentSkipped).join(u'\n').toStdString(), installsCindral.join(u'\n').toStdString());
    EXPECT_EQ(readFile(root + QStringLiteral("/Cindral.app/Contents/Info.plist")),
              readFile(prefix + QStringLiteral("/Cindral.app/Contents/Info.plist")));
}

TEST_F(InstalledBundles, ABrokenCopyThatSaysItIsNewerIsReplacedByTheInstaller) {
    struct Case {
        const char* name;
        QStringList removed;  // inside Korvi Agent.app
    };
    const Case cases[] = {
        {"no program and no host", {QStringLiteral("Contents/MacOS")}},
        {"no host", {QStringLiteral("Contents/MacOS/Korvi Browser Host.app")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = installRootWith(QStringLiteral("broken ") + QString::fromLatin1(c.name),
                                             {QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")});
        const QString agent = root + QStringLiteral("/Korvi Agent.app");
        const QString cindral = folderIdentity(root + QStringLiteral("/Cindral.app"));
        for (const QString& removed : c.removed) {
            const QString path = agent + QLatin1Char('/') + removed;
            if (QFileInfo(path).isDir())
                ASSERT_TRUE(QDir(path).removeRecursively());
            else
                ASSERT_TRUE(QFile::remove(path));
        }
        // It says it is version 9.0.
        const QString plist = agent + QStringLiteral("/Contents/Info.plist");
        QString info = QString::fromUtf8(readFile(plist));
        static const QRegularExpression version(
            QStringLiteral("(<key>CFBundleShortVersionString</key>\\s*<string>)[^<]*(</string>)"));
        ASSERT_TRUE(info.contains(version));
        info.replace(version, QStringLiteral("\\19.0\\2"));
        ASSERT_TRUE(writeFile(plist, info.toUtf8()));

        const QStringList lines = runInstaller(root, QStringLiteral("Korvi Agent.app will be installed or updated."));
        const QString missing =
            c.removed.first() == QLatin1String("Contents/MacOS")
                ? QStringLiteral("Contents/MacOS/Korvi Agent")
                : QStringLiteral("Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host");
        const QStringList expected{
            QStringLiteral("Correct or newer version of Cindral.app is already installed. Skipping installation."),
            QStringLiteral("The installed Korvi Agent.app is broken: ") + missing +
                QStringLiteral(" is missing or cannot be run. Replacing it."),
            QStringLiteral("Korvi Agent.app will be installed or updated.")};
        EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        // The carried Korvi Agent, whole, with its host.
        EXPECT_EQ(filesUnder(agent).join(u'\n').toStdString(),
                  filesUnder(prefix + QStringLiteral("/Korvi Agent.app")).join(u'\n').toStdString());
        EXPECT_TRUE(QFileInfo(agent + QStringLiteral("/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/"
                                                     "Korvi Browser Host"))
                        .isExecutable());
        EXPECT_EQ(folderIdentity(root + QStringLiteral("/Cindral.app")), cindral);
    }
}

}  // namespace

}  // namespace installed_bundles_test
