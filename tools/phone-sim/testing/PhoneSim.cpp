#include "tools/phone-sim/testing/PhoneSim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"
#include "tests/support/TimeScale.h"

namespace phonesim::testing {

using platform::crypto::base64Encode;

PhoneKeys PhoneKeys::generate() {
    PhoneKeys keys;
    keys.signing = platform::crypto::P256PrivateKey::generate();
    keys.agreement = platform::crypto::P256PrivateKey::generate();
    keys.safeKey = platform::crypto::randomBytes(32).value_or(QByteArray(32, '\x5A'));
    return keys;
}

QString uniqueServiceName(const QString& prefix) {
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

PhoneSim::PhoneSim(PhoneKeys keys) : keys_(std::move(keys)) {}

PhoneSim::~PhoneSim() { stop(); }

namespace {

// Bounded by `timeout` on the test command's scale (tests/support/TimeScale.h).
bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    timeout = testsupport::scaled(timeout);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= timeout.count()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
    return true;
}

}  // namespace

bool PhoneSim::start(const PhoneSimOptions& options, QString* error) {
    return launch(options, error) && waitUntilReady(error);
}

bool PhoneSim::fail(const QString& reason, QString* error) {
    if (error) *error = reason + QStringLiteral("; stderr: ") + QString::fromUtf8(errorOutput());
    stop();
    return false;
}

bool PhoneSim::launch(const PhoneSimOptions& options, QString* error) {
    auto fail = [&](const QString& reason) { return this->fail(reason, error); };
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) return fail(QStringLiteral("no temporary folder"));

    nlohmann::json clients = nlohmann::json::object();
    for (const auto& [deviceId, key] : options.clients) clients[deviceId.toStdString()] = base64Encode(key.x963()).toStdString();
    const nlohmann::json keyFile{{"signingKey", base64Encode(keys_.signing.rawScalar().view()).toStdString()},
                                 {"agreementKey", base64Encode(keys_.agreement.rawScalar().view()).toStdString()},
                                 {"safeKey", base64Encode(keys_.safeKey).toStdString()},
                                 {"clients", clients}};
    const QString keyPath = folder_->filePath(QStringLiteral("phone-keys.json"));
    {
        QFile file(keyPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(QStringLiteral("cannot write the key file"));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QByteArray::fromStdString(keyFile.dump()));
    }

    QStringList arguments{QStringLiteral("--keys"), keyPath, QStringLiteral("--policy"), options.policy,
                          QStringLiteral("--wait-ms"), QString::number(options.waitMs),
                          QStringLiteral("--relay-hold-ms"), QString::number(options.relayHoldMs)};
    if (!options.serviceName.isEmpty()) arguments << QStringLiteral("--name") << options.serviceName;
    if (!options.passcode.isEmpty()) arguments << QStringLiteral("--passcode") << options.passcode;
    if (options.answerRelayedOnLink) arguments << QStringLiteral("--answer-relayed-on-link");
    if (!options.fastOpen) arguments << QStringLiteral("--no-fast-open");
    if (options.backendControlPort != 0)
        arguments << QStringLiteral("--backend-control") << QString::number(options.backendControlPort);
    if (!options.backendHost.isEmpty()) arguments << QStringLiteral("--backend") << options.backendHost;
    if (!options.backendCaFile.isEmpty()) arguments << QStringLiteral("--backend-ca") << options.backendCaFile;
    if (!options.authToken.isEmpty()) arguments << QStringLiteral("--auth-token") << options.authToken;

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setProgram(QStringLiteral(PHONE_SIM_PROGRAM));
    process_->setArguments(arguments);
    process_->start();
    if (!process_->waitForStarted(testsupport::scaledMs(10'000))) return fail(QStringLiteral("phone-sim did not start: ") + process_->errorString());
    return true;
}

bool PhoneSim::waitUntilReady(QString* error) {
    if (!process_) return fail(QStringLiteral("phone-sim was not launched"), error);
    runLoopUntil([&] {
        collect();
        return ready_ || process_->state() == QProcess::NotRunning;
    }, std::chrono::seconds(15));
    if (!ready_) return fail(QStringLiteral("phone-sim did not report READY"), error);
    return true;
}

void PhoneSim::stop() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();  // the program ends when its input closes
        if (!process_->waitForFinished(testsupport::scaledMs(5'000))) {
            process_->terminate();
            if (!process_->waitForFinished(testsupport::scaledMs(5'000))) process_->kill();
        }
    }
    if (process_) collect();
    process_.reset();
    ready_ = false;
}

bool PhoneSim::isRunning() const { return process_ && process_->state() == QProcess::Running; }

void PhoneSim::collect() {
    if (!process_) return;
    output_ += process_->readAllStandardOutput();
    errors_ += process_->readAllStandardError();
    static const QRegularExpression readyLine(QStringLiteral("^READY link=(\\d+) relay=(\\d+)$"));
    qsizetype end;
    while ((end = output_.indexOf('\n')) >= 0) {
        const QByteArray line = output_.left(end).trimmed();
        output_.remove(0, end + 1);
        if (line.startsWith("EVENT ")) {
            auto event = nlohmann::json::parse(line.mid(6).toStdString(), nullptr, false);
            if (!event.is_discarded()) events_.push_back(std::move(event));
            continue;
        }
        const auto match = readyLine.match(QString::fromUtf8(line));
        if (match.hasMatch()) {
            linkPort_ = quint16(match.captured(1).toUInt());
            relayPort_ = quint16(match.captured(2).toUInt());
            ready_ = true;
        }
    }
}

std::vector<nlohmann::json> PhoneSim::events() {
    collect();
    return events_;
}

std::vector<nlohmann::json> PhoneSim::events(const std::string& kind) {
    std::vector<nlohmann::json> matching;
    for (const auto& event : events())
        if (event.value("event", std::string()) == kind) matching.push_back(event);
    return matching;
}

std::optional<nlohmann::json> PhoneSim::waitForEvent(const std::function<bool(const nlohmann::json&)>& match,
                                                     std::chrono::milliseconds timeout) {
    std::optional<nlohmann::json> found;
    runLoopUntil([&] {
        for (const auto& event : events())
            if (match(event)) {
                found = event;
                return true;
            }
        return false;
    }, timeout);
    return found;
}

std::optional<nlohmann::json> PhoneSim::waitForEvent(const std::string& kind, std::chrono::milliseconds timeout) {
    return waitForEvent([&](const nlohmann::json& event) { return event.value("event", std::string()) == kind; }, timeout);
}

QByteArray PhoneSim::errorOutput() {
    collect();
    return errors_;
}

void PhoneSim::pair(const QString& link) {
    if (!process_) return;
    process_->write("pair " + link.toUtf8() + '\n');
}

void PhoneSim::pairImage(const QString& path) {
    if (!process_) return;
    process_->write("pair-image " + path.toUtf8() + '\n');
}

void PhoneSim::sendUnsolicited(const QString& transaction) {
    if (!process_) return;
    process_->write(transaction.isEmpty() ? QByteArray("send-unsolicited\n") : "send-unsolicited " + transaction.toUtf8() + '\n');
}

void PhoneSim::lock() {
    if (!process_) return;
    process_->write("lock\n");
}

void PhoneSim::unpublish() {
    if (!process_) return;
    process_->write("unpublish\n");
}

}  // namespace phonesim::testing
