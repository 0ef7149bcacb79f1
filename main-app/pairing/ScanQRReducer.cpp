#include "main-app/pairing/ScanQRReducer.h"

#include "common/logger/Logger.h"
#include "common/utils/DecodingError.h"
#include "platform/deps/Dependencies.h"
#include "common/utils/Overloaded.h"

namespace cindral {

using platform::store::CancelInFlight;
using platform::store::Send;
using Effect = platform::store::Effect<ScanQRReducer::Action>;

namespace {

using common::Overloaded;

void captureFailure(const platform::crash::ReportedError& error, const QString& text) {
    common::Logger::capture(error, text + error.description);
}

// The pause only keeps a backend that answers at once from being asked in a tight loop: an empty
// answer that took at least the pause is followed by the next poll at once.
QCoro::Task<> poll(PairingService service, PairingSession session, std::shared_ptr<RequestCancellation> cancellation,
                   std::chrono::milliseconds pause, std::function<std::chrono::milliseconds()> uptime,
                   Send<ScanQRReducer::Action> send) {
    // However the poll ends early (the screen left, a new QR code made), its request goes with it.
    send.onCancel([cancellation] { cancellation->cancel(); });
    const auto started = uptime();
    auto response = co_await service.retrievePairingResponse(session.nonce, cancellation);
    if (response) {
        co_await send.action<ScanQRReducer::FinishPairing>(*response);
        co_return;
    }
    if (uptime() - started < pause) co_await send.sleep(pause);
    co_await send(ScanQRReducer::StartLongPolling{});
}

QCoro::Task<> cancelRequest(std::shared_ptr<RequestCancellation> request) {
    request->cancel();
    co_return;
}

QCoro::Task<> finish(PairingService service, PairingSession session, common::PairingResponse response,
                     Send<ScanQRReducer::Action> send) {
    auto done = service.finalizePairing(session, response);
    if (!done) {
        captureFailure(reportedError(done.error()), QStringLiteral("[ScanQRReducer] Failed to finalize pairing - "));
        co_return;
    }
    co_await send.action<ScanQRReducer::SetPairingSession>(std::nullopt);
    co_await send(ScanQRReducer::Delegate{ScanQRReducer::PairingFinished{}});
}

}  // namespace

ScanQRReducer ScanQRReducer::live() {
    return ScanQRReducer{platform::Dependencies::get<PairingServiceKey>(), platform::Dependencies::get<UserDefaultsClientKey>(),
                         platform::Dependencies::get<DeviceKeychainKey>()};
}

std::chrono::milliseconds ScanQRReducer::steadyUptime() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::milliseconds ScanQRReducer::pauseAfterEmptyPoll(int n) {
    return std::chrono::seconds(std::clamp(n, 1, 5));
}

platform::store::Effect<ScanQRReducer::Action> ScanQRReducer::reduce(State& state, const Action& action) const {
    return std::visit(
        Overloaded{
            [&](const SetEnvironment& a) -> Effect {
                state.interactor = a.interactor;
                return Effect::none();
            },
            [&](const CheckPairing&) -> Effect {
                if (userDefaults.boolForKey(rawValue(UserDefaultsKey::paired)))
                    return Effect::send(Delegate{SetPaired{true}});
                auto session = makePairingSession(deviceKeychain);
                if (!session) {
                    captureFailure(platform::crash::reportedError(session.error(), "PairingSessionError"),
                                   QStringLiteral("[ScanQRReducer] Failed to init pairing - "));
                    return Effect::none();
                }
                state.session = *session;
                const QByteArray bytes = session->qrCodeText().toUtf8();
                if (bytes.isEmpty()) {
                    captureFailure(platform::crash::reportedError(common::DecodingError::failedToDecodeFromUTF8, "String.DecodingError"),
                                   QStringLiteral("[ScanQRReducer] Could not encode session JSON - "));
                    return Effect::none();
                }
                state.qrData = bytes;
                state.polling = false;
                state.emptyPolls = 0;
                return Effect::send(StartLongPolling{});
            },
            [&](const StartLongPolling&) -> Effect {
                if (!state.session) return Effect::none();
                state.polling = true;
                ++state.emptyPolls;
                state.pollRequest = std::make_shared<RequestCancellation>();
                return Effect::run([service = pairingService, session = *state.session, cancellation = state.pollRequest,
                                    pause = pauseAfterEmptyPoll(state.emptyPolls), uptime = uptime](Send<Action> send) {
                           return poll(service, session, cancellation, pause, uptime, send);
                       })
                    .cancellable(Cancel::poll, CancelInFlight::yes);
            },
            [&](const FinishPairing& a) -> Effect {
                if (!state.session) return Effect::none();
                return Effect::run([service = pairingService, session = *state.session, response = a.response](Send<Action> send) {
                    return finish(service, session, response, send);
                });
            },
            [&](const SetPairingSession& a) -> Effect {
                state.session = a.session;
                return Effect::none();
            },
            [&](const Delegate&) -> Effect { return Effect::none(); },
            [&](const CancelPolling&) -> Effect {
                state.polling = false;
                state.qrData.reset();
                state.session.reset();
                state.emptyPolls = 0;
                auto request = std::exchange(state.pollRequest, nullptr);
                if (!request) return Effect::cancel(Cancel::poll);
                return Effect::merge(Effect::cancel(Cancel::poll),
                                     Effect::run([request](Send<Action>) { return cancelRequest(request); }));
            },
        },
        action);
}

void PrintTo(const ScanQRReducer::State& state, std::ostream* out) {
    *out << "{interactor: " << (state.interactor ? "set" : "none")
         << ", qrData: " << (state.qrData ? std::to_string(state.qrData->size()) + " bytes" : std::string("none"))
         << ", session: " << (state.session ? (state.session->nonce + u' ' + state.session->deviceUUID).toStdString() : "none")
         << ", polling: " << state.polling << "}";
}

void PrintTo(const ScanQRReducer::Action& action, std::ostream* out) {
    std::visit(Overloaded{
                   [&](const ScanQRReducer::SetEnvironment&) { *out << "setEnvironment"; },
                   [&](const ScanQRReducer::SetPairingSession& a) {
                       *out << "setPairingSession(" << (a.session ? a.session->nonce.toStdString() : "none") << ")";
                   },
                   [&](const ScanQRReducer::FinishPairing&) { *out << "finishPairing"; },
                   [&](const ScanQRReducer::Delegate& a) {
                       if (auto paired = std::get_if<ScanQRReducer::SetPaired>(&a.action))
                           *out << "delegate(setPaired(" << paired->value << "))";
                       else
                           *out << "delegate(pairingFinished)";
                   },
                   [&](const ScanQRReducer::CheckPairing&) { *out << "checkPairing"; },
                   [&](const ScanQRReducer::StartLongPolling&) { *out << "startLongPolling"; },
                   [&](const ScanQRReducer::CancelPolling&) { *out << "cancelPolling"; },
               },
               action);
}

}  // namespace cindral
