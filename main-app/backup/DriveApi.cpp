/*
 * Wraps the Drive v3 files API in coroutines that each build a Call and hand it to send. send runs
 * sendOnce and, on a 401, asks the refresher for a new token and tries once more. sendOnce builds
 * the HTTPS address, attaches the bearer token and a JSON or multipart body, and collects the
 * answer as it streams in. A successful download goes into a QSaveFile; anything else goes into
 * memory up to the call's cap. Failures come back as a DriveRequestError: status 0 with a short
 * reason for local or transport failures, and the HTTP status with Drive's own reason otherwise.
 */
#include "main-app/backup/DriveApi.h"

#include <qcoro/qcoronetworkreply.h>

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <memory>

#include "main-app/account/NetworkAccess.h"

namespace cindral {

using platform::Expected;
using platform::unexpected;

// One request as sendOnce builds it. send may replay it after a token refresh, so it must stay
// unchanged between the two tries.
struct DriveApi::Call {
    QByteArray method;
    QByteArray path;  // encoded, from the API's base
    std::vector<std::pair<QString, QString>> query;
    std::optional<DriveJson> metadata;
    std::optional<DriveMedia> media;
    UploadProgress progress;
    // Every call keeps the JSON cap except download, which sets its own. With a destination, the
    // cap limits only failed answers, since a successful body goes to the file.
    qint64 maxAnswer = maxJsonAnswer;
    std::optional<QString> destination;  // a successful answer's body goes into this file
};

// A successful answer. The body is empty when it was written to the call's destination.
struct DriveApi::Answer {
    int status = 0;
    QByteArray body;
};

namespace {

// A local failure while a download was written to its file.
struct WriteFailure {
    // The errno seen at the failed write, or EIO when errno was zero.
    int code = 0;
};

// An id of "a/b" gives "/drive/v3/files/a%2Fb", and with upload set
// "/upload/drive/v3/files/a%2Fb". An empty id addresses the files collection itself.
QByteArray filesPath(bool upload, const QString& id = {}) {
    QByteArray path = upload ? "/upload/drive/v3/files" : "/drive/v3/files";
    if (!id.isEmpty()) path += '/' + QUrl::toPercentEncoding(id);
    return path;
}

// Drive's reason for a failure: the first error's reason, else the error's status, else the
// OAuth error code. Only short codes are kept.
QString reasonOf(const QByteArray& body) {
    // Parsed without exceptions: a body that is not JSON comes back discarded, fails the object
    // test and yields no reason.
    const DriveJson answer = DriveJson::parse(body.begin(), body.end(), nullptr, false);
    if (!answer.is_object()) return {};
    auto text = [](const DriveJson& value) -> QString {
        if (!value.is_string()) return {};
        const std::string reason = value.get<std::string>();
        // The limit counts UTF-8 bytes, so a longer string gives no reason at all rather than a
        // cut one.
        return reason.size() <= 64 ? QString::fromStdString(reason) : QString();
    };
    auto error = answer.find("error");
    if (error == answer.end()) return {};
    if (error->is_string()) return text(*error);
    if (!error->is_object()) return {};
    // Only the first entry of "errors" is read, and only when it is an object that has a "reason".
    if (auto errors = error->find("errors"); errors != error->end() && errors->is_array() && !errors->empty() &&
                                             (*errors)[0].is_object() && (*errors)[0].contains("reason"))
        return text((*errors)[0]["reason"]);
    if (auto status = error->find("status"); status != error->end()) return text(*status);
    return {};
}

// Connection (1..99) and proxy (101..199) errors end a transfer even when a status line had
// arrived (a body cut short, a timeout); other errors only restate an HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError code, bool hasStatus) {
    // For example, TimeoutError (4) fails the transfer even after a status arrived, while
    // ContentNotFoundError (203) with a 404 status does not, and the 404 is then reported with
    // Drive's reason.
    const int value = int(code);
    if (value > 0 && value < 200) return true;
    return !hasStatus && code != QNetworkReply::NoError;
}

Expected<DriveJson, DriveRequestError> jsonAnswer(int status, const QByteArray& body) {
    DriveJson value = DriveJson::parse(body.begin(), body.end(), nullptr, false);
    // The HTTP status is kept, so a 200 with a body that does not parse reads as "200
    // (invalidJson)".
    if (value.is_discarded()) return unexpected(DriveRequestError{status, QStringLiteral("invalidJson")});
    return value;
}

}  // namespace

DriveApi::DriveApi(QUrl baseUrl, TokenSource accessToken, TokenRefresher refreshAccessToken)
    : baseUrl_(std::move(baseUrl)),
      accessToken_(std::move(accessToken)),
      refreshAccessToken_(std::move(refreshAccessToken)) {}

// Backslashes are doubled before quotes are escaped, so the backslash added before a quote is not
// doubled again. For example, O'B\x becomes 'O\'B\\x'.
QString DriveApi::quoted(const QString& value) {
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QCoro::Task<Expected<DriveApi::Answer, DriveRequestError>> DriveApi::send(const Call& call) {
    auto first = sendOnce(call);
    auto answer = co_await std::move(first);
    // Success, any failure other than 401, or no refresher ends here with the first answer.
    if (answer || answer.error().status != 401 || !refreshAccessToken_) co_return answer;
    // The access token has expired or was revoked: one new token, one more try.
    auto refreshing = refreshAccessToken_();
    const Renewal renewal = co_await std::move(refreshing);
    if (renewal == Renewal::refused) {
        DriveRequestError refused = answer.error();
        refused.accessRevoked = true;
        co_return unexpected(refused);
    }
    // A failed renewal, which may work later, returns the original 401 without marking access as
    // revoked.
    if (renewal != Renewal::renewed) co_return answer;
    auto second = sendOnce(call);
    co_return co_await std::move(second);
}

QCoro::Task<Expected<DriveApi::Answer, DriveRequestError>> DriveApi::sendOnce(const Call& call) {
    QByteArray address = baseUrl_.toEncoded(QUrl::StripTrailingSlash) + call.path;
    if (!call.query.empty()) {
        QByteArray query;
        for (const auto& [name, value] : call.query) {
            if (!query.isEmpty()) query += '&';
            query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        address += '?' + query;
    }
    // Only a strictly valid https address is sent. Anything else fails before any network use,
    // with status 0 and the reason "invalidAddress".
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        co_return unexpected(
            DriveRequestError{0, QStringLiteral("invalidAddress"), QNetworkReply::ProtocolUnknownError});

    QNetworkRequest request(url);
    prepareRequest(request);
    request.setRawHeader("Accept", "application/json");
    // With no token the request goes out without an Authorization header, and a 401 then takes the
    // refresh path in send.
    if (auto token = accessToken_ ? accessToken_() : std::nullopt)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    QNetworkAccessManager& manager = networkAccessManager();
    QNetworkReply* reply = nullptr;
    if (call.media) {
        // A multipart/related body: the JSON metadata part first (an empty object when none is
        // given), then the content with its MIME type.
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::RelatedType);
        QHttpPart metadata;
        metadata.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=UTF-8"));
        metadata.setBody(QByteArray::fromStdString(call.metadata.value_or(DriveJson::object()).dump()));
        multipart->append(metadata);
        QHttpPart content;
        content.setHeader(QNetworkRequest::ContentTypeHeader, call.media->mimeType);
        if (call.media->filePath) {
            // The file is a child of the multipart, so deleting the multipart on an open failure
            // also deletes the file.
            auto* file = new QFile(*call.media->filePath, multipart);
            if (!file->open(QIODevice::ReadOnly)) {
                delete multipart;
                co_return unexpected(
                    DriveRequestError{0, QStringLiteral("unreadableFile"), QNetworkReply::UnknownContentError});
            }
            content.setBodyDevice(file);
        } else {
            content.setBody(call.media->bytes.value_or(QByteArray()));
        }
        multipart->append(content);
        reply = manager.sendCustomRequest(request, call.method, multipart);
        // Reparenting to the reply keeps the multipart and its file alive until the reply is
        // deleted, that is, for the whole transfer.
        multipart->setParent(reply);
    } else if (call.metadata) {
        request.setRawHeader("Content-Type", "application/json; charset=UTF-8");
        reply = manager.sendCustomRequest(request, call.method, QByteArray::fromStdString(call.metadata->dump()));
    } else {
        reply = manager.sendCustomRequest(request, call.method);
    }
    // Every exit of the coroutine from here on schedules the reply for deletion with deleteLater
    // rather than deleting it at once.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });

    if (call.progress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [progress = call.progress](qint64 sent, qint64 total) {
                             // Totals of zero or below (unknown size) are not reported.
                             if (total > 0) progress(sent, total);
                         });
    }
    // The answer is read as it arrives: a successful download into its file, anything else into
    // memory up to the cap.
    auto tooLarge = std::make_shared<bool>(false);
    auto writeFailure = std::make_shared<std::optional<WriteFailure>>();
    auto body = std::make_shared<QByteArray>();
    std::shared_ptr<QSaveFile> saved;
    if (call.destination) saved = std::make_shared<QSaveFile>(*call.destination);
    const qint64 cap = call.maxAnswer;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge, writeFailure, body, saved, cap] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = reply->readAll();
        // Only a 2xx answer goes to the file. Error bodies stay in memory so reasonOf can read
        // them, and the destination is never touched by them.
        if (saved && status >= 200 && status <= 299) {
            // After one failed write, later chunks are dropped until the abort completes.
            if (*writeFailure) return;
            // The save file is opened at the first successful chunk, so a failed answer never
            // opens the destination. QSaveFile replaces it only at commit.
            if (!saved->isOpen() && !saved->open(QIODevice::WriteOnly)) {
                *writeFailure = WriteFailure{errno ? errno : EIO};
                reply->abort();
                return;
            }
            if (saved->write(chunk) != chunk.size()) {
                *writeFailure = WriteFailure{errno ? errno : EIO};
                reply->abort();
            }
            return;
        }
        // The cap is checked before appending. With a cap of 100, a body of 95 and a chunk of 10,
        // the transfer is aborted instead.
        if (body->size() + chunk.size() > cap) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        body->append(chunk);
    });

    // Resumes once the reply has finished, including after an abort from the handler.
    co_await reply;

    // Checked before the transport error, because the handler's abort leaves
    // OperationCanceledError, which would otherwise be reported as a transfer failure.
    if (*tooLarge)
        co_return unexpected(DriveRequestError{0, QStringLiteral("tooLarge"), QNetworkReply::UnknownContentError});
    if (*writeFailure)
        co_return unexpected(DriveRequestError{0, QStringLiteral("writeFailed:%1").arg((*writeFailure)->code),
                                               QNetworkReply::UnknownContentError});
    // The status attribute is missing when no HTTP status line arrived.
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error(), statusValue.isValid()))
        co_return unexpected(DriveRequestError{0, QString(), reply->error()});
    // Whatever the handler has not read yet.
    const QByteArray rest = reply->readAll();
    const int status = statusValue.toInt();
    if (status < 200 || status > 299) {
        // An error body is cut at the cap rather than failing. With a cap of 100, a body of 90 and
        // a rest of 30, only 10 bytes are added.
        body->append(rest.left(qMax<qint64>(0, cap - body->size())));
        co_return unexpected(DriveRequestError{status, reasonOf(*body)});
    }
    if (saved) {
        // A successful empty body never triggers readyRead, so the file may first be opened here,
        // and an empty download still replaces the destination.
        if (!saved->isOpen() && !saved->open(QIODevice::WriteOnly))
            co_return unexpected(DriveRequestError{0, QStringLiteral("writeFailed:%1").arg(errno ? errno : EIO),
                                                   QNetworkReply::UnknownContentError});
        // Without a commit the temporary file is discarded when the QSaveFile is destroyed, so the
        // destination stays as it was.
        if (saved->write(rest) != rest.size() || !saved->commit())
            co_return unexpected(DriveRequestError{0, QStringLiteral("writeFailed:%1").arg(errno ? errno : EIO),
                                                   QNetworkReply::UnknownContentError});
        co_return Answer{status, {}};
    }
    // The same cap also applies to the bytes left at the end, not only to the streamed chunks.
    if (body->size() + rest.size() > cap)
        co_return unexpected(DriveRequestError{0, QStringLiteral("tooLarge"), QNetworkReply::UnknownContentError});
    body->append(rest);
    co_return Answer{status, std::move(*body)};
}

// Follows nextPageToken page after page, collecting every page's files before returning.
QCoro::Task<Expected<std::vector<DriveJson>, DriveRequestError>> DriveApi::list(QString spaces, QString q,
                                                                                QString fileFields) {
    std::vector<DriveJson> files;
    QString pageToken;
    QSet<QString> seenTokens;
    for (int page = 0;; ++page) {
        // A hard limit on pages, so a server that keeps handing out new tokens cannot keep the
        // loop running forever.
        if (page >= maxPages)
            co_return unexpected(
                DriveRequestError{0, QStringLiteral("tooManyPages"), QNetworkReply::UnknownContentError});
        // spaces and q are sent on every page, even when empty.
        Call call{"GET", filesPath(false), {{QStringLiteral("spaces"), spaces}, {QStringLiteral("q"), q}}};
        if (!pageToken.isEmpty()) call.query.emplace_back(QStringLiteral("pageToken"), pageToken);
        // For fileFields "id,name" this asks for "nextPageToken,files(id,name)", which keeps the
        // token in the answer.
        if (!fileFields.isEmpty())
            call.query.emplace_back(QStringLiteral("fields"),
                                    QStringLiteral("nextPageToken,files(") + fileFields + QLatin1Char(')'));
        auto sending = send(call);
        auto answer = co_await std::move(sending);
        if (!answer) co_return unexpected(answer.error());
        auto value = jsonAnswer(answer->status, answer->body);
        if (!value) co_return unexpected(value.error());
        // An answer with no "files" counts as an empty page, but a "files" that is not an array
        // fails the listing.
        if (!value->is_object() || (value->contains("files") && !(*value)["files"].is_array()))
            co_return unexpected(DriveRequestError{answer->status, QStringLiteral("invalidFileList")});
        if (value->contains("files"))
            for (const DriveJson& file : (*value)["files"])
                if (file.is_object()) files.push_back(file);
        auto next = value->find("nextPageToken");
        // A missing, non-string or empty token marks the last page.
        if (next == value->end() || !next->is_string() || next->get<std::string>().empty()) break;
        pageToken = QString::fromStdString(next->get<std::string>());
        // A token seen before would repeat pages in a cycle, so the listing fails instead.
        if (seenTokens.contains(pageToken))
            co_return unexpected(DriveRequestError{answer->status, QStringLiteral("repeatedPageToken")});
        seenTokens.insert(pageToken);
    }
    co_return files;
}

QCoro::Task<Expected<DriveJson, DriveRequestError>> DriveApi::create(DriveJson metadata,
                                                                     std::optional<DriveMedia> media,
                                                                     UploadProgress progress) {
    // With media, the upload path and uploadType=multipart are used; without it, the metadata
    // alone is posted as JSON.
    Call call{"POST", filesPath(media.has_value()), {}, std::move(metadata), std::move(media), std::move(progress)};
    if (call.media) call.query.emplace_back(QStringLiteral("uploadType"), QStringLiteral("multipart"));
    auto sending = send(call);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    co_return jsonAnswer(answer->status, answer->body);
}

QCoro::Task<Expected<DriveJson, DriveRequestError>> DriveApi::update(QString id, DriveJson metadata,
                                                                     std::optional<DriveMedia> media,
                                                                     UploadProgress progress) {
    Call call{
        "PATCH", filesPath(media.has_value(), id), {}, std::move(metadata), std::move(media), std::move(progress)};
    if (call.media) call.query.emplace_back(QStringLiteral("uploadType"), QStringLiteral("multipart"));
    auto sending = send(call);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    co_return jsonAnswer(answer->status, answer->body);
}

// Any 2xx counts as deleted, whatever the body holds.
QCoro::Task<Expected<void, DriveRequestError>> DriveApi::remove(QString id) {
    Call call{"DELETE", filesPath(false, id)};
    auto sending = send(call);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    co_return Expected<void, DriveRequestError>{};
}

QCoro::Task<Expected<DriveJson, DriveRequestError>> DriveApi::get(QString id, QString fields) {
    // An empty id would address the files collection instead of one file, so it is rejected before
    // sending.
    if (id.isEmpty())
        co_return unexpected(
            DriveRequestError{0, QStringLiteral("invalidAddress"), QNetworkReply::ProtocolUnknownError});
    Call call{"GET", filesPath(false, id)};
    if (!fields.isEmpty()) call.query.emplace_back(QStringLiteral("fields"), fields);
    auto sending = send(call);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    co_return jsonAnswer(answer->status, answer->body);
}

QCoro::Task<Expected<QByteArray, DriveRequestError>> DriveApi::download(QString id, qint64 maxBytes) {
    Call call{"GET", filesPath(false, id), {{QStringLiteral("alt"), QStringLiteral("media")}}};
    // The caller's limit replaces the JSON cap, so a larger file fails as tooLarge.
    call.maxAnswer = maxBytes;
    auto sending = send(call);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    // The raw file bytes, not parsed as JSON.
    co_return std::move(answer->body);
}

QCoro::Task<Expected<void, DriveRequestError>> DriveApi::downloadTo(QString id, QString destination) {
    Call call{"GET", filesPath(false, id), {{QStringLiteral("alt"), QStringLiteral("media")}}};
    call.destination = std::move(destination);
    auto sending = send(call);
    auto answer = co_await std::move(sending);
    if (!answer) co_return unexpected(answer.error());
    co_return Expected<void, DriveRequestError>{};
}

}  // namespace cindral
