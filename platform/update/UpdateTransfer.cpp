/*
 * Runs one HTTPS GET through the given network manager and checks the response as it arrives.
 * start() builds the request and connects the reply's metadata, data and finished signals to
 * onMetaData, onReadyRead and onReplyFinished. Each of these can end the transfer, either through
 * fail(), which records why and drops any buffered body, or through finish(), which detaches and
 * releases the reply. finished_ guards every handler, so anything that arrives after the first end
 * is ignored.
 */
#include "platform/update/UpdateTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace platform::update {

// maxBytes_ is the smaller of the cap and the announced length: with a cap of 100 000 000 and an
// announced 40 000 bytes, 40 000 is both the most accepted and, through exactLength_, the only
// total that completes.
UpdateTransfer::UpdateTransfer(QNetworkAccessManager& manager, QUrl url, QList<QSslCertificate> extraCaCertificates,
                               qint64 maxBytes, std::optional<qint64> exactLength, QIODevice* sink, QObject* parent)
    : QObject(parent),
      manager_(manager),
      url_(std::move(url)),
      extraCaCertificates_(std::move(extraCaCertificates)),
      maxBytes_(exactLength ? std::min(maxBytes, *exactLength) : maxBytes),
      exactLength_(exactLength),
      sink_(sink) {}

// A transfer destroyed while its reply still runs stops listening before it aborts, so the abort's
// own signals never reach this half-destroyed object; deleteLater leaves the reply's deletion to
// the event loop.
UpdateTransfer::~UpdateTransfer() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void UpdateTransfer::start() {
    // A non-HTTPS address fails before any request is made; fail() still posts finished, so the
    // caller learns of it from the event loop, as with any other failure.
    if (url_.scheme() != QLatin1String("https")) {
        fail(TransferFailure{false,
                             QStringLiteral("The address %1 is not an HTTPS address.").arg(url_.toDisplayString())});
        return;
    }
    QNetworkRequest request(url_);
    request.setTransferTimeout(inactivityTimeoutMs);
    // NoLessSafeRedirectPolicy refuses a redirect from HTTPS down to plain HTTP, and at most
    // maxRedirects hops are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The bytes as stored: what the caps and the announced length count, and what was signed.
    request.setRawHeader("Accept-Encoding", "identity");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // VerifyPeer rejects a server whose certificate chain leads neither to a default CA nor to one
    // of the extra CAs added here.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCaCertificates_.isEmpty()) tls.addCaCertificates(extraCaCertificates_);
    request.setSslConfiguration(tls);

    reply_ = manager_.get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateTransfer::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateTransfer::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateTransfer::onReplyFinished);
}

void UpdateTransfer::abort() {
    if (finished_) return;
    fail(TransferFailure{true, QStringLiteral("The transfer was cancelled.")});
}

void UpdateTransfer::onMetaData() {
    if (finished_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 3xx arrives before its redirect is followed; returning here lets the final hop's metadata
    // decide.
    if (status.isValid() && (status.toInt() >= 300 && status.toInt() < 400)) return;  // a redirect follows
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
        fail(TransferFailure{false, QStringLiteral("The server answered with status %1.").arg(status.toInt())});
        return;
    }
    // announced_ lets expectedLength go out at most once, even when metadata changes again.
    if (announced_) return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) {
        const qint64 bytes = length.toLongLong();
        // A Content-Length above the cap, or different from the announced length, ends the
        // transfer before any of the body is stored.
        if (bytes > maxBytes_ || (exactLength_ && bytes != *exactLength_)) {
            fail(TransferFailure{false, exactLength_
                                            ? QStringLiteral("The server offers %1 bytes where %2 were announced.")
                                                  .arg(bytes)
                                                  .arg(*exactLength_)
                                            : QStringLiteral("The server offers more than %1 bytes.").arg(maxBytes_)});
            return;
        }
        announced_ = true;
        emit expectedLength(quint64(bytes));
    } else if (exactLength_) {
        announced_ = true;
        emit expectedLength(quint64(*exactLength_));
    }
}

void UpdateTransfer::onReadyRead() {
    if (finished_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Data from a redirect or error response is left unread and uncounted; onReplyFinished reports
    // the status.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) return;  // a redirect's or error's body
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty()) return;
    // The chunk is measured against what remains of the cap: with maxBytes_ 1000 and 990 received,
    // a 20-byte chunk fails the transfer and a 10-byte one is kept, so the total never passes the
    // cap.
    if (chunk.size() > maxBytes_ - received_) {
        fail(TransferFailure{
            false, exactLength_ ? QStringLiteral("The server sent more than the %1 bytes announced.").arg(*exactLength_)
                                : QStringLiteral("The server sent more than %1 bytes.").arg(maxBytes_)});
        return;
    }
    if (sink_) {
        // A short write counts as a failure, because the sink would no longer hold the bytes that
        // were counted as received.
        if (sink_->write(chunk) != chunk.size()) {
            fail(TransferFailure{false,
                                 QStringLiteral("The download could not be saved: %1.").arg(sink_->errorString())});
            return;
        }
    } else {
        body_ += chunk;
    }
    received_ += chunk.size();
    emit dataReceived(quint64(chunk.size()));
}

void UpdateTransfer::onReplyFinished() {
    if (finished_ || !reply_) return;
    // Drains whatever the reply still buffers, so the last bytes pass the same cap and sink
    // checks; that read may itself end the transfer, hence the second check.
    onReadyRead();
    if (finished_) return;
    const QNetworkReply::NetworkError code = reply_->error();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The HTTP status is checked before the network error, so an error status is reported by its
    // number rather than by the reply's error text.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
        fail(TransferFailure{false, QStringLiteral("The server answered with status %1.").arg(status.toInt())});
        return;
    }
    if (code != QNetworkReply::NoError) {
        fail(TransferFailure{false, reply_->errorString() + QLatin1Char('.')});
        return;
    }
    // A body that stops short of the announced length fails even when the connection closed
    // normally.
    if (exactLength_ && received_ != *exactLength_) {
        fail(TransferFailure{false, QStringLiteral("The download ended after %1 of the %2 bytes announced.")
                                        .arg(received_)
                                        .arg(*exactLength_)});
        return;
    }
    finish();
}

// Clearing body_ means a failed transfer never exposes a partial body through body().
void UpdateTransfer::fail(TransferFailure failure) {
    if (finished_) return;
    failure_ = std::move(failure);
    body_.clear();
    finish();
}

void UpdateTransfer::finish() {
    if (finished_) return;
    finished_ = true;
    if (reply_) {
        reply_->disconnect(this);
        // Only a reply that is still running is aborted; one that has finished is just released.
        if (reply_->isRunning()) reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    // The zero-delay timer lets start() and abort() return before any listener runs; because this
    // is the timer's context, a transfer destroyed before the timer fires emits nothing.
    QTimer::singleShot(0, this, [this] { emit finished(); });
}

}  // namespace platform::update
