// One scan of the installer's QR code, end to end: the installer's pairing flow opens a session on
// the development backend; the simulated phone reads the QR picture, fetches and opens the client
// list and answers for all clients; the flow stores Cindral's and two browsers' configurations.
// Cindral then sets itself up from its entry and gets the safe key from the phone, and the real
// host program hands one browser its entry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "agent-shared/BrowserManifest.h"
#include "browser-host/FolderKeychain.h"
#include "common/phone/Framing.h"
#include "common/qr/QRCode.h"
#include "installer/pairing/ManifestSetup.h"
#include "installer/pairing/PrimeQRInstallerViewModel.h"
#include "main-app/account/SessionService.h"
#include "main-app/pairing/PairingService.h"
#include "main-app/pairing/PrimeQRConfig.h"
#include "main-app/phone/ClientConnectionService.h"
#include "platform/dnssd/FakeServiceBrowser.h"
#include "tests/main-app/account/AccountTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/MultiPairingToken.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace multi_pairing_end_to_end_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using devbackend::testing::DevBackend;
using phonesim::testing::PhoneSim;
using phonesim::testing::PhoneSimOptions;

namespace {

// Seeded as the account's token on the backend and given to the phone as its own; every stored
// configuration must carry it.
constexpr const char* phoneToken = "tok-phone";

// True only when the variable reads as exactly 1, which turns a missing Avahi into a failure
// instead of a run without local discovery.
bool avahiRequired() { return qEnvironmentVariableIntValue("KORVI_REQUIRE_AVAHI") == 1; }

// The browser host built for tests; it runs as a separate process at the end of the test.
QString hostProgram() {
    return testsupport::binaryPath(
        QStringLiteral("browser-host/under-test/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host"));
}

// QFile does not create folders, so the parent path is made first; the file stays empty, and the
// open result is not checked.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile(path).open(QIODevice::WriteOnly);
}

class MultiPairingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // HOME points into the temporary root, so the browser manifests land under root/home,
        // where the test reads them later; TearDown restores the previous value.
        previousHome = qgetenv("HOME");
        qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
        // Cleared before and after, so no session left by another test can satisfy the session
        // check after setup.
        cindral::SessionService::clear();

        QString error;
        ASSERT_TRUE(backend.start(&error)) << error.toStdString();
        // The backend serves TLS under its own CA; without this extra CA file, calls to it would
        // fail certificate checks.
        common::setExtraCaCertificateFiles({backend.caFile()});
        backend.seedAccount({{"token", phoneToken}, {"userId", "user-1"}});

        // Without Avahi, the phone gets no service name or passcode, and the key request later
        // uses a fake service browser.
        withAvahi = platform::dnssd::avahiAvailable();
        if (!withAvahi && avahiRequired()) FAIL() << "avahi-daemon is not running";
        options.backendControlPort = backend.controlPort();
        options.backendHost = backend.host();
        options.backendCaFile = backend.caFile();
        options.authToken = QString::fromLatin1(phoneToken);
        if (withAvahi) {
            options.serviceName = phonesim::testing::uniqueServiceName(QStringLiteral("multi-pairing"));
            options.passcode = QStringLiteral("2718");
        }
        // The phone runs from setup onward; it only acts once the test hands it the QR picture.
        ASSERT_TRUE(phone.start(options, &error)) << error.toStdString();
    }
    void TearDown() override {
        cindral::SessionService::clear();
        common::setExtraCaCertificateFiles({});
        qputenv("HOME", previousHome);
    }

    QTemporaryDir root;
    QByteArray previousHome;
    DevBackend backend;
    PhoneSim phone;
    PhoneSimOptions options;
    bool withAvahi = false;
};

// The test runs in three stages: the installer flow, then Cindral's start-up, then the browser
// host. Each stage uses the same folder keychain, and each consumer takes its own entry out.
TEST_F(MultiPairingEndToEnd, OneScanPairsCindralAndTwoBrowsers) {
    const QString keychainFolder = root.filePath(QStringLiteral("keychain"));
    const auto keychain = std::make_shared<host::FolderKeychain>(keychainFolder);
    const QString installRoot = root.filePath(QStringLiteral("install root"));
    // Korvi Agent is installed (the manifests name only a host that is there); its host here is a
    // stand-in.
    const QString installedHost = installer::installedHostPath(installRoot);
    // The installed host only has to exist and be runnable by its owner; its content is never run
    // here.
    touch(installedHost);
    ASSERT_TRUE(QFile::setPermissions(installedHost, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // ---- The installer: Chrome and Firefox are installed on this (fake) machine.
    const QString system = root.filePath(QStringLiteral("system"));
    // Empty files where the extension checker looks under the fake system root make Chrome and
    // Firefox count as installed. With Cindral, that gives the three clients the phone answers
    // for.
    touch(system + QStringLiteral("/opt/google/chrome/chrome"));
    touch(system + QStringLiteral("/usr/bin/firefox"));
    common::DeviceConfigs stored;
    {
        platform::Bundle::setMain(
            platform::Bundle(QStringLiteral("/opt/korvi/KorviInstaller.app"),
                             {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.KorviInstaller")}}));
        platform::log::ScopedLogCapture log;
        platform::crash::ScopedCrashRecorder crashes;
        // These dependency overrides last only until the closing brace below. Because of that, the
        // stored entries are copied out first, and Cindral later gets its own environment.
        platform::DependencyScope scope(platform::DependencyMode::live);
        scope.set<installer::InstallerSettingsKey>(installer::InstallerSettings{
            backend.host(), QString::fromLatin1(devbackend::multiPairingAntiForgeryToken), installRoot, QString()});
        scope.set<installer::InstallerKeychainKey>(keychain);
        scope.set<installer::ExtensionCheckerKey>(std::make_shared<const installer::BrowserExtensionChecker>(
            installer::DetectionPaths{system, root.filePath(QStringLiteral("home"))}));

        // The three timings are kept short so the flow moves quickly in the test.
        installer::PrimeQRInstallerViewModel pairing(installer::PairingTimings{50ms, 50ms, 200ms});
        pairing.send(installer::PrimeQRInstallerViewModel::Initialize{});
        // The wait also ends on failure, so a broken session start reports the captured log at
        // once instead of timing out.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return pairing.state().qrData.has_value() || pairing.state().failed;
        })) << log.messages().join(u'\n').toStdString();
        ASSERT_FALSE(pairing.state().failed) << log.messages().join(u'\n').toStdString();

        // The phone scans the picture of the QR code.
        const QString picture = root.filePath(QStringLiteral("installer-qr.png"));
        // The phone reads the QR data from a PNG file, as a camera scan would.
        ASSERT_TRUE(common::generateQRCode(*pairing.state().qrData).save(picture));
        phone.pairImage(picture);
        auto paired = phone.waitForEvent("installerPaired");
        ASSERT_TRUE(paired) << phone.errorOutput().toStdString();
        EXPECT_EQ((*paired)["clients"].size(), 3u);

        // Completion only comes after the flow has polled the backend for the phone's answer,
        // hence the longer limit.
        ASSERT_TRUE(testsupport::waitUntil([&] { return pairing.state().isPairingComplete; }, 20s))
            << log.messages().join(u'\n').toStdString();
        auto item = common::SharedPairingItem(keychain).read();
        ASSERT_TRUE(item);
        stored = *item;
    }
    // The expected keys are one for Cindral and one per detected browser, each holding the phone's
    // token.
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_TRUE(stored.count(QStringLiteral("cindral")));
    ASSERT_TRUE(stored.count(QStringLiteral("extension-chrome")));
    ASSERT_TRUE(stored.count(QStringLiteral("extension-firefox")));
    for (const auto& [key, config] : stored)
        EXPECT_EQ(config.authenticationToken, QString::fromLatin1(phoneToken)) << key.toStdString();

    // The browsers' manifests point at the host inside the install root's Korvi Agent.
    QFile chromeManifest(root.filePath(
        QStringLiteral("home/.config/google-chrome/NativeMessagingHosts/com.dravik.kvagent.browserhost.json")));
    ASSERT_TRUE(chromeManifest.open(QIODevice::ReadOnly));
    // The manifest must name the host inside the install root, which is the file made executable
    // above.
    EXPECT_EQ(kvshared::BrowserManifest::decode(chromeManifest.readAll())->path,
              installer::installedHostPath(installRoot));

    // ---- Cindral at start-up: it finds its entry, sets itself up from it and asks for the safe key.
    {
        // Cindral's keychain backend is the same folder keychain, so it sees the entries the
        // installer wrote.
        accounttest::Environment cindralEnvironment;
        cindralEnvironment.scope.set<cindral::KeychainBackendKey>(keychain);
        // Cindral needs the backend host from its environment record before the pairing service
        // can reach the backend.
        ASSERT_TRUE(platform::Dependencies::get<cindral::EnvironmentKeychainKey>().simple->storeData(
            cindral::jsonEncoded(cindral::URLEnvironment{backend.host()}), QStringLiteral("environment")));
        const auto primeQR = platform::Dependencies::get<cindral::PrimeQRKeychainKey>();
        auto entry = cindral::deviceConfig(primeQR);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->id, stored.at(QStringLiteral("cindral")).id);
        // Cindral sets itself up from its entry and then removes only that entry. This leaves the
        // two browser entries for the check after the host runs.
        cindral::PairingServiceKey::liveValue().setUpFromPrimeQRConfig(*entry);
        cindral::removeDeviceConfig(primeQR);
        auto session = cindral::SessionService::session();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->deviceId, entry->id);

        // With Avahi, the phone is browsed for on loopback; otherwise a fake browser finds
        // nothing.
        platform::dnssd::ServiceBrowserFactory browsers =
            withAvahi ? platform::dnssd::avahiServiceBrowserFactory() : platform::dnssd::ServiceBrowserFactory([] {
                return std::make_unique<platform::dnssd::FakeServiceBrowser>();
            });
        auto connection = std::make_shared<cindral::ClientConnectionService>(cindral::makeLivePhoneAccess(), browsers);
        connection->restartBonjourBrowser();
        // waitFor runs the event loop until the coroutine ends; the browser is cancelled before
        // the service goes out of scope.
        auto key = QCoro::waitFor(connection->requestKey(cindral::CindralMessageType::unlock));
        connection->cancelBonjourConnection();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->bytes().toByteArray(), phone.keys().safeKey);
    }

    // ---- The browser host, started by Chrome, hands Chrome its entry once.
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    // The host reads and edits the same keychain folder; the removal check below depends on this.
    environment.insert(QStringLiteral("KORVI_HOST_TEST_KEYCHAIN_DIR"), keychainFolder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    // The argument has the form of the extension origin that Chrome passes to a native host.
    host.start(hostProgram(), {QStringLiteral("chrome-extension://hcjnkbolfpaedmibgkcfjhnolapdegmb/")});
    ASSERT_TRUE(host.waitForStarted(testsupport::scaledMs(10000)));
    host.write(common::frame(
        QByteArrayLiteral(R"({"transaction":"T1","rpc":{"type":"GetPairingDataRequest","browser":"chrome"}})")));
    // The reader's frame limit is 1u << 20, which is 1,048,576 bytes.
    common::FrameReader reader{1u << 20};
    std::optional<QByteArray> reply;
    // Output may arrive in pieces, so chunks are added up until takeFrame yields a whole frame.
    // After that, the first reply is kept.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        reader.append(host.readAllStandardOutput());
        if (!reply) reply = reader.takeFrame();
        return reply.has_value();
    }));
    // The entry is removed once the reply is out.
    const QString service = QString::fromLatin1(common::SharedPairingItem::service);
    const QString account = QString::fromLatin1(common::SharedPairingItem::account);
    // The entry is removed after the reply is written, so reading the keychain right away could
    // still find it; hence the wait.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        auto data = keychain->get(service, account);
        return data && !data->contains("extension-chrome");
    }));
    // Closing the host's input lets it end, and a clean end must give exit code 0.
    host.closeWriteChannel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.state() == QProcess::NotRunning; }));
    EXPECT_EQ(host.exitCode(), 0);
    const auto answer = nlohmann::json::parse(reply->begin(), reply->end());
    EXPECT_EQ(answer["transaction"], "T1");
    EXPECT_EQ(answer["rpc"]["type"], "GetPairingDataResponse");
    EXPECT_EQ(answer["rpc"]["success"], true);
    EXPECT_EQ(answer["rpc"]["config"]["id"], stored.at(QStringLiteral("extension-chrome")).id.toStdString());
    EXPECT_EQ(answer["rpc"]["config"]["browser"], "chrome");

    // What is left: Firefox's entry only (Cindral and Chrome took theirs).
    auto left = common::decodeDeviceConfigs(keychain->get(service, account).value(), common::PasscodeRule::optional);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 1u);
    EXPECT_TRUE(left->count(QStringLiteral("extension-firefox")));
}

}  // namespace

}  // namespace multi_pairing_end_to_end_test
