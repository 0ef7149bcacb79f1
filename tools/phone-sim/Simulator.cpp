#include "tools/phone-sim/Simulator.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

#include "platform/crypto/Random.h"
#include "tools/phone-sim/ClientMessage.h"

namespace phonesim {

using Json = nlohmann::json;

namespace {

constexpr qsizetype largestRequestHead = 64 * 1024;
constexpr qsizetype largestRequestBody = 2 * 1024 * 1024;
constexpr std::uint32_t oversizeLength = 0xFFFFFFF0u;

std::string text(const QString& value) { return value.toStdString(); }

QString newTransaction() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

QByteArray errorBody(const QString& message) { return QByteArray::fromStdString(Json{{"error", text(message)}}.dump()); }

}  // namespace

struct Simulator::Link {
    int id = 0;
    QPointer<QTcpSocket> socket;
    FrameCollector frames;
    QString clientId;
};

struct Simulator::RelayCall {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool complete = false;
    bool answered = false;
};

struct Simulator::Job {
    OpenedRequest request;
    std::optional<OpenedRequest> before;  // what a stale reply answers instead
};

// A relayed request waiting for its client's link.
struct Simulator::Held {
    std::weak_ptr<RelayCall> call;
    Job job;
    QTimer timer;
    bool answeredOnLink = false;
};

Simulator::Simulator(SimulatorConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(new QNetworkAccessManager(this)) {
    connect(&links_, &QTcpServer::newConnection, this, &Simulator::onNewLink);
    connect(&relay_, &QTcpServer::newConnection, this, &Simulator::onNewRelayCall);
}

Simulator::~Simulator() {
    // Quietly: a socket's disconnected() would otherwise change these lists while they are walked.
    for (const auto& link : open_)
        if (link->socket) {
            link->socket->disconnect(this);
            link->socket->abort();
        }
    for (const auto& call : calls_)
        if (call->socket) {
            call->socket->disconnect(this);
            call->socket->abort();
        }
}

bool Simulator::listen(quint16 linkPort, quint16 relayPort, QString* error) {
    if (!links_.listen(QHostAddress::LocalHost, linkPort)) {
        if (error) *error = QStringLiteral("link port: ") + links_.errorString();
        return false;
    }
    if (!relay_.listen(QHostAddress::LocalHost, relayPort)) {
        if (error) *error = QStringLiteral("relay port: ") + relay_.errorString();
        return false;
    }
    if (config_.fastOpen) {
        // As the phone's listener does: a client holding our cookie may put its first frame in
        // the SYN. Where the kernel does not offer it, links open the usual way.
        int queue = 16;
        ::setsockopt(int(links_.socketDescriptor()), IPPROTO_TCP, TCP_FASTOPEN, &queue, sizeof queue);
    }
    return true;
}

int Simulator::fastOpenQueue() const {
    int queue = 0;
    socklen_t size = sizeof queue;
    if (::getsockopt(int(links_.socketDescriptor()), IPPROTO_TCP, TCP_FASTOPEN, &queue, &size) != 0) return 0;
    return queue;
}

void Simulator::report(Json event) { emit this->event(QString::fromStdString(event.dump())); }

// ---- links ----

void Simulator::onNewLink() {
    while (QTcpSocket* socket = links_.nextPendingConnection()) {
        auto link = std::make_shared<Link>();
        link->id = nextLinkId_++;
        link->socket = socket;
        open_.push_back(link);
        std::weak_ptr<Link> weak = link;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            if (auto link = weak.lock()) onLinkBytes(link);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
            if (auto link = weak.lock()) dropLink(link);
        });
        report({{"event", "connected"}, {"link", link->id}});
    }
}

void Simulator::dropLink(const std::shared_ptr<Link>& link) {
    auto found = std::find(open_.begin(), open_.end(), link);
    if (found == open_.end()) return;
    open_.erase(found);
    report({{"event", "disconnected"}, {"link", link->id}, {"midFrame", link->frames.midFrame()}});
    if (link->socket) {
        link->socket->disconnect(this);
        link->socket->abort();
        link->socket->deleteLater();
    }
}

void Simulator::onLinkBytes(const std::shared_ptr<Link>& link) {
    if (!link->socket) return;
    if (link->frames.add(link->socket->readAll()) == FrameCollector::Status::tooLarge) {
        report({{"event", "linkError"}, {"link", link->id}, {"reason", "frame too large"}});
        dropLink(link);
        return;
    }
    for (const QByteArray& body : link->frames.take()) {
        auto message = readClientMessage(body);
        if (!message) {
            report({{"event", "rejected"}, {"road", "link"}, {"link", link->id}, {"reason", text(message.error())}});
            continue;
        }
        if (auto* hello = std::get_if<Initialize>(&*message)) {
            link->clientId = hello->clientId;
            report({{"event", "initialize"}, {"link", link->id}, {"clientId", text(hello->clientId)}});
            answerHeldOn(link);
        } else if (auto* request = std::get_if<ClientRequest>(&*message)) {
            auto job = open(request->envelope, {{"road", "link"}, {"link", link->id}, {"messageId", text(request->messageId)}});
            if (!job) continue;
            QTimer::singleShot(config_.policy.wait, this, [this, weak = std::weak_ptr<Link>(link), job = *job] {
                if (auto link = weak.lock()) answerOnLink(link, job);
            });
        } else {
            report({{"event", "unknownEvent"}, {"link", link->id}});
        }
    }
}

std::shared_ptr<Simulator::Link> Simulator::linkOf(const QString& clientId) const {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if ((*it)->clientId == clientId && (*it)->socket) return *it;
    return nullptr;
}

std::optional<Simulator::Job> Simulator::open(const Json& envelope, Json details) {
    auto opened = openRequest(config_.identity, envelope);
    if (!opened) {
        details["event"] = "rejected";
        details["reason"] = text(opened.error());
        report(details);
        return std::nullopt;
    }
    details["event"] = "request";
    details["transaction"] = text(opened->transaction);
    details["deviceId"] = text(opened->deviceId);
    details["plaintext"] = opened->plaintext.toStdString();
    auto prompt = keyRequestPrompt(opened->request);
    if (prompt) details["prompt"] = *prompt;
    report(details);
    Job job{*opened, previous_};
    previous_ = *opened;
    return job;
}

std::optional<QByteArray> Simulator::replyBody(const Job& job) {
    const Answer answer = config_.policy.answer;
    OpenedRequest target = job.request;
    if (answer == Answer::stale) {
        if (job.before) {
            target = *job.before;
        } else {
            // Nothing came before: a reply to a request this client never made.
            target.transaction = newTransaction();
            target.replyKey = platform::crypto::P256PrivateKey::generate().publicKey();
        }
    }
    QByteArray plaintext = answer == Answer::decline ? keyAnswer({}) : keyAnswer(config_.identity.safeKey.view());
    auto reply = sealReply(config_.identity, target.replyKey, target.transaction, plaintext);
    plaintext.fill('\0');
    if (!reply) {
        report({{"event", "error"}, {"reason", text(reply.error())}});
        return std::nullopt;
    }
    return QByteArray::fromStdString(reply->dump());
}

void Simulator::answerOnLink(const std::shared_ptr<Link>& link, const Job& job) {
    QTcpSocket* socket = link->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    const Answer answer = config_.policy.answer;
    switch (answer) {
    case Answer::approve:
    case Answer::decline:
    case Answer::stale: {
        auto body = replyBody(job);
        if (!body) return;
        socket->write(framed(*body));
        break;
    }
    case Answer::garbage: socket->write(framed("this is not a phone response")); break;
    case Answer::dropMidFrame: {
        auto body = replyBody(Job{job.request, std::nullopt});
        if (!body) return;
        QByteArray whole = framed(*body);
        socket->write(whole.left(4 + body->size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        break;
    }
    case Answer::oversize: socket->write(lengthPrefix(oversizeLength) + QByteArray(16, 'x')); break;
    }
    report({{"event", "reply"}, {"road", "link"}, {"link", link->id}, {"answer", text(nameOf(answer))},
            {"transaction", text(job.request.transaction)}});
}

void Simulator::answerHeldOn(const std::shared_ptr<Link>& link) {
    // Every link the client introduces gets the answer: a client may drop a link and open a new
    // one before it has read what came on the old one. The relay call ends when its hold ends.
    for (const auto& held : held_) {
        if (held->job.request.deviceId != link->clientId) continue;
        held->answeredOnLink = true;
        QTimer::singleShot(config_.policy.wait, this, [this, weakLink = std::weak_ptr<Link>(link), job = held->job] {
            if (auto link = weakLink.lock()) answerOnLink(link, job);
        });
    }
}

void Simulator::sendUnsolicited(const QString& transaction) {
    bool sent = false;
    for (const auto& link : open_) {
        if (!link->socket || link->clientId.isEmpty()) continue;
        const QString unasked = transaction.isEmpty() ? newTransaction() : transaction;
        auto replyKey = previous_ && previous_->deviceId == link->clientId
                            ? previous_->replyKey
                            : platform::crypto::P256PrivateKey::generate().publicKey();
        auto reply = sealReply(config_.identity, replyKey, unasked, keyAnswer({}));
        if (!reply) return report({{"event", "error"}, {"reason", text(reply.error())}});
        link->socket->write(framed(QByteArray::fromStdString(reply->dump())));
        sent = true;
        report({{"event", "unsolicited"}, {"link", link->id}, {"transaction", text(unasked)}});
    }
    if (!sent) report({{"event", "error"}, {"reason", "no introduced link to send on"}});
}

void Simulator::lock() {
    for (const auto& link : open_) {
        if (!link->socket) continue;
        link->socket->write(framed(R"({"type":"LockedEvent"})"));
        report({{"event", "lockNotice"}, {"link", link->id}});
    }
}

// ---- relay ----

void Simulator::onNewRelayCall() {
    while (QTcpSocket* socket = relay_.nextPendingConnection()) {
        auto call = std::make_shared<RelayCall>();
        call->socket = socket;
        calls_.push_back(call);
        std::weak_ptr<RelayCall> weak = call;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            if (auto call = weak.lock()) onRelayBytes(call);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
            auto call = weak.lock();
            if (!call) return;
            calls_.remove(call);
            if (call->socket) call->socket->deleteLater();
        });
    }
}

void Simulator::onRelayBytes(const std::shared_ptr<RelayCall>& call) {
    if (!call->socket || call->complete) return;
    call->buffer += call->socket->readAll();
    const auto headEnd = call->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (call->buffer.size() > largestRequestHead) respond(call, 413, errorBody(QStringLiteral("request head too large")));
        return;
    }
    const QList<QByteArray> lines = call->buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == "content-length") {
            bool ok = false;
            length = lines[i].mid(colon + 1).trimmed().toLongLong(&ok);
            if (!ok || length < 0) return respond(call, 400, errorBody(QStringLiteral("bad Content-Length")));
        }
    }
    if (length > largestRequestBody) return respond(call, 413, errorBody(QStringLiteral("request body too large")));
    if (call->buffer.size() < headEnd + 4 + length) return;
    call->complete = true;
    if (requestLine.size() < 2 || requestLine[0] != "POST" || requestLine[1] != "/relay")
        return respond(call, 404, errorBody(QStringLiteral("not found")));
    handleRelayed(call, call->buffer.mid(headEnd + 4, length));
}

void Simulator::handleRelayed(const std::shared_ptr<RelayCall>& call, const QByteArray& body) {
    Json envelope = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (envelope.is_discarded()) {
        report({{"event", "rejected"}, {"road", "relay"}, {"reason", "not JSON"}});
        return respond(call, 400, errorBody(QStringLiteral("the message is not JSON")));
    }
    auto job = open(envelope, {{"road", "relay"}});
    if (!job) return respond(call, 400, errorBody(QStringLiteral("the message does not open")));

    if (config_.policy.answerRelayedOnLink) {
        auto held = std::make_shared<Held>();
        held->call = call;
        held->job = *job;
        held->timer.setSingleShot(true);
        connect(&held->timer, &QTimer::timeout, this, [this, weak = std::weak_ptr<Held>(held)] {
            auto held = weak.lock();
            if (!held) return;
            held_.remove(held);
            if (auto call = held->call.lock())
                respond(call, 504, errorBody(held->answeredOnLink ? QStringLiteral("answered on the local link")
                                                                  : QStringLiteral("no link to answer on")));
        });
        held->timer.start(config_.policy.relayHold);
        held_.push_back(held);
        if (auto link = linkOf(job->request.deviceId)) answerHeldOn(link);
        return;
    }
    QTimer::singleShot(config_.policy.wait, this, [this, weak = std::weak_ptr<RelayCall>(call), job = *job] {
        if (auto call = weak.lock()) answerRelay(call, job);
    });
}

void Simulator::answerRelay(const std::shared_ptr<RelayCall>& call, const Job& job) {
    const Answer answer = config_.policy.answer;
    switch (answer) {
    case Answer::approve:
    case Answer::decline:
    case Answer::stale: {
        auto body = replyBody(job);
        if (!body) return respond(call, 500, errorBody(QStringLiteral("the reply could not be sealed")));
        respond(call, 200, *body);
        break;
    }
    case Answer::garbage: respond(call, 200, "this is not a phone response"); break;
    case Answer::dropMidFrame:
    case Answer::oversize:
        call->answered = true;
        if (call->socket) call->socket->abort();
        break;
    }
    report({{"event", "reply"}, {"road", "relay"}, {"answer", text(nameOf(answer))}, {"transaction", text(job.request.transaction)}});
}

void Simulator::respond(const std::shared_ptr<RelayCall>& call, int status, const QByteArray& body) {
    if (call->answered || !call->socket) return;
    call->answered = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    call->socket->write(head + body);
    call->socket->disconnectFromHost();
}

// ---- the development backend ----

void Simulator::postControl(const QString& path, const Json& body, std::function<void(bool, QString)> done) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(config_.backendControlPort).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10000);
    // One call each: a kept-alive connection would hold one of the backend's few control threads.
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(body.dump()));
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) return done(true, {});
        done(false, QStringLiteral("status %1: %2 %3").arg(status).arg(reply->errorString(), QString::fromUtf8(reply->readAll())));
    });
}

void Simulator::registerWithBackend(std::function<void(bool, QString)> done) {
    if (config_.backendControlPort == 0) return done(false, QStringLiteral("no backend control port"));
    postControl(QStringLiteral("/control/phone-relay"), Json{{"port", relayPort()}}, std::move(done));
}

QNetworkRequest Simulator::backendRequest(const QString& path, const QString& pairingToken) const {
    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(config_.backendHost, path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Pairing-Token", pairingToken.toUtf8());
    request.setRawHeader("Authorization", config_.authToken.toUtf8());
    request.setTransferTimeout(10000);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!config_.backendCaFile.isEmpty()) {
        auto certificates = tls.caCertificates();
        certificates += QSslCertificate::fromPath(config_.backendCaFile);
        tls.setCaCertificates(certificates);
    }
    request.setSslConfiguration(tls);
    return request;
}

void Simulator::pairInstaller(const QString& linkText) {
    auto link = readInstallerLink(linkText);
    if (!link) return report({{"event", "pairingFailed"}, {"reason", text(link.error())}});
    if (config_.backendHost.isEmpty() || config_.authToken.isEmpty())
        return report({{"event", "pairingFailed"}, {"reason", "pairing needs --backend and --auth-token"}});
    // First the installer's sealed client list, then one answer for all of its clients.
    QNetworkReply* reply = network_->get(backendRequest(QStringLiteral("/api/multi-pairing/session"), link->pairingToken));
    connect(reply, &QNetworkReply::finished, this, [this, reply, link = *link] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return report({{"event", "pairingFailed"}, {"reason", text(QStringLiteral("status %1: %2").arg(status).arg(reply->errorString()))}});
        const auto json = Json::parse(body.begin(), body.end(), nullptr, false);
        if (!json.is_object() || !json.contains("encryptedPayload") || !json["encryptedPayload"].is_string())
            return report({{"event", "pairingFailed"}, {"reason", "the session has no encryptedPayload"}});
        auto clients = openClientList(QString::fromStdString(json["encryptedPayload"].get<std::string>()), link.sessionKey);
        if (!clients) return report({{"event", "pairingFailed"}, {"reason", text(clients.error())}});
        auto answer = installerAnswer(config_.identity, link, *clients, config_.service);
        if (!answer) return report({{"event", "pairingFailed"}, {"reason", text(answer.error())}});
        QNetworkReply* posted =
            network_->post(backendRequest(QStringLiteral("/api/multi-pairing/clients"), link.pairingToken), QByteArray::fromStdString(answer->dump()));
        connect(posted, &QNetworkReply::finished, this, [this, posted, link, clients = *clients] {
            posted->deleteLater();
            const int status = posted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (posted->error() != QNetworkReply::NoError || status != 200)
                return report({{"event", "pairingFailed"},
                               {"reason", text(QStringLiteral("status %1: %2").arg(status).arg(posted->errorString()))}});
            Json paired = Json::array();
            for (const InstallerClient& client : clients) {
                config_.identity.clients[client.id] = client.signingKey;
                paired.push_back({{"clientId", text(client.id)}, {"name", text(client.name)}, {"type", text(client.type)}});
            }
            report({{"event", "installerPaired"}, {"pairingToken", text(link.pairingToken)}, {"clients", std::move(paired)}});
        });
    });
}

void Simulator::pair(const QString& linkText) {
    if (linkText.startsWith(QLatin1String("korvi://pair-installer?"))) return pairInstaller(linkText);
    auto link = readPairClientLink(linkText);
    if (!link) return report({{"event", "pairingFailed"}, {"reason", text(link.error())}});
    if (config_.backendHost.isEmpty() || config_.authToken.isEmpty())
        return report({{"event", "pairingFailed"}, {"reason", "pairing needs --backend and --auth-token"}});
    auto payload = sealedPairingPayload(config_.identity, *link, config_.service);
    if (!payload) return report({{"event", "pairingFailed"}, {"reason", text(payload.error())}});

    QNetworkRequest request(QUrl(QStringLiteral("https://%1/api/pairing").arg(config_.backendHost)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Pairing-Token", link->nonce.toUtf8());
    request.setRawHeader("Authorization", config_.authToken.toUtf8());
    request.setTransferTimeout(10000);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!config_.backendCaFile.isEmpty()) {
        auto certificates = tls.caCertificates();
        certificates += QSslCertificate::fromPath(config_.backendCaFile);
        tls.setCaCertificates(certificates);
    }
    request.setSslConfiguration(tls);
    QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(Json{{"pairingPayload", text(*payload)}}.dump()));
    connect(reply, &QNetworkReply::finished, this, [this, reply, link = *link] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return report({{"event", "pairingFailed"},
                           {"reason", text(QStringLiteral("status %1: %2").arg(status).arg(reply->errorString()))}});
        config_.identity.clients[link.deviceId] = link.signingKey;
        report({{"event", "paired"}, {"nonce", text(link.nonce)}, {"deviceId", text(link.deviceId)},
                {"deviceName", text(link.deviceName)}});
    });
}

}  // namespace phonesim
