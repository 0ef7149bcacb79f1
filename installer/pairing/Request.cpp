/*
 * Turns a request description into a network transfer: transferAnswer builds the URL, headers and
 * body, transfers, and sorts the outcome into a whole 2xx answer or a RequestError, logging
 * failures through logAndReport except 404s; send() then decodes, and decodingFailure stays silent
 * for 204.
 */
#include "installer/pairing/Request.h"

#include <QNetworkRequest>
#include <QSysInfo>

#include "common/logger/Logger.h"
#include "common/utils/Utils.h"

namespace installer {

std::vector<std::pair<QString, QString>> requestHeaders(const RequestDescription& description) {
    std::vector<std::pair<QString, QString>> headers = {
        {QStringLiteral("Accept"), QStringLiteral("application/json; charset=utf-8")},
        {QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")},
        {QStringLiteral("AppName"), common::Utils::getAppName()},
        {QStringLiteral("AppVersion"), common::Utils::getAppVersion()},
        {QStringLiteral("OSVersion"), QStringLiteral("MacOS/") + QSysInfo::prettyProductName()},
    };
    // Each own header removes every entry of that name in any case, including earlier own ones,
    // and then goes last; an own "content-type" drops the default Content-Type, and of two own
    // headers with one name only the later is kept.
    for (const auto& [name, value] : description.headers) {
        std::erase_if(headers, [&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
        headers.emplace_back(name, value);
    }
    return headers;
}

void logAndReport(const QString& text) {
    common::Logger::log(common::LogCategory::server, common::LogType::error, text, std::nullopt);
}

namespace detail {

RequestError decodingFailure(const QString& description, int status) {
    auto error = RequestError::failedToDecodeJson(description);
    // A 204 carries no content, so its decoding failure is expected and is returned without a log.
    if (status != 204) logAndReport(toString(error));
    return error;
}

QCoro::Task<RequestResult<Answer>> transferAnswer(RequestDescription description, InstallerSettings settings,
                                                  std::shared_ptr<common::RequestCancellation> cancellation) {
    auto url = common::backendUrl(settings.backendHost, description.path);
    if (!url) {
        auto error =
            RequestError::failedToCreateRequest(QStringLiteral("https://") + settings.backendHost + description.path);
        logAndReport(QStringLiteral("newURLRequest error: ") + toString(error));
        co_return platform::unexpected(error);
    }

    QNetworkRequest request(*url);
    common::prepareRequest(request);
    // Manual on both attributes keeps the access manager's cookie jar from adding cookies to the
    // request and from storing those of the answer.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : requestHeaders(description)) request.setRawHeader(name.toUtf8(), value.toUtf8());

    std::optional<QByteArray> body;
    // Only a non-empty JSON object is sent; an array, a scalar or {} goes without a body. Invalid
    // UTF-8 is replaced rather than thrown, and because compact JSON has "/" only inside strings,
    // a value "a/b" goes out as "a\/b".
    if (description.body && description.body->is_object() && !description.body->empty()) {
        // Written as the platform's serialiser writes it: compact, "/" escaped.
        QByteArray text =
            QByteArray::fromStdString(description.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        text.replace("/", "\\/");
        body = std::move(text);
    }

    auto pending =
        common::transfer(request, description.method.toUtf8(), body, std::move(cancellation), maxAnswerBytes);
    auto answer = co_await std::move(pending);
    if (!answer) {
        // A transport failure logs twice: first the transport's own description, then the error
        // built from it.
        auto error = RequestError::sessionRequestError(answer.error().code, answer.error().description);
        logAndReport(answer.error().description);
        logAndReport(toString(error));
        co_return platform::unexpected(error);
    }
    if (answer->status < 200 || answer->status > 299) {
        auto error = RequestError::requestFailed(answer->body, answer->status);
        if (answer->status != 404) logAndReport(toString(error));
        co_return platform::unexpected(error);
    }
    co_return Answer{answer->status, std::move(answer->body)};
}

}  // namespace detail

}  // namespace installer
