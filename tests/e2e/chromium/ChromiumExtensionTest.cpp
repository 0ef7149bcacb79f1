// Korvi Browser Host as a real browser runs it. Debian's chromium runs headless in a home folder
// of the test's own, with the test's extension (extension/, its id fixed by the key in its
// manifest). The only way Chromium can find the host is the manifest KvAgentShared wrote into that
// home folder for Chromium. The extension takes the pairing data the test left for the browser,
// reaches the simulated phone through the host with it and reports to the test over loopback.
//
// Skipped only where chromium cannot start at all (the test command installs it and sets
// KORVI_REQUIRE_CHROMIUM=1, which turns that into a failure); the phone's discovery needs
// avahi-daemon on loopback, as in the host's other whole-program tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

#include "agent-shared/BrowserManifest.h"
#include "agent-shared/ManifestService.h"
#include "browser-host/FolderKeychain.h"
#include "common/pairing/DeviceConfig.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/P256.h"
#include "platform/dnssd/ServiceBrowser.h"
#include "tests/support/TestSupport.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace chromium_extension_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using phonesim::testing::PhoneSim;
using phonesim::testing::PhoneSimOptions;

namespace {

const QString chromiumProgram = QStringLiteral("/usr/bin/chromium");
const QString pairingService = QStringLiteral("com.dravik.primeQR.pairing");
const QString pairingAccount = QStringLiteral("deviceConfigs");

QString hostProgram() {
    return testsupport::binaryPath(QStringLiteral("browser-host/under-test/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host"));
}
QString extensionSource() { return testsupport::sourcePath(QStringLiteral("tests/e2e/chromium/extension")); }

QString randomText() { return QUuid::createUuid().toString(QUuid::Id128); }

// A Chromium extension's id: the first 16 bytes of the SHA-256 of its public key, one letter
// from a to p per hex digit.
QString extensionIdOf(const QByteArray& publicKey) {
    QString id;
    for (char digit : platform::crypto::sha256(publicKey).toHex().left(32))
        id.append(QChar(u'a' + QByteArray(1, digit).toInt(nullptr, 16)));
    return id;
}

// The id of the test's extension, from the "key" its manifest carries.
QString testExtensionId() {
    QFile file(extensionSource() + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    const auto manifest = nlohmann::json::parse(text.begin(), text.end(), nullptr, false, /*ignore_comments=*/true);
    if (!manifest.is_object() || !manifest.value("key", nlohmann::json()).is_string()) return {};
    const auto key = platform::crypto::base64Decode(QByteArray::fromStdString(manifest["key"].get<std::string>()));
    return key ? extensionIdOf(*key) : QString();
}

// Why chromium cannot run here at all, or nothing when it can.
std::optional<QString> chromiumUnavailable() {
    if (!QFileInfo(chromiumProgram).isExecutable()) return chromiumProgram + QStringLiteral(" is not installed");
    QProcess probe;
    probe.start(chromiumProgram, {QStringLiteral("--version")});
    if (!probe.waitForStarted(testsupport::scaledMs(10000))) return QStringLiteral("chromium does not start: ") + probe.errorString();
    if (!probe.waitForFinished(testsupport::scaledMs(30000))) {
        probe.kill();
        probe.waitForFinished(testsupport::scaledMs(5000));
        return QStringLiteral("chromium --version did not finish");
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("chromium --version failed: ") + QString::fromUtf8(probe.readAllStandardError());
    return std::nullopt;
}

// Takes the extension's one report: an HTTP POST on 127.0.0.1.
class ReportReceiver {
public:
    ReportReceiver() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    const std::optional<nlohmann::json>& report() const { return report_; }

private:
    void read(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        const qsizetype headerEnd = request.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : request.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (request.size() < headerEnd + 4 + length) return;
        const QByteArray body = request.mid(headerEnd + 4, length);
        pending_.erase(socket);
        socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (!report_) report_ = value.is_discarded() ? nlohmann::json{{"unreadable", body.toStdString()}} : value;
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
    std::optional<nlohmann::json> report_;
};

// One headless Chromium in its own process group, ended on every path: asked to quit first (it
// then closes the host's channel), killed with everything it started if it does not.
class Chromium {
public:
    Chromium(const QProcessEnvironment& environment, const QStringList& arguments) {
        process_.setProcessEnvironment(environment);
        process_.setChildProcessModifier([] { ::setpgid(0, 0); });
        process_.start(chromiumProgram, arguments);
        started_ = process_.waitForStarted(testsupport::scaledMs(10000));
    }
    ~Chromium() { stop(); }

    bool started() const { return started_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Everything Chromium printed, and with it the host's standard error (the host inherits it).
    QString output() {
        output_ += process_.readAllStandardError();
        output_ += process_.readAllStandardOutput();
        return QString::fromUtf8(output_);
    }
    void stop() {
        if (!started_ || process_.state() == QProcess::NotRunning) return;
        const pid_t group = pid_t(process_.processId());
        ::kill(-group, SIGTERM);
        if (!testsupport::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 10s)) {
            ::kill(-group, SIGKILL);
            process_.waitForFinished(testsupport::scaledMs(5000));
        }
        // Helpers that outlived the browser in its group.
        ::kill(-group, SIGKILL);
        output();
    }

private:
    QProcess process_;
    QByteArray output_;
    bool started_ = false;
};

class ChromiumWithHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = chromiumUnavailable()) {
            if (qEnvironmentVariable("KORVI_REQUIRE_CHROMIUM") == QLatin1String("1")) FAIL() << reason->toStdString();
            GTEST_SKIP() << "Chromium cannot start here (" << reason->toStdString() << "); scripts/setup installs it";
        }
        if (!platform::dnssd::avahiAvailable()) {
            if (qEnvironmentVariable("KORVI_REQUIRE_AVAHI") == QLatin1String("1")) FAIL() << "avahi-daemon is not reachable";
            GTEST_SKIP() << "avahi-daemon is not reachable (scripts/services starts one on loopback)";
        }
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QFile::exists(hostProgram())) << hostProgram().toStdString();
        for (const char* folder : {"home/.config", "home/.cache", "run", "keychain", "extension"})
            ASSERT_TRUE(QDir().mkpath(root.filePath(QLatin1String(folder))));
        QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        extensionId = testExtensionId();
        ASSERT_EQ(extensionId.size(), 32) << "the extension's manifest carries no readable key";
    }

    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString chromiumManifestPath() const {
        return home() + QStringLiteral("/.config/chromium/NativeMessagingHosts/com.dravik.kvagent.browserhost.json");
    }
    QString extensionOrigin() const { return QStringLiteral("chrome-extension://") + extensionId + QLatin1Char('/'); }

    // The manifests as the host writes them at launch, for the host under test, in the test's home.
    void writeManifests() {
        const QByteArray previous = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home()));
        kvshared::ManifestService::setupBrowserManifests(hostProgram(), {extensionOrigin()});
        qputenv("HOME", previous);
    }

    // The test's copy of the extension, with the port it reports to.
    void prepareExtension(quint16 reportPort) {
        const QDir source(extensionSource());
        for (const QString& name : source.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(source.filePath(name), root.filePath(QStringLiteral("extension/") + name))) << name.toStdString();
        QFile settings(root.filePath(QStringLiteral("extension/run.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QByteArray::fromStdString(nlohmann::json{{"reportPort", reportPort}}.dump()));
    }

    QProcessEnvironment browserEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("CHROME_CONFIG_HOME"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Read by the host Chromium starts (its test build).
        env.insert(QStringLiteral("KORVI_HOST_TEST_KEYCHAIN_DIR"), root.filePath(QStringLiteral("keychain")));
        env.insert(QStringLiteral("KORVI_HOST_TEST_EXTENSION_ORIGIN"), extensionOrigin());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KORVI_LOG_STDERR"), QStringLiteral("1"));
        return env;
    }

    QStringList browserArguments() const {
        const QString extension = root.filePath(QStringLiteral("extension"));
        return {
            QStringLiteral("--headless=new"),
            // The test's browser opens only about:blank and the test's extension; the sandbox needs
            // user namespaces that containers (and root) do not offer.
            QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"),
            // Chromium reaches out to the network at start unless told not to; here that network is
            // closed, and the test wants no traffic beyond loopback.
            QStringLiteral("--disable-quic"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--password-store=basic"),
            // Chromium's own default folder in the test's home ($XDG_CONFIG_HOME/chromium): native-
            // messaging manifests are read from its NativeMessagingHosts folder, where KvAgentShared
            // writes Chromium's. Headless, Chromium would take a temporary folder unless told.
            QStringLiteral("--user-data-dir=") + home() + QStringLiteral("/.config/chromium"),
            QStringLiteral("--load-extension=") + extension,
            QStringLiteral("--disable-extensions-except=") + extension,
            QStringLiteral("about:blank"),
        };
    }

    QTemporaryDir root;
    QString extensionId;
};

common::DeviceConfig pairedClient(QString id, QString type, std::optional<QString> browser, QString name,
                                  const QString& serviceName, const platform::crypto::P256PrivateKey& signing,
                                  const phonesim::testing::PhoneKeys& phone) {
    using platform::crypto::base64Encode;
    common::DeviceConfig c;
    c.id = std::move(id);
    c.type = std::move(type);
    c.browser = std::move(browser);
    c.name = std::move(name);
    c.authenticationToken = randomText();
    c.localNetworkConfig = common::LocalNetworkConfig{serviceName, randomText()};
    c.keys.client.ecdsa.publicKey = QString::fromLatin1(base64Encode(signing.publicKey().x963()));
    c.keys.client.ecdsa.privateKey = QString::fromLatin1(base64Encode(signing.pkcs8Der().view()));
    c.keys.phone.ecdh.publicKey = QString::fromLatin1(base64Encode(phone.agreement.publicKey().x963()));
    c.keys.phone.ecdsa.publicKey = QString::fromLatin1(base64Encode(phone.signing.publicKey().x963()));
    return c;
}

}  // namespace

TEST_F(ChromiumWithHost, TheExtensionGetsItsPairingDataOnceAndReachesThePhoneThroughTheHost) {
    // ---- the paired phone and what the installer left for the browser and for Cindral
    PhoneSim phone;
    PhoneSimOptions options;
    options.serviceName = phonesim::testing::uniqueServiceName(QStringLiteral("korvi-chromium"));
    const auto browserKey = platform::crypto::P256PrivateKey::generate();
    const auto cindralKey = platform::crypto::P256PrivateKey::generate();
    const common::DeviceConfig browser =
        pairedClient(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("extension"),
                     QStringLiteral("chrome"), QStringLiteral("Chrome on Linux"), options.serviceName, browserKey, phone.keys());
    const common::DeviceConfig cindral =
        pairedClient(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("cindral"), std::nullopt,
                     QStringLiteral("Cindral on Linux"), options.serviceName, cindralKey, phone.keys());
    options.clients.emplace(browser.id, browserKey.publicKey());
    QString error;
    ASSERT_TRUE(phone.start(options, &error)) << error.toStdString();

    host::FolderKeychain keychain(root.filePath(QStringLiteral("keychain")));
    ASSERT_TRUE(keychain.set(pairingService, pairingAccount,
                             common::encodeDeviceConfigs({{QStringLiteral("cindral"), cindral},
                                                          {QStringLiteral("extension-chrome"), browser}})));

    // ---- the manifests, and Chromium's pointing at the host under test
    writeManifests();
    QFile manifestFile(chromiumManifestPath());
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly)) << chromiumManifestPath().toStdString();
    const QByteArray manifestBytes = manifestFile.readAll();
    manifestFile.close();
    auto manifest = kvshared::BrowserManifest::decode(manifestBytes);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->path, hostProgram());
    EXPECT_EQ(manifest->allowedOrigins,
              (QStringList{QStringLiteral("chrome-extension://hcjnkbolfpaedmibgkcfjhnolapdegmb/"), extensionOrigin()}));

    ReportReceiver receiver;
    ASSERT_NE(receiver.port(), 0);
    prepareExtension(receiver.port());

    // ---- the browser: the extension runs once installed, and reports
    Chromium chromium(browserEnvironment(), browserArguments());
    ASSERT_TRUE(chromium.started()) << "chromium did not start";
    const bool reported = testsupport::waitUntil([&] { return receiver.report() || !chromium.running(); }, 45s);
    ASSERT_TRUE(reported && receiver.report()) << (chromium.running() ? "no report within 45 s" : "chromium ended early")
                                               << "\n" << chromium.output().toStdString();
    const nlohmann::json report = *receiver.report();
    // The extension closes the channel before it reports: the host ends at the end of its input.
    const bool hostEnded = testsupport::waitUntil(
        [&] { return chromium.output().contains(QStringLiteral("[KvBrowserHostApp] Input ended")); }, 10s);
    chromium.stop();
    const QString browserLog = chromium.output();
    ASSERT_FALSE(report.contains("failed")) << report.dump(2) << "\n" << browserLog.toStdString() << phone.errorOutput().toStdString();
    EXPECT_TRUE(hostEnded) << browserLog.toStdString();

    // The extension is the one the key names, and the host it reached is the one the manifest
    // names: Chromium's manifest is still the test's (the host's own run at launch left it alone).
    EXPECT_EQ(report.value("extensionId", ""), extensionId.toStdString());
    EXPECT_TRUE(browserLog.contains(QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ") +
                                    chromiumManifestPath()))
        << browserLog.toStdString();
    QFile after(chromiumManifestPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), manifestBytes);

    // ---- GetPairingData: the browser's entry, whole, under the request's transaction; then gone
    const auto& pairing = report["pairing"];
    EXPECT_EQ(pairing.value("transaction", ""), "PAIRING-1");
    EXPECT_EQ(pairing["rpc"].value("success", false), true);
    auto handed = common::DeviceConfig::fromJson(pairing["rpc"]["config"], common::PasscodeRule::optional);
    ASSERT_TRUE(handed) << handed.error().toStdString();
    EXPECT_EQ(*handed, browser);
    auto left = keychain.get(pairingService, pairingAccount);
    ASSERT_TRUE(left);
    auto entries = common::decodeDeviceConfigs(*left, common::PasscodeRule::optional);
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (common::DeviceConfigs{{QStringLiteral("cindral"), cindral}}));

    // ---- the relay: the phone heard from the extension's client on the link, and its sealed,
    // signed answer came back to the extension under the extension's transaction
    EXPECT_EQ(report.value("connected", false), true);
    auto introduced = phone.waitForEvent("initialize");
    ASSERT_TRUE(introduced);
    EXPECT_EQ(introduced->value("clientId", ""), browser.id.toStdString());
    auto request = phone.waitForEvent("request");
    ASSERT_TRUE(request) << phone.errorOutput().toStdString();
    EXPECT_EQ(request->value("road", ""), "link");
    EXPECT_EQ(request->value("messageId", ""), "RELAY-1");
    EXPECT_EQ(request->value("deviceId", ""), browser.id.toStdString());
    EXPECT_EQ(request->value("transaction", ""), report["sent"].value("transaction", "?"));
    EXPECT_EQ(request->value("plaintext", ""), report["sent"].value("plaintext", "?"));
    EXPECT_TRUE(phone.waitForEvent("reply"));

    const auto& response = report["response"];
    EXPECT_EQ(response.value("transaction", ""), "RELAY-1");
    EXPECT_EQ(response["rpc"].value("success", false), true);
    const auto& answer = response["rpc"]["message"];
    EXPECT_EQ(answer.value("transaction", ""), report["sent"].value("transaction", "?"));
    auto payload = platform::crypto::base64Decode(QByteArray::fromStdString(answer.value("payload", "")));
    auto signature = platform::crypto::base64Decode(QByteArray::fromStdString(answer.value("signature", "")));
    ASSERT_TRUE(payload && signature);
    EXPECT_TRUE(platform::crypto::ecdsaVerify(phone.keys().signing.publicKey(), *payload, *signature));
    EXPECT_EQ(report["answer"].value("type", ""), "CindralMessageResponse");
    EXPECT_EQ(report["answer"].value("keyDigest", ""), platform::crypto::sha256(phone.keys().safeKey).toHex().toStdString());

    // ---- no log line of the run holds a secret it used: the host's and Chromium's output, the
    // phone's complaints and its event lines
    EXPECT_TRUE(browserLog.contains(QStringLiteral("[MessageService] Received message: transaction - PAIRING-1")))
        << "the host's log lines are in what was captured";
    QString phoneLog = QString::fromUtf8(phone.errorOutput());
    for (const auto& event : phone.events()) phoneLog += QString::fromStdString(event.dump()) + QLatin1Char('\n');
    QStringList secrets{QString::fromLatin1(platform::crypto::base64Encode(phone.keys().safeKey)),
                        QString::fromLatin1(phone.keys().safeKey.toHex())};
    for (const common::DeviceConfig* config : {&browser, &cindral}) {
        secrets << *config->authenticationToken << *config->localNetworkConfig->passcode << config->keys.client.ecdsa.privateKey
                << QString::fromLatin1(config == &browser ? browserKey.rawScalar().toByteArray().toHex()
                                                          : cindralKey.rawScalar().toByteArray().toHex());
    }
    for (const QString& secret : secrets) {
        ASSERT_GE(secret.size(), 32);
        EXPECT_FALSE(browserLog.contains(secret)) << "the browser's or the host's log holds a secret";
        EXPECT_FALSE(phoneLog.contains(secret)) << "the phone's log holds a secret";
    }
}

}  // namespace chromium_extension_test
