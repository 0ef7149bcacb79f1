#pragma once
// The video service's oEmbed lookup of a video's thumbnail picture:
// GET <service>/api/oembed.json?url=<service>/<id>, whose JSON answer names the picture under
// "thumbnail_url". The answer's status is not looked at: a body that is not such JSON is the error.
// Answers are capped at 1 MiB and 16 levels of nesting.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

#include "platform/core/Expected.h"

namespace installer {

struct VimeoOEmbedResponse {
    QString thumbnailUrl;  // "thumbnail_url"; every other member is ignored

    // The error text describes why the body is not an answer.
    static platform::Expected<VimeoOEmbedResponse, QString> decode(const QByteArray& body);
};

class VimeoService {
public:
    static constexpr qint64 maxAnswerBytes = 1 << 20;

    // The thumbnail's address; none for an empty id (no request is made) or when the answer's
    // "thumbnail_url" is not an address. The error is the transport's or the decoding's description.
    QCoro::Task<platform::Expected<std::optional<QUrl>, QString>> thumbnailURL(QString videoId) const;
};

struct VimeoServiceKey {
    using Value = VimeoService;
    static Value liveValue() { return {}; }
    static Value testValue() { return {}; }
};

}  // namespace installer
