#include "common/network/NetworkAccess.h"

#include <qcoro/qcoronetworkreply.h>

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <atomic>
#include <utility>

namespace common {

namespace {

QMutex& settingsMutex() {
    static QMutex mutex;
    return mutex;
}

QStringList& configuredCaFiles() {
    static QStringList files;
    return files;
}

// Connection (1..99) and proxy (101..199) errors end a transfer even when a status line had
// arrived (a body cut short, a timeout, a cancellation). Other errors only restate an HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError code, bool hasStatus) {
    const int value = int(code);
    if (value > 0 && value < 200) return true;
    return !hasStatus && code != QNetworkReply::NoError;
}

}  // namespace

void setExtraCaCertificateFiles(const QStringList& files) {
    QMutexLocker lock(&settingsMutex());
    configuredCaFiles() = files;
}

QList<QSslCertificate> extraCaCertificates() {
    QStringList files;
    {
        QMutexLocker lock(&settingsMutex());
        files = configuredCaFiles();
    }
    const QByteArray fromEnvironment = qgetenv("KORVI_EXTRA_CA_FILE");
    if (!fromEnvironment.isEmpty()) files.append(QString::fromLocal8Bit(fromEnvironment));
    QList<QSslCertificate> certificates;
    for (const QString& file : files) certificates += QSslCertificate::fromPath(file, QSsl::Pem);
    return certificates;
}

namespace {

thread_local QNetworkAccessManager* threadManager = nullptr;

// Runs on the main thread while the application object is being destroyed, before it is gone:
// the manager stops its HTTP thread there, so no event of a live connection is delivered into a
// half torn-down application. A transfer still in flight is abandoned as it stands: its reply is
// kept out of the manager's deletion (and kept, never freed), so what waits on it stays waiting
// instead of being resumed into objects that are already gone.
void releaseMainThreadManager() {
    QNetworkAccessManager* manager = std::exchange(threadManager, nullptr);
    if (!manager) return;
    static auto* abandoned = new QList<QNetworkReply*>;
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
        if (reply->isFinished()) continue;
        reply->setParent(nullptr);
        abandoned->append(reply);
    }
    delete manager;
}

}  // namespace

QNetworkAccessManager& networkAccessManager() {
    if (!threadManager) {
        threadManager = new QNetworkAccessManager;
        threadManager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        QThread* thread = QThread::currentThread();
        const QCoreApplication* application = QCoreApplication::instance();
        if (application && thread == application->thread())
            qAddPostRoutine(releaseMainThreadManager);
        else
            QObject::connect(thread, &QThread::finished, threadManager, &QObject::deleteLater);
    }
    return *threadManager;
}

std::optional<QUrl> backendUrl(const QString& host, const QString& path) {
    QString name = host;
    int port = -1;
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int value = host.mid(colon + 1).toInt(&ok);
        if (!ok || value <= 0 || value > 65535) return std::nullopt;
        name = host.left(colon);
        port = value;
    }
    if (name.isEmpty() || name.contains(QLatin1Char('@')) || name.contains(QLatin1Char('/'))) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(name, QUrl::StrictMode);
    if (url.host().isEmpty()) return std::nullopt;
    if (port > 0) url.setPort(port);
    url.setPath(path, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

namespace {
std::atomic<std::int64_t> transferTimeoutMs{60'000};
}  // namespace

std::chrono::milliseconds transferTimeout() { return std::chrono::milliseconds(transferTimeoutMs.load()); }

void setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeoutMs.store(timeout.count()); }

void prepareRequest(QNetworkRequest& request) {
    request.setTransferTimeout(static_cast<int>(transferTimeout().count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const auto extra = extraCaCertificates();
    if (!extra.isEmpty()) tls.addCaCertificates(extra);
    request.setSslConfiguration(tls);
}

void RequestCancellation::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    emit cancelRequested();
}

QCoro::Task<platform::Expected<HttpAnswer, TransferError>> transfer(QNetworkRequest request, QByteArray method,
                                                                    std::optional<QByteArray> body,
                                                                    std::shared_ptr<RequestCancellation> cancellation,
                                                                    qint64 maxBodyBytes) {
    if (cancellation && cancellation->isCancelled())
        co_return platform::unexpected(
            TransferError{QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled")});

    QNetworkAccessManager& manager = networkAccessManager();
    QNetworkReply* reply =
        body ? manager.sendCustomRequest(request, method, *body) : manager.sendCustomRequest(request, method);
    QPointer<QNetworkReply> guard(reply);
    QMetaObject::Connection abortOnCancel;
    if (cancellation)
        abortOnCancel =
            QObject::connect(cancellation.get(), &RequestCancellation::cancelRequested, reply, &QNetworkReply::abort);

    auto tooLarge = std::make_shared<bool>(false);
    QMetaObject::Connection capBody;
    if (maxBodyBytes > 0)
        capBody = QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                                   [reply, maxBodyBytes, tooLarge](qint64 received, qint64) {
                                       if (received <= maxBodyBytes || *tooLarge) return;
                                       *tooLarge = true;
                                       reply->abort();
                                   });

    co_await reply;

    QObject::disconnect(abortOnCancel);
    QObject::disconnect(capBody);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });

    if (*tooLarge)
        co_return platform::unexpected(
            TransferError{QNetworkReply::UnknownContentError,
                          QStringLiteral("The answer is larger than %1 bytes").arg(maxBodyBytes)});
    const QNetworkReply::NetworkError code = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect that is not followed (to another origin, or one too many) is itself the answer:
    // its status and body go to the status rules like any other.
    const bool unfollowedRedirect =
        (code == QNetworkReply::InsecureRedirectError || code == QNetworkReply::TooManyRedirectsError) &&
        status.isValid();
    if (!unfollowedRedirect && isTransportFailure(code, status.isValid()))
        co_return platform::unexpected(TransferError{code, reply->errorString()});

    HttpAnswer answer;
    answer.status = status.isValid() ? status.toInt() : 0;
    answer.body = reply->readAll();
    co_return answer;
}

}  // namespace common
