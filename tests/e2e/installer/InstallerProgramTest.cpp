// The installer program, started on the test display against the development backend and the
// simulated phone, walked through its four steps by its control socket: the phone-app step, pairing
// by one scan (the phone decodes a grab of the installer's window), the extension step with the
// browsers of a fake machine, and the final screen, whose Cindral card launches the Cindral the
// installer has just installed (its executable swapped for a stand-in). And: closing the window
// during the installation ends the program only once the installation is done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "browser-host/FolderKeychain.h"
#include "common/pairing/DeviceConfig.h"
#include "common/pairing/SharedPairingItem.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace installer_program_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

QString installerProgram() {
    return testsupport::binaryPath(
        QStringLiteral("installer/app/under-test/KorviInstaller.app/Contents/MacOS/KorviInstaller"));
}

void writeScript(const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The installer's test build, and its control socket.
class Installer {
public:
    explicit Installer(QTemporaryDir& root) : root_(root) {}
    ~Installer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QProcessEnvironment& environment() { return environment_; }
    QString socketPath() const { return root_.filePath(QStringLiteral("control")); }

    bool start() {
        environment_.insert(QStringLiteral("KORVI_INSTALLER_TEST_CONTROL"), socketPath());
        environment_.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        // The videos' service is a loopback address nobody answers on: no traffic leaves the machine.
        environment_.insert(QStringLiteral("KORVI_VIDEO_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment_.insert(QStringLiteral("KORVI_VIDEO_PLAYER_URL"), QStringLiteral("http://127.0.0.1:9"));
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (::geteuid() == 0) environment_.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment_);
        process_.start(installerProgram(), {});
        if (!process_.waitForStarted(10000)) return false;
        return testsupport::waitUntil(
                   [&] {
                       if (process_.state() == QProcess::NotRunning) return true;
                       socket_.connectToServer(socketPath());
                       return socket_.waitForConnected(100);
                   },
                   30s) &&
               socket_.state() == QLocalSocket::ConnectedState;
    }

    Json send(const Json& command) {
        socket_.write(QByteArray::fromStdString(command.dump()) + '\n');
        socket_.flush();
        if (!testsupport::waitUntil(
                [&] { return socket_.canReadLine() || socket_.state() != QLocalSocket::ConnectedState; }, 20s) ||
            !socket_.canReadLine())
            return Json{{"ok", false}, {"error", "no answer"}};
        const QByteArray line = socket_.readLine();
        return Json::parse(line.begin(), line.end(), nullptr, false);
    }
    Json state() { return send({{"command", "state"}}); }
    bool click(const char* name) { return send({{"command", "click"}, {"objectName", name}})["ok"] == true; }
    bool isShown(const char* name) { return send({{"command", "visible"}, {"objectName", name}})["visible"] == true; }
    // Shown at full opacity, its screen's transition over.
    bool isOpaque(const char* name) {
        const Json answer = send({{"command", "visible"}, {"objectName", name}});
        return answer["visible"] == true && answer["opacity"].is_number() && answer["opacity"].get<double>() >= 1;
    }
    bool grab(const QString& path) { return send({{"command", "grab"}, {"path", path.toStdString()}})["ok"] == true; }
    bool waitForStep(const char* step, std::chrono::milliseconds timeout = 20s) {
        return testsupport::waitUntil([&] { return state()["step"] == step; }, timeout);
    }
    bool waitUntilShown(const char* name, std::chrono::milliseconds timeout = 20s) {
        return testsupport::waitUntil([&] { return isShown(name); }, timeout);
    }
    bool waitForExit(std::chrono::milliseconds timeout = 60s) {
        return testsupport::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeout);
    }
    QProcess& process() { return process_; }
    QString output() {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_;
    }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QTemporaryDir& root_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    QProcess process_;
    QLocalSocket socket_;
    QString output_;
};

class InstallerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QString error;
        ASSERT_TRUE(backend.start(&error)) << error.toStdString();
        backend.seedAccount({{"token", "tok-phone"}, {"userId", "user-1"}});
    }
    QString path(const char* relative) const { return root.filePath(QString::fromLatin1(relative)); }
    void configure(Installer& installer) {
        auto& environment = installer.environment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("KORVI_BACKEND_HOST"), backend.host());
        environment.insert(QStringLiteral("KORVI_EXTRA_CA_FILE"), backend.caFile());
        environment.insert(QStringLiteral("KORVI_INSTALL_ROOT"), path("install root"));
        environment.insert(QStringLiteral("KORVI_INSTALLER_TEST_SYSTEM_ROOT"), path("system"));
        environment.insert(QStringLiteral("KORVI_INSTALLER_TEST_KEYCHAIN_DIR"), path("keychain"));
    }

    QTemporaryDir root;
    devbackend::testing::DevBackend backend;
};

TEST_F(InstallerProgram, WalksThroughTheFourStepsWithOneScan) {
    // The fake machine: Chrome (a stand-in that notes what it is asked to open) without the
    // extension, and Firefox with it.
    writeScript(path("system/opt/google/chrome/chrome"),
                "printf '%s\\n' \"$@\" >> '" + path("chrome-opened").toUtf8() + "'\n");
    writeScript(path("system/usr/bin/firefox"), "exit 0\n");
    QDir().mkpath(path("home/.config/google-chrome/Default"));
    writeFile(path("home/.mozilla/firefox/profiles.ini"), "[Profile0]\nIsRelative=1\nPath=main.default\n");
    writeFile(path("home/.mozilla/firefox/main.default/extensions.json"),
              R"({"addons":[{"id":"{5e2f9a07-c1d4-4b83-9f6e-0a7b3c8d1e24}"}]})");

    phonesim::testing::PhoneSim phone;
    phonesim::testing::PhoneSimOptions options;
    options.backendControlPort = backend.controlPort();
    options.backendHost = backend.host();
    options.backendCaFile = backend.caFile();
    options.authToken = QStringLiteral("tok-phone");
    QString error;
    ASSERT_TRUE(phone.start(options, &error)) << error.toStdString();

    Installer installer(root);
    configure(installer);
    ASSERT_TRUE(installer.start()) << installer.errors().toStdString();

    // Step 1: the phone app.
    ASSERT_EQ(installer.state()["step"], "mobileQR");
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("mobileQR"); }));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-1-phone-app.png"))));
    ASSERT_TRUE(installer.click("continueButton"));

    // Step 2: one scan of the code on the window.
    ASSERT_TRUE(installer.waitForStep("primeQR"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return installer.isOpaque("pairingQRCode") && !installer.isShown("mobileQR"); }, 20s))
        << installer.errors().toStdString();
    const QString picture = path("window.png");
    ASSERT_TRUE(installer.grab(picture));
    QFile::copy(picture, testsupport::screenshotPath(QStringLiteral("installer/e2e-2-pairing.png")));
    phone.pairImage(picture);
    auto paired = phone.waitForEvent("installerPaired", 20s);
    ASSERT_TRUE(paired) << phone.errorOutput().toStdString();
    // Cindral's client and one per installed browser.
    EXPECT_EQ((*paired)["clients"].size(), 3u);

    // Step 3: the installer moved on by itself; the machine's browsers.
    ASSERT_TRUE(installer.waitForStep("installBrowserExtension", 30s)) << installer.errors().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("browserCard-chrome"); }));
    ASSERT_TRUE(installer.waitUntilShown("browserCard-firefox"));
    EXPECT_FALSE(installer.isShown("browserCard-edge"));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-3-extension.png"))));
    ASSERT_TRUE(installer.click("statusButton-chrome"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !readAll(path("chrome-opened")).isEmpty(); }));
    EXPECT_EQ(readAll(path("chrome-opened")),
              "https://chromewebstore.google.com/detail/hcjnkbolfpaedmibgkcfjhnolapdegmb\n");

    // The pairing item holds Cindral's and both browsers' configurations, and the manifests point
    // at the host in the install root.
    const auto stored = host::FolderKeychain(path("keychain"))
                            .get(QString::fromLatin1(common::SharedPairingItem::service),
                                 QString::fromLatin1(common::SharedPairingItem::account));
    const auto item = stored ? common::decodeDeviceConfigs(*stored, common::PasscodeRule::optional)
                             : platform::Expected<common::DeviceConfigs, QString>(platform::unexpected(QString()));
    if (item) {
        EXPECT_TRUE(item->count(QStringLiteral("cindral")));
        EXPECT_TRUE(item->count(QStringLiteral("extension-chrome")));
        EXPECT_TRUE(item->count(QStringLiteral("extension-firefox")));
    } else {
        ADD_FAILURE() << "the pairing item was not written";
    }
    EXPECT_TRUE(
        QFileInfo::exists(path("home/.config/google-chrome/NativeMessagingHosts/com.dravik.kvagent.browserhost.json")));

    // Firefox has the extension: Continue leads to the final screen.
    ASSERT_TRUE(installer.click("continueButton"));
    ASSERT_TRUE(installer.waitForStep("congratulations"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("congratulationBrowserCard-firefox"); }));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-4-final.png"))));

    // Cindral's card launches the Cindral just installed, here a stand-in that notes its start.
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.state()["installing"] == false; }, 120s));
    const QString cindral = path("install root/Cindral.app/Contents/MacOS/Cindral");
    ASSERT_TRUE(QFileInfo::exists(cindral)) << installer.output().toStdString();
    ASSERT_TRUE(QFile::remove(cindral));
    writeScript(cindral, "echo launched > '" + path("cindral-launched").toUtf8() + "'\n");
    ASSERT_TRUE(installer.click("openCindralButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return readAll(path("cindral-launched")) == "launched\n"; }));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return installer.output().contains(QStringLiteral("Cindral app launched successfully.")); }));

    // Done ends the installer.
    ASSERT_TRUE(installer.click("doneButton"));
    ASSERT_TRUE(installer.waitForExit()) << installer.errors().toStdString();
    EXPECT_EQ(installer.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(installer.process().exitCode(), 0);
}

TEST_F(InstallerProgram, ClosingTheWindowWaitsForTheInstallation) {
    Installer installer(root);
    configure(installer);
    const QString hold = path("release installation");
    installer.environment().insert(QStringLiteral("KORVI_INSTALLER_TEST_HOLD_INSTALL"), hold);
    ASSERT_TRUE(installer.start()) << installer.errors().toStdString();
    ASSERT_EQ(installer.state()["installing"], true);

    ASSERT_EQ(installer.send({{"command", "close"}})["ok"], true);
    // The window is gone; the program is still there, installing (it answers).
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.state()["error"] == "no window"; }));
    EXPECT_NE(installer.process().state(), QProcess::NotRunning);

    writeFile(hold, "go");
    ASSERT_TRUE(installer.waitForExit(120s)) << installer.errors().toStdString();
    EXPECT_EQ(installer.process().exitCode(), 0);
    EXPECT_TRUE(installer.output().contains(QStringLiteral("Korvi Agent.app will be installed or updated.")));
    EXPECT_TRUE(QFileInfo::exists(path("install root/Cindral.app/Contents/Info.plist")));
    EXPECT_TRUE(QFileInfo::exists(path("install root/Korvi Agent.app/Contents/Info.plist")));
}

}  // namespace

}  // namespace installer_program_test
