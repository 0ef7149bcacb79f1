#include "main-app/account/Request.h"

#include <QSysInfo>
#include <QUrlQuery>

#include "common/logger/Logger.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/SessionService.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

QString infoText(const char* key) {
    const QVariant value = platform::Bundle::main().infoValue(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString appName() { return infoText("CFBundleName"); }

QString appVersion() {
    const QVariant shortVersion = platform::Bundle::main().infoValue(QStringLiteral("CFBundleShortVersionString"));
    const QVariant build = platform::Bundle::main().infoValue(QStringLiteral("CFBundleVersion"));
    if (shortVersion.typeId() != QMetaType::QString || build.typeId() != QMetaType::QString) return {};
    return shortVersion.toString() + QStringLiteral(" (") + build.toString() + QStringLiteral(")");
}

QByteArray formEncode(const std::vector<std::pair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Header names compare without case: a request's own header replaces the common one of that name.
void setHeader(HeaderMap& headers, const QString& name, const QString& value) {
    std::erase_if(headers, [&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers[name] = value;
}

void report(const RequestError& error, const std::optional<QString>& message) {
    common::Logger::capture(reportedError(error), message);
}

// Failures of requests to Google are reported without address, token or body.
void report(const RequestError& error, const std::optional<QString>& message, const RequestDescription& description) {
    if (description.backendRequest) return report(error, message);
    common::Logger::capture(redactedReportedError(error),
                            message ? std::optional<QString>(redactedDescription(error)) : std::nullopt);
}

}  // namespace

QString requestHost() {
    const auto environment = platform::Dependencies::get<EnvironmentKeychainKey>();
    const QString account = QString::fromLatin1(EnvironmentKeychain::account);
    if (auto stored = environment.simple->getDecodedData<URLEnvironment>(account)) return stored->url;
    const URLEnvironment production{QString::fromLatin1(productionHost)};
    (void)environment.simple->storeData(jsonEncoded(production), account);
    return production.url;
}

HeaderMap defaultHeaders(const RequestDescription& description) {
    HeaderMap headers;
    if (description.backendRequest) {
        headers[QStringLiteral("Accept")] = QStringLiteral("application/json; charset=utf-8");
        headers[QStringLiteral("Content-Type")] = QStringLiteral("application/json; charset=utf-8");
        headers[QStringLiteral("AppName")] = appName();
        headers[QStringLiteral("AppVersion")] = appVersion();
        headers[QStringLiteral("OSVersion")] = QStringLiteral("MacOS/") + QSysInfo::prettyProductName();
        if (auto session = SessionService::session()) headers[QStringLiteral("Authorization")] = session->authToken;
    } else {
        headers[QStringLiteral("Accept")] = QStringLiteral("application/json");
    }
    for (const auto& [name, value] : description.headers) setHeader(headers, name, value);
    return headers;
}

QByteArray requestBody(const nlohmann::json& parameters) {
    QByteArray body = json::dump(parameters);
    body.replace("/", "\\/");
    return body;
}

namespace detail {

platform::Expected<QString, QString> AnswerDecoder<QString>::decode(const QByteArray& body) {
    try {
        const auto value = nlohmann::json::parse(body.begin(), body.end());
        if (!value.is_string()) return platform::unexpected(QStringLiteral("Expected to decode a string but found another value."));
        return json::toQString(value.get<std::string>());
    } catch (const nlohmann::json::parse_error& error) {
        return platform::unexpected(json::parseErrorText(error.byte));
    }
}

void reportDecodingFailure(const RequestError& error, int status) {
    if (status != 204) report(error, std::nullopt);
}

QCoro::Task<RequestResult<HttpAnswer>> sendRaw(RequestDescription description, std::shared_ptr<RequestCancellation> cancellation) {
    // Address: an absolute address of the request's own, or the backend host and the path.
    QUrl url;
    if (description.urlString) {
        url = QUrl(*description.urlString, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
            auto error = RequestError::failedToCreateRequest(*description.urlString);
            report(error, QStringLiteral("newURLRequest error: ") + toString(error), description);
            co_return platform::unexpected(error);
        }
    } else {
        const QString host = requestHost();
        auto built = backendUrl(host, description.path);
        if (!built) {
            auto error = RequestError::failedToCreateRequest(QStringLiteral("https://") + host + description.path);
            report(error, QStringLiteral("newURLRequest error: ") + toString(error), description);
            co_return platform::unexpected(error);
        }
        url = *built;
    }
    if (!description.queryParameters.empty()) {
        QUrlQuery query;
        for (const auto& [name, value] : description.queryParameters) query.addQueryItem(name, value);
        url.setQuery(query);
    }

    QNetworkRequest request(url);
    prepareRequest(request);
    for (const auto& [name, value] : defaultHeaders(description)) request.setRawHeader(name.toUtf8(), value.toUtf8());

    std::optional<QByteArray> body;
    if (!description.formParameters.empty())
        body = formEncode(description.formParameters);
    else if (description.parameters.is_object() && !description.parameters.empty())
        body = requestBody(description.parameters);

    auto pending = transfer(request, description.method.toUtf8(), body, std::move(cancellation));
    auto answer = co_await std::move(pending);
    if (!answer) {
        auto error = RequestError::sessionRequestError(answer.error().code, answer.error().description);
        report(error, std::nullopt, description);
        co_return platform::unexpected(error);
    }
    if (answer->status < 200 || answer->status > 299) {
        auto error = RequestError::requestFailed(answer->body, answer->status);
        report(error, toString(error), description);
        co_return platform::unexpected(error);
    }
    co_return std::move(*answer);
}

}  // namespace detail

}  // namespace cindral
