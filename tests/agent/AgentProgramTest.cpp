// The Korvi Agent program as the host's "About" starts it (with the argument "/bin"), with a
// temporary home folder: it writes the browsers' manifests pointing into its own bundle, leaves
// unchanged ones alone, and shows its window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "agent-shared/BrowserManifest.h"
#include "tests/support/TestSupport.h"

namespace agent_program_test {  // this file's own names, apart from its unity batch's

namespace {

const QString manifestName = QStringLiteral("com.dravik.kvagent.browserhost.json");

QString agentBundle() { return testsupport::binaryPath(QStringLiteral("agent/Korvi Agent.app")); }

class AgentProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    QStringList manifests() const {
        return {home.filePath(QStringLiteral(".config/google-chrome/NativeMessagingHosts/") + manifestName),
                home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts/") + manifestName),
                home.filePath(QStringLiteral(".config/microsoft-edge/NativeMessagingHosts/") + manifestName),
                home.filePath(QStringLiteral(".mozilla/native-messaging-hosts/") + manifestName)};
    }
    // Starts the agent, waits until its window has been rendered, ends it and returns what it logged.
    QString launch() {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.general=true"));
        environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        process.setProcessEnvironment(environment);
        process.start(agentBundle() + QStringLiteral("/Contents/MacOS/Korvi Agent"), {QStringLiteral("/bin")});
        EXPECT_TRUE(process.waitForStarted(testsupport::scaledMs(10000)));
        QByteArray errors;
        const bool shown = testsupport::waitUntil([&] {
            errors += process.readAllStandardError();
            return errors.contains("qt.scenegraph") || process.state() == QProcess::NotRunning;
        });
        EXPECT_TRUE(shown && process.state() == QProcess::Running) << errors.toStdString();
        process.kill();
        process.waitForFinished(testsupport::scaledMs(5000));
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
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString() << "\n" << log.toStdString();
        QFile file(path);
        ASSERT_TRUE(S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly)) << path.toStdString() << " is no regular file";
        auto manifest = kvshared::BrowserManifest::decode(file.readAll());
        ASSERT_TRUE(manifest) << path.toStdString();
        EXPECT_EQ(manifest->path, hostPath);
    }
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("{}"));
    // Each line names the manifest's path (and so its browser) and what is there.
    const std::pair<QString, const char*> met[] = {{paths[0], "a FIFO"}, {paths[2], "a symbolic link"}};
    for (const auto& [path, what] : met) {
        EXPECT_TRUE(log.contains(QStringLiteral("[ManifestService] Could not get SHA256 hash of existing browser manifest: ") +
                                 path + QStringLiteral(": Not a regular file: ") + QLatin1String(what)))
            << log.toStdString();
    }
}

}  // namespace

}  // namespace agent_program_test
