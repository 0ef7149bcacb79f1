// From the installer to an open safe: KorviInstaller pairs Cindral and a browser with one scan of
// its QR code and writes the pairing item into the session's keychain; Cindral then starts, sets
// itself up from its entry, asks the phone for the key and opens the safe. No captured log line
// holds the run's secrets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <set>

#include "tests/e2e/run/CindralControl.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace installer_to_unlock_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using e2e::Json;

namespace {

constexpr const char* phoneToken = "tok-installer-to-unlock-5d1c";
constexpr const char* passcode = "5f83a2c7e1";

void writeScript(const QString& path, const QByteArray& body) {
    e2e::writeFile(path, "#!/bin/sh\n" + body);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A program of the family on the test display, its output kept.
class Program {
public:
    ~Program() { stop(); }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    bool start(const QString& program) {
        environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (::geteuid() == 0) environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(program, {});
        return process.waitForStarted(testsupport::scaledMs(10000));
    }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(testsupport::scaledMs(10000))) {
            process.kill();
            process.waitForFinished(testsupport::scaledMs(5000));
        }
    }
    QByteArray log() {
        log_ += process.readAllStandardOutput();
        log_ += process.readAllStandardError();
        return log_;
    }
    QProcess process;

private:
    QByteArray log_;
};

// The installer's control socket (see installer/app/InstallerTestHooks.h).
class InstallerControl {
public:
    // Waits for the socket to listen (once the window is shown) while the program runs.
    bool connect(const QString& path, const QProcess& program) {
        return testsupport::waitUntil(
                   [&] {
                       if (program.state() == QProcess::NotRunning) return true;
                       socket_.abort();
                       socket_.connectToServer(path);
                       return socket_.waitForConnected(100);
                   },
                   30s) &&
               socket_.state() == QLocalSocket::ConnectedState;
    }
    // One command and its answer. Without an answer the link is dropped, so that a late answer is
    // never read as a later command's.
    Json send(const Json& command) {
        socket_.write(QByteArray::fromStdString(command.dump()) + '\n');
        socket_.flush();
        if (!testsupport::waitUntil(
                [&] { return socket_.canReadLine() || socket_.state() != QLocalSocket::ConnectedState; }, 20s) ||
            !socket_.canReadLine()) {
            socket_.abort();
            return Json{{"ok", false}};
        }
        const QByteArray line = socket_.readLine();
        return Json::parse(line.begin(), line.end(), nullptr, false);
    }
    bool opaque(const char* name) {
        const Json answer = send({{"command", "visible"}, {"objectName", name}});
        return answer["visible"] == true && answer["opacity"].is_number() && answer["opacity"].get<double>() >= 1;
    }
    // Clicks the item once it is shown at full opacity and enabled, not before.
    bool click(const char* name) {
        return testsupport::waitUntil([&] {
                   const Json answer = send({{"command", "visible"}, {"objectName", name}});
                   return answer["visible"] == true && answer["opacity"].is_number() &&
                          answer["opacity"].get<double>() >= 1 && answer["enabled"] == true;
               }) &&
               send({{"command", "click"}, {"objectName", name}})["ok"] == true;
    }
    bool waitForStep(const char* step, std::chrono::milliseconds timeout = 30s) {
        return testsupport::waitUntil([&] { return send({{"command", "state"}})["step"] == step; }, timeout);
    }

private:
    QLocalSocket socket_;
};

TEST(InstallerToUnlock, OneScanPairsCindralAndABrowserThenCindralOpensTheSafe) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display to run the programs on";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto path = [&](const char* relative) { return root.filePath(QString::fromLatin1(relative)); };

    devbackend::testing::DevBackend backend;
    QString error;
    ASSERT_TRUE(backend.start(&error)) << error.toStdString();
    backend.seedAccount({{"token", phoneToken}, {"userId", "user-1"}});
    phonesim::testing::PhoneSim phone;
    phonesim::testing::PhoneSimOptions options;
    options.backendControlPort = backend.controlPort();
    options.backendHost = backend.host();
    options.backendCaFile = backend.caFile();
    options.authToken = QString::fromLatin1(phoneToken);
    options.serviceName = phonesim::testing::uniqueServiceName(QStringLiteral("installer-unlock"));
    options.passcode = QString::fromLatin1(passcode);
    ASSERT_TRUE(phone.start(options, &error)) << error.toStdString();

    // The machine has Chrome without the extension.
    writeScript(path("system/opt/google/chrome/chrome"), "exit 0\n");
    QDir().mkpath(QDir::home().filePath(QStringLiteral(".config/google-chrome/Default")));

    Program installer;
    installer.environment.insert(QStringLiteral("KORVI_BACKEND_HOST"), backend.host());
    installer.environment.insert(QStringLiteral("KORVI_EXTRA_CA_FILE"), backend.caFile());
    installer.environment.insert(QStringLiteral("KORVI_INSTALL_ROOT"), path("install root"));
    installer.environment.insert(QStringLiteral("KORVI_INSTALLER_TEST_SYSTEM_ROOT"), path("system"));
    installer.environment.insert(QStringLiteral("KORVI_INSTALLER_TEST_CONTROL"), path("installer-control"));
    installer.environment.insert(QStringLiteral("KORVI_VIDEO_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
    installer.environment.insert(QStringLiteral("KORVI_VIDEO_PLAYER_URL"), QStringLiteral("http://127.0.0.1:9"));
    ASSERT_TRUE(installer.start(testsupport::binaryPath(
        QStringLiteral("installer/app/under-test/KorviInstaller.app/Contents/MacOS/KorviInstaller"))));
    InstallerControl control;
    ASSERT_TRUE(control.connect(path("installer-control"), installer.process)) << installer.log().toStdString();

    // One scan of the installer's code pairs Cindral and Chrome.
    ASSERT_TRUE(control.waitForStep("mobileQR"));
    ASSERT_TRUE(control.click("continueButton"));
    ASSERT_TRUE(control.waitForStep("primeQR"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return control.opaque("pairingQRCode"); }, 20s))
        << installer.log().toStdString();
    const QString picture = path("installer.png");
    ASSERT_EQ(control.send({{"command", "grab"}, {"path", picture.toStdString()}})["ok"], true);
    QFile::copy(picture, testsupport::screenshotPath(QStringLiteral("e2e/installer-1-pairing.png")));
    const QString link = e2e::readQrLink(picture);
    ASSERT_TRUE(link.startsWith(QLatin1String("korvi://pair-installer?"))) << link.toStdString();
    phone.pairImage(picture);
    const auto paired = phone.waitForEvent("installerPaired", 30s);
    ASSERT_TRUE(paired) << phone.errorOutput().toStdString();
    QString cindralId;
    std::set<std::string> types;
    for (const Json& client : (*paired)["clients"]) {
        types.insert(client["type"].get<std::string>());
        if (client["type"] == "cindral") cindralId = QString::fromStdString(client["clientId"].get<std::string>());
    }
    EXPECT_EQ(types, (std::set<std::string>{"cindral", "extension"}));
    ASSERT_FALSE(cindralId.isEmpty());

    // The pairing item is written once the installer moves on to the browsers; it goes on
    // installing while Cindral starts.
    ASSERT_TRUE(control.waitForStep("installBrowserExtension", 30s)) << installer.log().toStdString();

    // Cindral, pointed at the development backend, finds its entry and opens the safe.
    QProcess prepare;
    prepare.start(e2e::runHelper(), {QStringLiteral("prepare-cindral"), backend.host()});
    ASSERT_TRUE(prepare.waitForFinished(testsupport::scaledMs(20000)) && prepare.exitCode() == 0)
        << prepare.readAllStandardError().toStdString();
    Program cindralProgram;
    cindralProgram.environment.insert(QStringLiteral("KORVI_EXTRA_CA_FILE"), backend.caFile());
    cindralProgram.environment.insert(QStringLiteral("KORVI_UPDATE_FEED_URL"),
                                      QStringLiteral("https://%1/updates/cindral/appcast.xml").arg(backend.host()));
    cindralProgram.environment.insert(QStringLiteral("KORVI_CINDRAL_TEST_CONTROL"), path("cindral-control"));
    ASSERT_TRUE(cindralProgram.start(e2e::cindralUnderTest()));
    e2e::CindralControl cindral;
    ASSERT_TRUE(cindral.connect(path("cindral-control"), 40s, &cindralProgram.process))
        << cindralProgram.log().toStdString();
    ASSERT_TRUE(cindral.waitForState(
        [](const Json& s) { return s["screen"] == "MainPageRefactoredView" && s["unlocked"] == true; }, 45s))
        << cindral.state().dump() << cindralProgram.log().toStdString();
    EXPECT_TRUE(cindral.grab(testsupport::screenshotPath(QStringLiteral("e2e/installer-2-unlocked.png"))));
    // The key came from the phone, asked by the client the installer paired.
    const auto request = phone.waitForEvent(
        [&](const Json& event) { return event["event"] == "request" && event["deviceId"] == cindralId.toStdString(); },
        5s);
    EXPECT_TRUE(request) << "the phone was not asked by Cindral's client";
    ASSERT_EQ(cindral.send({{"command", "quit"}})["ok"], true);
    EXPECT_TRUE(testsupport::waitUntil([&] { return cindralProgram.process.state() == QProcess::NotRunning; }, 20s));
    installer.stop();

    const std::map<QString, QStringList> secrets{
        {QStringLiteral("the safe key"), e2e::binaryForms(phone.keys().safeKey)},
        {QStringLiteral("the QR link's secrets"), e2e::linkSecrets(link)},
        {QStringLiteral("the phone's token"), {QString::fromLatin1(phoneToken)}},
        {QStringLiteral("the passcode"), {QString::fromLatin1(passcode)}},
    };
    ASSERT_EQ(secrets.at(QStringLiteral("the QR link's secrets")).size(), 2);
    const std::map<QString, QByteArray> logs{{QStringLiteral("KorviInstaller"), installer.log()},
                                             {QStringLiteral("Cindral"), cindralProgram.log()}};
    EXPECT_FALSE(logs.at(QStringLiteral("Cindral")).isEmpty());
    EXPECT_EQ(e2e::leaks(logs, secrets), QStringList());
}

}  // namespace

}  // namespace installer_to_unlock_test
