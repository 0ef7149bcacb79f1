#include "common/network/RequestError.h"

#include <QMetaEnum>

namespace common {

RequestError RequestError::sessionRequestError(QNetworkReply::NetworkError code, QString description) {
    RequestError error;
    error.kind = Kind::sessionRequestError;
    error.transportCode = code;
    error.transportDescription = std::move(description);
    return error;
}

RequestError RequestError::failedToCreateRequest(QString urlString) {
    RequestError error;
    error.kind = Kind::failedToCreateRequest;
    error.urlString = std::move(urlString);
    return error;
}

RequestError RequestError::requestFailed(QByteArray data, int statusCode) {
    RequestError error;
    error.kind = Kind::requestFailed;
    error.data = std::move(data);
    error.statusCode = statusCode;
    return error;
}

RequestError RequestError::failedToDecodeJson(QString description) {
    RequestError error;
    error.kind = Kind::failedToDecodeJson;
    error.decodingDescription = std::move(description);
    return error;
}

RequestError RequestError::missingTestJson() { return RequestError{}; }

QString toString(const RequestError& error) {
    switch (error.kind) {
    case RequestError::Kind::sessionRequestError:
        return error.transportDescription;
    case RequestError::Kind::failedToCreateRequest:
        return QStringLiteral("Failed to create a request with url string: ") + error.urlString;
    case RequestError::Kind::requestFailed:
        return QStringLiteral("Failed with status code: %1, data: %2 bytes").arg(error.statusCode).arg(error.data.size());
    case RequestError::Kind::failedToDecodeJson:
        return QStringLiteral("Failed to decode json with error: ") + error.decodingDescription;
    case RequestError::Kind::missingTestJson:
        return QStringLiteral("Missing JSON");
    }
    return {};
}

QString debugDescription(const RequestError& error) {
    switch (error.kind) {
    case RequestError::Kind::sessionRequestError:
        return QStringLiteral("sessionRequestError(code: %1, %2)").arg(int(error.transportCode)).arg(error.transportDescription);
    case RequestError::Kind::failedToCreateRequest:
        return QStringLiteral("failedToCreateRequest(\"%1\")").arg(error.urlString);
    case RequestError::Kind::requestFailed:
        return QStringLiteral("requestFailed(status: %1, data: %2 bytes)").arg(error.statusCode).arg(error.data.size());
    case RequestError::Kind::failedToDecodeJson:
        return QStringLiteral("failedToDecodeJson(%1)").arg(error.decodingDescription);
    case RequestError::Kind::missingTestJson:
        return QStringLiteral("missingTestJson");
    }
    return {};
}

platform::crash::ReportedError reportedError(const RequestError& error) {
    return platform::crash::ReportedError{QStringLiteral("RequestError"), toString(error)};
}

QString redactedDescription(const RequestError& error) {
    switch (error.kind) {
    case RequestError::Kind::sessionRequestError: {
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(error.transportCode));
        return QStringLiteral("sessionRequestError(%1)").arg(name ? QString::fromLatin1(name) : QString::number(int(error.transportCode)));
    }
    case RequestError::Kind::failedToCreateRequest:
        return QStringLiteral("failedToCreateRequest");
    case RequestError::Kind::requestFailed:
    case RequestError::Kind::failedToDecodeJson:
    case RequestError::Kind::missingTestJson:
        return debugDescription(error);
    }
    return {};
}

platform::crash::ReportedError redactedReportedError(const RequestError& error) {
    return platform::crash::ReportedError{QStringLiteral("RequestError"), redactedDescription(error)};
}

}  // namespace common
