// scripts/run as a user starts it, on the test display: the development backend and the simulated
// phone come up, the phone reads Cindral's QR code off the screen and pairs, the safe opens, a file
// is imported, opened, renamed and deleted (the phone approving opening and deleting), the
// inactivity count locks the safe, and quitting Cindral stops the helpers. Pictures of the steps go
// to screenshots/e2e/; no captured log line holds the run's secrets. And the same start by a user
// who is not root on a system bus where no avahi-daemon answers: the phone answers through the
// backend's relay.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "platform/crypto/Base64.h"
#include "tests/e2e/run/CindralControl.h"
#include "tests/support/TestSupport.h"

namespace run_command_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using e2e::Json;

namespace {

// The simulated phone's events so far, from its log.
std::vector<Json> phoneEvents(const QString& log, const std::string& kind) {
    std::vector<Json> events;
    for (const QByteArray& line : e2e::readAll(log).split('\n')) {
        if (!line.startsWith("EVENT ")) continue;
        const QByteArray body = line.mid(6);
        Json event = Json::parse(body.begin(), body.end(), nullptr, false);
        if (event.is_object() && event["event"] == kind) events.push_back(std::move(event));
    }
    return events;
}

bool hasItem(const Json& state, const std::string& name) {
    for (const Json& item : state["items"])
        if (item == name) return true;
    return false;
}

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display to run Cindral on";
    }
    void TearDown() override {
        if (run.state() != QProcess::NotRunning) {
            ::kill(pid_t(run.processId()), SIGTERM);
            if (!run.waitForFinished(testsupport::scaledMs(20000))) {
                run.kill();
                run.waitForFinished(testsupport::scaledMs(5000));
            }
        }
    }
    // The run command's environment: this build's Cindral, its run folder and its control socket.
    QProcessEnvironment runEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KORVI_BUILD_DIR"), testsupport::binaryPath(QStringLiteral(".")));
        environment.insert(QStringLiteral("KORVI_RUN_DIR"), path("run"));
        environment.insert(QStringLiteral("KORVI_RUN_CINDRAL"), e2e::cindralUnderTest());
        environment.insert(QStringLiteral("KORVI_CINDRAL_TEST_CONTROL"), path("control"));
        environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }
    QString path(const char* relative) const { return root.filePath(QString::fromLatin1(relative)); }
    // Another start of Cindral's test build on the run's data, as the user would start it from the
    // desktop: `control` is its own control socket, should it run. With `runSession`, in the run's
    // own D-Bus session (its keyring); otherwise in this test's.
    QProcessEnvironment cindralEnvironment(const QString& control, bool runSession) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = path("run/home");
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run/runtime"));
        if (runSession)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QString::fromUtf8(e2e::readAll(path("run/bus.address")).split('\n').first().trimmed()));
        environment.insert(QStringLiteral("KORVI_EXTRA_CA_FILE"), path("run/backend.pem"));
        environment.insert(QStringLiteral("KORVI_CINDRAL_TEST_CONTROL"), control);
        environment.insert(QStringLiteral("KORVI_SENTRY_DSN"), QString());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }
    // scripts/run with `environment`: once its Cindral has paired and unlocked the safe and the
    // backup's figures are in, the file "notes.txt" is imported at the top of the safe.
    void runAndImportNotes(const QProcessEnvironment& environment) {
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral("bash"),
                  {testsupport::sourcePath(QStringLiteral("scripts/run")), QStringLiteral("--no-build")});
        ASSERT_TRUE(run.waitForStarted(testsupport::scaledMs(10000)));
        ASSERT_TRUE(cindral.connect(path("control"), 40s, &run)) << errors().toStdString();
        ASSERT_TRUE(cindral.waitForState(
            [](const Json& s) { return s["screen"] == "MainPageRefactoredView" && s["unlocked"] == true; }, 60s))
            << cindral.state().dump() << errors().toStdString();
        ASSERT_TRUE(cindral.waitForState([](const Json& s) { return s["storage"].is_object(); }))
            << cindral.state().dump() << errors().toStdString();
        e2e::writeFile(path("notes.txt"), "what the safe keeps\n");
        ASSERT_EQ(cindral.send({{"command", "import"}, {"paths", {path("notes.txt").toStdString()}}}, 30s)["ok"], true);
    }
    // The process that holds Cindral's lock on the run's data.
    qint64 lockHolder() const {
        return e2e::readAll(path("run/home/.local/share/Cindral/instance.lock")).split('\n').first().toLongLong();
    }
    // The folders of the run's data folder, by name.
    std::string dataFolders() const { return testsupport::folderNames(path("run/home/.local/share")); }
    // A later start of Cindral (`command`: the program and its arguments) while the run's copy runs:
    // it must end within 20 s with status 0, having handed over to that copy, and never listen on
    // its control socket `control`. Returns what it logged.
    QString expectHandOver(const QStringList& command, const QProcessEnvironment& environment, const QString& control) {
        const qint64 holder = lockHolder();
        QProcess later;
        later.setProcessEnvironment(environment);
        later.start(command.first(), command.mid(1));
        // While this test's own sockets are served.
        const bool ended = testsupport::waitUntil([&] { return later.state() == QProcess::NotRunning; }, 20s);
        if (!ended) {
            later.kill();
            later.waitForFinished(testsupport::scaledMs(5000));
        }
        const QString said = QString::fromUtf8(later.readAllStandardError());
        EXPECT_TRUE(ended) << "the later start did not end: " << said.toStdString();
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("[SingleInstance] Cindral already runs (process %1)").arg(holder)))
            << said.toStdString();
        EXPECT_FALSE(QFile::exists(control)) << "the later start ran";
        return said;
    }
    // Every file of Cindral's data folder but its guard's, by path, with its content.
    std::map<QString, QByteArray> dataFiles() const {
        std::map<QString, QByteArray> files;
        const QString data = path("run/home/.local/share/Cindral");
        QDirIterator it(data, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.startsWith(data + QStringLiteral("/instance."))) files[file] = e2e::readAll(file);
        }
        return files;
    }
    QString runLog(const char* name) const { return path("run/") + QString::fromLatin1(name); }
    std::size_t requests() const { return phoneEvents(runLog("phone.log"), "request").size(); }
    QString errors() {
        errors_ += QString::fromUtf8(run.readAllStandardError());
        return errors_;
    }
    void screenshot(const char* name) {
        EXPECT_TRUE(cindral.grab(testsupport::screenshotPath(QStringLiteral("e2e/") + QString::fromLatin1(name))))
            << name;
    }

    QTemporaryDir root;
    QProcess run;
    e2e::CindralControl cindral;
    QString errors_;
};

TEST_F(RunCommand, PairsOffTheScreenThenWorksTheSafeUntilInactivityLocksIt) {
    QProcessEnvironment environment = runEnvironment();
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("bash"),
              {testsupport::sourcePath(QStringLiteral("scripts/run")), QStringLiteral("--no-build")});
    ASSERT_TRUE(run.waitForStarted(testsupport::scaledMs(10000)));
    ASSERT_TRUE(cindral.connect(path("control"), 40s, &run)) << errors().toStdString();

    // Pairing: the QR code on screen, read by the phone's camera.
    ASSERT_TRUE(cindral.waitForState([](const Json& s) { return s["screen"] == "ScanQRView"; }, 40s))
        << cindral.state().dump() << errors().toStdString();
    screenshot("1-scan-qr.png");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !phoneEvents(runLog("phone.log"), "paired").empty(); }, 40s))
        << e2e::readAll(runLog("phone.log")).toStdString() << errors().toStdString();
    const QString link = e2e::readQrLink(runLog("pairing-qr.png"));
    EXPECT_TRUE(link.startsWith(QLatin1String("korvi://pair-client?")));
    QFile::copy(runLog("pairing-qr.png"),
                testsupport::screenshotPath(QStringLiteral("e2e/1-pairing-as-the-phone-saw-it.png")));

    // The phone hands over the key: the main screen, unlocked.
    ASSERT_TRUE(cindral.waitForState(
        [](const Json& s) { return s["screen"] == "MainPageRefactoredView" && s["unlocked"] == true; }, 45s))
        << cindral.state().dump() << errors().toStdString();
    ASSERT_GE(requests(), 1u);
    screenshot("2-unlocked.png");

    // Import, open, rename, delete; an import once the backup's figures it is checked against are in.
    ASSERT_TRUE(cindral.waitForState([](const Json& s) { return s["storage"].is_object(); }))
        << cindral.state().dump() << errors().toStdString();
    const QByteArray content = "what the safe keeps\n";
    e2e::writeFile(path("notes.txt"), content);
    // Importing and renaming work under the key the unlock brought; opening and deleting ask the
    // phone again.
    ASSERT_EQ(cindral.send({{"command", "import"}, {"paths", {path("notes.txt").toStdString()}}}, 30s)["ok"], true);
    ASSERT_TRUE(hasItem(cindral.state(), "notes.txt")) << cindral.state().dump();
    screenshot("3-imported.png");

    auto asked = requests();
    ASSERT_EQ(cindral.send({{"command", "open"}, {"name", "notes.txt"}}, 30s)["ok"], true);
    EXPECT_GT(requests(), asked) << "opening did not ask the phone";
    const Json opened = cindral.state()["opened"];
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(e2e::readAll(QString::fromStdString(opened[0].get<std::string>())), content);

    ASSERT_EQ(cindral.send({{"command", "rename"}, {"name", "notes.txt"}, {"to", "kept notes.txt"}})["ok"], true);
    EXPECT_TRUE(hasItem(cindral.state(), "kept notes.txt"));
    EXPECT_FALSE(hasItem(cindral.state(), "notes.txt"));
    screenshot("4-renamed.png");

    asked = requests();
    ASSERT_EQ(cindral.send({{"command", "delete"}, {"name", "kept notes.txt"}}, 30s)["ok"], true);
    EXPECT_GT(requests(), asked) << "deleting did not ask the phone";
    EXPECT_TRUE(cindral.state()["items"].empty()) << cindral.state().dump();
    screenshot("5-deleted.png");

    // Inactivity: the warning after five quiet minutes, the lock after ten.
    ASSERT_EQ(cindral.send({{"command", "idle"}, {"seconds", 300}})["ok"], true);
    ASSERT_TRUE(cindral.waitForState([](const Json& s) { return s["inactive"] == true; }, 10s))
        << cindral.state().dump();
    screenshot("6-inactivity-warning.png");
    ASSERT_EQ(cindral.send({{"command", "idle"}, {"seconds", 300}})["ok"], true);
    ASSERT_TRUE(cindral.waitForState([](const Json& s) { return s["locked"] == true && s["unlocked"] == false; }, 10s))
        << cindral.state().dump();
    screenshot("7-locked.png");

    // Quitting Cindral ends the run and the helpers it started.
    const QByteArray ready = e2e::readAll(runLog("backend.log"));
    const auto at = ready.indexOf("https=");
    ASSERT_GE(at, 0);
    const quint16 backendPort = quint16(ready.mid(at + 6).split(' ').first().trimmed().toUInt());
    ASSERT_EQ(cindral.send({{"command", "quit"}})["ok"], true);
    ASSERT_TRUE(run.waitForFinished(testsupport::scaledMs(30000))) << errors().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << errors().toStdString();
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), backendPort);
    EXPECT_FALSE(probe.waitForConnected(2000)) << "the development backend still runs";

    // The logs hold none of the run's secrets.
    const Json keys = Json::parse(e2e::readAll(runLog("phone-keys.json")).toStdString(), nullptr, false);
    ASSERT_TRUE(keys.is_object());
    const auto safeKey = platform::crypto::base64Decode(QByteArray::fromStdString(keys["safeKey"].get<std::string>()));
    ASSERT_TRUE(safeKey);
    const std::map<QString, QStringList> secrets{
        {QStringLiteral("the safe key"), e2e::binaryForms(*safeKey)},
        {QStringLiteral("the QR link's secrets"), e2e::linkSecrets(link)},
        {QStringLiteral("the phone's token"), {QString::fromLatin1(e2e::readAll(runLog("phone-token")).trimmed())}},
        {QStringLiteral("the passcode"), {QString::fromLatin1(e2e::readAll(runLog("phone-passcode")).trimmed())}},
    };
    ASSERT_EQ(secrets.at(QStringLiteral("the QR link's secrets")).size(), 2);
    const std::map<QString, QByteArray> logs{{QStringLiteral("Cindral"), e2e::readAll(runLog("cindral.log"))},
                                             {QStringLiteral("scripts/run"), errors().toUtf8()},
                                             {QStringLiteral("dev-backend"), e2e::readAll(runLog("backend.log"))}};
    EXPECT_FALSE(logs.at(QStringLiteral("Cindral")).isEmpty());
    EXPECT_EQ(e2e::leaks(logs, secrets), QStringList());
    // The check sees the secrets where they are meant to be: the phone reports the nonce it paired.
    EXPECT_EQ(e2e::leaks({{QStringLiteral("phone-sim"), e2e::readAll(runLog("phone.log"))}}, secrets),
              QStringList{QStringLiteral("phone-sim: the QR link's secrets")});
}

TEST_F(RunCommand, AUserWhoCannotStartAvahiPairsAndUnlocksThroughTheRelay) {
    // A system bus of this test's own, where no avahi-daemon answers.
    ASSERT_TRUE(QDir().mkpath(path("bus")));
    const QString busSocket = path("bus/system_bus_socket");
    e2e::writeFile(path("bus/system.conf"),
                   QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>custom</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
                       .arg(busSocket)
                       .toUtf8());
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + path("bus/system.conf")});
    ASSERT_TRUE(bus.waitForStarted(testsupport::scaledMs(30000)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(busSocket); }));
    struct StopBus {
        QProcess& bus;
        ~StopBus() {
            bus.terminate();
            bus.waitForFinished(testsupport::scaledMs(5000));
        }
    } stopBus{bus};

    QProcessEnvironment environment = runEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + busSocket);
    run.setProcessEnvironment(environment);
    QStringList command{testsupport::sourcePath(QStringLiteral("scripts/run")), QStringLiteral("--no-build")};
    if (::geteuid() == 0) {
        // As a user who is not root ("nobody"), who owns the test's folder.
        ASSERT_EQ(::chown(QFile::encodeName(root.path()).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path("bus")).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(QFile::encodeName(busSocket).constData(), 65534, 65534), 0);
        command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("bash")} +
                  command;
        run.start(QStringLiteral("setpriv"), command);
    } else {
        run.start(QStringLiteral("bash"), command);
    }
    ASSERT_TRUE(run.waitForStarted(testsupport::scaledMs(10000)));
    ASSERT_TRUE(cindral.connect(path("control"), 60s, &run))
        << errors().toStdString() << e2e::readAll(runLog("cindral.log")).toStdString();
    EXPECT_TRUE(errors().contains("run: avahi-daemon is not running; the phone answers through the backend"))
        << errors().toStdString();

    ASSERT_TRUE(testsupport::waitUntil([&] { return !phoneEvents(runLog("phone.log"), "paired").empty(); }, 60s))
        << e2e::readAll(runLog("phone.log")).toStdString() << errors().toStdString();
    ASSERT_TRUE(cindral.waitForState(
        [](const Json& s) { return s["screen"] == "MainPageRefactoredView" && s["unlocked"] == true; }, 60s))
        << cindral.state().dump() << errors().toStdString();
    // Cindral, not root here, draws into the test's folder; the picture is then filed with the others.
    ASSERT_TRUE(cindral.grab(path("relay-unlocked.png")));
    const QString picture = testsupport::screenshotPath(QStringLiteral("e2e/relay-unlocked.png"));
    QFile::remove(picture);
    EXPECT_TRUE(QFile::copy(path("relay-unlocked.png"), picture));
    EXPECT_GE(requests(), 1u);
    EXPECT_FALSE(e2e::readAll(runLog("phone.log")).contains("cannot publish"));
    ASSERT_EQ(cindral.send({{"command", "quit"}})["ok"], true);
    ASSERT_TRUE(run.waitForFinished(testsupport::scaledMs(30000))) << errors().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << errors().toStdString();
}

// Cindral runs once per user's data. Started again while its safe is open and a file of it is
// opened (the installer's "Open", the desktop's menu, a double click), it hands over: the running
// copy's window comes back to the front, and the second start ends at once, having asked the phone
// nothing and left the safe and the opened file as they were. A copy killed outright does not hold
// the next start, and two started at the same moment leave one.
TEST_F(RunCommand, ASecondStartHandsOverToTheRunningCindralAndTouchesNothing) {
    ASSERT_NO_FATAL_FAILURE(runAndImportNotes(runEnvironment()));
    ASSERT_EQ(cindral.send({{"command", "open"}, {"name", "notes.txt"}}, 30s)["ok"], true);
    const Json opened = cindral.state()["opened"];
    ASSERT_EQ(opened.size(), 1u);
    const QString openedCopy = QString::fromStdString(opened[0].get<std::string>());
    const std::map<QString, QByteArray> before = dataFiles();
    ASSERT_EQ(before.count(openedCopy), 1u) << "the opened copy lives in Cindral's data folder";
    ASSERT_EQ(cindral.send({{"command", "minimize"}})["ok"], true);
    ASSERT_EQ(cindral.state()["windowMinimized"], true);
    const std::size_t asked = requests();

    expectHandOver({e2e::cindralUnderTest()}, cindralEnvironment(path("control-2"), true), path("control-2"));
    EXPECT_TRUE(cindral.waitForState(
        [](const Json& s) { return s["windowMinimized"] == false && s["windowActive"] == true; }, 20s))
        << cindral.state().dump();
    const Json state = cindral.state();
    EXPECT_EQ(state["unlocked"], true);
    EXPECT_EQ(state["opened"], opened);
    EXPECT_EQ(requests(), asked) << "the second start asked the phone";
    EXPECT_EQ(dataFiles(), before) << "the safe or the opened file changed";
    EXPECT_TRUE(e2e::readAll(runLog("cindral.log")).contains("[SingleInstance] A later start of Cindral handed over"));

    // It hands over before it looks at the keychain or does its first-run housekeeping: started on
    // a session bus that notes whoever connects (and answers nobody), it never connects.
    QLocalServer bus;
    int connections = 0;
    QObject::connect(&bus, &QLocalServer::newConnection, &bus, [&] {
        while (QLocalSocket* peer = bus.nextPendingConnection()) {
            ++connections;
            peer->abort();
            peer->deleteLater();
        }
    });
    ASSERT_TRUE(bus.listen(path("watched-bus"))) << bus.errorString().toStdString();
    QProcessEnvironment watched = cindralEnvironment(path("control-3"), false);
    watched.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path("watched-bus"));
    expectHandOver({e2e::cindralUnderTest()}, watched, path("control-3"));
    bus.waitForNewConnection(0);
    EXPECT_EQ(connections, 0) << "the later start connected to the session bus before it handed over";
    EXPECT_EQ(requests(), asked) << "the later start asked the phone";
    EXPECT_EQ(dataFiles(), before) << "the safe or the opened file changed";

    // Killed outright, the copy holds nothing: of two started at the same moment afterwards
    // (in this test's session: the run's ended with its Cindral), one runs and the other hands over.
    const qint64 killed = lockHolder();
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    ASSERT_TRUE(run.waitForFinished(testsupport::scaledMs(30000))) << errors().toStdString();
    QProcess copies[2];
    e2e::CindralControl controls[2];
    for (int i = 0; i < 2; ++i)
        copies[i].setProcessEnvironment(cindralEnvironment(path(i ? "control-b" : "control-a"), false));
    for (QProcess& copy : copies) copy.start(e2e::cindralUnderTest(), {});
    struct StopCopies {
        QProcess* copies;
        ~StopCopies() {
            for (int i = 0; i < 2; ++i)
                if (copies[i].state() != QProcess::NotRunning) {
                    copies[i].kill();
                    copies[i].waitForFinished(testsupport::scaledMs(5000));
                }
        }
    } stopCopies{copies};
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return copies[0].state() == QProcess::NotRunning || copies[1].state() == QProcess::NotRunning; }, 30s));
    const int ended = copies[0].state() == QProcess::NotRunning ? 0 : 1;
    EXPECT_EQ(copies[ended].exitCode(), 0) << copies[ended].readAllStandardError().toStdString();
    QProcess& running = copies[1 - ended];
    ASSERT_TRUE(controls[1 - ended].connect(path(ended ? "control-a" : "control-b"), 40s, &running))
        << running.readAllStandardError().toStdString();
    EXPECT_EQ(controls[1 - ended].state()["ok"], true);
    EXPECT_EQ(running.state(), QProcess::Running);
    ASSERT_EQ(controls[1 - ended].send({{"command", "quit"}})["ok"], true);
    EXPECT_TRUE(running.waitForFinished(testsupport::scaledMs(30000)));
}

// However Cindral is started, it is the one program on the user's one safe. While it runs, a
// start through a link named "cindral" or with `exec -a cindral` hands over and touches nothing;
// started alone through the link (once the user quit), it opens the same safe, with the file
// imported before, and no data folder of the other name appears.
TEST_F(RunCommand, StartedUnderAnotherNameCindralIsTheSameProgramOnTheSameSafe) {
    const QString link = path("bin/cindral");
    ASSERT_TRUE(QDir().mkpath(path("bin")));
    ASSERT_TRUE(QFile::link(e2e::cindralUnderTest(), link));
    // The run's Cindral, and once it has quit, the same in the same session through the link.
    const QString twice = path("bin/cindral-then-link");
    e2e::writeFile(twice, "#!/bin/sh\n\"$KORVI_TEST_CINDRAL\" \"$@\" || exit\nexec \"$KORVI_TEST_LINK\" \"$@\"\n");
    ASSERT_TRUE(QFile::setPermissions(twice, QFile::ReadOwner | QFile::ExeOwner));
    QProcessEnvironment environment = runEnvironment();
    environment.insert(QStringLiteral("KORVI_RUN_CINDRAL"), twice);
    environment.insert(QStringLiteral("KORVI_TEST_CINDRAL"), e2e::cindralUnderTest());
    environment.insert(QStringLiteral("KORVI_TEST_LINK"), link);
    ASSERT_NO_FATAL_FAILURE(runAndImportNotes(environment));
    const std::string folders = dataFolders();
    ASSERT_NE(folders.find("Cindral"), std::string::npos) << folders;
    const std::map<QString, QByteArray> before = dataFiles();
    const std::size_t asked = requests();

    const std::pair<const char*, QStringList> starts[] = {
        {"control-link", {link}},
        {"control-exec",
         {QStringLiteral("bash"), QStringLiteral("-c"), QStringLiteral("exec -a cindral \"$0\""),
          e2e::cindralUnderTest()}},
    };
    for (const auto& [control, command] : starts) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        expectHandOver(command, cindralEnvironment(path(control), true), path(control));
        EXPECT_EQ(requests(), asked) << "the later start asked the phone";
        EXPECT_EQ(dataFiles(), before) << "the safe changed";
        EXPECT_EQ(dataFolders(), folders);
    }

    // Quit, and started again through the link: the same safe opens.
    const qint64 first = lockHolder();
    ASSERT_GT(first, 0);
    ASSERT_EQ(cindral.send({{"command", "quit"}})["ok"], true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ::kill(pid_t(first), 0) != 0; }, 30s));
    e2e::CindralControl again;
    ASSERT_TRUE(again.connect(path("control"), 40s, &run)) << errors().toStdString();
    ASSERT_TRUE(again.waitForState([](const Json& s) { return s["locked"] == true; }, 60s))
        << again.state().dump() << errors().toStdString();
    ASSERT_EQ(again.send({{"command", "unlock"}})["ok"], true);
    ASSERT_TRUE(again.waitForState(
        [](const Json& s) {
            return s["screen"] == "MainPageRefactoredView" && s["unlocked"] == true && hasItem(s, "notes.txt");
        },
        60s))
        << again.state().dump() << errors().toStdString();
    const qint64 second = lockHolder();
    EXPECT_NE(second, first);
    EXPECT_TRUE(e2e::readAll(QStringLiteral("/proc/%1/cmdline").arg(second)).startsWith(link.toUtf8() + '\0'))
        << "not started through the link";
    EXPECT_EQ(dataFolders(), folders);
    ASSERT_EQ(again.send({{"command", "quit"}})["ok"], true);
    ASSERT_TRUE(run.waitForFinished(testsupport::scaledMs(30000))) << errors().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << errors().toStdString();
}

}  // namespace

}  // namespace run_command_test
