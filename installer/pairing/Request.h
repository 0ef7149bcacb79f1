#pragma once
// The installer's request procedure, its only way to the backend: a request description names its
// path, method, own headers and body and how its answer decodes; send() adds the common headers
// (with the installer's anti-forgery token), transfers with a 60 s timeout, applies the status
// rules, decodes, and logs and reports each failure. It never throws: the answer or a RequestError.
//
//   status 2xx       decode; a body that does not decode is logged unless the status is 204
//   404              requestFailed, nothing logged (the phone has not answered yet)
//   other statuses   requestFailed, "Failed with status code: …, data: …" logged
//   no answer        sessionRequestError, the transport error's description logged

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <concepts>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "common/network/NetworkAccess.h"
#include "common/network/RequestError.h"
#include "installer/core/InstallerSettings.h"
#include "platform/core/Expected.h"

namespace installer {

using common::RequestError;

struct RequestDescription {
    QString path;  // on the backend host
    QString method;
    std::vector<std::pair<QString, QString>> headers;  // the request's own, in order
    std::optional<nlohmann::json> body;                // a JSON object, or none
};

template <class R>
concept Request = requires(const R& request, const QByteArray& body) {
    typename R::ResponseType;
    { request.description(InstallerSettings{}) } -> std::same_as<RequestDescription>;
    { R::decode(body) } -> std::same_as<platform::Expected<typename R::ResponseType, QString>>;
};

template <class T>
using RequestResult = platform::Expected<T, RequestError>;

// The largest answer the installer reads.
inline constexpr qint64 maxAnswerBytes = 1 << 20;

// The headers every request carries, then the request's own (which win on a clash, whatever the
// case of the name).
std::vector<std::pair<QString, QString>> requestHeaders(const RequestDescription& description);

// Logs one failure text and reports it to the crash reporter (category SERVER, type error).
void logAndReport(const QString& text);

namespace detail {

// The decoding failure of a 2xx answer (logged unless the status is 204).
RequestError decodingFailure(const QString& description, int status);

struct Answer {
    int status = 0;
    QByteArray body;
};
// Builds the request, transfers it and applies the status rules; a 2xx answer comes back whole.
QCoro::Task<RequestResult<Answer>> transferAnswer(RequestDescription description, InstallerSettings settings,
                                                  std::shared_ptr<common::RequestCancellation> cancellation);

}  // namespace detail

// (The task is built into a named value and then awaited: g++ 12 destroys temporaries made inside a
// co_await expression twice.)
template <Request R>
QCoro::Task<RequestResult<typename R::ResponseType>> send(
    R request, InstallerSettings settings, std::shared_ptr<common::RequestCancellation> cancellation = {}) {
    auto pending = detail::transferAnswer(request.description(settings), settings, std::move(cancellation));
    auto answer = co_await std::move(pending);
    if (!answer) co_return platform::unexpected(answer.error());
    auto decoded = R::decode(answer->body);
    if (!decoded) co_return platform::unexpected(detail::decodingFailure(decoded.error(), answer->status));
    co_return std::move(*decoded);
}

}  // namespace installer
