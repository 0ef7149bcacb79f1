#include "tools/dev-backend/testing/DevBackend.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <stdexcept>

#include "tests/support/TimeScale.h"

namespace devbackend::testing {

std::optional<QString> RecordedRequest::header(const QString& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

QStringList RecordedRequest::headerNames() const {
    QStringList names;
    for (const auto& entry : headers) names << entry.first;
    return names;
}

DevBackend::DevBackend() = default;

DevBackend::~DevBackend() { stop(); }

bool DevBackend::start(QString* error) {
    auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        stop();
        return false;
    };
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) return fail(QStringLiteral("no temporary folder"));
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setProgram(QStringLiteral(DEV_BACKEND_PROGRAM));
    process_->setArguments({QStringLiteral("--cert-out"), caFile()});
    process_->start();
    if (!process_->waitForStarted(testsupport::scaledMs(10'000))) return fail(QStringLiteral("dev-backend did not start: ") + process_->errorString());

    static const QRegularExpression ready(QStringLiteral("READY https=(\\d+) control=(\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(testsupport::scaled(std::chrono::seconds(10)));
    while (!deadline.hasExpired()) {
        if (!process_->waitForReadyRead(int(deadline.remainingTime()))) break;
        output += process_->readAllStandardOutput();
        const auto match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            controlPort_ = match.captured(2).toInt();
            return true;
        }
    }
    return fail(QStringLiteral("dev-backend did not report READY: ") + QString::fromUtf8(process_->readAllStandardError()));
}

void DevBackend::stop() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();  // the program exits when its input closes
        if (!process_->waitForFinished(testsupport::scaledMs(5'000))) {
            process_->terminate();
            if (!process_->waitForFinished(testsupport::scaledMs(5'000))) process_->kill();
        }
    }
    process_.reset();
    port_ = controlPort_ = 0;
}

bool DevBackend::isRunning() const { return process_ && process_->state() == QProcess::Running; }

QString DevBackend::host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

QString DevBackend::caFile() const { return folder_ ? folder_->filePath(QStringLiteral("dev-backend-ca.pem")) : QString(); }

nlohmann::json DevBackend::control(const char* method, const char* path, const std::optional<nlohmann::json>& body) {
    httplib::Client client("127.0.0.1", controlPort_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Result result = std::string(method) == "GET"    ? client.Get(path)
                             : std::string(method) == "DELETE" ? client.Delete(path)
                                                               : client.Post(path, body ? body->dump() : std::string("{}"),
                                                                             "application/json");
    if (!result || result->status != 200)
        throw std::runtime_error(std::string("dev-backend control ") + method + " " + path + " failed" +
                                 (result ? ": " + result->body : std::string()));
    return nlohmann::json::parse(result->body, nullptr, false);
}

void DevBackend::reset() { control("POST", "/control/reset"); }

void DevBackend::seedAccount(const nlohmann::json& account) { control("POST", "/control/accounts", account); }

nlohmann::json DevBackend::accounts() { return control("GET", "/control/accounts"); }

void DevBackend::seedPairing(const QString& nonce, const QString& authenticationToken, const QString& pairingPayload) {
    control("POST", "/control/pairings",
            nlohmann::json{{"nonce", nonce.toStdString()},
                           {"authenticationToken", authenticationToken.toStdString()},
                           {"pairingPayload", pairingPayload.toStdString()}});
}

void DevBackend::queueRelayReply(int status, const QByteArray& body) {
    control("POST", "/control/relay-replies", nlohmann::json{{"status", status}, {"body", body.toStdString()}});
}

void DevBackend::answerOnce(const QString& path, int status, const QByteArray& body) {
    addRule(nlohmann::json{{"path", path.toStdString()}, {"status", status}, {"bodyBase64", body.toBase64().toStdString()}, {"times", 1}});
}

void DevBackend::addRule(const nlohmann::json& rule) { control("POST", "/control/rules", rule); }

void DevBackend::clearRules() { control("DELETE", "/control/rules"); }

std::vector<RecordedRequest> DevBackend::requests() {
    std::vector<RecordedRequest> list;
    for (const auto& entry : control("GET", "/control/requests")) {
        RecordedRequest recorded;
        recorded.method = QString::fromStdString(entry.at("method").get<std::string>());
        recorded.path = QString::fromStdString(entry.at("path").get<std::string>());
        recorded.query = QString::fromStdString(entry.at("query").get<std::string>());
        for (const auto& header : entry.at("headers"))
            recorded.headers.append({QString::fromStdString(header.at(0).get<std::string>()),
                                     QString::fromStdString(header.at(1).get<std::string>())});
        recorded.rawPath = QString::fromStdString(entry.at("rawPath").get<std::string>());
        recorded.body = QByteArray::fromBase64(QByteArray::fromStdString(entry.at("bodyBase64").get<std::string>()));
        list.push_back(std::move(recorded));
    }
    return list;
}

void DevBackend::clearRequests() { control("DELETE", "/control/requests"); }

void DevBackend::seedUpdateFile(const QString& name, const QByteArray& bytes, const QString& contentType) {
    control("POST", "/control/updates",
            nlohmann::json{{"name", name.toStdString()},
                           {"bodyBase64", bytes.toBase64().toStdString()},
                           {"contentType", contentType.toStdString()}});
}

}  // namespace devbackend::testing
