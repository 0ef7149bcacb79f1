/*
 * Drives the installer's pairing screen. It builds a session of fresh clients and keys, seals
 * their list for the backend, shows the QR text, polls for the phone's answers and stores the
 * paired device configs in the keychain. Actions arrive through send. setUpSession, pollClients
 * and finishPairing run as detached coroutines; after each await they check a QPointer to this
 * object and the session's superseded flag, so a destroyed view model or a replaced session no
 * longer changes state_. At most one Poll is current. Expired or refused sessions restart after a
 * backoff.
 */
#include "installer/pairing/PrimeQRInstallerViewModel.h"

#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <set>

#include "common/logger/Logger.h"
#include "common/pairing/DeviceSigningKey.h"
#include "installer/core/Console.h"
#include "installer/pairing/ManifestSetup.h"
#include "installer/pairing/PairingSession.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/P256.h"
#include "platform/deps/Dependencies.h"

namespace installer {

namespace {

using common::LogCategory;
using common::Logger;
using common::LogType;
using platform::crypto::base64Decode;
using platform::crypto::base64Encode;
using platform::crypto::SecretBytes;

void logError(LogCategory category, const QString& text) { Logger::log(category, LogType::error, text, std::nullopt); }

QString base64Text(QByteArrayView bytes) { return QString::fromLatin1(base64Encode(bytes)); }

// The intermediate Base64 buffer is zeroed once the SecretBytes has been built from it.
SecretBytes base64Secret(QByteArrayView bytes) {
    QByteArray text = base64Encode(bytes);
    SecretBytes secret(text);
    text.fill('\0');
    return secret;
}

// A browser client's private key as it is kept until the pairing is stored: the X9.63 private
// form 0x04 ‖ X ‖ Y ‖ K.
SecretBytes x963PrivateForm(const platform::crypto::P256PrivateKey& key) {
    QByteArray form = key.publicKey().x963();
    const SecretBytes scalar = key.rawScalar();
    // Appending the 32-byte P-256 scalar to the 65-byte uncompressed public point gives the 97
    // bytes that pkcs8FromX963Text expects.
    form.append(scalar.view());
    SecretBytes secret = base64Secret(form);
    form.fill('\0');
    return secret;
}

// The same key as the Base64 of its PKCS#8 DER form; none when the text does not hold a P-256
// private key whose public part matches.
std::optional<QString> pkcs8FromX963Text(const SecretBytes& text) {
    auto bytes = base64Decode(text.view());
    // The 97 bytes are the 0x04 prefix, 32-byte X, 32-byte Y and 32-byte scalar; any other length
    // or first byte is not this form.
    if (!bytes || bytes->size() != 97 || bytes->at(0) != '\x04') return std::nullopt;
    SecretBytes raw(*bytes);
    bytes->fill('\0');
    // The key is rebuilt from the scalar alone (bytes 65 to 96). Its derived public point must
    // equal the stored 65 bytes, which rejects a scalar that does not belong to the stored point.
    auto key = platform::crypto::P256PrivateKey::fromRawScalar(raw.view().sliced(65));
    if (!key || key->publicKey().x963() != raw.view().first(65).toByteArray()) return std::nullopt;
    return QString::fromLatin1(base64Encode(key->pkcs8Der().view()));
}

PairingClient makeClient(QString name, std::optional<QString> browser, QString type, QString publicKey,
                         SecretBytes privateKey) {
    PairingClient client;
    // A new random UUID for each client in each session, so answers carrying an earlier session's
    // ids do not match these clients.
    client.id = QUuid::createUuid();
    client.name = std::move(name);
    client.browser = std::move(browser);
    client.ecdsaPublicKey = std::move(publicKey);
    client.ecdsaPrivateKey = std::move(privateKey);
    client.type = std::move(type);
    return client;
}

}  // namespace

// One pairing attempt: its clients, the key that seals their list and opens the answers, and the
// backend's token and expiry. It is shared by the coroutines working on it.
struct PrimeQRInstallerViewModel::Session {
    std::vector<PairingClient> clients;
    platform::crypto::SymmetricKey key;
    QString token;
    QDateTime expiration;
    bool superseded = false;  // a newer session took over: nothing of this one reaches the state
};

// One polling run. The token ends its sleeps and its loop, and the request cancellation abandons a
// fetch in flight. cancel does both, so neither outlives the run.
struct PrimeQRInstallerViewModel::Poll {
    common::CancellationToken cancellation;
    std::shared_ptr<common::RequestCancellation> request = std::make_shared<common::RequestCancellation>();

    void cancel() {
        cancellation.cancel();
        request->cancel();
    }
};

PrimeQRInstallerViewModel::PrimeQRInstallerViewModel(PairingTimings timings, QObject* parent)
    : QObject(parent),
      timings_(timings),
      now_([] { return QDateTime::currentDateTimeUtc(); }),
      extensionChecker_(platform::Dependencies::get<ExtensionCheckerKey>()),
      multiPairing_(platform::Dependencies::get<MultiPairingKey>()),
      keychain_(platform::Dependencies::get<PrimeQRKeychainKey>()),
      manifest_(platform::Dependencies::get<ManifestServiceKey>()) {
    // A sleep supplied in the timings is kept; otherwise a real cancellable sleep is used.
    if (!timings_.sleep)
        timings_.sleep = [](std::chrono::milliseconds pause, common::CancellationToken cancellation) {
            return common::sleepFor(pause, cancellation);
        };
}

// Stopping the poll and marking the session superseded makes coroutines still waiting return at
// their next check.
PrimeQRInstallerViewModel::~PrimeQRInstallerViewModel() {
    stopPolling();
    if (current_) current_->superseded = true;
}

void PrimeQRInstallerViewModel::publish() { emit stateChanged(); }

QString PrimeQRInstallerViewModel::noMatchText(const QString& clientId) {
    return QStringLiteral("[PairingService] No matching response or payload for clientId: ") + clientId;
}

// Accepts only a date-time with a fractional part of 1 to 9 digits and either Z or a ±hh:mm
// offset; text without a fraction gives no value.
std::optional<QDateTime> PrimeQRInstallerViewModel::parseExpirationDate(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})\.(\d{1,9})(Z|[+-]\d{2}:\d{2})$)"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // Qt reads milliseconds; finer digits are dropped.
    const QString normalised = match.captured(1) + QLatin1Char('.') +
                               match.captured(2).left(3).leftJustified(3, QLatin1Char('0')) + match.captured(3);
    // After the fraction is padded, ".5" reads as 500 ms and ".123456" as 123 ms. A text that
    // matches the pattern but names an impossible time, such as month 13, fails here.
    QDateTime date = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    // Converted to UTC so that it compares directly with now_().
    return date.toUTC();
}

// Dispatches the four actions. RetrieveClients is ignored unless a session key is shown and its
// token is the current session's, so a stale request does not start polling for an old session.
void PrimeQRInstallerViewModel::send(Action action) {
    if (auto* retrieve = std::get_if<RetrieveClients>(&action)) {
        if (!state_.sessionKey || !current_ || current_->token != retrieve->pairingToken) return;
        startPolling(current_);
    } else if (auto* finish = std::get_if<FinishPairing>(&action)) {
        if (!current_) return;
        // A current session is required; finishPairing itself checks superseded and the session
        // key.
        common::startTask(finishPairing(current_, std::move(finish->response)));
    } else if (std::holds_alternative<Initialize>(action)) {
        // Initialize clears the failure and completion flags and shows loading before the new
        // session is built in the background.
        state_.isLoading = true;
        state_.isPairingComplete = false;
        state_.failed = false;
        publish();
        common::startTask(setUpSession());
    } else {
        // The remaining action stops polling and clears the QR and the key, so the screen no
        // longer offers the session.
        stopPolling();
        state_.qrData.reset();
        state_.sessionKey.reset();
        publish();
    }
}

// Builds a session with one client for the device signing key and one for each present browser,
// then seals their encoded list with a fresh 256-bit key. When sealing fails, sealedList is left
// empty and the session is still returned.
std::shared_ptr<PrimeQRInstallerViewModel::Session> PrimeQRInstallerViewModel::initializePairing(
    std::optional<QString>& sealedList) {
    auto session = std::make_shared<Session>();

    // Cindral's client, with the device signing key Cindral will take over from its entry.
    const auto cindralKey = common::DeviceSigningKey::generate();
    // A null generated key leaves this client out, and the session then holds only browser
    // clients.
    if (!cindralKey.isNull())
        session->clients.push_back(makeClient(QString::fromLatin1(common::cindralDeviceName), std::nullopt,
                                              QStringLiteral("cindral"), base64Text(cindralKey.publicKey().x963()),
                                              base64Secret(cindralKey.dataRepresentation().view())));

    // One client per installed browser, whether or not its extension is there yet.
    for (const BrowserApp& app : extensionChecker_->browserApps()) {
        if (!app.isPresent()) continue;
        const auto key = platform::crypto::P256PrivateKey::generate(true);
        session->clients.push_back(makeClient(app.displayName + QLatin1String(common::deviceNameSuffix), app.rawValue,
                                              QStringLiteral("extension"), base64Text(key.publicKey().x963()),
                                              x963PrivateForm(key)));
    }
    session->key = platform::crypto::SymmetricKey::generate(256);

    const QByteArray plaintext = InstallerClientsPayload{session->clients}.encode();
    // sealCombined gives one buffer, which is Base64 encoded to form the list sent to the backend.
    auto sealed = platform::crypto::aesgcm::sealCombined(session->key, plaintext);
    if (sealed)
        sealedList = QString::fromLatin1(base64Encode(*sealed));
    else
        Console::printLine(QStringLiteral("Failed to encode or encrypt payload: ") +
                           platform::crypto::toString(sealed.error()));
    return session;
}

// The previous poll is cancelled before a new Poll is made and handed to the coroutine, so only
// one poll runs.
void PrimeQRInstallerViewModel::startPolling(const std::shared_ptr<Session>& session) {
    stopPolling();
    poll_ = std::make_shared<Poll>();
    common::startTask(pollClients(session, poll_));
}

// Cancelling ends the old loop at its next check. Resetting poll_ lets restart code see that a
// different poll is now current.
void PrimeQRInstallerViewModel::stopPolling() {
    if (!poll_) return;
    poll_->cancel();
    poll_.reset();
}

// The session is built and published before the backend call, so its clients and key appear at
// once. The QR appears only after a token and a future expiry come back.
QCoro::Task<> PrimeQRInstallerViewModel::setUpSession() {
    QPointer<PrimeQRInstallerViewModel> self(this);
    std::optional<QString> sealedList;
    auto session = initializePairing(sealedList);

    // The new session takes over: the older one's poll ends and its results are dropped.
    stopPolling();
    // Marking the old session superseded makes its pending coroutines return at their next check.
    if (current_) current_->superseded = true;
    current_ = session;
    state_.clients = session->clients;
    state_.sessionKey = session->key;
    publish();

    // An empty payload is sent when sealing failed. No cancellation is passed, so a superseded
    // session's call runs to its end, and its answer is dropped by the check below.
    auto pending = multiPairing_.initialize(sealedList.value_or(QString()), nullptr);
    auto response = co_await std::move(pending);
    // Both this object and the session must still be current; otherwise nothing of this answer
    // reaches the state.
    if (!self || session->superseded) co_return;

    if (!response) {
        state_.failed = true;
        state_.isLoading = false;
        publish();
        co_return;
    }
    // A missing or unparsable expiry gives no value, and that fails the session below.
    const auto expiration = response->expirationDate ? parseExpirationDate(*response->expirationDate) : std::nullopt;
    // A session that is over before it is shown (a clock far off the backend's) would only be
    // replaced again at once, without end.
    if (!response->pairingToken || !expiration || *expiration <= now_()) {
        state_.failed = true;
        state_.isLoading = false;
        publish();
        co_return;
    }
    session->token = *response->pairingToken;
    session->expiration = *expiration;
    state_.expirationDate = *expiration;
    // The QR text is stored as UTF-8 bytes.
    state_.qrData = PairingSession{session->token, session->key}.qrCodeText().toUtf8();
    state_.failed = false;
    state_.isLoading = false;
    publish();
    // Goes through send, so the same token and key checks guard the start of polling.
    send(RetrieveClients{session->token});
}

// The pause doubles per failure, with the exponent capped at 8 and the result capped at
// longestFailurePause. With a first pause of 500 ms, counts 0, 1 and 2 give 500, 1000 and 2000 ms,
// and no count gives more than 256 times the first pause.
std::chrono::milliseconds PrimeQRInstallerViewModel::failurePause(int failuresInARow) const {
    return std::min(timings_.longestFailurePause, timings_.firstFailurePause * (1 << std::min(failuresInARow, 8)));
}

// Waits a pause that grows with restartsInARow_, then reports whether a new session should start.
// It returns false when the object is gone, the poll was cancelled or the session was superseded.
// On true it counts the restart and clears poll_ if poll_ still names this poll.
QCoro::Task<bool> PrimeQRInstallerViewModel::pauseBeforeNewSession(std::shared_ptr<Session> session,
                                                                   std::shared_ptr<Poll> poll) {
    QPointer<PrimeQRInstallerViewModel> self(this);
    auto wait = timings_.sleep(failurePause(restartsInARow_), poll->cancellation);
    co_await std::move(wait);
    if (!self || poll->cancellation.isCancelled() || session->superseded) co_return false;
    ++restartsInARow_;
    if (poll_ == poll) poll_.reset();
    co_return true;
}

// Loops until ended(). It restarts the session at expiry; otherwise it fetches answers, finishes
// on an answer for one of this session's clients, restarts on any status other than 404, and
// between tries sleeps notYetPause or the failure backoff.
QCoro::Task<> PrimeQRInstallerViewModel::pollClients(std::shared_ptr<Session> session, std::shared_ptr<Poll> poll) {
    QPointer<PrimeQRInstallerViewModel> self(this);
    int failuresInARow = 0;
    // Captured by reference and evaluated after each await, since all three conditions can change
    // while the coroutine is suspended.
    const auto ended = [&] { return !self || poll->cancellation.isCancelled() || session->superseded; };
    while (!ended()) {
        // Expiry is checked before each fetch, so a lapsed token is not polled again; the new
        // session comes from Initialize.
        if (now_() >= session->expiration) {
            auto pause = pauseBeforeNewSession(session, poll);
            if (!co_await std::move(pause)) co_return;
            send(Initialize{});
            co_return;
        }
        auto pending = multiPairing_.retrieveClients(session->token, poll->request);
        auto answers = co_await std::move(pending);
        if (ended()) co_return;

        std::chrono::milliseconds pause = timings_.notYetPause;
        if (answers) {
            // Only an answer for one of this session's clients finishes the pairing; an empty list
            // or one for other clients means the phone has not answered yet.
            const bool forThisSession = std::any_of(answers->begin(), answers->end(), [&](const auto& answer) {
                return std::any_of(session->clients.begin(), session->clients.end(),
                                   [&](const PairingClient& client) { return client.idText() == answer.clientId; });
            });
            // Any decoded answer shows the backend is reachable, so the restart backoff starts
            // over.
            restartsInARow_ = 0;
            if (forThisSession) {
                // poll_ is cleared only while it still names this run, so a newer poll is left
                // alone.
                if (poll_ == poll) poll_.reset();
                // The full list is passed on; finishPairing matches each client to its answer
                // itself.
                common::startTask(finishPairing(session, std::move(*answers)));
                co_return;
            }
            failuresInARow = 0;
        } else if (answers.error().kind == RequestError::Kind::requestFailed) {
            // 404 means the phone has not answered yet. Any other status is taken as the backend
            // refusing the session, which restarts after a pause.
            if (answers.error().statusCode != 404) {
                logError(
                    LogCategory::server,
                    QStringLiteral("[PrimeQRInstallerViewModel] The backend refused the pairing session (status %1); "
                                   "starting a new one")
                        .arg(answers.error().statusCode));
                auto restart = pauseBeforeNewSession(session, poll);
                if (!co_await std::move(restart)) co_return;
                send(Initialize{});
                co_return;
            }
            // A 404 resets both counters, as an empty list does.
            restartsInARow_ = 0;
            failuresInARow = 0;
        } else {
            // No answer at all (or one that did not decode): back off before the next try.
            pause = failurePause(failuresInARow);
            // The first failure waits failurePause(0), the first pause itself; the counter grows
            // only afterwards, so the next failure waits twice as long.
            ++failuresInARow;
        }
        // Cancelling the poll's token ends this sleep early, and ended() then stops the loop.
        auto wait = timings_.sleep(pause, poll->cancellation);
        co_await std::move(wait);
    }
}

// Opens each answer with the session key. Answers that fail to decrypt or are not JSON are logged
// and skipped. When a clientId is answered twice, the later payload is kept.
std::map<QString, common::PairingPayload> PrimeQRInstallerViewModel::decryptPairingPayload(
    const Session& session, const std::vector<MultiPairingAuthorizedClientResponse>& answers) {
    std::map<QString, common::PairingPayload> payloads;
    for (const auto& answer : answers) {
        auto payload = common::openPairingPayload(answer.pairingPayload, session.key);
        if (!payload) {
            logError(LogCategory::server,
                     payload.error() == common::PayloadOpenError::invalidJson
                         ? QStringLiteral("[PairingService] Failed to decode pairing payload JSON")
                         : QStringLiteral("[PairingService] Failed to decrypt pairing payload ciphertext"));
            continue;
        }
        payloads.insert_or_assign(answer.clientId, std::move(*payload));
    }
    return payloads;
}

// Builds one config for each session client that has both an answer and an opened payload, in the
// session's client order. Clients lacking either, or whose key cannot be converted, are logged and
// skipped.
std::vector<common::DeviceConfig> PrimeQRInstallerViewModel::makeDeviceConfigs(
    const Session& session, const std::map<QString, common::PairingPayload>& payloads,
    const std::vector<MultiPairingAuthorizedClientResponse>& answers) {
    std::vector<common::DeviceConfig> configs;
    for (const PairingClient& client : session.clients) {
        const QString id = client.idText();
        const auto answer =
            std::find_if(answers.begin(), answers.end(), [&](const auto& a) { return a.clientId == id; });
        const auto payload = payloads.find(id);
        if (answer == answers.end() || payload == payloads.end()) {
            logError(LogCategory::server, noMatchText(id));
            continue;
        }
        common::DeviceConfig config;
        config.id = id;
        config.type = client.type;
        config.browser = client.browser;
        config.name = client.name;
        config.authenticationToken = answer->authenticationToken;
        config.localNetworkConfig = payload->second.localNetworkConfig;
        config.keys.client.ecdsa.publicKey = client.ecdsaPublicKey;
        // The device client's private key goes in as its Base64 signing key blob, unchanged.
        // Browser keys are converted from the X9.63 text to PKCS#8 Base64.
        if (client.type == QLatin1String("cindral")) {
            config.keys.client.ecdsa.privateKey = QString::fromLatin1(client.ecdsaPrivateKey.view());
        } else if (auto der = pkcs8FromX963Text(client.ecdsaPrivateKey)) {
            config.keys.client.ecdsa.privateKey = *der;
        } else {
            // The extension reads only the PKCS#8 form; a key in any other form would be unusable.
            logError(LogCategory::server,
                     QStringLiteral("[PairingService] Unable to convert the signing key for clientId: ") + id);
            continue;
        }
        config.keys.phone.ecdh.publicKey = payload->second.ecdhPublicKey;
        config.keys.phone.ecdsa.publicKey = payload->second.ecdsaPublicKey;
        configs.push_back(std::move(config));
    }
    return configs;
}

void PrimeQRInstallerViewModel::saveDeviceConfigs(const PrimeQRKeychain& keychain,
                                                  const std::vector<common::DeviceConfig>& configs) {
    common::DeviceConfigs item;
    // Keyed by entryKey, so of two configs with the same key, the later one is kept.
    for (const auto& config : configs) item.insert_or_assign(config.entryKey(), config);
    keychain.saveDeviceConfigs(item);
}

// Turns the answers into device configs, saves them, asks for the manifests and then verifies the
// keychain. A failure at any step ends the session with failed set and the key and QR cleared.
QCoro::Task<> PrimeQRInstallerViewModel::finishPairing(std::shared_ptr<Session> session,
                                                       std::vector<MultiPairingAuthorizedClientResponse> answers) {
    QPointer<PrimeQRInstallerViewModel> self(this);
    // A superseded session, or one whose key has already been cleared, is not finished.
    if (session->superseded || !state_.sessionKey) co_return;
    // A local copy is used across the verification await, during which this object may be
    // destroyed.
    const auto keychain = keychain_;
    // The phone has answered and will not answer again: the step shows its error, and "Try
    // again" starts a new session.
    const auto endWithout = [&](const QString& reason) {
        logError(LogCategory::businessRule, QStringLiteral("Unable to finish pairing: ") + reason);
        // A superseded session leaves the state to the newer one; only the log remains.
        if (!session->superseded) {
            state_.sessionKey.reset();
            state_.qrData.reset();
            state_.failed = true;
            state_.isLoading = false;
            publish();
        }
    };

    const auto payloads = decryptPairingPayload(*session, answers);
    const auto configs = makeDeviceConfigs(*session, payloads, answers);
    // An earlier pairing's item is never replaced by one that pairs nothing.
    if (configs.empty()) {
        endWithout(QStringLiteral("no client could be paired"));
        co_return;
    }
    // Saving and the manifest request both happen before verification, and a failed verification
    // does not undo either.
    saveDeviceConfigs(*keychain, configs);
    manifest_->pairingFinished();

    auto verification = keychain->verifyDeviceConfigs();
    const bool verified = co_await std::move(verification);
    // If the view model is gone, nothing is published.
    if (!self) co_return;
    if (!verified) {
        endWithout(toString(KeychainError::verificationFailed));
        co_return;
    }
    // A newer session started during verification keeps its own state, and the stored configs
    // stay.
    if (session->superseded) co_return;
    // Clearing the key makes later RetrieveClients and finish requests for this session do
    // nothing.
    state_.sessionKey.reset();
    state_.isPairingComplete = true;
    publish();
}

}  // namespace installer
