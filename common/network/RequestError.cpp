#include "common/network/RequestError.h"

#include <QMetaEnum>
#include <QStringDecoder>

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

namespace {

QString bodyText(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) return QStringLiteral("none");
    if (data.size() <= requestFailedBodyPrefix) return text;
    // Cut at a character boundary within the first requestFailedBodyPrefix bytes.
    QString prefix;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype encoded = text.mid(i, width).toUtf8().size();
        if (bytes + encoded > requestFailedBodyPrefix) break;
        prefix += text.mid(i, width);
        bytes += encoded;
        i += width - 1;
    }
    return prefix + QStringLiteral("…");
}

}  // namespace

QString toString(const RequestError& error) {
    switch (error.kind) {
    case RequestError::Kind::sessionRequestError:
        return error.transportDescription;
    case RequestError::Kind::failedToCreateRequest:
        return QStringLiteral("Failed to create a request with url string: ") + error.urlString;
    case RequestError::Kind::requestFailed:
        return QStringLiteral("Failed with status code: %1, data: ").arg(error.statusCode) + bodyText(error.data);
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
