#pragma once
// The errors of the backend request layers (Cindral's and the installer's), with the texts callers
// log and report.

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include "platform/crash/CrashReporter.h"

namespace common {

struct RequestError {
    enum class Kind { sessionRequestError, failedToCreateRequest, requestFailed, failedToDecodeJson, missingTestJson };

    Kind kind = Kind::missingTestJson;
    // sessionRequestError: the transport error and its own description.
    QNetworkReply::NetworkError transportCode = QNetworkReply::NoError;
    QString transportDescription;
    // failedToCreateRequest: the request's address.
    QString urlString;
    // requestFailed: the body and the status of the response.
    QByteArray data;
    int statusCode = 0;
    // failedToDecodeJson: the decoder's description.
    QString decodingDescription;

    static RequestError sessionRequestError(QNetworkReply::NetworkError code, QString description);
    static RequestError failedToCreateRequest(QString urlString);
    static RequestError requestFailed(QByteArray data, int statusCode);
    static RequestError failedToDecodeJson(QString description);
    static RequestError missingTestJson();

    bool operator==(const RequestError&) const = default;
};

// The readable description, e.g. "Failed with status code: 401, data: 57 bytes". A failed
// response's body is told by its length only: bodies echo what was sent (an e-mail address, a
// device name), and this text is what callers log and hand to the crash reporter.
QString toString(const RequestError& error);

// The textual form with the case and its values, e.g. "requestFailed(status: 401, data: 12 bytes)";
// it never holds the body itself.
QString debugDescription(const RequestError& error);

platform::crash::ReportedError reportedError(const RequestError& error);

// The form reported for requests to other services than the backend (Google): the case with the
// status and the body's length, or the name of the transfer error; never an address, a token or
// the body itself.
QString redactedDescription(const RequestError& error);
platform::crash::ReportedError redactedReportedError(const RequestError& error);

}  // namespace common
