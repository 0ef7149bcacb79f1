#pragma once
// Starts tools/dev-backend for a test: the program on free ports of 127.0.0.1, its certificate in
// a private temporary folder, and a synchronous client of its control port. Tests point the
// backend clients at host() and trust caFile().

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace devbackend::testing {

struct RecordedRequest {
    QString method;
    QString path;     // decoded
    QString rawPath;  // as sent
    QString query;    // as sent
    QList<QPair<QString, QString>> headers;  // names as sent
    QByteArray body;

    // The value of a header (names compared without case), or none.
    std::optional<QString> header(const QString& name) const;
    // The names of all headers as sent.
    QStringList headerNames() const;
};

class DevBackend {
public:
    DevBackend();
    ~DevBackend();
    DevBackend(const DevBackend&) = delete;
    DevBackend& operator=(const DevBackend&) = delete;

    // Starts the program and waits (up to 10 s) until it listens; false with a reason otherwise.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const;

    QString host() const;     // "127.0.0.1:<port>", the form the environment item stores
    int port() const { return port_; }
    int controlPort() const { return controlPort_; }
    QString caFile() const;   // PEM of the server's self-signed certificate

    // Control interface. Each throws std::runtime_error when the control port does not answer 200.
    void reset();
    void seedAccount(const nlohmann::json& account);  // {"token", "userId", "deviceLimit", "devices", ...}
    nlohmann::json accounts();
    void seedPairing(const QString& nonce, const QString& authenticationToken, const QString& pairingPayload);
    void queueRelayReply(int status, const QByteArray& body);
    // {"method", "path", "status", "body", "headers": {name: value}, "delayMs", "truncate", "drop", "dropAnswer",
    //  "times"}
    void addRule(const nlohmann::json& rule);
    // The next request to `path` answers with `status` and exactly these bytes.
    void answerOnce(const QString& path, int status, const QByteArray& body);
    void clearRules();
    std::vector<RecordedRequest> requests();
    void clearRequests();
    // Serves `bytes` at https://<host>/updates/<name> (the update feed, archives, release notes).
    void seedUpdateFile(const QString& name, const QByteArray& bytes,
                        const QString& contentType = QStringLiteral("application/octet-stream"));

private:
    nlohmann::json control(const char* method, const char* path, const std::optional<nlohmann::json>& body = std::nullopt);

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    int controlPort_ = 0;
};

}  // namespace devbackend::testing
