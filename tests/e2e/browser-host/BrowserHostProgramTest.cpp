// The real host program, started the way a browser starts it: pipes for standard input and
// output, a temporary home folder, and a folder-backed keychain shared with the test. Its phone is
// the simulated phone (its own process), found through real Avahi on loopback; those cases are
// skipped when avahi-daemon is not reachable, unless KORVI_REQUIRE_AVAHI=1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <set>

#include "agent-shared/BrowserManifest.h"
#include "browser-host/FolderKeychain.h"
#include "common/pairing/DeviceConfig.h"
#include "common/phone/Framing.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/P256.h"
#include "platform/dnssd/ServiceBrowser.h"
#include "tests/support/TestSupport.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace browser_host_program_test {  // this file's own names, apart from its unity batch's

using namespace std::chrono_literals;
using phonesim::testing::PhoneSim;
using phonesim::testing::PhoneSimOptions;

namespace {

// The keychain service and account under which the host looks up pairing data; the test writes and
// reads the same pair through its own FolderKeychain.
const QString service = QStringLiteral("com.dravik.primeQR.pairing");
const QString account = QStringLiteral("deviceConfigs");

// The built host program under test, resolved through the build tree; the manifests written by the
// host must point at this same file.
QString hostProgram() { return testsupport::binaryPath(QStringLiteral("browser-host/under-test/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host")); }

// A minimal pairing entry: passing a browser makes it an extension entry for that browser, and
// passing nullopt makes it the "cindral" entry. For example, config("EDGE", "edge") has type
// "extension" and browser "edge". The passcode "secret-passcode" is the text the tests later
// require to be absent from every host log.
common::DeviceConfig config(const QString& id, std::optional<QString> browser) {
    common::DeviceConfig c;
    c.id = id;
    c.type = browser ? QStringLiteral("extension") : QStringLiteral("cindral");
    c.browser = browser;
    c.name = id;
    c.authenticationToken = QStringLiteral("token");
    c.localNetworkConfig = common::LocalNetworkConfig{QStringLiteral("Phone"), QStringLiteral("secret-passcode")};
    c.keys.client.ecdsa = {QStringLiteral("a"), QStringLiteral("b")};
    c.keys.phone.ecdh.publicKey = QStringLiteral("c");
    c.keys.phone.ecdsa.publicKey = QStringLiteral("d");
    return c;
}

// Frames a JSON value with common::frame, the same framing the host reads on standard input and
// writes on standard output.
QByteArray message(const nlohmann::json& value) { return common::frame(QByteArray::fromStdString(value.dump())); }

// The process's descriptors above standard error that a child it starts would inherit.
std::vector<int> openOnExec(qint64 pid) {
    std::vector<int> found;
    const QString folder = QStringLiteral("/proc/%1/fdinfo").arg(pid);
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (name.toInt() <= 2) continue;
        QFile info(QDir(folder).filePath(name));
        // A descriptor can close between listing the folder and opening its info file, so a failed
        // open is skipped rather than treated as an error.
        if (!info.open(QIODevice::ReadOnly)) continue;  // closed meanwhile
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("flags:")) continue;
            bool ok = false;
            // The text after "flags:" is octal. For example, "02100002" has the 02000000 bit set
            // and is skipped, while "0100002" does not and is reported.
            const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok && !(flags & 02000000)) found.push_back(name.toInt());  // O_CLOEXEC
        }
    }
    return found;
}

// Those the host made itself: the ones it inherited from this test keep their numbers.
std::vector<int> inheritableDescriptors(qint64 pid) {
    // Descriptors this test process holds without close-on-exec pass into the host with the same
    // numbers, so they are subtracted. If the test holds {5} and the host holds {5, 9}, the result
    // is {9}.
    const std::vector<int> own = openOnExec(QCoreApplication::applicationPid());
    std::vector<int> made;
    for (int fd : openOnExec(pid))
        if (std::find(own.begin(), own.end(), fd) == own.end()) made.push_back(fd);
    return made;
}

// One run of the host program with its pipes.
class HostProcess {
public:
    // Gives the host a home, runtime folder and keychain folder inside the test's temporary root,
    // an offscreen Qt platform, and logging on standard error so that log() can read it. The
    // single argument is an extension origin, as a browser passes one. The constructor cannot
    // abort the test, so callers check `started`.
    explicit HostProcess(const QTemporaryDir& root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("KORVI_HOST_TEST_KEYCHAIN_DIR"), root.filePath(QStringLiteral("keychain")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KORVI_LOG_STDERR"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(hostProgram(), {QStringLiteral("chrome-extension://hcjnkbolfpaedmibgkcfjhnolapdegmb/")});
        started = process.waitForStarted(testsupport::scaledMs(10000));
    }
    // Kills a host that is still running when the object goes away, so that a failed assertion
    // does not leave it running.
    ~HostProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(testsupport::scaledMs(5000));
        }
    }
    void write(const QByteArray& bytes) { process.write(bytes); }
    // Appends whatever standard output is available and takes every complete frame from it.
    // Parsing with exceptions off turns an unreadable body into a discarded value instead of
    // throwing. Frames accumulate in `all`, so each call returns every frame seen so far, which is
    // what the waitUntil polls rely on.
    std::vector<nlohmann::json>& frames() {
        reader.append(process.readAllStandardOutput());
        while (auto body = reader.takeFrame()) all.push_back(nlohmann::json::parse(body->begin(), body->end(), nullptr, false));
        return all;
    }
    // Goes through frames(), so it also drains new output before filtering on rpc.type.
    std::vector<nlohmann::json> ofType(const std::string& type) {
        std::vector<nlohmann::json> found;
        for (const auto& f : frames())
            if (f["rpc"].value("type", "") == type) found.push_back(f);
        return found;
    }
    // readAllStandardError empties Qt's buffer, so the text is kept in `errors` and each call
    // returns the whole log so far.
    QString log() {
        errors += process.readAllStandardError();
        return QString::fromUtf8(errors);
    }
    // Closing the write channel gives the host end of input. The result says whether it stopped
    // within waitUntil's default wait; exit status and code are checked by the caller.
    bool endInputAndWait() {
        process.closeWriteChannel();
        return testsupport::waitUntil([&] { return process.state() == QProcess::NotRunning; });
    }

    QProcess process;
    bool started = false;
    common::FrameReader reader{64u << 20};
    std::vector<nlohmann::json> all;
    QByteArray errors;
};

class BrowserHostProgram : public ::testing::Test {
protected:
    // XDG_RUNTIME_DIR must be owned by the user and readable by no one else under the XDG base
    // directory rules, hence the 0700 permissions on "run".
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(root.filePath(QStringLiteral("home")));
        QDir().mkpath(root.filePath(QStringLiteral("run")));
        QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(QFile::exists(hostProgram())) << hostProgram().toStdString();
    }
    // Opens the folder the host gets through KORVI_HOST_TEST_KEYCHAIN_DIR, so the test and the
    // host see the same entries.
    host::FolderKeychain keychain() const { return host::FolderKeychain(root.filePath(QStringLiteral("keychain"))); }

    QTemporaryDir root;
};

}  // namespace

TEST_F(BrowserHostProgram, WritesManifestsHandsOutPairingDataOnceAndExitsAtEndOfInput) {
    // Three entries are seeded: the cindral entry and one each for chrome and edge. Only the
    // chrome entry is asked for.
    auto store = keychain();
    (void)store.set(service, account,
                    common::encodeDeviceConfigs({{QStringLiteral("cindral"), config(QStringLiteral("CINDRAL"), std::nullopt)},
                                                 {QStringLiteral("extension-chrome"), config(QStringLiteral("CHROME"), QStringLiteral("chrome"))},
                                                 {QStringLiteral("extension-edge"), config(QStringLiteral("EDGE"), QStringLiteral("edge"))}}));
    {
        HostProcess host(root);
        ASSERT_TRUE(host.started);
        // An empty frame and a frame that is not JSON come before the real request. The wait below
        // expects exactly one reply after all three, so neither of the first two may produce one.
        host.write(common::frameHeader(0));
        host.write(common::frame("{not json"));
        host.write(message({{"transaction", "T1"}, {"rpc", {{"type", "GetPairingDataRequest"}, {"browser", "chrome"}}}}));
        ASSERT_TRUE(testsupport::waitUntil([&] { return host.frames().size() == 1; }));
        // Nothing the host opened itself may leak into a child it starts.
        EXPECT_EQ(inheritableDescriptors(host.process.processId()), std::vector<int>{});
        // The entry is removed once the reply is out; ask again after that.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            auto data = store.get(service, account);
            return data && !data->contains("extension-chrome");
        }));
        // Asked again once the entry is gone, the host answers with only the type and success
        // false, as checked below.
        host.write(message({{"transaction", "T2"}, {"rpc", {{"type", "GetPairingDataRequest"}, {"browser", "chrome"}}}}));
        ASSERT_TRUE(testsupport::waitUntil([&] { return host.frames().size() == 2; }));
        ASSERT_TRUE(host.endInputAndWait());
        EXPECT_EQ(host.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.process.exitCode(), 0);

        // Frames are in arrival order: index 0 answers T1 and index 1 answers T2.
        const auto& frames = host.frames();
        EXPECT_EQ(frames[0]["transaction"], "T1");
        EXPECT_EQ(frames[0]["rpc"]["success"], true);
        EXPECT_EQ(frames[0]["rpc"]["config"]["id"], "CHROME");
        EXPECT_EQ(frames[1], (nlohmann::json{{"transaction", "T2"}, {"rpc", {{"type", "GetPairingDataResponse"}, {"success", false}}}}));
        // The entry that was handed out is removed, and the other two stay exactly as written.
        auto left = common::decodeDeviceConfigs(store.get(service, account).value(), common::PasscodeRule::optional);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->size(), 2u);
        EXPECT_EQ(left->at(QStringLiteral("extension-edge")), config(QStringLiteral("EDGE"), QStringLiteral("edge")));

        const QString log = host.log();
        EXPECT_TRUE(log.contains(QStringLiteral("[KvBrowserHostApp] Reading input returned nil")));
        EXPECT_TRUE(log.contains(QStringLiteral("[MessageService] Failed to decode request due to error: ")));
        EXPECT_FALSE(log.contains(QStringLiteral("secret-passcode")));
        // One directory was created for each of the four manifest folders checked after the host
        // exits.
        EXPECT_EQ(log.count(QStringLiteral("[ManifestService] Created directory: ")), 4);
    }

    const QString home = root.filePath(QStringLiteral("home"));
    // The native-messaging manifest locations under the temporary home, one per supported browser
    // folder.
    const QString files[] = {home + QStringLiteral("/.config/google-chrome/NativeMessagingHosts/com.dravik.kvagent.browserhost.json"),
                             home + QStringLiteral("/.config/chromium/NativeMessagingHosts/com.dravik.kvagent.browserhost.json"),
                             home + QStringLiteral("/.config/microsoft-edge/NativeMessagingHosts/com.dravik.kvagent.browserhost.json"),
                             home + QStringLiteral("/.mozilla/native-messaging-hosts/com.dravik.kvagent.browserhost.json")};
    for (const auto& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        auto manifest = kvshared::BrowserManifest::decode(file.readAll());
        ASSERT_TRUE(manifest);
        // Canonical paths are compared so that differences in spelling or symlinks in the path do
        // not matter.
        EXPECT_EQ(QFileInfo(manifest->path).canonicalFilePath(), QFileInfo(hostProgram()).canonicalFilePath());
        EXPECT_EQ(manifest->type, QStringLiteral("stdio"));
    }

    // A second run against the same home finds all four manifests already current and skips
    // rewriting them. With no input, it sends no frame and exits with 0.
    HostProcess second(root);
    ASSERT_TRUE(second.started);
    ASSERT_TRUE(second.endInputAndWait());
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(second.log().count(QStringLiteral("[ManifestService] Browser manifest file is unchanged - skipping: ")), 4);
    EXPECT_TRUE(second.frames().empty());
}

// ---- the host and the simulated phone ----

namespace {

// Passed as the last argument of the ECDH-HKDF derivation. Both ends must use the same label to
// arrive at the same AES key.
constexpr std::string_view schemeLabel = "Dravik-HKDF-SHA256-AES256-GCM";

// An uppercase UUID without braces, 36 characters long, in the same shape isFreshTransaction
// accepts.
QString newTransaction() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// True for text such as "3F2504E0-4F89-11D3-9A0C-0305E82C3301". The lowercase form fails the
// uppercase test, and the braced form fails at 38 characters.
bool isFreshTransaction(const nlohmann::json& value) {
    if (!value.is_string()) return false;
    const QString text = QString::fromStdString(value.get<std::string>());
    return !QUuid::fromString(text).isNull() && text.size() == 36 && text == text.toUpper();
}

// ECDH of one side's private key with the other's public key, so the two ends derive the same key
// from opposite halves. A failed derivation is recorded as a test failure.
platform::crypto::SymmetricKey messageKey(const platform::crypto::P256PrivateKey& own, const platform::crypto::P256PublicKey& peer) {
    auto key = platform::crypto::ecdhHkdfSha256(own, peer, {}, QByteArrayView(schemeLabel.data(), qsizetype(schemeLabel.size())));
    EXPECT_TRUE(key);
    return *key;
}

// The browser extension's half of the phone protocol: it seals and signs its requests for the
// paired phone and opens the phone's replies. The host carries both without looking inside.
struct Extension {
    // The client id the phone is told about in SetUp, together with `signing`'s public key, so the
    // phone accepts requests signed by it.
    QString deviceId = QStringLiteral("EXTENSION-CHROME");
    platform::crypto::P256PrivateKey signing = platform::crypto::P256PrivateKey::generate();

    struct Sealed {
        nlohmann::ordered_json message;
        platform::crypto::P256PrivateKey ephemeral;
    };
    // Each message gets a fresh ephemeral key, and the AES-GCM key comes from it and the phone's
    // agreement key. The extension's signing public key goes in as the sealing call's third
    // argument. The ECDSA signature covers the sealed box, not the plaintext. The ephemeral key is
    // returned so that open() can derive the same key for the phone's reply.
    Sealed seal(const PhoneSim& phone, const QString& transaction, const QByteArray& plaintext) const {
        auto ephemeral = platform::crypto::P256PrivateKey::generate();
        auto box = platform::crypto::aesgcm::sealCombined(messageKey(ephemeral, phone.keys().agreement.publicKey()), plaintext,
                                                          signing.publicKey().x963());
        EXPECT_TRUE(box);
        auto signature = platform::crypto::ecdsaSign(signing, *box);
        EXPECT_TRUE(signature);
        nlohmann::ordered_json message{{"version", "1.1"},
                                       {"transaction", transaction.toStdString()},
                                       {"deviceId", deviceId.toStdString()},
                                       {"ble", false},
                                       {"publicKey", platform::crypto::base64Encode(ephemeral.publicKey().x963()).toStdString()},
                                       {"signature", platform::crypto::base64Encode(*signature).toStdString()},
                                       {"payload", platform::crypto::base64Encode(*box).toStdString()}};
        return {std::move(message), ephemeral};
    }

    // The reply's plaintext when the phone signed it and sealed it for `ephemeral`.
    static std::optional<nlohmann::json> open(const PhoneSim& phone, const nlohmann::json& reply,
                                              const platform::crypto::P256PrivateKey& ephemeral) {
        // The phone's signature is checked before anything is decrypted.
        if (!signedByPhone(phone, reply)) return std::nullopt;
        auto box = platform::crypto::base64Decode(QByteArray::fromStdString(reply.value("payload", "")));
        // The reply is sealed under the request's key, derived again from the kept ephemeral key,
        // with the phone's signing public key as the third argument.
        auto plaintext = platform::crypto::aesgcm::openCombined(messageKey(ephemeral, phone.keys().agreement.publicKey()), *box,
                                                                phone.keys().signing.publicKey().x963());
        if (!plaintext) return std::nullopt;
        // Parsing with exceptions off yields a discarded value for a plaintext that is not JSON.
        return nlohmann::json::parse(plaintext->toStdString(), nullptr, false);
    }
    static bool signedByPhone(const PhoneSim& phone, const nlohmann::json& reply) {
        // Both fields must decode and the signature must verify over the still-sealed payload,
        // which lets a relayed message be checked without opening it.
        auto box = platform::crypto::base64Decode(QByteArray::fromStdString(reply.value("payload", "")));
        auto signature = platform::crypto::base64Decode(QByteArray::fromStdString(reply.value("signature", "")));
        return box && signature && platform::crypto::ecdsaVerify(phone.keys().signing.publicKey(), *box, *signature);
    }
};

// The phone publishes itself under a name of its own and knows the extension from pairing.
class BrowserHostWithPhone : public BrowserHostProgram {
protected:
    void SetUp() override {
        // Without avahi the phone cannot be discovered, so these cases are skipped.
        // KORVI_REQUIRE_AVAHI=1 makes that a failure instead.
        if (!platform::dnssd::avahiAvailable()) {
            if (qEnvironmentVariable("KORVI_REQUIRE_AVAHI") == QLatin1String("1")) FAIL() << "avahi-daemon is not reachable";
            GTEST_SKIP() << "avahi-daemon is not reachable (scripts/services starts one on loopback)";
        }
        BrowserHostProgram::SetUp();
        PhoneSimOptions options;
        // A unique service name keeps this run's phone apart from any other phone published on the
        // same loopback avahi.
        options.serviceName = phonesim::testing::uniqueServiceName(QStringLiteral("korvi-host-e2e"));
        options.clients.emplace(extension.deviceId, extension.signing.publicKey());
        QString error;
        ASSERT_TRUE(phone.start(options, &error)) << error.toStdString();
        serviceName = options.serviceName;
    }

    // The extension asks for the phone; true once the host reports the link.
    bool connect(HostProcess& host) {
        // The passcode and clientId match what the phone simulator is started with. The connect
        // waits up to 20 s for exactly one ConnectedEvent, so a reconnect in the meantime would
        // make it fail.
        host.write(message({{"transaction", "C1"},
                            {"rpc",
                             {{"type", "ConnectLocalNetworkRequest"},
                              {"name", serviceName.toStdString()},
                              {"passcode", "secret-passcode"},
                              {"clientId", extension.deviceId.toStdString()}}}}));
        return testsupport::waitUntil([&] { return host.ofType("ConnectedEvent").size() == 1; }, 20s);
    }

    // Relays one sealed request under the extension's transaction `asked`; the host's answer.
    std::optional<nlohmann::json> relay(HostProcess& host, const std::string& asked, const Extension::Sealed& sealed) {
        // Counting responses first lets a new one be recognised even after earlier ones. The last
        // one is returned, and nullopt if none arrives in time.
        const size_t before = host.ofType("SendMessageResponse").size();
        host.write(message({{"transaction", asked}, {"rpc", {{"type", "SendMessageRequest"}, {"message", sealed.message}}}}));
        if (!testsupport::waitUntil([&] { return host.ofType("SendMessageResponse").size() > before; })) return std::nullopt;
        return host.ofType("SendMessageResponse").back();
    }

    // ConnectedEvent and DisconnectedEvent types in the order the host sent them; other frames are
    // ignored.
    std::vector<std::string> linkEvents(HostProcess& host) {
        std::vector<std::string> events;
        for (const auto& frame : host.frames()) {
            const std::string type = frame["rpc"].value("type", "");
            if (type == "ConnectedEvent" || type == "DisconnectedEvent") events.push_back(type);
        }
        return events;
    }

    Extension extension;
    PhoneSim phone;
    QString serviceName;
};

}  // namespace

TEST_F(BrowserHostWithPhone, RelaysARequestAndItsReplyUnderTheRightTransactionAndPassesOnUnaskedReplies) {
    HostProcess host(root);
    ASSERT_TRUE(host.started);
    ASSERT_TRUE(connect(host)) << host.log().toStdString();
    // The phone records the host introducing the extension's client on the new link.
    auto introduced = phone.waitForEvent("initialize");
    ASSERT_TRUE(introduced);
    EXPECT_EQ(introduced->value("clientId", ""), extension.deviceId.toStdString());
    EXPECT_EQ(inheritableDescriptors(host.process.processId()), std::vector<int>{});

    // The extension's transaction names the message on the link; the phone answers under the
    // phone message's own transaction, and the host hands that answer back under the extension's.
    const QByteArray plaintext = R"({"data":{"fill":{"url":"https://example.com/login"}},"type":"ExtensionRequest"})";
    const QString asked = newTransaction();
    const auto sealed = extension.seal(phone, asked, plaintext);
    // The host-level transaction "EXT-1" differs from the sealed message's own `asked`. The phone
    // sees the first as messageId and the second as the message's transaction.
    auto response = relay(host, "EXT-1", sealed);
    ASSERT_TRUE(response) << host.log().toStdString() << phone.errorOutput().toStdString();
    auto request = phone.waitForEvent("request");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->value("road", ""), "link");
    EXPECT_EQ(request->value("messageId", ""), "EXT-1");
    EXPECT_EQ(request->value("transaction", ""), asked.toStdString());
    EXPECT_EQ(request->value("plaintext", ""), plaintext.toStdString());

    EXPECT_EQ((*response)["transaction"], "EXT-1");
    EXPECT_EQ((*response)["rpc"]["success"], true);
    EXPECT_EQ((*response)["rpc"]["message"]["transaction"], asked.toStdString());
    auto answer = Extension::open(phone, (*response)["rpc"]["message"], sealed.ephemeral);
    ASSERT_TRUE(answer) << "the reply reaches the extension as the phone sealed it";
    EXPECT_EQ((*answer)["type"], "CindralMessageResponse");
    // The phone's answer carries its safe key in base64, which proves the reply was opened with
    // the right key.
    EXPECT_EQ((*answer)["data"]["key"], platform::crypto::base64Encode(phone.keys().safeKey).toStdString());

    // Replies no request waits for: one under a transaction never asked, one under the transaction
    // just answered. Both go to the extension as messages of their own.
    phone.sendUnsolicited();
    auto unasked = phone.waitForEvent("unsolicited");
    ASSERT_TRUE(unasked);
    phone.sendUnsolicited(asked);
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.ofType("MessageEvent").size() == 2; })) << host.log().toStdString();
    const auto events = host.ofType("MessageEvent");
    std::set<std::string> carried, under;
    for (const auto& event : events) {
        carried.insert(event["rpc"]["message"].value("transaction", ""));
        under.insert(event.value("transaction", ""));
        // Each MessageEvent goes out under a transaction the host creates. The two must differ and
        // must not be `asked`.
        EXPECT_TRUE(isFreshTransaction(event["transaction"])) << event.dump();
        EXPECT_TRUE(Extension::signedByPhone(phone, event["rpc"]["message"])) << "passed on unchanged";
    }
    EXPECT_EQ(carried, (std::set<std::string>{unasked->value("transaction", ""), asked.toStdString()}));
    EXPECT_EQ(under.size(), 2u);
    EXPECT_FALSE(under.count(asked.toStdString()));
    // The late reply under `asked` did not produce a second SendMessageResponse.
    EXPECT_EQ(host.ofType("SendMessageResponse").size(), 1u);
    EXPECT_TRUE(host.ofType("DisconnectedEvent").empty());

    ASSERT_TRUE(host.endInputAndWait());
    EXPECT_EQ(host.process.exitCode(), 0);
    EXPECT_FALSE(host.log().contains(QStringLiteral("secret-passcode")));
}

TEST_F(BrowserHostWithPhone, ReportsTheLockNoticeAsADisconnectAndRelaysAgainOnceReconnected) {
    HostProcess host(root);
    ASSERT_TRUE(host.started);
    ASSERT_TRUE(connect(host)) << host.log().toStdString();
    auto first = phone.waitForEvent("initialize");
    ASSERT_TRUE(first);

    // The lock notice must show up as a DisconnectedEvent followed by a new ConnectedEvent within
    // 20 s, and no other link events in between.
    phone.lock();
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.ofType("ConnectedEvent").size() == 2; }, 20s)) << host.log().toStdString();
    EXPECT_EQ(linkEvents(host), (std::vector<std::string>{"ConnectedEvent", "DisconnectedEvent", "ConnectedEvent"}));
    EXPECT_TRUE(isFreshTransaction(host.ofType("DisconnectedEvent").at(0)["transaction"]));
    EXPECT_TRUE(host.log().contains(QStringLiteral("[BonjourService] Handling locked event")));
    // The host dropped the link the notice came on and introduced itself on a new one.
    EXPECT_TRUE(phone.waitForEvent([&](const nlohmann::json& e) {
        // Events are matched on the link number from the first initialize, so this checks that the
        // old link is the one the host dropped.
        return e.value("event", "") == "disconnected" && e.value("link", 0) == first->value("link", 0);
    }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return phone.events("initialize").size() == 2; }));
    const auto second = phone.events("initialize")[1];
    // The second introduction comes on a different link and still names the extension's client.
    EXPECT_NE(second.value("link", 0), first->value("link", 0));
    EXPECT_EQ(second.value("clientId", ""), extension.deviceId.toStdString());

    const QString asked = newTransaction();
    const auto sealed = extension.seal(phone, asked, R"({"type":"ExtensionRequest"})");
    auto response = relay(host, "EXT-2", sealed);
    ASSERT_TRUE(response) << host.log().toStdString();
    EXPECT_EQ((*response)["transaction"], "EXT-2");
    EXPECT_EQ((*response)["rpc"]["success"], true);
    EXPECT_EQ((*response)["rpc"]["message"]["transaction"], asked.toStdString());
    auto request = phone.waitForEvent("request");
    ASSERT_TRUE(request);
    // The relayed request travelled on the new link, not the dropped one.
    EXPECT_EQ(request->value("link", 0), second.value("link", 0));
    EXPECT_EQ(linkEvents(host).size(), 3u) << "nothing more happened to the link";
    EXPECT_TRUE(host.ofType("MessageEvent").empty());

    ASSERT_TRUE(host.endInputAndWait());
    EXPECT_EQ(host.process.exitCode(), 0);
}

}  // namespace browser_host_program_test
