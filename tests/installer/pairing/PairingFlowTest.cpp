// The pairing step's view model against a scripted backend: the session set-up and its QR text,
// the poll's "not yet", back-off and restart rules (every wait goes through the test, which records
// it), and the finishing that writes one device configuration per answered client.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>

#include "common/pairing/DeviceSigningKey.h"
#include "installer/pairing/ManifestSetup.h"
#include "installer/pairing/PairingSession.h"
#include "installer/pairing/PrimeQRInstallerViewModel.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/P256.h"
#include "tests/installer/pairing/InstallerTestSupport.h"
#include "tests/support/TestSupport.h"

namespace pairing_flow_test {  // this file's own names, apart from its unity batch's

using namespace installer;
using namespace std::chrono_literals;
using platform::crypto::base64Decode;
using platform::crypto::base64Encode;
using VM = PrimeQRInstallerViewModel;
using Answers = std::vector<MultiPairingAuthorizedClientResponse>;
using InitResult = RequestResult<MultiPairingInitializationResponse>;
using PollResult = RequestResult<Answers>;

namespace {

// The backend as the flow sees it: scripted answers, and a record of what was asked.
struct ScriptedBackend {
    // Queued results are used in order. When the queue is empty the answer is token "T<n>", where
    // n counts initialize calls so far including this one, so the first session is T1 and the
    // second T2.
    std::deque<InitResult> initAnswers;  // when empty: token "T<n>", an hour to live
    std::deque<PollResult> pollAnswers;  // when empty: 404
    // While set, every initialize parks a Pending in `held` and returns whatever the test resolves
    // it with. The queued or default answer is still computed and consumed, but it is discarded.
    bool holdInitialize = false;         // answers wait until the test releases them
    // Pending answers in call order: `held[0]` belongs to the first initialize.
    std::deque<common::Pending<InitResult>> held;
    QStringList initPayloads;
    QStringList polledTokens;
    // Null unless the fixture sets it. The fixture's timings append "pause <ms>" to the same list,
    // so tests can check polls and pauses in their exact order.
    QStringList* events = nullptr;  // "initialize" and "poll <token>", in order with the pauses

    // The expiry is written in ISO form with milliseconds. The ExpiryWithoutFraction row shows
    // that text without the fraction is rejected.
    static InitResult opened(const QString& token,
                             QDateTime expiration = QDateTime::currentDateTimeUtc().addSecs(3600)) {
        return MultiPairingInitializationResponse{token, expiration.toString(Qt::ISODateWithMs)};
    }
    // A 404 `requestFailed`, the status the flow treats as "no client has answered yet".
    static PollResult notYet() { return platform::unexpected(RequestError::requestFailed("{}", 404)); }

    // The function is a static coroutine taking `self`, with the payload passed by value, so the
    // frame keeps its own copy while suspended. The payload is recorded before the token is
    // chosen, which is why n includes this call.
    static QCoro::Task<InitResult> initialize(ScriptedBackend* self, QString payload) {
        self->initPayloads.append(payload);
        if (self->events) self->events->append(QStringLiteral("initialize"));
        InitResult answer = opened(QStringLiteral("T%1").arg(self->initPayloads.size()));
        if (!self->initAnswers.empty()) {
            answer = self->initAnswers.front();
            self->initAnswers.pop_front();
        }
        if (self->holdInitialize) {
            common::Pending<InitResult> pending;
            self->held.push_back(pending);
            co_return co_await pending;
        }
        co_return answer;
    }
    // The token and the event are recorded before the answer is picked, so a poll counts even when
    // it gets the default 404.
    static QCoro::Task<PollResult> retrieve(ScriptedBackend* self, QString token) {
        self->polledTokens.append(token);
        if (self->events) self->events->append(QStringLiteral("poll ") + token);
        if (self->pollAnswers.empty()) co_return notYet();
        PollResult answer = self->pollAnswers.front();
        self->pollAnswers.pop_front();
        co_return answer;
    }
    // Builds a MultiPairingService whose two function members call into this object and ignore the
    // cancellation. The lambdas capture `this`, so the backend must outlive the model; the fixture
    // declares `model` last, so it is destroyed first.
    MultiPairingService service() {
        MultiPairingService s;
        s.initialize = [this](QString payload, std::shared_ptr<common::RequestCancellation>) {
            return initialize(this, payload);
        };
        s.retrieveClients = [this](QString token, std::shared_ptr<common::RequestCancellation>) {
            return retrieve(this, token);
        };
        return s;
    }
};

// What the phone sends for one client.
QString sealedPayload(const platform::crypto::SymmetricKey& key,
                      const QString& serviceName = QStringLiteral("Phone-1")) {
    // The phone's answer: its two public keys and its local network config. The strings are
    // compared verbatim with what finishing stores.
    const std::string json =
        nlohmann::json{{"ecdhPublicKey", "BEdo"},
                       {"ecdsaPublicKey", "BEds"},
                       {"localNetworkConfig", {{"name", serviceName.toStdString()}, {"passcode", "4711"}}}}
            .dump();
    // The result is dereferenced without a check, so sealing is assumed to succeed. The output is
    // base64 of the combined AES-GCM form, the same form the flow opens with the session key.
    auto sealed = platform::crypto::aesgcm::sealCombined(key, QByteArray::fromStdString(json));
    return QString::fromLatin1(base64Encode(*sealed));
}

// Wires a model to the scripted backend, a fake keychain, a temporary browser layout and recorded
// pauses. Every dependency is put into `env.scope` before the model is created.
class PairingFlowTest : public ::testing::Test {
protected:
    // The model is built last because the services it uses are read from `env.scope`.
    void SetUp() override {
        // Firefox and Edge are installed (Safari never is here; Chrome is not).
        const QString system = folder.filePath(QStringLiteral("system"));
        for (const char* app : {"usr/bin/firefox", "opt/microsoft/msedge/msedge"}) {
            // `mkpath` creates the parent folders. Opening the file write-only then creates it
            // empty, which is all detection needs.
            QDir().mkpath(QFileInfo(system + QLatin1Char('/') + QLatin1String(app)).absolutePath());
            QFile(system + QLatin1Char('/') + QLatin1String(app)).open(QIODevice::WriteOnly);
        }
        env.scope.set<ExtensionCheckerKey>(std::make_shared<const BrowserExtensionChecker>(
            DetectionPaths{system, folder.filePath(QStringLiteral("home"))}));
        env.scope.set<MultiPairingKey>(backend.service());
        env.scope.set<PrimeQRKeychainKey>(
            std::make_shared<const PrimeQRKeychain>(env.keychain, folder.filePath(QStringLiteral("lock")), 1ms));
        // The host the manifests name is installed (any program will do).
        env.scope.set<ManifestServiceKey>(std::make_shared<ManifestSetup>(QCoreApplication::applicationFilePath(),
                                                                          [this](const QString&) { ++manifestRuns; }));
        // Set before any request, so the very first initialize is recorded.
        backend.events = &events;
        // Not yet: 5 ms; failures and restarts: 1, 2, 4, 4… ms. Each wait is recorded as "pause <ms>".
        model = std::make_unique<VM>(PairingTimings{
            5ms, 1ms, 4ms, [this](std::chrono::milliseconds pause, common::CancellationToken cancellation) {
                // The pause is recorded before sleeping and the cancellation is passed on, so
                // CancelPolling can cut a wait short.
                events.append(QStringLiteral("pause %1").arg(pause.count()));
                return common::sleepFor(pause, cancellation);
            }});
    }

    // Because ASSERT in a helper only returns from the helper, a failure here still lets the
    // calling test run on.
    void showQr() {
        model->send(VM::Initialize{});
        ASSERT_TRUE(testsupport::waitUntil([&] { return !model->state().isLoading; }));
        ASSERT_FALSE(model->state().failed);
    }
    // Valid only while a session exists. After finishing or cancelling, `sessionKey` is empty and
    // this dereference must not be reached.
    const platform::crypto::SymmetricKey& key() const { return *model->state().sessionKey; }
    // The client's id text is what each answer's clientId is matched against.
    QString idOf(int client) const { return model->state().clients.at(std::size_t(client)).idText(); }
    // Builds the answer the phone would send for one client: its id, a payload sealed with the
    // live session key, and an authentication token.
    MultiPairingAuthorizedClientResponse answerFor(int client,
                                                   const QString& token = QStringLiteral("auth-token")) const {
        return {idOf(client), sealedPayload(key()), token};
    }
    // Answers in client order: Cindral, then Firefox, then Edge.
    Answers answersForAll() const {
        Answers all;
        for (std::size_t i = 0; i < model->state().clients.size(); ++i) all.push_back(answerFor(int(i)));
        return all;
    }
    // Returns nullopt when the read fails, for example when nothing was ever written. Tests
    // therefore use it both to read configs and to check that nothing was stored.
    std::optional<common::DeviceConfigs> item() const {
        auto read = common::SharedPairingItem(env.keychain).read();
        if (!read) return std::nullopt;
        return *read;
    }
    bool waitForComplete() {
        // Waits for finishing to complete, with `testsupport::waitUntil` polling the condition.
        return testsupport::waitUntil([&] { return model->state().isPairingComplete; });
    }

    // The events before the `count`th "initialize" (all when there are fewer).
    QStringList eventsBeforeInitialize(int count) const {
        QStringList before;
        for (const QString& event : events) {
            if (event == QLatin1String("initialize") && --count <= 0) break;
            before.append(event);
        }
        return before;
    }

    // Declaration order matters: `model` is destroyed first, before the backend and event list its
    // callbacks point into.
    installertest::Environment env;
    QTemporaryDir folder;
    QStringList events;
    ScriptedBackend backend;
    int manifestRuns = 0;
    std::unique_ptr<VM> model;
};

// The model is loading before any Initialize is sent.
TEST_F(PairingFlowTest, TheSessionSealsOneClientPerProgramAndShowsTheQr) {
    EXPECT_TRUE(model->state().isLoading);
    model->send(VM::Initialize{});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model->state().isLoading; }));
    const auto& state = model->state();
    ASSERT_TRUE(state.sessionKey);
    // The QR text must be exactly what a PairingSession built from the first default token and the
    // model's key produces.
    const QString expectedQr = PairingSession{QStringLiteral("T1"), *state.sessionKey}.qrCodeText();
    EXPECT_EQ(model->qrText(), expectedQr);
    EXPECT_EQ(state.qrData, model->qrText().toUtf8());
    ASSERT_TRUE(state.expirationDate);

    // The order is checked: Cindral always comes first, then Firefox and Edge as found in SetUp,
    // while Chrome, which has no file, is left out.
    ASSERT_EQ(state.clients.size(), 3u);
    EXPECT_EQ(state.clients[0].name, QStringLiteral("Cindral on Linux"));
    EXPECT_EQ(state.clients[0].type, QStringLiteral("cindral"));
    EXPECT_EQ(state.clients[0].browser, std::nullopt);
    EXPECT_EQ(state.clients[1].name, QStringLiteral("Firefox on Linux"));
    EXPECT_EQ(state.clients[1].browser, QStringLiteral("firefox"));
    EXPECT_EQ(state.clients[2].name, QStringLiteral("Edge on Linux"));
    EXPECT_EQ(state.clients[2].type, QStringLiteral("extension"));

    // The posted list opens with the session key and holds the four public members of each client.
    ASSERT_EQ(backend.initPayloads.size(), 1);
    // The posted payload is base64 of an AES-GCM box sealed with the session key. It opens to
    // exactly the encoding of the clients list.
    auto sealed = base64Decode(backend.initPayloads[0].toLatin1());
    ASSERT_TRUE(sealed);
    auto plaintext = platform::crypto::aesgcm::openCombined(*state.sessionKey, *sealed);
    ASSERT_TRUE(plaintext);
    EXPECT_EQ(*plaintext, InstallerClientsPayload{state.clients}.encode());

    for (const auto& client : state.clients) {
        // 88 base64 characters encode 65 bytes, the length of an uncompressed P-256 point in X9.63
        // form.
        EXPECT_EQ(client.ecdsaPublicKey.size(), 88);
        auto publicKey = platform::crypto::P256PublicKey::fromX963(*base64Decode(client.ecdsaPublicKey.toLatin1()));
        ASSERT_TRUE(publicKey);
        auto privateText = base64Decode(client.ecdsaPrivateKey.view());
        ASSERT_TRUE(privateText);
        // Cindral's private text is a DeviceSigningKey whose public key must match the one that
        // was posted.
        if (client.type == QLatin1String("cindral")) {
            auto signing = common::DeviceSigningKey::fromDataRepresentation(*privateText);
            ASSERT_TRUE(signing);
            EXPECT_EQ(signing->publicKey(), *publicKey);
        } else {
            // For a browser, the 97 bytes are the 65-byte X9.63 public point followed by 32 bytes,
            // and the first 65 must equal the posted public key.
            ASSERT_EQ(privateText->size(), 97);
            EXPECT_EQ(privateText->first(65), publicKey->x963());
        }
    }
    // Polling runs under the session's token.
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.polledTokens.size() >= 2; }));
    EXPECT_EQ(backend.polledTokens.front(), QStringLiteral("T1"));
}

struct FailedSetUp {
    const char* name;
    InitResult answer;
};

class FailedSetUps : public PairingFlowTest, public ::testing::WithParamInterface<FailedSetUp> {};

// Each bad set-up ends in the error state: no QR and no polling.
TEST_P(FailedSetUps, EndInFailedWithoutPolling) {
    backend.initAnswers.push_back(GetParam().answer);
    model->send(VM::Initialize{});
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->state().failed; }));
    EXPECT_FALSE(model->state().isLoading);
    EXPECT_FALSE(model->state().qrData);
    EXPECT_FALSE(model->isPolling());
    EXPECT_TRUE(backend.polledTokens.isEmpty());

    // "Try again" starts over and shows a QR code.
    model->send(VM::Initialize{});
    EXPECT_FALSE(model->state().failed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->state().qrData.has_value(); }));
    EXPECT_TRUE(model->qrText().contains(QStringLiteral("pairingToken=T2&")));
}

// Set-ups that fail: a 500; a response without a token; one without an expiry; one already
// expired; and an expiry without fractional seconds, which the flow rejects.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedSetUps,
    ::testing::Values(
        FailedSetUp{"RequestFailed", platform::unexpected(RequestError::requestFailed("", 500))},
        FailedSetUp{"NoToken",
                    MultiPairingInitializationResponse{std::nullopt, QStringLiteral("2099-01-01T00:00:00.000Z")}},
        FailedSetUp{"NoExpiry", MultiPairingInitializationResponse{QStringLiteral("T"), std::nullopt}},
        FailedSetUp{"AlreadyExpired",
                    ScriptedBackend::opened(QStringLiteral("T"), QDateTime::currentDateTimeUtc().addSecs(-1))},
        FailedSetUp{"ExpiryWithoutFraction",
                    MultiPairingInitializationResponse{QStringLiteral("T"), QStringLiteral("2099-03-01T10:15:30Z")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairingFlowTest, TheAnswerForEveryClientStoresOneConfigurationEach) {
    showQr();
    // Once "not yet", then the phone's answer.
    backend.pollAnswers = {ScriptedBackend::notYet(), PollResult(answersForAll())};
    // Copied now, while the session still exists, to compare keys and ids after finishing.
    const auto clients = model->state().clients;
    ASSERT_TRUE(waitForComplete());

    auto stored = item();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 3u);
    // Configs are keyed "cindral" and "extension-<browser>", one entry per client that was
    // answered.
    const auto& cindral = stored->at(QStringLiteral("cindral"));
    EXPECT_EQ(cindral.id, clients[0].idText());
    EXPECT_EQ(cindral.type, QStringLiteral("cindral"));
    EXPECT_EQ(cindral.browser, std::nullopt);
    EXPECT_EQ(cindral.name, QStringLiteral("Cindral on Linux"));
    EXPECT_EQ(cindral.authenticationToken, QStringLiteral("auth-token"));
    EXPECT_EQ(cindral.localNetworkConfig,
              std::optional(common::LocalNetworkConfig{QStringLiteral("Phone-1"), QStringLiteral("4711")}));
    EXPECT_EQ(cindral.keys.client.ecdsa.publicKey, clients[0].ecdsaPublicKey);
    // Cindral's private key is stored as the same text the client holds.
    EXPECT_EQ(cindral.keys.client.ecdsa.privateKey.toLatin1(), clients[0].ecdsaPrivateKey.view().toByteArray());
    EXPECT_EQ(cindral.keys.phone.ecdh.publicKey, QStringLiteral("BEdo"));
    EXPECT_EQ(cindral.keys.phone.ecdsa.publicKey, QStringLiteral("BEds"));

    // A browser's private key is stored as PKCS#8 DER, not as the X9.63 text the client kept.
    const auto& firefox = stored->at(QStringLiteral("extension-firefox"));
    EXPECT_EQ(firefox.browser, QStringLiteral("firefox"));
    EXPECT_EQ(firefox.name, QStringLiteral("Firefox on Linux"));
    auto der = base64Decode(firefox.keys.client.ecdsa.privateKey.toLatin1());
    ASSERT_TRUE(der);
    auto privateKey = platform::crypto::P256PrivateKey::fromPkcs8Der(*der);
    ASSERT_TRUE(privateKey);
    // The DER key's derived public key must equal the stored public key, which ties the converted
    // private key to its client.
    EXPECT_EQ(QString::fromLatin1(base64Encode(privateKey->publicKey().x963())), firefox.keys.client.ecdsa.publicKey);
    EXPECT_TRUE(stored->count(QStringLiteral("extension-edge")));

    // After success, the manifests are set up once, the session key is dropped, polling stops, and
    // verification succeeds on the first try.
    EXPECT_EQ(manifestRuns, 1);
    EXPECT_FALSE(model->state().sessionKey);
    EXPECT_FALSE(model->isPolling());
    EXPECT_EQ(env.count(QStringLiteral("Verified device configs in keychain on attempt 1")), 1);
}

// Two clients left unanswered each log their no-match line once, yet the pairing completes with
// Cindral alone.
TEST_F(PairingFlowTest, AnAnswerForCindralAloneStoresItsEntryAndCompletes) {
    showQr();
    backend.pollAnswers = {PollResult(Answers{answerFor(0)})};
    const QString firefoxId = idOf(1), edgeId = idOf(2);
    ASSERT_TRUE(waitForComplete());
    auto stored = item();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    EXPECT_TRUE(stored->count(QStringLiteral("cindral")));
    EXPECT_EQ(env.count(VM::noMatchText(firefoxId)), 1);
    EXPECT_EQ(env.count(VM::noMatchText(edgeId)), 1);
}

// An empty list, an unknown id and a lowercased id all count as "not yet". The lowercased case
// shows that ids are matched with case.
TEST_F(PairingFlowTest, AnswersForNoneOfTheClientsAreNotYetAndNothingIsWritten) {
    showQr();
    MultiPairingAuthorizedClientResponse lowerCase = answerFor(0);
    lowerCase.clientId = lowerCase.clientId.toLower();
    MultiPairingAuthorizedClientResponse other = answerFor(0);
    other.clientId = QStringLiteral("6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90");
    backend.pollAnswers = {PollResult(Answers{}), PollResult(Answers{other}), PollResult(Answers{lowerCase})};
    // Taken after showQr. Requiring four more polls and an empty queue proves the flow polled
    // again after the last scripted answer and is still polling.
    const auto polled = backend.polledTokens.size();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return backend.pollAnswers.empty() && backend.polledTokens.size() >= polled + 4; }));
    EXPECT_TRUE(model->isPolling());
    EXPECT_FALSE(model->state().isPairingComplete);
    EXPECT_FALSE(item());
}

// Finishing with no answers keeps an existing pairing: the item is not overwritten, the step ends
// failed and the manifests are not touched.
TEST_F(PairingFlowTest, AFinishingThatPairsNobodyKeepsTheEarlierPairingAndEndsInTheError) {
    const common::DeviceConfigs earlier = [] {
        common::DeviceConfig c;
        c.id = QStringLiteral("EARLIER");
        c.type = QStringLiteral("cindral");
        c.name = QStringLiteral("Cindral on Linux");
        c.authenticationToken = QStringLiteral("old");
        return common::DeviceConfigs{{QStringLiteral("cindral"), c}};
    }();
    ASSERT_TRUE(common::SharedPairingItem(env.keychain).write(earlier));
    showQr();
    model->send(VM::FinishPairing{{}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model->state().sessionKey; }));
    EXPECT_EQ(item(), earlier);
    EXPECT_FALSE(model->state().isPairingComplete);
    EXPECT_TRUE(model->state().failed);
    EXPECT_EQ(env.count(QStringLiteral("Unable to finish pairing: no client could be paired")), 1);
    EXPECT_EQ(env.count(VM::noMatchText(idOf(0))), 1);
    EXPECT_EQ(manifestRuns, 0);
}

// Two answers for one client: the stored token comes from the first and the local network config
// from the last ("Phone-2").
TEST_F(PairingFlowTest, ForTheSameClientTheFirstAnswerGivesTheTokenAndTheLastThePayload) {
    showQr();
    MultiPairingAuthorizedClientResponse first = answerFor(0, QStringLiteral("first"));
    MultiPairingAuthorizedClientResponse last{idOf(0), sealedPayload(key(), QStringLiteral("Phone-2")),
                                              QStringLiteral("last")};
    model->send(VM::FinishPairing{{first, last}});
    ASSERT_TRUE(waitForComplete());
    const auto cindral = item()->at(QStringLiteral("cindral"));
    EXPECT_EQ(cindral.authenticationToken, QStringLiteral("first"));
    EXPECT_EQ(cindral.localNetworkConfig->name, QStringLiteral("Phone-2"));
}

// A wrong key and the 3-byte "AAAA" both fail to decrypt, which gives the count of 2. A sealed
// non-JSON text fails to decode. Only Edge's later valid answer is stored.
TEST_F(PairingFlowTest, PayloadsThatDoNotOpenOrDoNotParseLeaveTheirClientOut) {
    showQr();
    const auto wrongKey = platform::crypto::SymmetricKey::generate(256);
    auto notJson = platform::crypto::aesgcm::sealCombined(key(), QByteArray("not json"));
    Answers answers = {{idOf(0), sealedPayload(wrongKey), QStringLiteral("t")},
                       {idOf(1), QString::fromLatin1(base64Encode(*notJson)), QStringLiteral("t")},
                       {idOf(2), QStringLiteral("AAAA"), QStringLiteral("t")},
                       answerFor(2)};
    model->send(VM::FinishPairing{answers});
    ASSERT_TRUE(waitForComplete());
    EXPECT_EQ(env.count(QStringLiteral("[PairingService] Failed to decrypt pairing payload ciphertext")), 2);
    EXPECT_EQ(env.count(QStringLiteral("[PairingService] Failed to decode pairing payload JSON")), 1);
    auto stored = item();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    EXPECT_TRUE(stored->count(QStringLiteral("extension-edge")));
}

TEST_F(PairingFlowTest, AnItemThatDoesNotVerifyEndsInTheErrorWithItsWayToTryAgain) {
    showQr();
    // Keychain access to the shared item's service is refused, so storing cannot be verified.
    env.keychain->failService(QString::fromLatin1(common::SharedPairingItem::service),
                              platform::keychain::KeychainError::accessDenied);
    model->send(VM::FinishPairing{answersForAll()});
    // The check retries: it is logged as failing after 3 attempts and reported as
    // `verificationFailed`.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return env.count(QStringLiteral("Unable to finish pairing: verificationFailed")) == 1; }));
    EXPECT_FALSE(model->state().isPairingComplete);
    EXPECT_FALSE(model->state().sessionKey);
    // The phone has answered and will not again: no dead QR code, the error with "Try again".
    EXPECT_TRUE(model->state().failed);
    EXPECT_FALSE(model->state().isLoading);
    EXPECT_FALSE(model->state().qrData);
    EXPECT_EQ(env.count(QStringLiteral("Failed to verify device configs after 3 attempts")), 1);
}

// When every answer fails to open, polling stops and nothing is written. A new Initialize then
// opens session T2 and polls it.
TEST_F(PairingFlowTest, AnswersThatDoNotOpenEndInTheErrorAndTryAgainStartsOver) {
    showQr();
    const auto wrongKey = platform::crypto::SymmetricKey::generate(256);
    backend.pollAnswers = {PollResult(Answers{{idOf(0), sealedPayload(wrongKey), QStringLiteral("t")},
                                              {idOf(1), QStringLiteral("AAAA"), QStringLiteral("t")},
                                              {idOf(2), QStringLiteral("not base64 at all"), QStringLiteral("t")}})};
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->state().failed; }));
    EXPECT_FALSE(model->state().isLoading);
    EXPECT_FALSE(model->state().qrData);
    EXPECT_FALSE(model->isPolling());
    EXPECT_FALSE(model->state().isPairingComplete);
    EXPECT_FALSE(item());

    // "Try again": a new session with a new QR code, polled again.
    model->send(VM::Initialize{});
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->qrText().contains(QStringLiteral("pairingToken=T2&")); }));
    EXPECT_FALSE(model->state().failed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.polledTokens.contains(QStringLiteral("T2")); }));
}

TEST_F(PairingFlowTest, ARefusedPollStartsANewSession) {
    // A poll refused with 410 leads to a second initialize (T2) and a single log line from the
    // view model.
    backend.pollAnswers = {platform::unexpected(RequestError::requestFailed("gone", 410))};
    showQr();
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->qrText().contains(QStringLiteral("pairingToken=T2&")); }));
    EXPECT_EQ(backend.initPayloads.size(), 2);
    EXPECT_EQ(env.lines().filter(QStringLiteral("[PrimeQRInstallerViewModel]")).size(), 1);
}

// Transport and decode failures retry the same token without a new session. The pause doubles from
// 1 ms and stays at the 4 ms cap: 1, 2, 4, 4.
TEST_F(PairingFlowTest, APollWithoutAnAnswerTriesAgainAfterAPauseThatGrows) {
    const PollResult transport =
        platform::unexpected(RequestError::sessionRequestError(QNetworkReply::ConnectionRefusedError, "refused"));
    const PollResult garbled = platform::unexpected(RequestError::failedToDecodeJson("bad"));
    backend.pollAnswers = {transport, transport, garbled, transport};
    showQr();
    backend.pollAnswers.push_back(PollResult(answersForAll()));
    ASSERT_TRUE(waitForComplete());
    EXPECT_EQ(backend.initPayloads.size(), 1);
    EXPECT_EQ(events, (QStringList{"initialize", "poll T1", "pause 1", "poll T1", "pause 2", "poll T1", "pause 4",
                                   "poll T1", "pause 4", "poll T1"}));
}

// A backend that refuses every poll: each new session comes only after a pause, which grows.
class RefusedPolls : public PairingFlowTest, public ::testing::WithParamInterface<int> {};

// With 100 refusals queued, no poll in the first five sessions reaches "not yet". Each refusal is
// followed by a pause of 1, 2, 4, 4 ms before the next initialize. Every status in the table is
// handled this way.
TEST_P(RefusedPolls, StartNewSessionsOnlyAfterAPauseThatGrows) {
    for (int i = 0; i < 100; ++i)
        backend.pollAnswers.push_back(platform::unexpected(RequestError::requestFailed("no", GetParam())));
    showQr();
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.initPayloads.size() >= 5; }));
    // Stops the loop so the queued refusals no longer start sessions.
    model->send(VM::CancelPolling{});
    EXPECT_EQ(eventsBeforeInitialize(5),
              (QStringList{"initialize", "poll T1", "pause 1", "initialize", "poll T2", "pause 2", "initialize",
                           "poll T3", "pause 4", "initialize", "poll T4", "pause 4"}));
    // The step shows each new session's QR code, never an error.
    EXPECT_FALSE(model->state().failed);
}

INSTANTIATE_TEST_SUITE_P(Statuses, RefusedPolls, ::testing::Values(400, 401, 403, 500),
                         [](const auto& info) { return std::to_string(info.param); });

// The "not yet" for T3 resets the restart pause. After the normal 5 ms poll pause, the next
// refusal waits 1 ms again, not 8 or 4.
TEST_F(PairingFlowTest, APollThatIsAcceptedAgainStartsTheRestartPauseAfresh) {
    const PollResult refused = platform::unexpected(RequestError::requestFailed("no", 500));
    backend.pollAnswers = {refused, refused, ScriptedBackend::notYet(), refused};
    showQr();
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.initPayloads.size() >= 4; }));
    model->send(VM::CancelPolling{});
    EXPECT_EQ(eventsBeforeInitialize(4),
              (QStringList{"initialize", "poll T1", "pause 1", "initialize", "poll T2", "pause 2", "initialize",
                           "poll T3", "pause 5", "poll T3", "pause 1"}));
}

// T1 lives an hour and T2 two days. Moving the clock a day ahead makes T1 expired but not T2, so
// exactly one replacement happens.
TEST_F(PairingFlowTest, AnExpiredSessionIsReplacedByANewOne) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    backend.initAnswers = {ScriptedBackend::opened(QStringLiteral("T1"), now.addSecs(3600)),
                           ScriptedBackend::opened(QStringLiteral("T2"), now.addDays(2))};
    showQr();
    const QString first = model->qrText();
    // The injected clock is read by the model's expiry check, which turns T1 into an expired
    // session.
    model->setClock([] { return QDateTime::currentDateTimeUtc().addDays(1); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.initPayloads.size() == 2 && !model->state().isLoading; }));
    EXPECT_NE(model->qrText(), first);
    // The expired session is replaced after a pause, not at once.
    const QStringList before = eventsBeforeInitialize(2);
    ASSERT_FALSE(before.isEmpty());
    // The last event before the second initialize must be a 1 ms pause, so the replacement is not
    // immediate.
    EXPECT_EQ(before.last(), QStringLiteral("pause 1")) << before.join(u',').toStdString();
}

// Two overlapping sessions: both initializes are held, and the second one's key is the model's
// current key.
TEST_F(PairingFlowTest, WhatAnOlderSessionBringsBackIsDropped) {
    backend.holdInitialize = true;
    model->send(VM::Initialize{});
    model->send(VM::Initialize{});
    ASSERT_EQ(backend.held.size(), 2u);
    const auto secondKey = *model->state().sessionKey;
    // The newer session's answer comes first, the older one's after it.
    backend.held[1].resolve(ScriptedBackend::opened(QStringLiteral("NEW")));
    // The newer session's answer comes first and produces the QR.
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->state().qrData.has_value(); }));
    backend.held[0].resolve(ScriptedBackend::opened(QStringLiteral("OLD")));
    // Three polls give the older answer time to be handled. Its token must change neither the QR
    // nor what is polled.
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.polledTokens.size() >= 3; }));
    const QString expected = PairingSession{QStringLiteral("NEW"), secondKey}.qrCodeText();
    EXPECT_EQ(model->qrText(), expected);
    EXPECT_FALSE(backend.polledTokens.contains(QStringLiteral("OLD")));
}

// Cancelling keeps the detected clients but drops the QR and the key.
TEST_F(PairingFlowTest, CancellingStopsThePollAndForgetsTheQrAndTheKey) {
    showQr();
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.polledTokens.size() >= 2; }));
    model->send(VM::CancelPolling{});
    EXPECT_FALSE(model->isPolling());
    EXPECT_FALSE(model->state().qrData);
    EXPECT_FALSE(model->state().sessionKey);
    EXPECT_EQ(model->state().clients.size(), 3u);
    const auto polled = backend.polledTokens.size();
    // 30 ms is longer than the 5 ms poll pause, so a poll still running would have shown up.
    testsupport::spin(30ms);
    EXPECT_EQ(backend.polledTokens.size(), polled);
    // Without a key there is nothing to poll for.
    model->send(VM::RetrieveClients{QStringLiteral("T1")});
    EXPECT_FALSE(model->isPolling());
}

}  // namespace

}  // namespace pairing_flow_test
