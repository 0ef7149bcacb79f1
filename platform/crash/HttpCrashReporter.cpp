#include "platform/crash/HttpCrashReporter.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QWaitCondition>
#include <cstdio>
#include <mutex>

namespace platform::crash {

namespace {

// Events waiting for the network beyond this many are dropped rather than piling up while the
// collector is unreachable.
constexpr int maxPendingEvents = 100;
constexpr int transferTimeoutMs = 30'000;
constexpr int defaultRetryAfterSeconds = 60;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// How many events are queued or in flight; flush() waits on it.
struct PendingEvents {
    QMutex mutex;
    QWaitCondition changed;
    int count = 0;

    bool tryAdd() {
        QMutexLocker lock(&mutex);
        if (count >= maxPendingEvents) return false;
        ++count;
        return true;
    }
    void finishOne() {
        QMutexLocker lock(&mutex);
        --count;
        changed.wakeAll();
    }
    bool waitForNone(std::chrono::milliseconds timeout) {
        QDeadlineTimer deadline(timeout.count());
        QMutexLocker lock(&mutex);
        while (count > 0) {
            if (!changed.wait(&mutex, deadline)) break;
        }
        return count == 0;
    }
};

// Lives on the reporter's worker thread and owns the network access there.
class Transport : public QObject {
public:
    Transport(Dsn dsn, QList<QSslCertificate> caCertificates, bool debug, std::shared_ptr<PendingEvents> pending)
        : dsn_(std::move(dsn)),
          caCertificates_(std::move(caCertificates)),
          debug_(debug),
          pending_(std::move(pending)) {}

    ~Transport() override { delete network_; }

    void post(const QString& eventId, const QByteArray& body) {
        if (blockedUntil_.isValid() && QDateTime::currentDateTimeUtc() < blockedUntil_) {
            trace(eventId, QStringLiteral("dropped while the collector asks to wait"));
            pending_->finishOne();
            return;
        }
        if (!network_) network_ = new QNetworkAccessManager();
        QNetworkRequest request(dsn_.storeUrl());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(clientName));
        request.setRawHeader("X-Sentry-Auth", dsn_.authHeader().toUtf8());
        request.setTransferTimeout(transferTimeoutMs);
        if (dsn_.scheme == QLatin1String("https")) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            if (!caCertificates_.isEmpty()) tls.addCaCertificates(caCertificates_);
            request.setSslConfiguration(tls);
        }
        QNetworkReply* reply = network_->post(request, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply, eventId] {
            finished(eventId, reply);
            reply->deleteLater();
            pending_->finishOne();
        });
    }

private:
    void finished(const QString& eventId, QNetworkReply* reply) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 429) {
            bool ok = false;
            int seconds = reply->rawHeader("Retry-After").trimmed().toInt(&ok);
            if (!ok || seconds <= 0) seconds = defaultRetryAfterSeconds;
            blockedUntil_ = QDateTime::currentDateTimeUtc().addSecs(seconds);
        }
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            trace(eventId, QStringLiteral("sent"));
        } else {
            trace(eventId, QStringLiteral("not sent: HTTP %1, %2").arg(status).arg(reply->errorString()));
        }
    }

    void trace(const QString& eventId, const QString& outcome) const {
        if (!debug_) return;
        const QByteArray line = "[CrashReporter] event " + eventId.toLatin1() + " " + outcome.toUtf8() + "\n";
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }

    Dsn dsn_;
    QList<QSslCertificate> caCertificates_;
    bool debug_;
    std::shared_ptr<PendingEvents> pending_;
    QNetworkAccessManager* network_ = nullptr;
    QDateTime blockedUntil_;
};

}  // namespace

QUrl Dsn::storeUrl() const {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    if (port >= 0) url.setPort(port);
    url.setPath(pathPrefix + QStringLiteral("/api/") + projectId + QStringLiteral("/store/"));
    return url;
}

QString Dsn::authHeader() const {
    QString header = QStringLiteral("Sentry sentry_version=7, sentry_client=%1, sentry_key=%2")
                         .arg(QString::fromLatin1(clientName), publicKey);
    if (!secretKey.isEmpty()) header += QStringLiteral(", sentry_secret=") + secretKey;
    return header;
}

std::optional<Dsn> parseDsn(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    Dsn dsn;
    dsn.scheme = url.scheme().toLower();
    dsn.publicKey = url.userName();
    dsn.secretKey = url.password();
    dsn.host = url.host();
    dsn.port = url.port(-1);
    if (dsn.publicKey.isEmpty() || dsn.host.isEmpty()) return std::nullopt;
    if (dsn.scheme != QLatin1String("https") && !(dsn.scheme == QLatin1String("http") && isLoopbackHost(dsn.host)))
        return std::nullopt;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (lastSlash < 0) return std::nullopt;
    dsn.projectId = path.mid(lastSlash + 1);
    dsn.pathPrefix = path.left(lastSlash);
    if (dsn.projectId.isEmpty()) return std::nullopt;
    return dsn;
}

class HttpCrashReporter::Impl {
public:
    explicit Impl(CrashReporterOptions options) : options_(std::move(options)) {
        if (options_.dsn.trimmed().isEmpty()) return;
        dsn_ = parseDsn(options_.dsn);
        if (!dsn_) {
            std::fputs("[CrashReporter] The DSN is not valid; crash reporting is off\n", stderr);
            return;
        }
        for (const QString& file : options_.caCertificateFiles)
            caCertificates_ += QSslCertificate::fromPath(file, QSsl::Pem);
    }

    ~Impl() {
        if (!thread_) return;
        thread_->quit();
        thread_->wait();
        delete thread_;
    }

    bool enabled() const { return dsn_.has_value(); }

    void send(const QString& eventId, QJsonObject event) {
        if (!dsn_) return;
        event.insert(QStringLiteral("event_id"), eventId);
        event.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        event.insert(QStringLiteral("platform"), QStringLiteral("native"));
        if (!options_.environment.isEmpty()) event.insert(QStringLiteral("environment"), options_.environment);
        if (!options_.release.isEmpty()) event.insert(QStringLiteral("release"), options_.release);
        if (const QString user = this->user(); !user.isEmpty())
            event.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), user}});
        event.insert(QStringLiteral("sdk"), QJsonObject{{QStringLiteral("name"), QStringLiteral("korvi-crash")},
                                                        {QStringLiteral("version"), QStringLiteral("1.0")}});
        const QByteArray body = QJsonDocument(event).toJson(QJsonDocument::Compact);
        if (!pending_->tryAdd()) return;
        Transport* transport = ensureTransport();
        QMetaObject::invokeMethod(
            transport, [transport, eventId, body] { transport->post(eventId, body); }, Qt::QueuedConnection);
    }

    bool flush(std::chrono::milliseconds timeout) { return pending_->waitForNone(timeout); }

    void setUser(const QString& userId) {
        std::lock_guard lock(userMutex_);
        user_ = userId;
    }
    QString user() const {
        std::lock_guard lock(userMutex_);
        return user_;
    }

private:
    Transport* ensureTransport() {
        std::lock_guard lock(threadMutex_);
        if (!thread_) {
            thread_ = new QThread();
            thread_->setObjectName(QStringLiteral("CrashReporter"));
            transport_ = new Transport(*dsn_, caCertificates_, options_.debug, pending_);
            transport_->moveToThread(thread_);
            // Destroyed on the worker thread once its event loop has ended.
            QObject::connect(thread_, &QThread::finished, transport_, &QObject::deleteLater);
            thread_->start();
        }
        return transport_;
    }

    CrashReporterOptions options_;
    std::optional<Dsn> dsn_;
    QList<QSslCertificate> caCertificates_;
    std::shared_ptr<PendingEvents> pending_ = std::make_shared<PendingEvents>();
    std::mutex threadMutex_;
    mutable std::mutex userMutex_;
    QString user_;
    QThread* thread_ = nullptr;
    Transport* transport_ = nullptr;
};

HttpCrashReporter::HttpCrashReporter(CrashReporterOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpCrashReporter::~HttpCrashReporter() = default;

QString HttpCrashReporter::captureError(const ReportedError& error) {
    const QString id = newEventId();
    try {
        const QJsonObject exception{{QStringLiteral("type"), error.typeName},
                                    {QStringLiteral("value"), error.description}};
        impl_->send(id, QJsonObject{{QStringLiteral("level"), QStringLiteral("error")},
                                    {QStringLiteral("exception"),
                                     QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}}}});
    } catch (...) {
        // A report that cannot be made is dropped; the caller goes on.
    }
    return id;
}

void HttpCrashReporter::setUser(const QString& userId) { impl_->setUser(userId); }

QString HttpCrashReporter::captureMessage(const QString& message) {
    const QString id = newEventId();
    try {
        impl_->send(id, QJsonObject{{QStringLiteral("level"), QStringLiteral("info")},
                                    {QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), message}}}});
    } catch (...) {
        // As above.
    }
    return id;
}

bool HttpCrashReporter::isEnabled() const { return impl_->enabled(); }

bool HttpCrashReporter::flush(std::chrono::milliseconds timeout) { return impl_->flush(timeout); }

}  // namespace platform::crash
