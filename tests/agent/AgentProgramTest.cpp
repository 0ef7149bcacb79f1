// The Korvi Agent program as the host's "About" starts it (with the argument "/bin"), with a
// temporary home folder: it writes the browsers' manifests pointing into its own bundle, leaves
// unchanged ones alone, and shows its window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "agent-shared/BrowserManifest.h"
#include "tests/support/TestSupport.h"

namespace agent_program_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;

namespace {

const QString manifestName = QStringLiteral("com.dravik.kvagent.browserhost.json");

QString agentBundle() { return testsupport::binaryPath(QStringLiteral("agent/Korvi Agent.app")); }
QString agentProgram() { return agentBundle() + QStringLiteral("/Contents/MacOS/Korvi Agent"); }
// The test build, with its window hook (agent/under-test/AgentTestHooks.h).
QString agentUnderTest() {
    return testsupport::binaryPath(QStringLiteral("agent/under-test/Korvi Agent.app/Contents/MacOS/Korvi Agent"));
}

class AgentProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    QStringList manifests() const {
        return {home.filePath(QStringLiteral(".config/google-chrome/NativeMessagingHosts/") + manifestName),
                home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts/") + manifestName),
                home.filePath(QStringLiteral(".config/microsoft-edge/NativeMessagingHosts/") + manifestName),
                home.filePath(QStringLiteral(".mozilla/native-messaging-hosts/") + manifestName)};
    }
    // The environment of the user whose home is `home` (their data folder there too).
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.general=true"));
        environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        return environment;
    }
    // Starts the agent as the host's "About" does (`command`: the program and its arguments).
    void start(QProcess& process, const QStringList& command = {agentProgram(), QStringLiteral("/bin")},
               const QProcessEnvironment& with = {}) {
        process.setProcessEnvironment(with.isEmpty() ? environment() : with);
        process.start(command.first(), command.mid(1));
        EXPECT_TRUE(process.waitForStarted(testsupport::scaledMs(10000)));
    }
    // The folders of the user's data folder, by name.
    std::string dataFolders() const { return testsupport::folderNames(home.filePath(QStringLiteral(".local/share"))); }
    // A start that must hand over to the running copy `first`: it ends within 20 s with status 0
    // and says so. Returns what it logged.
    QString expectHandOver(QProcess& later, const QProcess& first) {
        const bool ended = testsupport::waitUntil([&] { return later.state() == QProcess::NotRunning; }, 20s);
        if (!ended) stop(later);
        EXPECT_TRUE(ended) << "the later start did not end";
        const QString said = QString::fromUtf8(later.readAllStandardError());
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(
            QStringLiteral("[SingleInstance] Korvi Agent already runs (process %1)").arg(first.processId())))
            << said.toStdString();
        return said;
    }
    // Waits until the agent's window has been rendered (or it ended), adding what it logs to `errors`.
    static bool shown(QProcess& process, QByteArray& errors) {
        const bool done = testsupport::waitUntil([&] {
            errors += process.readAllStandardError();
            return errors.contains("qt.scenegraph") || process.state() == QProcess::NotRunning;
        });
        return done && process.state() == QProcess::Running;
    }
    static void stop(QProcess& process) {
        process.kill();
        process.waitForFinished(testsupport::scaledMs(5000));
    }
    // Starts the agent, waits until its window has been rendered, ends it and returns what it logged.
    QString launch() {
        QProcess process;
        start(process);
        QByteArray errors;
        EXPECT_TRUE(shown(process, errors)) << errors.toStdString();
        stop(process);
        return QString::fromUtf8(errors + process.readAllStandardError());
    }

    QTemporaryDir home;
};

TEST_F(AgentProgram, WritesTheManifestsForTheHostInsideItsBundleAndThenLeavesThemAlone) {
    const QString log = launch();
    const QString hostPath =
        agentBundle() + QStringLiteral("/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host");
    for (const QString& path : manifests()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString() << "\n" << log.toStdString();
        auto manifest = kvshared::BrowserManifest::decode(file.readAll());
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->path, hostPath);
    }
    EXPECT_FALSE(log.contains(QStringLiteral("Unable to setup browser manifests")));

    // One manifest removed: the next launch writes it again and skips the other three.
    ASSERT_TRUE(QFile::remove(manifests()[0]));
    const QString again = launch();
    EXPECT_TRUE(QFile::exists(manifests()[0]));
    EXPECT_EQ(again.count(QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ")), 3)
        << again.toStdString();
}

// A FIFO at Chrome's manifest path (opened for reading, it would wait for a writer) does not hold
// the start up, and a link at Edge's is not followed: each is replaced by its manifest, the link's
// target stays as it was, and every browser gets its manifest.
TEST_F(AgentProgram, StartsAndWritesEveryManifestOverAFifoAndALink) {
    const QStringList paths = manifests();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(paths[0]).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(paths[2]).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(paths[0]).constData(), 0644), 0);
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere.json"));
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly) && target.write("{}") == 2);
    target.close();
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(paths[2]).constData()), 0);

    const QString log = launch();
    const QString hostPath =
        agentBundle() + QStringLiteral("/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host");
    for (const QString& path : paths) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString() << "\n"
                                                                            << log.toStdString();
        QFile file(path);
        ASSERT_TRUE(S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly))
            << path.toStdString() << " is no regular file";
        auto manifest = kvshared::BrowserManifest::decode(file.readAll());
        ASSERT_TRUE(manifest) << path.toStdString();
        EXPECT_EQ(manifest->path, hostPath);
    }
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("{}"));
    // Each line names the manifest's path (and so its browser) and what is there.
    const std::pair<QString, const char*> met[] = {{paths[0], "a FIFO"}, {paths[2], "a symbolic link"}};
    for (const auto& [path, what] : met) {
        EXPECT_TRUE(
            log.contains(QStringLiteral("[ManifestService] Could not get SHA256 hash of existing browser manifest: ") +
                         path + QStringLiteral(": Not a regular file: ") + QLatin1String(what)))
            << log.toStdString();
    }
}

// The agent runs once per user. Started again (the host's "About", the desktop's menu), it hands
// over: the running copy's window comes to the front, and the second start ends at once without
// writing a manifest. A copy killed outright does not hold the next start, and of two started at
// the same moment one runs.
TEST_F(AgentProgram, ASecondStartHandsOverToTheRunningAgentAndWritesNothing) {
    QProcess first;
    start(first);
    QByteArray firstLog;
    ASSERT_TRUE(shown(first, firstLog)) << firstLog.toStdString();
    ASSERT_TRUE(QFile::remove(manifests()[0]));

    QProcess second;
    start(second);
    const QString said = expectHandOver(second, first);
    EXPECT_FALSE(said.contains(QStringLiteral("[ManifestService]"))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(manifests()[0])) << "the second start wrote the manifests";
    EXPECT_TRUE(testsupport::waitUntil([&] {
        firstLog += first.readAllStandardError();
        return firstLog.contains(
            "[SingleInstance] A later start of Korvi Agent handed over: the window comes to the front");
    })) << firstLog.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed outright, it holds nothing: of two started at once, one runs (and writes the missing
    // manifest) and the other hands over to it.
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(testsupport::scaledMs(10000)));
    QProcess copies[2];
    for (QProcess& copy : copies) start(copy);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return copies[0].state() == QProcess::NotRunning || copies[1].state() == QProcess::NotRunning; }, 30s));
    const int ended = copies[0].state() == QProcess::NotRunning ? 0 : 1;
    EXPECT_EQ(copies[ended].exitCode(), 0) << copies[ended].readAllStandardError().toStdString();
    QByteArray runningLog;
    EXPECT_TRUE(shown(copies[1 - ended], runningLog)) << runningLog.toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return QFile::exists(manifests()[0]); }));
    stop(copies[1 - ended]);
}

// A hand-over brings the running copy's window back: minimised, it is no longer so once a later
// start has handed over, and it is the active window (as far as the display lets a window be).
TEST_F(AgentProgram, AHandOverBringsTheMinimisedWindowBack) {
    QProcessEnvironment minimised = environment();
    minimised.insert(QStringLiteral("KORVI_AGENT_TEST_MINIMIZE"), QStringLiteral("1"));
    QProcess first;
    start(first, {agentUnderTest(), QStringLiteral("/bin")}, minimised);
    QByteArray firstLog;
    const auto reported = [&](const char* state) {
        return testsupport::waitUntil([&] {
                   firstLog += first.readAllStandardError();
                   return firstLog.contains(QByteArray("[AgentTest] window ") + state) ||
                          first.state() == QProcess::NotRunning;
               }) &&
               first.state() == QProcess::Running;
    };
    ASSERT_TRUE(reported("minimized=true")) << firstLog.toStdString();
    firstLog.clear();

    QProcess second;
    start(second, {agentUnderTest(), QStringLiteral("/bin")});
    expectHandOver(second, first);
    EXPECT_TRUE(reported("minimized=false active=true")) << "the window stayed as it was:\n" << firstLog.toStdString();
    stop(first);
}

// However the agent is started, it is the one program on the user's one data folder: a link of
// another name, `exec -a` or a renamed copy hands over to the copy that runs and writes nothing,
// and started alone that way it keeps its lock in "Korvi Agent" like any start, and no data
// folder of the other name appears.
enum class OtherName { link, execA, renamedCopy };

class AgentProgramUnderAnotherName : public AgentProgram, public ::testing::WithParamInterface<OtherName> {
protected:
    // The installed agent's start under the name "korvi-agent".
    QStringList command() {
        const QString name = QStringLiteral("korvi-agent");
        switch (GetParam()) {
            case OtherName::link: {
                const QString link = home.filePath(QStringLiteral("bin/") + name);
                EXPECT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
                EXPECT_TRUE(QFile::exists(link) || QFile::link(agentProgram(), link));
                return {link, QStringLiteral("/bin")};
            }
            case OtherName::execA: {
                // bash's "$0" is the name, "$@" the command.
                QStringList words{QStringLiteral("bash"), QStringLiteral("-c"),
                                  QStringLiteral("exec -a \"$0\" \"$@\"")};
                words << name << agentProgram() << QStringLiteral("/bin");
                return words;
            }
            case OtherName::renamedCopy: {
                // The bundle's other parts are those of the installed bundle; its program is a copy.
                const QDir contents(agentBundle() + QStringLiteral("/Contents"));
                const QString copy = home.filePath(QStringLiteral("copy/Korvi Agent.app/Contents"));
                const QString program = copy + QStringLiteral("/MacOS/") + name;
                if (!QFile::exists(program)) {
                    EXPECT_TRUE(QDir().mkpath(copy + QStringLiteral("/MacOS")));
                    for (const QString& part : contents.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                        if (part != QLatin1String("MacOS")) {
                            EXPECT_TRUE(QFile::link(contents.filePath(part), copy + QLatin1Char('/') + part));
                        }
                    }
                    EXPECT_TRUE(QFile::copy(agentProgram(), program));
                }
                return {program, QStringLiteral("/bin")};
            }
        }
        return {};
    }
};

TEST_P(AgentProgramUnderAnotherName, ItIsTheSameProgramOnTheSameData) {
    QProcess first;
    start(first);
    QByteArray firstLog;
    ASSERT_TRUE(shown(first, firstLog)) << firstLog.toStdString();
    ASSERT_TRUE(QFile::remove(manifests()[0]));
    const std::string folders = dataFolders();
    ASSERT_EQ(folders, "Korvi Agent");

    // While it runs: the start hands over and writes nothing.
    QProcess later;
    start(later, command());
    const QString said = expectHandOver(later, first);
    EXPECT_FALSE(said.contains(QStringLiteral("[ManifestService]"))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(manifests()[0])) << "the later start wrote the manifests";
    EXPECT_EQ(dataFolders(), folders);
    stop(first);

    // Alone: it holds the same lock a start by the program's own name looks for.
    QProcess alone;
    start(alone, command());
    QByteArray aloneLog;
    ASSERT_TRUE(shown(alone, aloneLog)) << aloneLog.toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return QFile::exists(manifests()[0]); }));
    EXPECT_EQ(dataFolders(), folders);
    QFile lock(home.filePath(QStringLiteral(".local/share/Korvi Agent/instance.lock")));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readLine().trimmed().toLongLong(), alone.processId());
    QProcess own;
    start(own);
    expectHandOver(own, alone);
    stop(alone);
}

std::string rowName(const ::testing::TestParamInfo<OtherName>& info) {
    static const char* const names[] = {"ThroughALink", "WithExecA", "AsARenamedCopy"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Starts, AgentProgramUnderAnotherName,
                         ::testing::Values(OtherName::link, OtherName::execA, OtherName::renamedCopy), rowName);

}  // namespace

}  // namespace agent_program_test
