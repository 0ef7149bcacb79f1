// The installer program, started on the test display against the development backend and the
// simulated phone, walked through its four steps by its control socket: the phone-app step, pairing
// by one scan (the phone decodes a grab of the installer's window), the extension step with the
// browsers of a fake machine, and the final screen, whose Cindral card launches the Cindral the
// installer has just installed (its executable swapped for a stand-in); the installed apps' desktop
// entries are in the user's applications folder by then. An installation the script
// refuses: its failure stays in sight, the final screen claims no success and no manifest names the
// host until Try again installs it, and it says which apps were not installed and why (an installer
// without Korvi Agent's archive names only that one, and its console does not claim that everything
// is up to date). And: closing the window during the installation ends the program
// only once the installation is done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "browser-host/FolderKeychain.h"
#include "common/pairing/DeviceConfig.h"
#include "common/pairing/SharedPairingItem.h"
#include "tests/support/DesktopEntryReader.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace installer_program_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// How long a program the installer starts may take to get going: the start returns only once its
// intermediate process has ended, which on a busy machine comes close to a minute later.
constexpr auto programStart = 120s;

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
    explicit Installer(QTemporaryDir& root, QString program = installerProgram(),
                       QString socket = QStringLiteral("control"))
        : root_(root), program_(std::move(program)), socketName_(std::move(socket)) {}
    ~Installer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(testsupport::scaledMs(5000));
        }
    }

    QProcessEnvironment& environment() { return environment_; }
    QString socketPath() const { return root_.filePath(socketName_); }

    // Starts the program.
    bool launch() {
        environment_.insert(QStringLiteral("KORVI_INSTALLER_TEST_CONTROL"), socketPath());
        environment_.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        // The videos' service is a loopback address nobody answers on: no traffic leaves the machine.
        environment_.insert(QStringLiteral("KORVI_VIDEO_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment_.insert(QStringLiteral("KORVI_VIDEO_PLAYER_URL"), QStringLiteral("http://127.0.0.1:9"));
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (::geteuid() == 0) environment_.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment_);
        process_.start(program_, {});
        return process_.waitForStarted(testsupport::scaledMs(10000));
    }
    bool start() { return launch() && waitForControl(); }
    // Connects to the control socket, which listens once the window is shown; a program that ends
    // first has failed.
    bool waitForControl() {
        return testsupport::waitUntil(
                   [&] {
                       if (process_.state() == QProcess::NotRunning) return true;
                       socket_.connectToServer(socketPath());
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
            return Json{{"ok", false}, {"error", "no answer"}};
        }
        const QByteArray line = socket_.readLine();
        return Json::parse(line.begin(), line.end(), nullptr, false);
    }
    Json state() { return send({{"command", "state"}}); }
    bool isShown(const char* name) { return send({{"command", "visible"}, {"objectName", name}})["visible"] == true; }
    // The text a shown item shows.
    std::string text(const char* name) {
        const Json answer = send({{"command", "visible"}, {"objectName", name}});
        return answer["text"].is_string() ? answer["text"].get<std::string>() : std::string();
    }
    // Shown at full opacity, its screen's transition over.
    bool isOpaque(const char* name) {
        const Json answer = send({{"command", "visible"}, {"objectName", name}});
        return answer["visible"] == true && answer["opacity"].is_number() && answer["opacity"].get<double>() >= 1;
    }
    // Shown at full opacity and enabled: a click there reaches it.
    bool isReady(const char* name) {
        const Json answer = send({{"command", "visible"}, {"objectName", name}});
        return answer["visible"] == true && answer["opacity"].is_number() && answer["opacity"].get<double>() >= 1 &&
               answer["enabled"] == true;
    }
    // Clicks the item once it is ready: a screen shows its items some frames after its state says
    // so, and a click before then goes nowhere.
    bool click(const char* name) {
        return testsupport::waitUntil([&] { return isReady(name); }, 20s) &&
               send({{"command", "click"}, {"objectName", name}})["ok"] == true;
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
    QString program_;
    QString socketName_;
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
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("home/.local/share"));
        environment.insert(QStringLiteral("KORVI_BACKEND_HOST"), backend.host());
        environment.insert(QStringLiteral("KORVI_EXTRA_CA_FILE"), backend.caFile());
        environment.insert(QStringLiteral("KORVI_INSTALL_ROOT"), path("install root"));
        environment.insert(QStringLiteral("KORVI_INSTALLER_TEST_SYSTEM_ROOT"), path("system"));
        environment.insert(QStringLiteral("KORVI_INSTALLER_TEST_KEYCHAIN_DIR"), path("keychain"));
    }

    // The fake machine: Chrome (a stand-in that notes what it is asked to open) without the
    // extension, and Firefox with it.
    void fakeMachine() {
        writeScript(path("system/opt/google/chrome/chrome"),
                    "printf '%s\\n' \"$@\" >> '" + path("chrome-opened").toUtf8() + "'\n");
        writeScript(path("system/usr/bin/firefox"), "exit 0\n");
        QDir().mkpath(path("home/.config/google-chrome/Default"));
        writeFile(path("home/.mozilla/firefox/profiles.ini"), "[Profile0]\nIsRelative=1\nPath=main.default\n");
        writeFile(path("home/.mozilla/firefox/main.default/extensions.json"),
                  R"({"addons":[{"id":"{5e2f9a07-c1d4-4b83-9f6e-0a7b3c8d1e24}"}]})");
    }
    void startPhone(phonesim::testing::PhoneSim& phone) {
        phonesim::testing::PhoneSimOptions options;
        options.backendControlPort = backend.controlPort();
        options.backendHost = backend.host();
        options.backendCaFile = backend.caFile();
        options.authToken = QStringLiteral("tok-phone");
        QString error;
        ASSERT_TRUE(phone.start(options, &error)) << error.toStdString();
    }
    // From the phone-app step: Continue, and the phone scans the code on the window (grabbed to
    // `picture`); the installer moves on to the extension step by itself. The clients paired.
    std::size_t pair(Installer& installer, phonesim::testing::PhoneSim& phone, const QString& picture) {
        if (!installer.click("continueButton") || !installer.waitForStep("primeQR")) return 0;
        if (!testsupport::waitUntil(
                [&] { return installer.isOpaque("pairingQRCode") && !installer.isShown("mobileQR"); }, 20s) ||
            !installer.grab(picture))
            return 0;
        phone.pairImage(picture);
        auto paired = phone.waitForEvent("installerPaired", 20s);
        EXPECT_TRUE(paired) << phone.errorOutput().toStdString();
        if (!paired || !installer.waitForStep("installBrowserExtension", 30s)) return 0;
        return (*paired)["clients"].size();
    }
    QString manifest(const char* browserFolder) const {
        return path("home/") + QLatin1String(browserFolder) + QStringLiteral("/com.dravik.kvagent.browserhost.json");
    }

    QTemporaryDir root;
    devbackend::testing::DevBackend backend;
};

TEST_F(InstallerProgram, WalksThroughTheFourStepsWithOneScan) {
    fakeMachine();
    phonesim::testing::PhoneSim phone;
    startPhone(phone);

    Installer installer(root);
    configure(installer);
    ASSERT_TRUE(installer.start()) << installer.errors().toStdString();

    // Step 1: the phone app, its columns where they belong from the first look on: for a while after
    // the start (two seconds, and ten samples at least however slowly the program answers), every
    // sample of the left column is 76 % of the window.
    ASSERT_EQ(installer.state()["step"], "mobileQR");
    QElapsedTimer sampling;
    sampling.start();
    int samples = 0;
    const auto samplingBound = testsupport::scaled(20s);
    while ((sampling.elapsed() < 2000 || samples <= 10) && sampling.elapsed() < samplingBound.count()) {
        const Json column = installer.send({{"command", "visible"}, {"objectName", "leftColumn"}});
        if (column["visible"] != true || !column["width"].is_number() || !column["windowWidth"].is_number()) continue;
        ++samples;
        const double width = column["width"].get<double>();
        const double windowWidth = column["windowWidth"].get<double>();
        ASSERT_NEAR(width, 0.76 * windowWidth, 0.5) << "after " << sampling.elapsed() << " ms";
    }
    EXPECT_GT(samples, 10);
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("mobileQR"); }));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-1-phone-app.png"))));

    // Step 2: one scan of the code on the window: Cindral's client and one per installed browser.
    const QString picture = path("window.png");
    ASSERT_EQ(pair(installer, phone, picture), 3u) << installer.errors().toStdString();
    QFile::copy(picture, testsupport::screenshotPath(QStringLiteral("installer/e2e-2-pairing.png")));

    // Step 3: the installer moved on by itself; the machine's browsers.
    ASSERT_EQ(installer.state()["step"], "installBrowserExtension");
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("browserCard-chrome"); }));
    ASSERT_TRUE(installer.waitUntilShown("browserCard-firefox"));
    EXPECT_FALSE(installer.isShown("browserCard-edge"));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-3-extension.png"))));
    ASSERT_TRUE(installer.click("statusButton-chrome"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !readAll(path("chrome-opened")).isEmpty(); }, programStart));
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
    // (Written once the installation has put the host in place, when pairing was first.)
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return QFileInfo::exists(manifest(".config/google-chrome/NativeMessagingHosts")); }, 120s));

    // Firefox has the extension: Continue leads to the final screen.
    ASSERT_TRUE(installer.click("continueButton"));
    ASSERT_TRUE(installer.waitForStep("congratulations"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("congratulationBrowserCard-firefox"); }));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-4-final.png"))));

    // Once the installation is done, the installed apps are in the user's applications folder, as a
    // desktop reads it: each entry starts the installed program and shows an icon that is there.
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.state()["installing"] == false; }, 120s));
    for (const auto& [entry, program] :
         {std::pair{"com.dravik.Cindral.desktop", "Cindral.app/Contents/MacOS/Cindral"},
          std::pair{"com.dravik.KvAgent.desktop", "Korvi Agent.app/Contents/MacOS/Korvi Agent"}}) {
        const QString file = path("home/.local/share/applications/") + QLatin1String(entry);
        EXPECT_EQ(testsupport::desktopFileValidateSays(file).toStdString(), "") << entry;
        const auto keys = testsupport::readDesktopEntry(file);
        ASSERT_TRUE(keys) << entry;
        EXPECT_EQ(testsupport::execArguments(keys->value(QStringLiteral("Exec"))),
                  QStringList{path("install root/") + QLatin1String(program)});
        EXPECT_TRUE(QFileInfo(path("install root/") + QLatin1String(program)).isExecutable());
        EXPECT_TRUE(QFileInfo(keys->value(QStringLiteral("Icon"))).isFile()) << entry;
    }

    // Cindral's card launches the Cindral just installed, here a stand-in that notes its start.
    const QString cindral = path("install root/Cindral.app/Contents/MacOS/Cindral");
    ASSERT_TRUE(QFileInfo::exists(cindral)) << installer.output().toStdString();
    ASSERT_TRUE(QFile::remove(cindral));
    writeScript(cindral, "echo launched > '" + path("cindral-launched").toUtf8() + "'\n");
    ASSERT_TRUE(installer.click("openCindralButton"));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return readAll(path("cindral-launched")) == "launched\n"; }, programStart));
    // (Said once the start has returned, which on a busy machine comes long after the program ran.)
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return installer.output().contains(QStringLiteral("Cindral app launched successfully.")); },
        programStart));

    // Done ends the installer.
    ASSERT_TRUE(installer.click("doneButton"));
    ASSERT_TRUE(installer.waitForExit()) << installer.errors().toStdString();
    EXPECT_EQ(installer.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(installer.process().exitCode(), 0);
}

TEST_F(InstallerProgram, AFailedInstallationShowsNoSuccessAndNoManifestNamesTheMissingHost) {
    fakeMachine();
    phonesim::testing::PhoneSim phone;
    startPhone(phone);
    // An install root the script refuses: a symbolic link to a folder.
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("install root")));

    Installer installer(root);
    configure(installer);
    ASSERT_TRUE(installer.start()) << installer.errors().toStdString();
    ASSERT_TRUE(installer.waitUntilShown("installFailedCloseButton", 120s)) << installer.output().toStdString();
    EXPECT_EQ(installer.state()["installFailed"], true);
    // Both apps, and why: the script's refusal. No request for administrator rights was made.
    EXPECT_EQ(installer.text("installFailedTitle"), "Cindral and Korvi Agent were not installed");
    EXPECT_EQ(installer.text("installFailedText"),
              (QStringLiteral("Installing into ") + path("install root") +
               QStringLiteral(" failed: a part of the install root is a symbolic link: ") + path("install root") +
               QLatin1Char('.'))
                  .toStdString());
    // Closed, the failure stays in sight with Try again.
    ASSERT_TRUE(installer.click("installFailedCloseButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !installer.isShown("installFailedTitle"); }));
    EXPECT_EQ(installer.state()["installFailed"], true);
    EXPECT_TRUE(installer.waitUntilShown("installFailedNoticeTryAgainButton"));

    // Paired, and on to the final screen: the pairing item is written, but no manifest names a host
    // that is not there.
    ASSERT_EQ(pair(installer, phone, path("window.png")), 3u) << installer.errors().toStdString();
    EXPECT_TRUE(installer.isShown("installFailedNoticeTryAgainButton"));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return installer.output().contains(
            QStringLiteral("The browser manifests wait for Korvi Agent to be installed."));
    }));
    for (const char* folder : {".config/google-chrome/NativeMessagingHosts", ".mozilla/native-messaging-hosts"})
        EXPECT_FALSE(QFileInfo::exists(manifest(folder))) << folder;
    ASSERT_TRUE(installer.click("continueButton"));
    ASSERT_TRUE(installer.waitForStep("congratulations"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("congratulationsScreen"); }));
    for (const char* success : {"congratulationAnimation", "openCindralButton", "cindralCard", "headline"})
        EXPECT_FALSE(installer.isShown(success)) << success;
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("finalTryAgainButton"); }));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-failed-install-final.png"))));

    // The install root mended, Try again installs the apps: now the success, and the manifests name
    // the host just installed.
    ASSERT_TRUE(QFile::remove(path("install root")));
    ASSERT_TRUE(QDir().mkpath(path("install root")));
    ASSERT_TRUE(installer.click("finalTryAgainButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isShown("openCindralButton"); }, 120s))
        << installer.output().toStdString();
    EXPECT_FALSE(installer.isShown("finalTryAgainButton"));
    EXPECT_EQ(installer.state()["installFailed"], false);
    QFile written(manifest(".mozilla/native-messaging-hosts"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString hostPath = QString::fromStdString(Json::parse(written.readAll().toStdString())["path"]);
    EXPECT_EQ(hostPath, path("install root/Korvi Agent.app/Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/"
                             "Korvi Browser Host"));
    EXPECT_TRUE(QFileInfo(hostPath).isExecutable());
}

TEST_F(InstallerProgram, AnAppLeftOutIsNamedWithItsReasonAndTheConsoleDoesNotCallItUpToDate) {
    // A copy of the installer without Korvi Agent's archive; the Cindral it carries is installed.
    const QString copy = path("copy/KorviInstaller.app");
    const QString built = QFileInfo(installerProgram()).absolutePath() + QStringLiteral("/../..");
    ASSERT_TRUE(QDir().mkpath(path("copy")));
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), QDir::cleanPath(built), copy});
    ASSERT_TRUE(cp.waitForFinished(testsupport::scaledMs(60000)) && cp.exitCode() == 0)
        << cp.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::remove(copy + QStringLiteral("/Contents/Resources/Korvi Agent.tar.gz")));
    ASSERT_TRUE(QDir().mkpath(path("install root")));
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-xzf"), copy + QStringLiteral("/Contents/Resources/Cindral.tar.gz"),
               QStringLiteral("-C"), path("install root")});
    ASSERT_TRUE(tar.waitForFinished(testsupport::scaledMs(60000)) && tar.exitCode() == 0)
        << tar.readAllStandardError().toStdString();
    const QByteArray cindral = readAll(path("install root/Cindral.app/Contents/MacOS/Cindral"));
    ASSERT_FALSE(cindral.isEmpty());

    Installer installer(root, copy + QStringLiteral("/Contents/MacOS/KorviInstaller"));
    configure(installer);
    ASSERT_TRUE(installer.start()) << installer.errors().toStdString();
    ASSERT_TRUE(installer.waitUntilShown("installFailedTitle", 120s)) << installer.output().toStdString();
    EXPECT_EQ(installer.text("installFailedTitle"), "Korvi Agent was not installed");
    EXPECT_EQ(installer.text("installFailedText"), "Korvi Agent.tar.gz is missing from the installer.");
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.state()["installing"] == false; }));
    const QString output = installer.output();
    EXPECT_TRUE(output.contains(
        QStringLiteral("Correct or newer version of Cindral.app is already installed. Skipping installation.")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Korvi Agent.tar.gz not found in bundle"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("All applications are up-to-date"))) << output.toStdString();
    EXPECT_EQ(readAll(path("install root/Cindral.app/Contents/MacOS/Cindral")), cindral);
    EXPECT_FALSE(QFileInfo::exists(path("install root/Korvi Agent.app")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("installFailedTitle"); }));
    ASSERT_TRUE(installer.grab(testsupport::screenshotPath(QStringLiteral("installer/e2e-agent-not-installed.png"))));

    // Closed, the bar names Korvi Agent alone.
    ASSERT_TRUE(installer.click("installFailedCloseButton"));
    ASSERT_TRUE(installer.waitUntilShown("installFailedNoticeTryAgainButton"));
    EXPECT_EQ(installer.text("installFailedNoticeText"), "Korvi Agent was not installed");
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

// The installer runs once per user. Started again while it runs, by its own name or through a
// link of another name, it hands over: the running copy's minimised window comes back to the front,
// and the second start ends at once, having paired and installed nothing, asked the backend nothing
// and made no data folder of its own. A copy killed outright does not hold the next start, and of
// two started at the same moment one runs.
TEST_F(InstallerProgram, ASecondStartHandsOverToTheRunningInstallerAndDoesNothing) {
    Installer first(root);
    configure(first);
    ASSERT_TRUE(first.start()) << first.errors().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.state()["installing"] == false; }, 120s));
    const std::size_t asked = backend.requests().size();
    const QString link = path("bin/korvi-installer");
    ASSERT_TRUE(QDir().mkpath(path("bin")));
    ASSERT_TRUE(QFile::link(installerProgram(), link));
    const auto dataFolders = [&] { return testsupport::folderNames(path("home/.local/share")); };
    const std::string folders = dataFolders();
    ASSERT_NE(folders.find("KorviInstaller"), std::string::npos) << folders;

    QString firstSaid;
    int handedOver = 0;
    for (const QString& program : {installerProgram(), link}) {
        SCOPED_TRACE(program.toStdString());
        ASSERT_EQ(first.send({{"command", "minimize"}})["ok"], true);
        ASSERT_EQ(first.state()["windowMinimized"], true);
        Installer second(root, program, QStringLiteral("control-2"));
        configure(second);
        EXPECT_FALSE(second.start()) << "the second start ran";
        ASSERT_TRUE(second.waitForExit(20s));
        const QString said = second.errors();
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("[SingleInstance] KorviInstaller already runs (process %1)")
                                      .arg(first.process().processId())))
            << said.toStdString();
        EXPECT_EQ(second.output(), QString()) << "the second start installed";
        EXPECT_FALSE(QFileInfo::exists(second.socketPath()));
        ++handedOver;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            firstSaid += first.errors();
            return firstSaid.count(QStringLiteral("[SingleInstance] A later start of KorviInstaller handed over")) ==
                   handedOver;
        })) << firstSaid.toStdString();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            const Json state = first.state();
            return state["windowMinimized"] == false && state["windowActive"] == true;
        })) << first.state().dump();
        EXPECT_EQ(first.state()["step"], "mobileQR");
        EXPECT_EQ(backend.requests().size(), asked) << "the second start asked the backend";
        EXPECT_EQ(dataFolders(), folders);
    }

    // Killed outright, it holds nothing: of two started at once, one runs and the other hands over.
    first.process().kill();
    ASSERT_TRUE(first.waitForExit(10s));
    Installer a(root, installerProgram(), QStringLiteral("control-a"));
    Installer b(root, installerProgram(), QStringLiteral("control-b"));
    configure(a);
    configure(b);
    ASSERT_TRUE(a.launch() && b.launch());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return a.process().state() == QProcess::NotRunning || b.process().state() == QProcess::NotRunning; },
        30s));
    const bool aRuns = a.process().state() == QProcess::Running;
    const bool bRuns = b.process().state() == QProcess::Running;
    EXPECT_NE(aRuns, bRuns) << "both or neither run";
    Installer& ended = aRuns ? b : a;
    Installer& running = aRuns ? a : b;
    ASSERT_TRUE(running.waitForControl()) << running.errors().toStdString();
    EXPECT_EQ(ended.process().exitCode(), 0) << ended.errors().toStdString();
    EXPECT_EQ(running.state()["step"], "mobileQR");
}

// Once a start held by `hold` waits (its <hold>.waiting made; on a busy machine a start before it
// may take long to return): the window answers, draws, and still shows `item`.
void expectAnswersWhileAStartIsHeld(Installer& installer, const QString& hold, const char* item,
                                    const QString& picture) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(hold + QStringLiteral(".waiting")); }, 120s));
    EXPECT_EQ(installer.state()["ok"], true);
    EXPECT_TRUE(installer.isShown(item));
    EXPECT_TRUE(installer.grab(picture));
    EXPECT_FALSE(QFileInfo::exists(hold));
}

// Holds the next start until `hold` is written again.
void holdStarts(const QString& hold) {
    QFile::remove(hold);
    QFile::remove(hold + QStringLiteral(".waiting"));
}

// A program the installer starts may be slow to get going (here each start is held until the test
// lets it go): the window answers, draws and takes clicks meanwhile, and the start's outcome still
// arrives. Done while a start is held ends the program all the same.
TEST_F(InstallerProgram, TheWindowAnswersWhileAProgramItStartsGetsGoing) {
    fakeMachine();
    phonesim::testing::PhoneSim phone;
    startPhone(phone);
    Installer installer(root);
    configure(installer);
    const QString hold = path("let the start go");
    installer.environment().insert(QStringLiteral("KORVI_INSTALLER_TEST_HOLD_START"), hold);
    ASSERT_TRUE(installer.start()) << installer.errors().toStdString();
    ASSERT_EQ(pair(installer, phone, path("window.png")), 3u) << installer.errors().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.isOpaque("browserCard-chrome"); }));

    // Chrome's store page.
    ASSERT_TRUE(installer.click("statusButton-chrome"));
    expectAnswersWhileAStartIsHeld(installer, hold, "browserCard-chrome", path("held-1.png"));
    EXPECT_TRUE(readAll(path("chrome-opened")).isEmpty());
    writeFile(hold, "go");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !readAll(path("chrome-opened")).isEmpty(); }, programStart));
    EXPECT_EQ(readAll(path("chrome-opened")),
              "https://chromewebstore.google.com/detail/hcjnkbolfpaedmibgkcfjhnolapdegmb\n");

    // Cindral, from the final screen: its line comes once it got going.
    ASSERT_TRUE(installer.click("continueButton"));
    ASSERT_TRUE(installer.waitForStep("congratulations"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return installer.state()["installing"] == false; }, 120s));
    const QString cindral = path("install root/Cindral.app/Contents/MacOS/Cindral");
    ASSERT_TRUE(QFile::remove(cindral)) << installer.output().toStdString();
    writeScript(cindral, "echo launched >> '" + path("cindral-launched").toUtf8() + "'\n");
    holdStarts(hold);
    ASSERT_TRUE(installer.click("openCindralButton"));
    expectAnswersWhileAStartIsHeld(installer, hold, "openCindralButton", path("held-2.png"));
    EXPECT_FALSE(installer.output().contains(QStringLiteral("Cindral app launched successfully.")));
    writeFile(hold, "go");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return installer.output().contains(QStringLiteral("Cindral app launched successfully.")); },
        programStart));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return readAll(path("cindral-launched")) == "launched\n"; }, programStart));

    // Done while Cindral's next start is held: the program ends.
    holdStarts(hold);
    ASSERT_TRUE(installer.click("openCindralButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(hold + QStringLiteral(".waiting")); }, 120s));
    ASSERT_TRUE(installer.click("doneButton"));
    ASSERT_TRUE(installer.waitForExit()) << installer.errors().toStdString();
    EXPECT_EQ(installer.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(installer.process().exitCode(), 0) << installer.errors().toStdString();
}

}  // namespace

}  // namespace installer_program_test
