// A privileged installation as it happens on a shared computer: the installer's own side runs as
// an ordinary user (nobody), a stand-in for pkexec hands the fixed script to the test, which runs it
// as root with a clean environment, and the same user, in another process, tries to make root copy
// a root-only folder into the installed bundle by swapping a folder of the bundle for a link the
// moment it is opened. Only root can run these; elsewhere they are skipped (or fail, under the test
// command). As root they skip when the user nobody cannot run their helpers, unless
// KORVI_REQUIRE_PRIVILEGED_INSTALL=1 (the test command), which makes that a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/archive/Archive.h"
#include "tests/installer/install/InstallTestSupport.h"
#include "tests/support/TestSupport.h"

namespace privileged_install_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace installtest;

constexpr uid_t nobodyId = 65534;
constexpr int secretFiles = 3000;

bool waitForFile(const QString& path, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!QFileInfo::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void giveTo(const QString& path, uid_t user, mode_t mode) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user, user), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A program run as nobody, without supplementary groups.
QStringList asNobody(const QString& program, const QStringList& arguments) {
    return QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
           arguments;
}

// What pkexec does for the test: takes a program, its arguments and three descriptors over a Unix
// socket, runs the program as root with a clean environment when it is the one allowed, and
// answers with its exit status.
class PkexecRelay {
public:
    PkexecRelay(const QString& socketPath, const QString& allowedProgram, std::function<void()> beforeRun)
        : allowed_(QFile::encodeName(allowedProgram).toStdString()), beforeRun_(std::move(beforeRun)) {
        listening_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::chmod(path.constData(), 0777), 0);
        EXPECT_EQ(::listen(listening_, 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~PkexecRelay() {
        stop_ = true;
        thread_.join();
        ::close(listening_);
    }
    std::vector<QStringList> runs() const {
        std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd ready{listening_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
            ::close(client);
        }
    }
    void handle(int client) {
        std::vector<char> buffer(64 * 1024);
        int descriptors[3] = {-1, -1, -1};
        char control[CMSG_SPACE(sizeof descriptors)] = {};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(client, &message, MSG_CMSG_CLOEXEC);
        if (cmsghdr* header = CMSG_FIRSTHDR(&message); header && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(descriptors, CMSG_DATA(header), sizeof descriptors);
        std::vector<std::string> arguments;
        for (ssize_t at = 0; length > 0 && at < length;) {
            arguments.emplace_back(buffer.data() + at);
            at += ssize_t(arguments.back().size()) + 1;
        }
        int status = 127;
        if (!arguments.empty() && arguments.front() == allowed_ && descriptors[2] >= 0) {
            QStringList recorded;
            for (const std::string& argument : arguments) recorded << QFile::decodeName(argument.c_str());
            {
                std::lock_guard lock(mutex_);
                runs_.push_back(recorded);
            }
            if (beforeRun_) beforeRun_();
            status = run(arguments, descriptors);
        }
        for (const int descriptor : descriptors)
            if (descriptor >= 0) ::close(descriptor);
        ::send(client, &status, sizeof status, MSG_NOSIGNAL);
    }
    static int run(const std::vector<std::string>& arguments, const int (&descriptors)[3]) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // What pkexec leaves of the environment.
        const char* environment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                     "PKEXEC_UID=65534",
                                     "HOME=/root",
                                     "USER=root",
                                     "LOGNAME=root",
                                     "SHELL=/bin/sh",
                                     nullptr};
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0; i < 3; ++i) ::dup2(descriptors[i], i);
            ::execve(argv[0], argv.data(), const_cast<char* const*>(environment));
            ::_exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return 127;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string allowed_;
    std::function<void()> beforeRun_;
    int listening_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<QStringList> runs_;
};

class PrivilegedInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!runningAsRoot())
            KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("runs the script as root and the installer as another user");
        ASSERT_TRUE(base.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        // The helpers run as nobody from root's copies in the test's folder: the build tree may lie
        // where only root may enter (a clone in root's home).
        installAsUser = copyProgram(QStringLiteral(INSTALL_AS_USER));
        linkSwapper = copyProgram(QStringLiteral(LINK_SWAPPER));
        pkexecRelay = copyProgram(QStringLiteral(PKEXEC_RELAY));
        for (const QString& program : {installAsUser, linkSwapper, pkexecRelay}) {
            QProcess probe;
            probe.start(QStringLiteral("setpriv"),
                        asNobody(QStringLiteral("/bin/test"), {QStringLiteral("-x"), program}));
            ASSERT_TRUE(probe.waitForFinished(testsupport::scaledMs(10000)));
            if (probe.exitCode() == 0) continue;
            if (qEnvironmentVariableIntValue("KORVI_REQUIRE_PRIVILEGED_INSTALL") == 1)
                FAIL() << "nobody cannot run " << program.toStdString();
            GTEST_SKIP() << "nobody cannot run " << program.toStdString();
        }

        // A folder only root may read, holding files named as the bundle's resources are.
        secret = base.filePath(QStringLiteral("secret"));
        for (int i = 0; i < secretFiles; ++i)
            writeFile(secret + QStringLiteral("/f%1").arg(i, 4, 10, QLatin1Char('0')), "TOP SECRET",
                      QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0700), 0);

        // The installer's bundle resources: root's, readable by everyone.
        resources = base.filePath(QStringLiteral("KorviInstaller.app/Contents/Resources"));
        const QString staging = base.filePath(QStringLiteral("staging"));
        makeBundle(staging, QStringLiteral("Cindral"), QStringLiteral("1.0"), QStringLiteral("1"));
        for (int i = 0; i < secretFiles; ++i)
            writeFile(staging + QStringLiteral("/Cindral.app/Contents/Resources/f%1").arg(i, 4, 10, QLatin1Char('0')),
                      "public");
        makeBundle(staging, QStringLiteral("Korvi Agent"), QStringLiteral("1.0"), QStringLiteral("1"));
        QDir().mkpath(resources);
        for (const QString& name : {QStringLiteral("Cindral"), QStringLiteral("Korvi Agent")})
            ASSERT_TRUE(
                platform::archive::createTarGz(staging + QLatin1Char('/') + name + QStringLiteral(".app"),
                                               resources + QLatin1Char('/') + name + QStringLiteral(".tar.gz")));
    }

    struct Round {
        QString installRoot, temporary, control;
        QStringList lines;
        std::vector<QStringList> privilegedRuns;
        QString swapped;  // the folder the other process swapped for a link, if it got to
    };

    // One installation: the installer's side as nobody, the script as root, and (when `attack`)
    // nobody's other process armed as root's run starts.
    Round install(int number, bool attack) {
        Round round;
        round.installRoot = base.filePath(QStringLiteral("install root %1").arg(number));
        round.temporary = base.filePath(QStringLiteral("tmp-%1").arg(number));
        round.control = base.filePath(QStringLiteral("control-%1").arg(number));
        const QString script = placeInstallScript(resources, round.installRoot);
        for (const QString& folder : {round.temporary, round.control}) {
            QDir().mkpath(folder);
            giveTo(folder, nobodyId, folder == round.temporary ? 0700 : 0755);
        }

        QProcess swapper;
        if (attack) {
            swapper.start(QStringLiteral("setpriv"),
                          asNobody(linkSwapper, {round.temporary, QStringLiteral("Resources"), secret, round.control}));
            EXPECT_TRUE(swapper.waitForStarted(testsupport::scaledMs(10000)));
            EXPECT_TRUE(waitForFile(round.control + QStringLiteral("/ready")));
        }
        const auto arm = [&] {
            if (!attack) return;
            writeFile(round.control + QStringLiteral("/arm"), {});
            EXPECT_TRUE(waitForFile(round.control + QStringLiteral("/armed")));
        };
        {
            // One socket per run: a round may install into the same root again.
            const QString socket = base.filePath(QStringLiteral("relay-%1.sock").arg(++relays));
            PkexecRelay relay(socket, script, arm);
            QProcess installer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("KORVI_TEST_PKEXEC_SOCKET"), socket);
            installer.setProcessEnvironment(environment);
            installer.start(QStringLiteral("setpriv"),
                            asNobody(installAsUser, {resources, round.installRoot, pkexecRelay, round.temporary}));
            EXPECT_TRUE(installer.waitForFinished(testsupport::scaledMs(180000)));
            round.lines = QString::fromUtf8(installer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            EXPECT_EQ(installer.exitCode(), 0) << installer.readAllStandardError().toStdString();
            round.privilegedRuns = relay.runs();
        }
        if (attack) {
            writeFile(round.control + QStringLiteral("/stop"), {});
            EXPECT_TRUE(swapper.waitForFinished(testsupport::scaledMs(10000)));
            round.swapped = QString::fromUtf8(readFile(round.control + QStringLiteral("/swapped")));
        }
        return round;
    }

    // A copy of `program` in the test's folder, root's and runnable by everyone.
    QString copyProgram(const QString& program) {
        const QString copy = base.filePath(QStringLiteral("helpers/") + QFileInfo(program).fileName());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        EXPECT_TRUE(QFile::copy(program, copy)) << program.toStdString();
        EXPECT_TRUE(QFile(copy).setPermissions(everyoneExecutable));
        return copy;
    }

    QTemporaryDir base;
    QString secret, resources;
    QString installAsUser, linkSwapper, pkexecRelay;
    int relays = 0;
};

TEST_F(PrivilegedInstallTest, AFolderSwappedForALinkWhileRootInstallsNeverBringsInARootOnlyFile) {
    for (int number = 1; number <= 3; ++number) {
        const Round round = install(number, /*attack=*/true);
        SCOPED_TRACE(
            QStringLiteral("round %1, swapped: %2, lines: %3")
                .arg(number)
                .arg(round.swapped.isEmpty() ? QStringLiteral("nothing") : round.swapped, round.lines.join(u'|'))
                .toStdString());
        // Root's part ran, with the other process armed.
        ASSERT_EQ(round.privilegedRuns.size(), 1u);
        int files = 0;
        QStringList leaked;
        QDirIterator installed(round.installRoot, QDir::Files | QDir::Hidden | QDir::System,
                               QDirIterator::Subdirectories);
        while (installed.hasNext()) {
            const QString path = installed.next();
            if (QFileInfo(path).isSymLink()) continue;
            ++files;
            if (readFile(path).startsWith("TOP SECRET")) leaked << QDir(round.installRoot).relativeFilePath(path);
        }
        EXPECT_GT(files, 0);
        EXPECT_TRUE(leaked.isEmpty()) << leaked.size() << " root-only files installed, e.g. "
                                      << leaked.mid(0, 3).join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(round.installRoot + QStringLiteral("/Cindral.app/Contents/Resources")) &&
                     QFileInfo(round.installRoot + QStringLiteral("/Cindral.app/Contents/Resources")).isSymLink());
    }
}

TEST_F(PrivilegedInstallTest, BundlesInstalledWithRightsBelongToRootAndNoUserMayChangeThem) {
    const Round round = install(1, /*attack=*/false);
    ASSERT_EQ(round.privilegedRuns.size(), 1u);
    EXPECT_EQ(
        round.privilegedRuns.front().join(u'|').toStdString(),
        (QStringList{resources + QStringLiteral("/install-apps.sh"), round.installRoot + QStringLiteral("/Cindral.app"),
                     round.installRoot + QStringLiteral("/Korvi Agent.app")})
            .join(u'|')
            .toStdString());
    ASSERT_FALSE(round.lines.isEmpty());
    EXPECT_EQ(round.lines.last(),
              QStringLiteral("Applications installed successfully in ") + round.installRoot + QLatin1Char('.'));

    EXPECT_EQ(QDir(round.installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Cindral.app"), QStringLiteral("Korvi Agent.app")}));
    const QStringList entries = entriesUnder(round.installRoot);
    QStringList notRoots, changeable;
    for (const QString& relative : entries) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(round.installRoot + QLatin1Char('/') + relative).constData(), &status), 0);
        if (status.st_uid != 0 || status.st_gid != 0) notRoots << relative;
        if (!S_ISLNK(status.st_mode) && (status.st_mode & 07022) != 0) changeable << relative;
    }
    EXPECT_GT(entries.size(), secretFiles);
    EXPECT_TRUE(notRoots.isEmpty()) << notRoots.size() << " entries not root's, e.g. "
                                    << notRoots.mid(0, 3).join(u' ').toStdString();
    EXPECT_TRUE(changeable.isEmpty()) << changeable.size() << " entries others may change, e.g. "
                                      << changeable.mid(0, 3).join(u' ').toStdString();
    EXPECT_EQ(marker(round.installRoot + QStringLiteral("/Cindral.app"), QStringLiteral("Cindral")),
              QStringLiteral("Cindral 1.0 1"));
    // The user's work folder is gone.
    EXPECT_TRUE(QDir(round.temporary).isEmpty());
}

TEST_F(PrivilegedInstallTest, ALibraryTheUserCannotReadIsReplacedByTheNextInstallation) {
    // Installed with rights, and then the agent's library is left readable by root alone: the host,
    // run by the user, could not load it.
    const Round first = install(1, /*attack=*/false);
    ASSERT_EQ(first.privilegedRuns.size(), 1u);
    const QString library =
        first.installRoot + QStringLiteral("/Korvi Agent.app/Contents/Frameworks/libKvAgentShared.so");
    ASSERT_EQ(::chmod(QFile::encodeName(library).constData(), 0600), 0);

    const Round second = install(1, /*attack=*/false);
    EXPECT_EQ(
        second.lines.join(u'\n').toStdString(),
        (QStringList{QStringLiteral("Correct or newer version of Cindral.app is already installed. Skipping "
                                    "installation."),
                     QStringLiteral("The installed Korvi Agent.app differs from the copy this installer carries: "
                                    "Contents/Frameworks/libKvAgentShared.so has mode 0600, not 0644. Replacing it."),
                     QStringLiteral("Korvi Agent.app will be installed or updated."),
                     QStringLiteral("Applications installed successfully in ") + second.installRoot + QLatin1Char('.')})
            .join(u'\n')
            .toStdString());
    ASSERT_EQ(second.privilegedRuns.size(), 1u);
    EXPECT_EQ(second.privilegedRuns.front().join(u'|').toStdString(),
              (QStringList{resources + QStringLiteral("/install-apps.sh"),
                           second.installRoot + QStringLiteral("/Korvi Agent.app")})
                  .join(u'|')
                  .toStdString());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(library).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_uid, 0u);
}

TEST_F(PrivilegedInstallTest, ACopyInstalledIntoASetGroupIdRootIsWholeAndTheNextRunAsksForNoRights) {
    // A root-owned install root with the set-group-ID bit: the folders root's run makes in it inherit
    // the bit, and keep it.
    const QString installRoot = base.filePath(QStringLiteral("install root 1"));
    ASSERT_TRUE(QDir().mkpath(installRoot));
    ASSERT_EQ(::chmod(QFile::encodeName(installRoot).constData(), 02755), 0);
    const Round first = install(1, /*attack=*/false);
    ASSERT_EQ(first.installRoot, installRoot);
    ASSERT_EQ(first.privilegedRuns.size(), 1u);
    ASSERT_FALSE(first.lines.isEmpty());
    EXPECT_EQ(first.lines.last(),
              QStringLiteral("Applications installed successfully in ") + installRoot + QLatin1Char('.'));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(installRoot + QStringLiteral("/Cindral.app/Contents")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 02755u);
    EXPECT_EQ(status.st_uid, 0u);

    const Round second = install(1, /*attack=*/false);
    EXPECT_EQ(second.lines.join(u'\n').toStdString(), bothUpToDateLines().join(u'\n').toStdString());
    EXPECT_TRUE(second.privilegedRuns.empty());
}

TEST_F(PrivilegedInstallTest, AnEntryOfAnotherUserOrWithAFileCapabilityIsReplacedAndTheRunAfterAsksForNoRights) {
    // Installed with rights into a root-owned set-group-ID root, then one entry changed as only root
    // could: it is given to the user, or a program gets a file capability.
    struct Case {
        const char* name;
        QString app;
        QString entry;  // inside its bundle
        std::function<void(const QString& path)> change;
        QString difference;
    };
    const QString library = QStringLiteral("Contents/Frameworks/libKvAgentShared.so");
    const QString program = QStringLiteral("Contents/MacOS/Cindral");
    const Case cases[] = {
        {"the library given to the user", QStringLiteral("Korvi Agent"), library,
         [](const QString& path) { ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobodyId, nobodyId), 0); },
         library + QStringLiteral(" belongs to nobody, not root")},
        {"a file capability on Cindral's program", QStringLiteral("Cindral"), program,
         [](const QString& path) { giveCapabilities(path); },
         program + QStringLiteral(" has file capabilities the carried copy lacks")},
        // What is in it is root's, as here it must be: the top folder is the entry that differs.
        {"the bundle's top folder given to the user", QStringLiteral("Cindral"), QString(),
         [](const QString& path) { ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobodyId, nobodyId), 0); },
         QStringLiteral("Cindral.app belongs to nobody, not root")},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString installRoot = base.filePath(QStringLiteral("install root %1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(installRoot));
        ASSERT_EQ(::chmod(QFile::encodeName(installRoot).constData(), 02755), 0);
        const Round first = install(number, /*attack=*/false);
        ASSERT_EQ(first.installRoot, installRoot);
        ASSERT_EQ(first.privilegedRuns.size(), 1u);
        c.change(installRoot + QLatin1Char('/') + c.app + QStringLiteral(".app") +
                 (c.entry.isEmpty() ? QString() : QLatin1Char('/') + c.entry));

        const Round second = install(number, /*attack=*/false);
        const QString replacing = QStringLiteral("The installed ") + c.app +
                                  QStringLiteral(".app differs from the copy this installer carries: ") + c.difference +
                                  QStringLiteral(". Replacing it.");
        const QString skipped = QStringLiteral(
            "Correct or newer version of %1.app is already installed. Skipping "
            "installation.");
        const QStringList expected =
            c.app == QLatin1String("Cindral")
                ? QStringList{replacing, QStringLiteral("Cindral.app will be installed or updated."),
                              skipped.arg(QStringLiteral("Korvi Agent"))}
                : QStringList{skipped.arg(QStringLiteral("Cindral")), replacing,
                              QStringLiteral("Korvi Agent.app will be installed or updated.")};
        EXPECT_EQ(second.lines.join(u'\n').toStdString(),
                  (expected + QStringList{QStringLiteral("Applications installed successfully in ") + installRoot +
                                          QLatin1Char('.')})
                      .join(u'\n')
                      .toStdString());
        EXPECT_EQ(second.privilegedRuns.size(), 1u);

        const Round third = install(number, /*attack=*/false);
        EXPECT_EQ(third.lines.join(u'\n').toStdString(), bothUpToDateLines().join(u'\n').toStdString());
        EXPECT_TRUE(third.privilegedRuns.empty());
    }
}

TEST_F(PrivilegedInstallTest, AReplacementInTheUsersOwnRootIsReportedAsDoneAndWhatItCouldNotRemoveIsSaidOnce) {
    // The user's own install root: the installer runs the script with the user's rights. Root then
    // puts a folder of its own, not empty, into the installed Cindral.app, which the user cannot
    // remove.
    const QString installRoot = base.filePath(QStringLiteral("install root 1"));
    ASSERT_TRUE(QDir().mkpath(installRoot));
    giveTo(installRoot, nobodyId, 0755);
    const Round first = install(1, /*attack=*/false);
    ASSERT_EQ(first.installRoot, installRoot);
    ASSERT_TRUE(first.privilegedRuns.empty());
    ASSERT_FALSE(first.lines.isEmpty());
    ASSERT_EQ(first.lines.last(), QStringLiteral("Korvi Agent.app will be installed or updated."));
    const QString added = installRoot + QStringLiteral("/Cindral.app/Contents/Resources/sub");
    writeFile(added + QStringLiteral("/f"), "root's");

    // The carried copy is put in place, and said to be; what is left of the old one is named once.
    const Round second = install(1, /*attack=*/false);
    EXPECT_TRUE(second.privilegedRuns.empty());
    QStringList entries = QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(entries.size(), 3) << entries.join(u' ').toStdString();
    ASSERT_TRUE(entries.first().startsWith(QStringLiteral(".incoming."))) << entries.join(u' ').toStdString();
    const QString left = installRoot + QLatin1Char('/') + entries.first() + QStringLiteral("/previous/Cindral.app");
    ASSERT_EQ(second.lines.size(), 4) << second.lines.join(u'\n').toStdString();
    EXPECT_EQ(second.lines[0].toStdString(),
              "The installed Cindral.app differs from the copy this installer carries: Contents/Resources/sub is not "
              "in the carried copy. Replacing it.");
    EXPECT_TRUE(second.lines[1].startsWith(
        QStringLiteral("The previous copy of Cindral.app could not be removed: what is left of it stays in ") + left +
        QStringLiteral(" (rm: cannot remove '") + left + QStringLiteral("/Contents/Resources/sub/f'")))
        << second.lines[1].toStdString();
    EXPECT_EQ(second.lines[2], QStringLiteral("Cindral.app will be installed or updated."));
    EXPECT_EQ(
        second.lines[3],
        QStringLiteral("Correct or newer version of Korvi Agent.app is already installed. Skipping installation."));
    EXPECT_FALSE(QFileInfo::exists(added));
    EXPECT_EQ(marker(installRoot + QStringLiteral("/Cindral.app"), QStringLiteral("Cindral")),
              QStringLiteral("Cindral 1.0 1"));

    // The next run finds both whole, says nothing more of what is left, and leaves nothing more.
    const Round third = install(1, /*attack=*/false);
    EXPECT_EQ(third.lines.join(u'\n').toStdString(), bothUpToDateLines().join(u'\n').toStdString());
    EXPECT_TRUE(third.privilegedRuns.empty());
    EXPECT_EQ(QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
}

}  // namespace

}  // namespace privileged_install_test
