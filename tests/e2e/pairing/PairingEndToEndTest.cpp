// The whole pairing against real peers: the scan-QR reducer (in a TestStore) makes a session and
// its QR image; the simulated phone reads the image, answers through the development backend;
// polling finishes, the credentials, device id and session are stored; and the phone then hands
// the safe key to the client connection. The same from an entry written as the installer does.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUuid>

#include "common/pairing/SharedPairingItem.h"
#include "main-app/account/SessionService.h"
#include "main-app/pairing/PrimeQRConfig.h"
#include "main-app/pairing/QRCode.h"
#include "main-app/pairing/ScanQRReducer.h"
#include "main-app/phone/ClientConnectionService.h"
#include "platform/crypto/Base64.h"
#include "platform/dnssd/FakeServiceBrowser.h"
#include "platform/store/testing/TestStore.h"
#include "tests/main-app/account/AccountTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace pairing_end_to_end_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using devbackend::testing::DevBackend;
using phonesim::testing::PhoneSim;
using phonesim::testing::PhoneSimOptions;
using platform::store::TestStore;
using R = ScanQRReducer;

namespace {

constexpr const char* phoneToken = "tok-phone";

bool avahiRequired() { return qEnvironmentVariableIntValue("KORVI_REQUIRE_AVAHI") == 1; }

class PairingEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        SessionService::clear();
        QString error;
        ASSERT_TRUE(backend.start(&error)) << error.toStdString();
        setExtraCaCertificateFiles({backend.caFile()});
        backend.seedAccount({{"token", phoneToken}, {"userId", "user-1"}});
        ASSERT_TRUE(platform::Dependencies::get<EnvironmentKeychainKey>().simple->storeData(
            jsonEncoded(URLEnvironment{backend.host()}), QStringLiteral("environment")));
        // The local road when Avahi runs on loopback; otherwise the phone is reached through the relay.
        withAvahi = platform::dnssd::avahiAvailable();
        if (!withAvahi && avahiRequired()) FAIL() << "avahi-daemon is not running";
        options.backendControlPort = backend.controlPort();
        options.backendHost = backend.host();  // the phone posts its pairing answer here
        options.backendCaFile = backend.caFile();
        options.authToken = QString::fromLatin1(phoneToken);
        if (withAvahi) {
            options.serviceName = phonesim::testing::uniqueServiceName(QStringLiteral("pairing-e2e"));
            options.passcode = QStringLiteral("4711");
        }
    }
    void TearDown() override {
        SessionService::clear();
        setExtraCaCertificateFiles({});
    }

    void startPhone() {
        QString error;
        ASSERT_TRUE(phone.start(options, &error)) << error.toStdString();
    }

    // The safe key as the client connection gets it from the paired phone.
    std::optional<QByteArray> requestSafeKey() {
        platform::dnssd::ServiceBrowserFactory browsers =
            withAvahi ? platform::dnssd::avahiServiceBrowserFactory()
                      : platform::dnssd::ServiceBrowserFactory([] { return std::make_unique<platform::dnssd::FakeServiceBrowser>(); });
        auto connection = std::make_shared<ClientConnectionService>(makeLivePhoneAccess(), browsers);
        connection->restartBonjourBrowser();
        auto key = QCoro::waitFor(connection->requestKey(CindralMessageType::unlock));
        connection->cancelBonjourConnection();
        if (!key) return std::nullopt;
        return key->bytes().toByteArray();
    }

    void expectStoredIdentity(const QString& deviceId) {
        auto credentials = platform::Dependencies::get<SecurityCredentialsKeychainKey>().simple->getDecodedData<SecurityCredentials>(
            QStringLiteral("credentials"));
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->authToken, phoneToken);
        EXPECT_EQ(credentials->phoneEcdsaPublicKey, phone.keys().signing.publicKey().x963());
        EXPECT_EQ(credentials->phoneEcdhPublicKey, phone.keys().agreement.publicKey().x963());
        if (withAvahi) {
            ASSERT_TRUE(credentials->localNetworkConfig);
            EXPECT_EQ(credentials->localNetworkConfig->name, options.serviceName);
        }
        auto device = platform::Dependencies::get<DeviceKeychainKey>().simple->getDecodedData<Device>(
            QStringLiteral("Current Device Identifier"));
        EXPECT_EQ(device, Device{deviceId});
        auto session = SessionService::session();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->authToken, phoneToken);
        EXPECT_EQ(session->deviceId, deviceId);
    }

    accounttest::Environment env;
    DevBackend backend;
    PhoneSim phone;
    PhoneSimOptions options;
    bool withAvahi = false;
    QTemporaryDir folder;
};

TEST_F(PairingEndToEndTest, TheScannedQrCodePairsTheMacAndThePhoneThenHandsOverTheSafeKey) {
    startPhone();
    R reducer = R::live();
    // Every empty answer counts as a quick one, however long the machine took over it, so the
    // first is followed by the pause.
    reducer.uptime = [] { return std::chrono::milliseconds(0); };
    TestStore<R> store(R::State{}, reducer);
    store.setTimeout(std::chrono::seconds(15));

    store.send(R::CheckPairing{}, [&](R::State& s) {
        s.session = store.state().session;
        s.qrData = store.state().session->qrCodeText().toUtf8();
    });
    const PairingSession session = *store.state().session;
    store.receive(R::StartLongPolling{}, [](R::State& s) { s.polling = true; });
    // The first poll comes back empty (the phone has not scanned yet) and the reducer pauses.
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.clock().pendingTimers() == 1; }));

    const QString picture = folder.filePath(QStringLiteral("pairing-qr.png"));
    ASSERT_TRUE(generateQRCode(*store.state().qrData).save(picture));
    phone.pairImage(picture);
    auto paired = phone.waitForEvent("paired");
    ASSERT_TRUE(paired) << phone.errorOutput().toStdString();
    EXPECT_EQ((*paired)["deviceId"], session.deviceUUID.toStdString());
    EXPECT_EQ((*paired)["deviceName"], "Cindral on Linux");

    // What the next poll will bring: the backend keeps the phone's answer under the nonce.
    auto answer = QCoro::waitFor(PairingServiceKey::liveValue().retrievePairingResponse(session.nonce, nullptr));
    ASSERT_TRUE(answer);

    store.advance(R::pauseAfterEmptyPoll(1));
    store.receive(R::StartLongPolling{});
    store.receive(R::FinishPairing{*answer});
    store.receive(R::SetPairingSession{std::nullopt}, [](R::State& s) { s.session.reset(); });
    store.receive(R::Delegate{R::PairingFinished{}});
    store.finish();

    expectStoredIdentity(session.deviceUUID);
    EXPECT_EQ(requestSafeKey(), phone.keys().safeKey);
}

TEST_F(PairingEndToEndTest, SetUpFromTheInstallersEntryReachesTheSameSession) {
    // The installer's multi-pairing left an entry for Cindral and one for a browser.
    const auto signingKey = common::DeviceSigningKey::generate();
    const QString deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    options.clients[deviceId] = signingKey.publicKey();
    startPhone();
    auto b64 = [](const QByteArray& bytes) { return QString::fromLatin1(platform::crypto::base64Encode(bytes)); };
    common::DeviceConfig cindral;
    cindral.id = deviceId;
    cindral.type = QStringLiteral("cindral");
    cindral.name = QString::fromLatin1(common::cindralDeviceName);
    cindral.authenticationToken = QString::fromLatin1(phoneToken);
    if (withAvahi) cindral.localNetworkConfig = common::LocalNetworkConfig{options.serviceName, options.passcode};
    cindral.keys.client.ecdsa.publicKey = b64(signingKey.publicKey().x963());
    cindral.keys.client.ecdsa.privateKey = b64(signingKey.dataRepresentation().toByteArray());
    cindral.keys.phone.ecdsa.publicKey = b64(phone.keys().signing.publicKey().x963());
    cindral.keys.phone.ecdh.publicKey = b64(phone.keys().agreement.publicKey().x963());
    common::DeviceConfig chrome = cindral;
    chrome.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    chrome.type = QStringLiteral("extension");
    chrome.browser = QStringLiteral("chrome");
    chrome.name = QStringLiteral("Chrome on macOS");
    common::SharedPairingItem installerItem(env.keychain);
    ASSERT_TRUE(installerItem.write({{cindral.entryKey(), cindral}, {chrome.entryKey(), chrome}}));

    // Start-up: Cindral finds its entry, sets itself up from it and removes it.
    const auto keychain = platform::Dependencies::get<PrimeQRKeychainKey>();
    auto entry = deviceConfig(keychain);
    ASSERT_TRUE(entry);
    PairingServiceKey::liveValue().setUpFromPrimeQRConfig(*entry);
    removeDeviceConfig(keychain);

    expectStoredIdentity(deviceId);
    auto left = installerItem.read();
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (common::DeviceConfigs{{chrome.entryKey(), chrome}}));
    EXPECT_EQ(requestSafeKey(), phone.keys().safeKey);
}

}  // namespace

}  // namespace pairing_end_to_end_test
