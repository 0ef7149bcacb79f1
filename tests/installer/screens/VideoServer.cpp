/*
 * Fakes a video service on the loopback address over HTTP. start() builds a QHttpServer with three
 * routes (oEmbed JSON, PNG thumbnails and HTML player pages) and listens on a port the system
 * picks, so base() only names a working address after start() returns true. Every route first
 * appends its request to requests_. The oEmbed route answers with the status and body set by
 * answerOEmbedWith once that status is nonzero; otherwise it builds JSON whose thumbnail_url
 * points back at this server.
 */
#include "tests/installer/screens/VideoServer.h"

#include <QBuffer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTcpServer>

namespace installertest {

// Each call paints a new 640 × 360 picture (a gradient with a translucent circle and a rounded
// rectangle) and encodes it as PNG into memory through a QBuffer. painter.end() comes first so
// that the painting is finished before the image is saved.
QByteArray thumbnailPng() {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 360);
    gradient.setColorAt(0, QColor(0x2b, 0x4c, 0x7e));
    gradient.setColorAt(1, QColor(0x5c, 0x1a, 0x33));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawEllipse(QPointF(470, 120), 150, 150);
    painter.setBrush(QColor(255, 107, 125, 140));
    painter.drawRoundedRect(QRectF(90, 170, 220, 120), 18, 18);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

VideoServer::VideoServer() = default;
VideoServer::~VideoServer() = default;

QUrl VideoServer::base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

bool VideoServer::start() {
    server_ = std::make_unique<QHttpServer>();
    // Appends the path, a '?' and the encoded query. A request with no query still ends in '?',
    // which is the form "/video/<id>?" that the sheet test looks for.
    const auto record = [this](const QHttpServerRequest& request) {
        requests_ << request.url().path() + QLatin1Char('?') + request.url().query(QUrl::FullyEncoded);
    };
    server_->route(QStringLiteral("/api/oembed.json"), [this, record](const QHttpServerRequest& request) {
        record(request);
        // A status of 0 means no canned answer has been set, so the default JSON is built.
        if (oEmbedStatus_ != 0)
            return QHttpServerResponse("application/json", oEmbedBody_,
                                       static_cast<QHttpServerResponse::StatusCode>(oEmbedStatus_));
        const QString video = request.url().query(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
        const QByteArray body =
            QStringLiteral(R"({"type":"video","title":"Korvi","thumbnail_url":"%1/thumbs/%2.png","width":640})")
                .arg(base().toString(), video)
                .toUtf8();
        return QHttpServerResponse("application/json", body);
    });
    // The path argument is ignored, so every thumbnail path gets the same picture.
    server_->route(QStringLiteral("/thumbs/<arg>"), [this, record](const QString&, const QHttpServerRequest& request) {
        record(request);
        return QHttpServerResponse("image/png", thumbnailPng());
    });
    server_->route(
        QStringLiteral("/video/<arg>"), [this, record](const QString& id, const QHttpServerRequest& request) {
            record(request);
            // The id is HTML-escaped before it goes into the page. The page background #0c1422 is
            // the colour the sheet test reads back from the screen.
            const QByteArray page = QStringLiteral(
                                        "<!doctype html><html><body style=\"margin:0;background:#0c1422;color:#edf0f4;"
                                        "font:24px sans-serif;display:flex;align-items:center;justify-content:center;"
                                        "height:100vh\"><div id=\"player\">Korvi video %1</div></body></html>")
                                        .arg(id.toHtmlEscaped())
                                        .toUtf8();
            return QHttpServerResponse("text/html", page);
        });
    // listen returns the bound port, or 0 when it fails, which is what start() reports.
    port_ = server_->listen(QHostAddress::LocalHost);
    return port_ != 0;
}

// Binds the probe to a free loopback port and then closes it, so the returned URL names a port
// with no listener.
QUrl VideoServer::closedAddress() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

}  // namespace installertest
