#pragma once
// One HTTPS GET of the updater (the feed, release notes or the archive): TLS peer verification
// always on, the extra trusted CAs given, a cap on the bytes accepted, and an exact length when
// the feed announced one. The body goes to memory or to an open device. Finishes exactly once;
// `finished` is always emitted from the event loop, never inside start() or abort().

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace platform::update {

struct TransferFailure {
    bool cancelled = false;
    QString detail;  // a sentence naming what went wrong
};

class UpdateTransfer : public QObject {
    Q_OBJECT
public:
    // `maxBytes` caps the body; `exactLength`, when set, is the only length accepted. With a sink
    // the body is written there (the transfer does not own it); otherwise it is kept in body().
    UpdateTransfer(QNetworkAccessManager& manager, QUrl url, QList<QSslCertificate> extraCaCertificates,
                   qint64 maxBytes, std::optional<qint64> exactLength = std::nullopt, QIODevice* sink = nullptr,
                   QObject* parent = nullptr);
    ~UpdateTransfer() override;

    void start();
    void abort();

    bool isFinished() const { return finished_; }
    // After finished: none on success, else why it failed.
    const std::optional<TransferFailure>& failure() const { return failure_; }
    const QByteArray& body() const { return body_; }
    qint64 bytesReceived() const { return received_; }

    static constexpr int inactivityTimeoutMs = 60'000;
    static constexpr int maxRedirects = 5;

signals:
    void expectedLength(quint64 bytes);
    void dataReceived(quint64 bytes);
    void finished();

private:
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void fail(TransferFailure failure);
    void finish();

    QNetworkAccessManager& manager_;
    QUrl url_;
    QList<QSslCertificate> extraCaCertificates_;
    qint64 maxBytes_;
    std::optional<qint64> exactLength_;
    QPointer<QIODevice> sink_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    qint64 received_ = 0;
    bool announced_ = false;
    bool finished_ = false;
    std::optional<TransferFailure> failure_;
};

}  // namespace platform::update
