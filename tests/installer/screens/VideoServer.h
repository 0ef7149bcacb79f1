#pragma once
// A stand-in for the video service on 127.0.0.1: the oEmbed endpoint, the thumbnails it names
// (pictures drawn here) and the player pages, with a record of the requests. Served from the test's
// own event loop, so tests keep the loop running while they wait.

#include <QHttpServer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "installer/screens/OverviewVideo.h"

namespace installertest {

class VideoServer {
public:
    VideoServer();
    ~VideoServer();

    // False when it could not listen.
    bool start();
    quint16 port() const { return port_; }
    QUrl base() const;
    // Service and player both here.
    installer::VideoServiceSettings settings() const { return {base(), base()}; }

    // Requests so far, as "<path>?<query>".
    QStringList requests() const { return requests_; }
    // What /api/oembed.json answers: the default names a thumbnail here.
    void answerOEmbedWith(int status, QByteArray body) {
        oEmbedStatus_ = status;
        oEmbedBody_ = std::move(body);
    }

    // A loopback address nothing listens on.
    static QUrl closedAddress();

private:
    std::unique_ptr<QHttpServer> server_;
    quint16 port_ = 0;
    QStringList requests_;
    int oEmbedStatus_ = 0;
    QByteArray oEmbedBody_;
};

// The thumbnail picture the server hands out: our own drawing, 640 × 360.
QByteArray thumbnailPng();

}  // namespace installertest
