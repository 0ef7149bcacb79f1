// The installer program's work folder under the temporary folder: it is removed when the program is
// ended with SIGTERM while it installs (the script it started is asked to end too), and work folders
// that an installer killed outright left behind are swept when the next one starts. The program runs
// from a copy of its bundle (the test build, which takes the test's addresses) whose install script
// stands for one that takes long.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/TestSupport.h"

namespace installer_work_folder_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace std::chrono_literals;

class InstallerWorkFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        temporary = folder.filePath(QStringLiteral("tmp"));
        QDir().mkpath(temporary);
        // The installer's bundle with its archives, and an install script that records its start and
        // its end and otherwise waits.
        const QString built =
            testsupport::binaryPath(QStringLiteral("installer/app/under-test/KorviInstaller.app/Contents"));
        const QString contents = folder.filePath(QStringLiteral("KorviInstaller.app/Contents"));
        QDir().mkpath(contents + QStringLiteral("/MacOS"));
        QDir().mkpath(contents + QStringLiteral("/Resources"));
        program = contents + QStringLiteral("/MacOS/KorviInstaller");
        ASSERT_TRUE(QFile::copy(built + QStringLiteral("/MacOS/KorviInstaller"), program));
        ASSERT_TRUE(QFile::copy(built + QStringLiteral("/Info.plist"), contents + QStringLiteral("/Info.plist")));
        for (const QString& archive : {QStringLiteral("Cindral.tar.gz"), QStringLiteral("Korvi Agent.tar.gz")})
            ASSERT_TRUE(QFile::link(built + QStringLiteral("/Resources/") + archive,
                                    contents + QStringLiteral("/Resources/") + archive));
        started = folder.filePath(QStringLiteral("script-started"));
        ended = folder.filePath(QStringLiteral("script-ended"));
        QFile script(contents + QStringLiteral("/Resources/install-apps.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nsleep 60 &\nsleeping=$!\ntrap 'kill $sleeping; touch \"%1\"; exit 143' TERM\n"
                           "touch \"%2\"\nwait $sleeping\n")
                .arg(ended, started)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QStringList workFolders() const {
        return QDir(temporary).entryList({QStringLiteral("korvi-installer-*")},
                                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    void start(QProcess& installer) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        environment.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("home/.local/share")));
        environment.insert(QStringLiteral("KORVI_INSTALL_ROOT"), folder.filePath(QStringLiteral("install root")));
        environment.insert(QStringLiteral("KORVI_PKEXEC"), QStringLiteral("/bin/false"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        // Nothing may leave the machine.
        environment.insert(QStringLiteral("KORVI_BACKEND_HOST"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("KORVI_VIDEO_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("KORVI_VIDEO_PLAYER_URL"), QStringLiteral("http://127.0.0.1:9"));
        if (::geteuid() == 0) environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        installer.setProcessEnvironment(environment);
        installer.setProcessChannelMode(QProcess::MergedChannels);
        installer.start(program, {});
        ASSERT_TRUE(installer.waitForStarted(testsupport::scaledMs(10000)));
    }

    QTemporaryDir folder;
    QString temporary, program, started, ended;
};

TEST_F(InstallerWorkFolder, EndedBySigtermWhileInstallingItRemovesItsWorkFolderAfterSweepingOldOnes) {
    // Left by an installer that was killed: nobody holds it.
    const QString stale = temporary + QStringLiteral("/korvi-installer-Kil1ed");
    QDir().mkpath(stale + QStringLiteral("/CindralTemp/Cindral.app/Contents"));

    QProcess installer;
    start(installer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(started); }, 60s))
        << installer.readAll().toStdString();
    // The old one is gone; the running one is there.
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(workFolders().size(), 1) << workFolders().join(u' ').toStdString();

    ::kill(pid_t(installer.processId()), SIGTERM);
    ASSERT_TRUE(installer.waitForFinished(testsupport::scaledMs(30000)));
    EXPECT_EQ(installer.exitStatus(), QProcess::NormalExit) << installer.readAll().toStdString();
    EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(u' ').toStdString();
    // The script it had started was asked to end.
    EXPECT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(ended); }));
}

}  // namespace

}  // namespace installer_work_folder_test
