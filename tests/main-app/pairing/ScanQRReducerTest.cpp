// The scan-QR reducer step by step, with a scripted pairing service.
#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QCoroTimer>
#include <deque>

#include "main-app/pairing/ScanQRReducer.h"
#include "platform/crypto/Random.h"
#include "platform/store/testing/TestStore.h"
#include "tests/main-app/account/AccountTestSupport.h"

namespace scan_qr_reducer_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using platform::store::TestStore;
using R = ScanQRReducer;

namespace {

struct ScriptedPairing {
    std::deque<std::optional<common::PairingResponse>> answers;  // when none are left, a poll waits until cancelled
    std::vector<QString> polledNonces;
    std::vector<std::shared_ptr<RequestCancellation>> requests;
    std::optional<PairingError> finalizeError;
    std::vector<QString> finalizedNonces;
    // A clock for the reducer that only moves while the backend holds a poll.
    std::chrono::milliseconds now{0};
    std::chrono::milliseconds answerTakes{0};
};

QCoro::Task<std::optional<common::PairingResponse>> answer(std::shared_ptr<ScriptedPairing> script, QString nonce,
                                                           std::shared_ptr<RequestCancellation> request) {
    script->polledNonces.push_back(nonce);
    script->requests.push_back(request);
    if (script->answerTakes > std::chrono::milliseconds(0)) {
        // A held request answers later, from the event loop.
        auto later = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(later);
        script->now += script->answerTakes;
    }
    if (!script->answers.empty()) {
        auto next = script->answers.front();
        script->answers.pop_front();
        co_return next;
    }
    if (!request->isCancelled()) {
        auto cancelled = qCoro(request.get(), &RequestCancellation::cancelRequested);
        co_await std::move(cancelled);
    }
    co_return std::nullopt;
}

PairingService scripted(const std::shared_ptr<ScriptedPairing>& script) {
    PairingService service;
    service.retrievePairingResponse = [script](QString nonce, std::shared_ptr<RequestCancellation> request) {
        return answer(script, std::move(nonce), std::move(request));
    };
    service.finalizePairing = [script](const PairingSession& session,
                                       const common::PairingResponse&) -> platform::Expected<void, PairingError> {
        script->finalizedNonces.push_back(session.nonce);
        if (script->finalizeError) return platform::unexpected(*script->finalizeError);
        return {};
    };
    service.setUpFromPrimeQRConfig = [](const common::DeviceConfig&) {};
    return service;
}

UserDefaultsClient defaults(bool paired) {
    UserDefaultsClient client = UserDefaultsClient::previewValue();
    client.boolForKey = [paired](const QString& key) { return key == QStringLiteral("paired") && paired; };
    return client;
}

class ScanQRReducerTest : public ::testing::Test {
protected:
    R reducer(bool paired = false) {
        R made{scripted(script), defaults(paired), platform::Dependencies::get<DeviceKeychainKey>()};
        made.uptime = [script = script] { return script->now; };
        return made;
    }
    // The session the store made, checked against its link.
    static void expectShowsQr(R::State& expected, const TestStore<R>& store) {
        ASSERT_TRUE(store.state().session);
        expected.session = store.state().session;
        expected.qrData = store.state().session->qrCodeText().toUtf8();
        expected.polling = false;
    }

    accounttest::Environment env;
    std::shared_ptr<ScriptedPairing> script = std::make_shared<ScriptedPairing>();
    const common::PairingResponse response{QStringLiteral("token"), QStringLiteral("sealed")};
};

TEST_F(ScanQRReducerTest, APairedMacOnlyTellsItsParent) {
    TestStore<R> store(R::State{}, reducer(true));
    store.send(R::CheckPairing{});
    store.receive(R::Delegate{R::SetPaired{true}});
    EXPECT_TRUE(script->polledNonces.empty());
}

TEST_F(ScanQRReducerTest, PairingRunsFromQrCodeThroughPollingToTheDelegateInOrder) {
    script->answers = {std::nullopt, std::nullopt, response};
    TestStore<R> store(R::State{}, reducer());
    store.send(R::CheckPairing{}, [&](R::State& s) { expectShowsQr(s, store); });
    const QString nonce = store.state().session->nonce;
    EXPECT_EQ(store.state().qrData, store.state().session->qrCodeText().toUtf8());

    store.receive(R::StartLongPolling{}, [](R::State& s) { s.polling = true; });
    // An empty answer is followed by a pause before the next poll: 1 s, then 2 s.
    EXPECT_EQ(store.clock().pendingTimers(), 1u);
    store.advance(std::chrono::milliseconds(999));
    store.advance(std::chrono::milliseconds(1));
    store.receive(R::StartLongPolling{});
    store.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(store.clock().pendingTimers(), 1u);
    store.advance(std::chrono::milliseconds(1));
    store.receive(R::StartLongPolling{});
    store.receive(R::FinishPairing{response});
    store.receive(R::SetPairingSession{std::nullopt}, [](R::State& s) { s.session.reset(); });
    store.receive(R::Delegate{R::PairingFinished{}});

    EXPECT_EQ(script->polledNonces, (std::vector<QString>{nonce, nonce, nonce}));
    EXPECT_EQ(script->finalizedNonces, std::vector<QString>{nonce});
    EXPECT_TRUE(store.state().qrData) << "the QR code stays until the screen is left";
}

TEST_F(ScanQRReducerTest, AnEmptyAnswerTheBackendHeldIsFollowedByTheNextPollAtOnce) {
    script->answers = {std::nullopt, std::nullopt, response};
    script->answerTakes = std::chrono::seconds(30);
    TestStore<R> store(R::State{}, reducer());
    store.send(R::CheckPairing{}, [&](R::State& s) { expectShowsQr(s, store); });
    const QString nonce = store.state().session->nonce;
    store.receive(R::StartLongPolling{}, [](R::State& s) { s.polling = true; });
    store.receive(R::StartLongPolling{});
    store.receive(R::StartLongPolling{});
    EXPECT_EQ(store.clock().pendingTimers(), 0u);
    store.receive(R::FinishPairing{response});
    store.receive(R::SetPairingSession{std::nullopt}, [](R::State& s) { s.session.reset(); });
    store.receive(R::Delegate{R::PairingFinished{}});
    EXPECT_EQ(script->polledNonces, (std::vector<QString>{nonce, nonce, nonce}));
}

TEST_F(ScanQRReducerTest, ThePauseGrowsBySecondsUpToFive) {
    const int expected[] = {1, 1, 2, 3, 4, 5, 5, 5};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(R::pauseAfterEmptyPoll(n), std::chrono::seconds(expected[n])) << n;
}

TEST_F(ScanQRReducerTest, LeavingTheScreenCancelsThePollAndItsRequest) {
    TestStore<R> store(R::State{}, reducer());
    store.send(R::CheckPairing{}, [&](R::State& s) { expectShowsQr(s, store); });
    store.receive(R::StartLongPolling{}, [](R::State& s) { s.polling = true; });
    ASSERT_EQ(script->requests.size(), 1u);
    EXPECT_FALSE(script->requests[0]->isCancelled());
    store.send(R::CancelPolling{}, [](R::State& s) { s = R::State{}; });
    EXPECT_TRUE(script->requests[0]->isCancelled());
    store.finish();  // no poll left running, nothing more delivered
    EXPECT_EQ(script->polledNonces.size(), 1u);
}

TEST_F(ScanQRReducerTest, ANewQrCodeCancelsTheRequestOfTheOldOnesPoll) {
    TestStore<R> store(R::State{}, reducer());
    for (int showing = 0; showing < 2; ++showing) {
        store.send(R::CheckPairing{}, [&](R::State& s) { expectShowsQr(s, store); });
        store.receive(R::StartLongPolling{}, [](R::State& s) { s.polling = true; });
    }
    ASSERT_EQ(script->requests.size(), 2u);
    EXPECT_TRUE(script->requests[0]->isCancelled());
    EXPECT_FALSE(script->requests[1]->isCancelled());
    store.send(R::CancelPolling{}, [](R::State& s) { s = R::State{}; });
    store.finish();
    EXPECT_TRUE(script->requests[1]->isCancelled());
}

TEST_F(ScanQRReducerTest, EachShowingMakesANewSessionWithTheStoredDeviceId) {
    ASSERT_TRUE(platform::Dependencies::get<DeviceKeychainKey>().simple->storeData(jsonEncoded(Device{"STORED-ID"}),
                                                                                  QStringLiteral("Current Device Identifier")));
    TestStore<R> store(R::State{}, reducer());
    std::vector<PairingSession> sessions;
    for (int showing = 0; showing < 2; ++showing) {
        store.send(R::CheckPairing{}, [&](R::State& s) { expectShowsQr(s, store); });
        sessions.push_back(*store.state().session);
        store.receive(R::StartLongPolling{}, [](R::State& s) { s.polling = true; });
        store.send(R::CancelPolling{}, [](R::State& s) { s = R::State{}; });
    }
    EXPECT_EQ(sessions[0].deviceUUID, "STORED-ID");
    EXPECT_EQ(sessions[1].deviceUUID, "STORED-ID");
    EXPECT_NE(sessions[0].nonce, sessions[1].nonce);
    EXPECT_NE(sessions[0].qrCodeText(), sessions[1].qrCodeText());
}

TEST_F(ScanQRReducerTest, AFailedFinishIsReportedAndKeepsTheQrCode) {
    script->answers = {response};
    script->finalizeError = PairingError::payloadNotDecrypted;
    TestStore<R> store(R::State{}, reducer());
    store.send(R::CheckPairing{}, [&](R::State& s) { expectShowsQr(s, store); });
    store.receive(R::StartLongPolling{}, [](R::State& s) { s.polling = true; });
    store.receive(R::FinishPairing{response});
    store.finish();
    EXPECT_TRUE(store.state().session);
    EXPECT_TRUE(store.state().polling);
    bool reported = false;
    for (const auto& event : env.crashes.events())
        reported |= event.message.contains(
            "[ScanQRReducer] Failed to finalize pairing - [PairingService] Failed to finalize pairing - could not decrypt payload ciphertext");
    EXPECT_TRUE(reported);
}

TEST_F(ScanQRReducerTest, WithoutASessionNothingPollsOrFinishes) {
    TestStore<R> store(R::State{}, reducer());
    store.send(R::StartLongPolling{});
    store.send(R::FinishPairing{response});
    store.send(R::CancelPolling{});
    EXPECT_TRUE(script->polledNonces.empty());
    EXPECT_TRUE(script->finalizedNonces.empty());
}

TEST_F(ScanQRReducerTest, NoRandomnessMeansNoSessionAndAReport) {
    TestStore<R> store(R::State{}, reducer());
    {
        platform::crypto::ScopedRandomSource broken([](unsigned char*, std::size_t) { return false; });
        store.send(R::CheckPairing{});
    }
    bool reported = false;
    for (const auto& event : env.crashes.events()) reported |= event.message.contains("\nMessage: [ScanQRReducer] Failed to init pairing - [HexId] Could not get random bytes");
    EXPECT_TRUE(reported);
}

}  // namespace

}  // namespace scan_qr_reducer_test
