#pragma once
// Starts tools/phone-sim for a test: fresh keys (written to a private temporary folder), the
// options the test chooses, and the simulator's event lines, collected while the test runs the
// event loop. Each test should publish under its own service name (uniqueServiceName()).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/crypto/P256.h"

namespace phonesim::testing {

struct PhoneKeys {
    platform::crypto::P256PrivateKey signing;
    platform::crypto::P256PrivateKey agreement;
    QByteArray safeKey;  // 32 bytes

    static PhoneKeys generate();
};

struct PhoneSimOptions {
    QString serviceName;  // empty: nothing is published
    QString policy = QStringLiteral("approve");
    int waitMs = 0;
    bool answerRelayedOnLink = false;
    int relayHoldMs = 30000;
    bool fastOpen = true;  // the link port takes TCP Fast Open SYNs
    int backendControlPort = 0;  // the development backend's control port, 0: no relay
    QString backendHost;         // the backend API ("127.0.0.1:<port>"), for pairing
    QString backendCaFile;       // the certificate it presents
    QString authToken;           // the phone's sign-in with the backend
    QString passcode;
    std::map<QString, platform::crypto::P256PublicKey> clients;  // device id -> signing public key
};

// "<prefix>-<12 hex digits>"
QString uniqueServiceName(const QString& prefix = QStringLiteral("korvi-phone"));

class PhoneSim {
public:
    explicit PhoneSim(PhoneKeys keys = PhoneKeys::generate());
    ~PhoneSim();
    PhoneSim(const PhoneSim&) = delete;
    PhoneSim& operator=(const PhoneSim&) = delete;

    // Starts the program and waits (up to 15 s) for READY; false with the reason otherwise.
    bool start(const PhoneSimOptions& options, QString* error = nullptr);
    // The two halves of start(), so that several simulators can get ready at the same time.
    bool launch(const PhoneSimOptions& options, QString* error = nullptr);
    bool waitUntilReady(QString* error = nullptr);
    // Closes the program's input and waits for it to end.
    void stop();
    bool isRunning() const;

    const PhoneKeys& keys() const { return keys_; }
    quint16 linkPort() const { return linkPort_; }
    quint16 relayPort() const { return relayPort_; }

    // Every event so far, oldest first; with a kind, only those whose "event" is that kind.
    std::vector<nlohmann::json> events();
    std::vector<nlohmann::json> events(const std::string& kind);
    // Runs the event loop until an event satisfies `match` (or the time is up).
    std::optional<nlohmann::json> waitForEvent(const std::function<bool(const nlohmann::json&)>& match,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::optional<nlohmann::json> waitForEvent(const std::string& kind,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Standard error so far (the program's complaints).
    QByteArray errorOutput();

    // Sends the "pair" command with a client's pair-client link.
    void pair(const QString& link);
    // Sends the "pair-image" command: the phone reads the link from a picture of its QR code.
    void pairImage(const QString& path);
    // Sends "send-unsolicited": a reply no request asked for, under `transaction` (empty: a fresh
    // one), on every link whose client has introduced itself; an "unsolicited" event per link.
    void sendUnsolicited(const QString& transaction = {});
    // Sends "lock": the lock notice on every open link; a "lockNotice" event per link.
    void lock();
    // Sends "unpublish": the phone's service leaves the listings, its links stay open; an
    // "unpublished" event.
    void unpublish();

private:
    void collect();
    bool fail(const QString& reason, QString* error);

    PhoneKeys keys_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
    QByteArray errors_;
    std::vector<nlohmann::json> events_;
    quint16 linkPort_ = 0;
    quint16 relayPort_ = 0;
    bool ready_ = false;
};

}  // namespace phonesim::testing
