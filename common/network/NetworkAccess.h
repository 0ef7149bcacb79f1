#pragma once
// HTTPS plumbing shared by the backend clients of Cindral and the installer: one network manager
// per thread, TLS verification always on (with extra trusted CA certificates only from an explicit
// setting), the backend URL from a host text, and one awaited transfer.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/core/Expected.h"

class QNetworkAccessManager;

namespace common {

// The built-in production API host of the backend.
inline constexpr const char* productionHost = "api.korvi.app";

// Extra trusted CA certificates (PEM files): the files set here plus the one named by the
// environment variable KORVI_EXTRA_CA_FILE. The system's CAs are always trusted as well.
void setExtraCaCertificateFiles(const QStringList& files);
QList<QSslCertificate> extraCaCertificates();

QNetworkAccessManager& networkAccessManager();  // the calling thread's manager

// "https://<host><path>" (the path in its encoded form) when the stored host text names a usable
// host ("name" or "name:port");
// none otherwise.
std::optional<QUrl> backendUrl(const QString& host, const QString& path);

// A request's common transfer settings: the transfer timeout, TLS with the extra CAs, same-origin
// redirects only.
void prepareRequest(QNetworkRequest& request);
// How long a transfer may go without a byte moving before it fails: 60 s. Tests that need a
// request the client gives up on shorten it for the process.
std::chrono::milliseconds transferTimeout();
void setTransferTimeout(std::chrono::milliseconds timeout);

// Lets a caller abandon a transfer in flight; the transfer then ends with OperationCanceledError.
class RequestCancellation : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }
signals:
    void cancelRequested();

private:
    bool cancelled_ = false;
};

struct HttpAnswer {
    int status = 0;  // 0 when the answer carried no HTTP status
    QByteArray body;
};

struct TransferError {
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString description;
};

// Sends the request and waits for the whole answer. HTTP error statuses are answers, not errors;
// connection, TLS, timeout and cancellation failures are errors. With `maxBodyBytes` above zero an
// answer whose body grows past it is abandoned and fails as a transfer error.
QCoro::Task<platform::Expected<HttpAnswer, TransferError>> transfer(
    QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
    std::shared_ptr<RequestCancellation> cancellation = {}, qint64 maxBodyBytes = 0);

}  // namespace common
