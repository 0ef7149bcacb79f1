#pragma once
// Cindral's client of Google's Drive v3 REST API, the few calls the backup uses: files.list (all
// pages), files.create and files.update with metadata only or with content (a multipart upload
// streamed from a file or from bytes, with upload progress), files.get of a file's metadata or as
// a media download (to memory or straight into a file) and files.delete.
//
// Every request carries the access token `accessToken` gives at that moment as a bearer token.
// When Drive answers 401, `refreshAccessToken` is asked once for a new token and the request is
// sent once more; when Google refuses to renew the token, the 401 is returned marked
// `accessRevoked`. Values in a `q` are escaped by `quoted`, and every query parameter is
// percent-encoded. Requests run on the calling thread's event loop (the main thread).

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "main-app/backup/DriveErrors.h"
#include "platform/core/Expected.h"

namespace cindral {

using DriveJson = nlohmann::json;

// Bytes sent and expected of an upload.
using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

// Content of an upload: bytes in memory or a local file, with its MIME type.
struct DriveMedia {
    QString mimeType;
    std::optional<QByteArray> bytes;
    std::optional<QString> filePath;
};

class DriveApi {
public:
    using TokenSource = std::function<std::optional<QString>()>;
    // How asking for a new access token ended.
    enum class Renewal {
        renewed,  // a new token is stored
        refused,  // Google refused the refresh token (revoked or expired), or there is none
        failed,   // no answer, a server error: it may work later
    };
    using TokenRefresher = std::function<QCoro::Task<Renewal>()>;

    DriveApi(QUrl baseUrl, TokenSource accessToken, TokenRefresher refreshAccessToken);

    // The `q` literal of a value: in single quotes, with backslashes and quotes escaped.
    static QString quoted(const QString& value);

    // files.list over every page; the files of all pages, in Drive's order. `fileFields` names the
    // fields each file is answered with (Drive's own few when empty).
    QCoro::Task<platform::Expected<std::vector<DriveJson>, DriveRequestError>> list(QString spaces, QString q,
                                                                                    QString fileFields = {});
    // files.create; with media a multipart upload.
    QCoro::Task<platform::Expected<DriveJson, DriveRequestError>> create(DriveJson metadata,
                                                                         std::optional<DriveMedia> media,
                                                                         UploadProgress progress = {});
    // files.update of the file `id`; with media a multipart upload.
    QCoro::Task<platform::Expected<DriveJson, DriveRequestError>> update(QString id, DriveJson metadata,
                                                                         std::optional<DriveMedia> media,
                                                                         UploadProgress progress = {});
    // files.delete.
    QCoro::Task<platform::Expected<void, DriveRequestError>> remove(QString id);
    // files.get of the file's metadata, as Drive has it now; `fields` names what the answer carries
    // (Drive's own few when empty).
    QCoro::Task<platform::Expected<DriveJson, DriveRequestError>> get(QString id, QString fields = {});
    // files.get as a media download into memory; a file larger than `maxBytes` fails (status 0,
    // reason "tooLarge").
    QCoro::Task<platform::Expected<QByteArray, DriveRequestError>> download(QString id, qint64 maxBytes);
    // files.get as a media download written to `destination`, which is replaced whole only when
    // the download completes.
    QCoro::Task<platform::Expected<void, DriveRequestError>> downloadTo(QString id, QString destination);

    // Answers larger than this are refused (JSON answers of the API).
    static constexpr qint64 maxJsonAnswer = 32 * 1024 * 1024;
    static constexpr int maxPages = 10'000;

private:
    struct Call;
    struct Answer;
    QCoro::Task<platform::Expected<Answer, DriveRequestError>> send(const Call& call);
    QCoro::Task<platform::Expected<Answer, DriveRequestError>> sendOnce(const Call& call);

    QUrl baseUrl_;
    TokenSource accessToken_;
    TokenRefresher refreshAccessToken_;
};

}  // namespace cindral
