// One copy of a program per user's data, with real processes (single_instance_helper claims the
// guard as the programs do): a second start hands over and ends, from another session too; a copy
// killed outright never blocks the next start; copies started at once leave one; the updater's
// relaunch waits for the copy it replaces; the socket answers only its own user's request, and a
// start asks only its own user's socket; the socket lies in a folder of the user's alone; the lock
// lasts as long as the process; and whatever lies at the lock's path neither blocks a start nor is
// written through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/instance/SingleInstance.h"
#include "tests/support/TestSupport.h"

namespace single_instance_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;

namespace {

struct Event {
    qint64 pid = 0;
    QString what;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(data));
    }
    void TearDown() override {
        // Copies the test did not start itself (a relaunched one) end with it too.
        for (const Event& event : events())
            if (event.what == QLatin1String("first") && isHelper(event.pid)) ::kill(pid_t(event.pid), SIGKILL);
        for (auto& copy : copies)
            if (copy->state() != QProcess::NotRunning) {
                copy->kill();
                copy->waitForFinished(testsupport::scaledMs(5000));
            }
    }

    QProcessEnvironment environment(const QString& folder) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KORVI_INSTANCE_TEST_DATA"), folder);
        environment.insert(QStringLiteral("KORVI_INSTANCE_TEST_EVENTS"), eventsPath);
        return environment;
    }
    static QString helper() {
        return testsupport::binaryPath(QStringLiteral("tests/platform/instance/single_instance_helper"));
    }

    // Starts a copy; `as` wraps the command (e.g. to run it as another user).
    QProcess& start(QProcessEnvironment environment, const QStringList& as = {}, const QString& workingFolder = {}) {
        copies.push_back(std::make_unique<QProcess>());
        QProcess& copy = *copies.back();
        copy.setProcessEnvironment(environment);
        if (!workingFolder.isEmpty()) copy.setWorkingDirectory(workingFolder);
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (as.isEmpty())
            copy.start(helper(), {});
        else
            copy.start(as.first(), as.mid(1) + QStringList{helper()});
        EXPECT_TRUE(copy.waitForStarted(testsupport::scaledMs(10000)));
        copy.setProperty("pid", copy.processId());
        return copy;
    }
    // A copy's process id, once it has ended too.
    static qint64 pidOf(const QProcess& copy) { return copy.property("pid").toLongLong(); }
    QProcess& start() { return start(environment(data)); }

    std::vector<Event> events() const {
        std::vector<Event> all;
        QFile file(eventsPath);
        if (!file.open(QIODevice::ReadOnly)) return all;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0) all.push_back({line.left(space).toLongLong(), QString::fromUtf8(line.mid(space + 1))});
        }
        return all;
    }
    int count(qint64 pid, const QString& what) const {
        int n = 0;
        for (const Event& event : events()) n += event.pid == pid && event.what == what;
        return n;
    }
    int count(const QString& what) const {
        int n = 0;
        for (const Event& event : events()) n += event.what == what;
        return n;
    }
    std::vector<qint64> pidsOf(const QString& what) const {
        std::vector<qint64> pids;
        for (const Event& event : events())
            if (event.what == what) pids.push_back(event.pid);
        return pids;
    }
    bool waitFor(qint64 pid, const QString& what) {
        return testsupport::waitUntil([&] { return count(pid, what) > 0; }, 20s);
    }
    // Starts the copy that holds the guard.
    qint64 startFirst() {
        QProcess& copy = start();
        const qint64 pid = pidOf(copy);
        EXPECT_TRUE(waitFor(pid, QStringLiteral("first"))) << eventsText().toStdString();
        return pid;
    }
    // Waits for a copy to end by itself; its exit status, or -1 when it did not end.
    static int ended(QProcess& copy) {
        if (copy.state() != QProcess::NotRunning && !copy.waitForFinished(testsupport::scaledMs(20000))) return -1;
        if (copy.exitStatus() != QProcess::NormalExit) return -1;
        return copy.exitCode();
    }
    QString eventsText() const {
        QFile file(eventsPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static bool running(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }
    // Whether process `pid` is a copy of the helper still (and not another that took its number).
    static bool isHelper(qint64 pid) {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() ==
               QFileInfo(helper()).canonicalFilePath();
    }

    // The socket's path a running copy wrote into its lock file (its second line).
    static QString socketNamedBy(const QString& folder) {
        QFile lock(folder + QStringLiteral("/instance.lock"));
        if (!lock.open(QIODevice::ReadOnly)) return {};
        return QFile::decodeName(lock.readAll().split('\n').value(1));
    }

    static constexpr uid_t nobody = 65534;
    static QStringList asNobody() {
        return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }
    static bool makeFolder(const QString& path, mode_t mode, uid_t owner = ::geteuid()) {
        const QByteArray native = QFile::encodeName(path);
        return QDir().mkpath(path) && ::chmod(native.constData(), mode) == 0 &&
               ::chown(native.constData(), owner, owner == ::geteuid() ? ::getegid() : owner) == 0;
    }

    QTemporaryDir root;
    QString data = root.filePath(QStringLiteral("data"));
    QString eventsPath = root.filePath(QStringLiteral("events"));
    std::vector<std::unique_ptr<QProcess>> copies;
};

}  // namespace

// The second start reaches the running copy, which comes to the front, and ends; the first runs on.
// Another session of the same user on the same home (its own runtime folder and bus) is no
// different, nor is a data folder whose path is too long for a socket beside the lock.
TEST_F(SingleInstanceTest, ASecondStartHandsOverAndEndsWhileTheFirstRunsOn) {
    struct Case {
        const char* what;
        bool longFolder;
        bool otherSession;
    };
    const Case cases[] = {
        {"in the same session", false, false},
        {"from another session", false, true},
        {"from another session, a data folder too deep for a socket beside the lock", true, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString folder = root.filePath(QStringLiteral("data-%1").arg(++round));
        if (c.longFolder) folder += QLatin1Char('/') + QString(120, QLatin1Char('d'));
        const QString runtime = root.filePath(QStringLiteral("runtime-%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/first")) &&
                    QDir().mkpath(runtime + QStringLiteral("/second")));
        QFile::setPermissions(runtime + QStringLiteral("/first"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(runtime + QStringLiteral("/second"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment first = environment(folder);
        first.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime + QStringLiteral("/first"));
        QProcess& running = start(first);
        const qint64 pid = pidOf(running);
        ASSERT_TRUE(waitFor(pid, QStringLiteral("first"))) << eventsText().toStdString();

        QProcessEnvironment second = first;
        if (c.otherSession) {
            second.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime + QStringLiteral("/second"));
            second.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                          QStringLiteral("unix:path=") + runtime + QStringLiteral("/second/bus"));
        }
        QProcess& later = start(second);
        EXPECT_EQ(ended(later), 0) << eventsText().toStdString();
        EXPECT_EQ(count(pidOf(later), QStringLiteral("handed-over")), 1) << eventsText().toStdString();
        EXPECT_EQ(count(pidOf(later), QStringLiteral("first")), 0);
        EXPECT_TRUE(waitFor(pid, QStringLiteral("activated"))) << eventsText().toStdString();
        EXPECT_EQ(running.state(), QProcess::Running);

        running.terminate();
        EXPECT_EQ(ended(running), 0);
    }
}

// The lock goes with the process: a copy killed outright leaves its lock file and its socket
// behind, and the next start runs all the same; a start after that hands over to the new copy.
TEST_F(SingleInstanceTest, ACopyKilledOutrightNeverBlocksTheNextStart) {
    const qint64 killed = startFirst();
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    ASSERT_TRUE(copies.back()->waitForFinished(testsupport::scaledMs(10000)));
    ASSERT_TRUE(QFile::exists(data + QStringLiteral("/instance.lock")));
    ASSERT_TRUE(QFile::exists(data + QStringLiteral("/instance.socket")));

    const qint64 next = startFirst();
    QProcess& later = start();
    EXPECT_EQ(ended(later), 0);
    EXPECT_EQ(count(pidOf(later), QStringLiteral("handed-over")), 1) << eventsText().toStdString();
    EXPECT_TRUE(waitFor(next, QStringLiteral("activated")));
}

// Five copies started at the same moment: one runs, the four others hand over to it and end.
TEST_F(SingleInstanceTest, CopiesStartedAtOnceLeaveExactlyOne) {
    constexpr int started = 5;
    std::vector<QProcess*> all;
    for (int i = 0; i < started; ++i) all.push_back(&start());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return count(QStringLiteral("first")) + count(QStringLiteral("handed-over")) == started; }, 30s))
        << eventsText().toStdString();
    const std::vector<qint64> first = pidsOf(QStringLiteral("first"));
    ASSERT_EQ(first.size(), 1u) << eventsText().toStdString();
    EXPECT_EQ(count(QStringLiteral("failed")), 0);
    for (QProcess* copy : all) {
        if (pidOf(*copy) == first.front()) continue;
        EXPECT_EQ(ended(*copy), 0);
    }
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return count(first.front(), QStringLiteral("activated")) == started - 1;
    })) << eventsText().toStdString();
    EXPECT_TRUE(running(first.front()));
}

// The updater starts the installed program while the old copy still runs. The new copy waits for
// the old one to end instead of handing over to it (which would leave none running), then runs.
TEST_F(SingleInstanceTest, ARelaunchedCopyWaitsForTheCopyItReplacesToEnd) {
    QProcessEnvironment relaunching = environment(data);
    relaunching.insert(QStringLiteral("KORVI_INSTANCE_TEST_RELAUNCH"), QStringLiteral("1"));
    QProcess& old = start(relaunching);
    const qint64 oldPid = pidOf(old);
    ASSERT_TRUE(waitFor(oldPid, QStringLiteral("relaunched"))) << eventsText().toStdString();

    // What the new copy does first: wait for the old one, or hand over to it.
    const QString waits =
        QStringLiteral("log [SingleInstance] the helper waits for the copy it replaces (process %1) to end")
            .arg(oldPid);
    qint64 replacement = 0;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (const Event& event : events())
                if (event.pid != oldPid && (event.what == waits || event.what == QLatin1String("handed-over"))) {
                    replacement = event.pid;
                    return true;
                }
            return false;
        },
        20s))
        << eventsText().toStdString();
    EXPECT_EQ(count(replacement, waits), 1) << eventsText().toStdString();
    EXPECT_EQ(count(oldPid, QStringLiteral("activated")), 0) << "the new copy handed over to the one it replaces";

    old.terminate();
    EXPECT_EQ(ended(old), 0);
    ASSERT_TRUE(waitFor(replacement, QStringLiteral("first"))) << eventsText().toStdString();
    QProcess& later = start();
    EXPECT_EQ(ended(later), 0);
    EXPECT_TRUE(waitFor(replacement, QStringLiteral("activated"))) << eventsText().toStdString();
}

// The running copy comes to the front only at the request of a peer of its own user that asks for
// it in the one line it may send.
TEST_F(SingleInstanceTest, OnlyARequestOfTheSameUserBringsTheCopyToTheFront) {
    if (::geteuid() != 0) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("runs a copy as the user nobody");
    struct Case {
        const char* what;
        bool otherUser;  // the copy runs as nobody; the request comes from root
        QByteArray sent;
        bool answered;
    };
    const Case cases[] = {
        {"another user's request", true, "activate\n", false},
        {"a line that asks for nothing", false, "show me\n", false},
        {"a line longer than any request", false, QByteArray(200, 'a'), false},
        {"the request", false, "activate\n", true},
    };
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = root.filePath(QStringLiteral("data-%1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile(eventsPath).open(QIODevice::Append);
        QStringList as;
        if (c.otherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
            ASSERT_EQ(::chown(QFile::encodeName(eventsPath).constData(), 65534, 65534), 0);
            as = asNobody();
        }
        QProcess& copy = start(environment(folder), as);
        const qint64 pid = pidOf(copy);
        // (Through setpriv, the copy is the process setpriv became.)
        ASSERT_TRUE(waitFor(pid, QStringLiteral("first"))) << eventsText().toStdString();

        QLocalSocket peer;
        peer.connectToServer(folder + QStringLiteral("/instance.socket"));
        ASSERT_TRUE(peer.waitForConnected(testsupport::scaledMs(5000)));
        // (Another user's peer may be dropped before what it sends is written.)
        peer.write(c.sent);
        peer.flush();
        // The copy answers, or drops the peer at once.
        QByteArray reply;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                reply += peer.readAll();
                return reply.contains('\n') || peer.state() == QLocalSocket::UnconnectedState;
            },
            10s));
        reply += peer.readAll();
        EXPECT_EQ(reply, c.answered ? QByteArray("ok\n") : QByteArray());
        if (c.answered) {
            EXPECT_TRUE(waitFor(pid, QStringLiteral("activated")));
        } else {
            EXPECT_EQ(count(pid, QStringLiteral("activated")), 0);
        }

        copy.terminate();
        EXPECT_EQ(ended(copy), 0);
        if (c.otherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(eventsPath).constData(), 0, 0), 0);
        }
    }
}

// A FIFO or a link at the lock's path (opened for writing, a FIFO could wait for a reader; a link
// would have the lock taken on its target): the start neither waits nor writes through the link;
// a lock file takes its place, and it guards as ever.
TEST_F(SingleInstanceTest, WhateverLiesAtTheLockPathNeitherHoldsTheStartNorIsWrittenThrough) {
    const QString lock = data + QStringLiteral("/instance.lock");
    const QString target = root.filePath(QStringLiteral("target"));
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; }},
        {"a link to a file elsewhere",
         [&] {
             QFile file(target);
             return file.open(QIODevice::WriteOnly) && file.write("kept") == 4 && QFile::link(target, lock);
         }},
        {"a link to nothing", [&] { return QFile::link(root.filePath(QStringLiteral("nothing")), lock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(lock);
        ASSERT_TRUE(c.make());
        QProcess& first = start();
        ASSERT_TRUE(waitFor(pidOf(first), QStringLiteral("first"))) << eventsText().toStdString();
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("nothing"))));
        if (QFile::exists(target)) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("kept"));
        }
        QProcess& later = start();
        EXPECT_EQ(ended(later), 0);
        EXPECT_EQ(count(pidOf(later), QStringLiteral("handed-over")), 1);
        first.terminate();
        EXPECT_EQ(ended(first), 0);
    }
}

// A data folder too deep for a socket beside the lock, and no runtime folder: no XDG_RUNTIME_DIR,
// and the fallback in the temporary folder made by another user. The name a copy would once have
// listened at, in the folder it was started from, is taken by another user too. The copy listens
// at an absolute path in a folder of the user's alone, says so in the lock file, and a start from
// another folder hands over to it; the folder goes with the copy.
TEST_F(SingleInstanceTest, WithNoRuntimeFolderTheSocketLiesInAFolderOfTheUsersAlone) {
    if (::geteuid() != 0) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("makes a folder and a file of the user nobody");
    const QString folder = root.filePath(QStringLiteral("data/")) + QString(120, QLatin1Char('d'));
    const QString temporary = root.filePath(QStringLiteral("tmp"));
    const QString startedIn = root.filePath(QStringLiteral("work"));
    const QString laterIn = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(laterIn));
    ASSERT_TRUE(makeFolder(temporary, 01777) && makeFolder(startedIn, 01777));
    // The runtime folder Qt falls back to, made first by another user.
    ASSERT_TRUE(makeFolder(temporary + QStringLiteral("/runtime-root"), 0700, nobody));
    const QByteArray tag = QCryptographicHash::hash(QFile::encodeName(folder + QStringLiteral("/instance.lock")),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    const QString taken =
        startedIn + QStringLiteral("/korvi-instance-") + QString::fromLatin1(tag) + QStringLiteral(".socket");
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), nobody, nobody), 0);

    QProcessEnvironment environment = this->environment(folder);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    QProcess& running = start(environment, {}, startedIn);
    const qint64 pid = pidOf(running);
    ASSERT_TRUE(waitFor(pid, QStringLiteral("first"))) << eventsText().toStdString();

    const QString socket = socketNamedBy(folder);
    ASSERT_TRUE(socket.startsWith(QLatin1Char('/'))) << "the lock file names " << socket.toStdString();
    const QString socketFolder = QFileInfo(socket).path();
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(socketFolder).constData(), &status), 0) << socketFolder.toStdString();
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));

    QProcess& later = start(environment, {}, laterIn);
    EXPECT_EQ(ended(later), 0) << eventsText().toStdString();
    EXPECT_EQ(count(pidOf(later), QStringLiteral("handed-over")), 1) << eventsText().toStdString();
    EXPECT_TRUE(waitFor(pid, QStringLiteral("activated"))) << eventsText().toStdString();

    running.terminate();
    EXPECT_EQ(ended(running), 0);
    EXPECT_FALSE(QFileInfo::exists(socketFolder)) << "the copy left " << socketFolder.toStdString();
}

// What the lock file names is asked only when it is a socket served by this user, at an absolute
// path: something of another user's listening there, or at a relative name (which would be looked
// for in the start's temporary folder), is never sent the request, however it would answer.
TEST_F(SingleInstanceTest, AStartAsksOnlyASocketOfItsOwnUserAtAnAbsolutePath) {
    if (::geteuid() != 0) KORVI_SKIP_OR_FAIL_WITHOUT_ROOT("runs a listener as the user nobody");
    struct Case {
        const char* what;
        bool otherUser;  // the listener runs as nobody
        bool relative;   // the lock file names it by a relative name
        bool asked;
    };
    const Case cases[] = {
        {"this user's socket", false, false, true},
        {"another user's socket", true, false, false},
        {"this user's socket named by a relative name", false, true, false},
    };
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    QFile(eventsPath).open(QIODevice::Append);
    ASSERT_EQ(::chown(QFile::encodeName(eventsPath).constData(), nobody, nobody), 0);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        const QString folder = root.filePath(QStringLiteral("data-%1").arg(round));
        const QString temporary = root.filePath(QStringLiteral("tmp-%1").arg(round));
        const QString served = root.filePath(QStringLiteral("served-%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(temporary));
        ASSERT_TRUE(makeFolder(served, 0755, c.otherUser ? nobody : ::geteuid()));
        const QString name = QStringLiteral("listener.socket");
        const QString listening = (c.relative ? temporary : served) + QLatin1Char('/') + name;

        QProcessEnvironment listener = environment(folder);
        listener.insert(QStringLiteral("KORVI_INSTANCE_TEST_IMPOSTOR"), listening);
        QProcess& impostor = start(listener, c.otherUser ? asNobody() : QStringList{});
        const qint64 impostorPid = pidOf(impostor);
        ASSERT_TRUE(waitFor(impostorPid, QStringLiteral("listening"))) << eventsText().toStdString();

        // The lock held, as by a copy that wrote where it listens.
        const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/instance.lock"));
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        const auto closeLock = qScopeGuard([lock] { ::close(lock); });
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const QByteArray holder =
            QByteArray::number(impostorPid) + '\n' + QFile::encodeName(c.relative ? name : listening) + '\n';
        ASSERT_EQ(::write(lock, holder.constData(), size_t(holder.size())), holder.size());

        QProcessEnvironment asking = environment(folder);
        asking.insert(QStringLiteral("TMPDIR"), temporary);
        asking.insert(QStringLiteral("KORVI_INSTANCE_TEST_HAND_OVER_MS"), QString::number(testsupport::scaledMs(500)));
        QProcess& later = start(asking);
        const int status = ended(later);
        if (c.asked) {
            EXPECT_EQ(status, 0) << eventsText().toStdString();
            EXPECT_EQ(count(pidOf(later), QStringLiteral("handed-over")), 1) << eventsText().toStdString();
            EXPECT_EQ(count(impostorPid, QStringLiteral("asked activate")), 1) << eventsText().toStdString();
        } else {
            EXPECT_EQ(status, 1) << eventsText().toStdString();
            EXPECT_EQ(count(pidOf(later), QStringLiteral("failed")), 1) << eventsText().toStdString();
            if (c.otherUser) {  // it was reached, and told nothing
                EXPECT_TRUE(testsupport::waitUntil([&] {
                    return count(impostorPid, QStringLiteral("connection")) > 0;
                })) << eventsText().toStdString();
            }
            EXPECT_EQ(count(impostorPid, QStringLiteral("asked activate")), 0) << eventsText().toStdString();
        }
        EXPECT_EQ(count(pidOf(later), QStringLiteral("first")), 0);
        impostor.kill();
        impostor.waitForFinished(testsupport::scaledMs(5000));
    }
}

// The guard gone, its process still running on its way out: the lock stays held until the
// process ends, so a later start does not take the data meanwhile; once it has ended, one does.
TEST_F(SingleInstanceTest, TheLockLastsUntilTheProcessEndsNotOnlyAsLongAsTheGuard) {
    QProcessEnvironment dropping = environment(data);
    dropping.insert(QStringLiteral("KORVI_INSTANCE_TEST_DROP_GUARD"), QStringLiteral("1"));
    QProcess& old = start(dropping);
    ASSERT_TRUE(waitFor(pidOf(old), QStringLiteral("guard gone"))) << eventsText().toStdString();

    QProcessEnvironment asking = environment(data);
    asking.insert(QStringLiteral("KORVI_INSTANCE_TEST_HAND_OVER_MS"), QString::number(testsupport::scaledMs(500)));
    QProcess& later = start(asking);
    const qint64 laterPid = pidOf(later);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return count(laterPid, QStringLiteral("first")) + count(laterPid, QStringLiteral("failed")) > 0; }, 20s))
        << eventsText().toStdString();
    ASSERT_EQ(count(laterPid, QStringLiteral("first")), 0) << "a start took the data while the old copy still ran";
    EXPECT_EQ(ended(later), 1);
    EXPECT_EQ(old.state(), QProcess::Running);

    old.terminate();
    EXPECT_EQ(ended(old), 0);
    startFirst();
}

}  // namespace single_instance_test
