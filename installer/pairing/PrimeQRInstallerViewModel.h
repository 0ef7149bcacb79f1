#pragma once
// The installer's pairing step: one scan of one QR code pairs the phone with Cindral and with every
// installed browser.
//
//   initialize        new clients (Cindral's and one per installed browser, each with a new signing
//                     key), a new session key, the sealed client list posted to the backend; the
//                     QR text (qrText / state().qrData) then carries the backend's token and the key
//   polling           until the phone has answered for at least one of this session's clients;
//                     "not yet" (404, or an answer naming none of them) waits notYetPause, a
//                     failure without an answer backs off from 1 s to 5 s; a refused poll or the
//                     session's expiry starts a new session after a pause that backs off the same
//                     way for as long as no poll is accepted
//   finishing         opens each answer's payload with the session key, writes one device
//                     configuration per answered client into the shared pairing item (Cindral's
//                     "cindral", a browser's "extension-<browser>"), writes the browsers'
//                     manifests, verifies the item, then isPairingComplete; when it cannot (no
//                     answer opens, the manifests or the item fail), the step fails, and "Try
//                     again" (initialize) starts over
//   cancelPolling     stops the poll and forgets the QR and the key
//
// Each initialize makes a session object that owns its clients, key and token; everything an older
// session's tasks bring back is dropped. Runs on the main thread; the flow's tasks suspend only
// for the backend, the pauses and the verification.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "common/pairing/DeviceConfig.h"
#include "common/pairing/PairingPayload.h"
#include "common/phone/Async.h"
#include "installer/browsers/BrowserExtensionChecker.h"
#include "installer/pairing/ManifestSetup.h"
#include "installer/pairing/MultiPairingService.h"
#include "installer/pairing/PairingClient.h"
#include "installer/pairing/PrimeQRKeychain.h"
#include "platform/crypto/SymmetricKey.h"

namespace installer {

struct PairingTimings {
    std::chrono::milliseconds notYetPause{5000};  // after a 404 or an answer for none of the clients
    // After a failure without an answer, and before a new session that follows a refused poll or
    // an expired session: doubling from the first to the longest for as long as they come in a row.
    std::chrono::milliseconds firstFailurePause{1000};
    std::chrono::milliseconds longestFailurePause{5000};
    // How the flow waits; a cancelled wait ends at once. By default common::sleepFor.
    std::function<QCoro::Task<bool>(std::chrono::milliseconds, common::CancellationToken)> sleep;
};

class PrimeQRInstallerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool isPairingComplete READ isPairingComplete NOTIFY stateChanged)
    Q_PROPERTY(QString qrText READ qrText NOTIFY stateChanged)
public:
    struct State {
        std::vector<PairingClient> clients;
        std::optional<platform::crypto::SymmetricKey> sessionKey;
        std::optional<QByteArray> qrData;  // UTF-8 of the QR text
        bool isLoading = true;
        bool isPairingComplete = false;
        bool failed = false;
        std::optional<QDateTime> expirationDate;

        bool operator==(const State&) const = default;
    };

    struct RetrieveClients {
        QString pairingToken;
    };
    struct FinishPairing {
        std::vector<MultiPairingAuthorizedClientResponse> response;
    };
    struct Initialize {};
    struct CancelPolling {};
    using Action = std::variant<RetrieveClients, FinishPairing, Initialize, CancelPolling>;

    // Reads the `extensionChecker`, `multiPairing`, `primeQRKeychain` and `manifestService` dependencies.
    explicit PrimeQRInstallerViewModel(PairingTimings timings = {}, QObject* parent = nullptr);
    ~PrimeQRInstallerViewModel() override;

    const State& state() const { return state_; }
    // Makes the action's immediate state changes and starts its task; never waits for the task.
    void send(Action action);

    Q_INVOKABLE void initialize() { send(Initialize{}); }
    Q_INVOKABLE void cancelPolling() { send(CancelPolling{}); }

    bool isLoading() const { return state_.isLoading; }
    bool failed() const { return state_.failed; }
    bool isPairingComplete() const { return state_.isPairingComplete; }
    QString qrText() const { return state_.qrData ? QString::fromUtf8(*state_.qrData) : QString(); }

    // The clock the session's expiry is compared with (tests move it).
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }
    // Whether a poll is running (tests).
    bool isPolling() const { return poll_ != nullptr; }

    // The texts logged by the finishing.
    static QString noMatchText(
        const QString& clientId);  // "[PairingService] No matching response or payload for clientId: …"

    // The expiry as the backend writes it: ISO 8601 date and time with a fraction of a second and
    // "Z" or a "+hh:mm" offset; none for any other text (also one without the fraction).
    static std::optional<QDateTime> parseExpirationDate(const QString& text);

signals:
    void stateChanged();

private:
    struct Session;
    struct Poll;

    void publish();
    QCoro::Task<> setUpSession();
    std::shared_ptr<Session> initializePairing(std::optional<QString>& sealedList);
    void startPolling(const std::shared_ptr<Session>& session);
    void stopPolling();
    QCoro::Task<> pollClients(std::shared_ptr<Session> session, std::shared_ptr<Poll> poll);
    // Waits before a new session takes over from a refused or expired one; false when the poll
    // ended meanwhile.
    QCoro::Task<bool> pauseBeforeNewSession(std::shared_ptr<Session> session, std::shared_ptr<Poll> poll);
    std::chrono::milliseconds failurePause(int failuresInARow) const;
    QCoro::Task<> finishPairing(std::shared_ptr<Session> session,
                                std::vector<MultiPairingAuthorizedClientResponse> answers);
    std::map<QString, common::PairingPayload> decryptPairingPayload(
        const Session& session, const std::vector<MultiPairingAuthorizedClientResponse>& answers);
    std::vector<common::DeviceConfig> makeDeviceConfigs(
        const Session& session, const std::map<QString, common::PairingPayload>& payloads,
        const std::vector<MultiPairingAuthorizedClientResponse>& answers);
    static void saveDeviceConfigs(const PrimeQRKeychain& keychain, const std::vector<common::DeviceConfig>& configs);

    State state_;
    PairingTimings timings_;
    std::function<QDateTime()> now_;
    std::shared_ptr<const BrowserExtensionChecker> extensionChecker_;
    MultiPairingService multiPairing_;
    std::shared_ptr<const PrimeQRKeychain> keychain_;
    std::shared_ptr<ManifestSetup> manifest_;
    std::shared_ptr<Session> current_;
    std::shared_ptr<Poll> poll_;
    int restartsInARow_ = 0;  // sessions replaced since a poll was last accepted
};

}  // namespace installer
