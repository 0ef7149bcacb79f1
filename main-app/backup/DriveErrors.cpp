/*
 * Turns the Drive error values into text for messages and into type-and-text pairs for crash
 * reports. A DriveServiceError holds one of four kinds of failure; both of its methods test them
 * in the same order: service file error, request error, manifest error, then safe error. Service
 * file errors read as their enumerator names, except the device-list failure, which reads as
 * words.
 */
#include "main-app/backup/DriveErrors.h"

#include <QMetaEnum>

namespace cindral {

// Each value reads as its own enumerator name, so the text matches the code's spelling.
QString toString(ServiceFileError error) {
    switch (error) {
        case ServiceFileError::folderIdRequired:
            return QStringLiteral("folderIdRequired");
        case ServiceFileError::unableToReadFile:
            return QStringLiteral("unableToReadFile");
        case ServiceFileError::invalidResponse:
            return QStringLiteral("invalidResponse");
        case ServiceFileError::fileIdIsNil:
            return QStringLiteral("fileIdIsNil");
        case ServiceFileError::fileNameDoesNotExist:
            return QStringLiteral("fileNameDoesNotExist");
        case ServiceFileError::uploadFailed:
            return QStringLiteral("uploadFailed");
        case ServiceFileError::folderOfAnotherDevice:
            return QStringLiteral("folderOfAnotherDevice");
        case ServiceFileError::backupTurnedOff:
            return QStringLiteral("backupTurnedOff");
        case ServiceFileError::deviceListUnavailable:
            return QStringLiteral("deviceListUnavailable");
    }
    // Reached only for a value outside the listed enumerators, which gives an empty string.
    return {};
}

// Status 0 means no HTTP answer. The transport code is then named through QMetaEnum, e.g. "Drive
// request failed: TimeoutError", or shown as its number when it has no name. An HTTP failure reads
// e.g. "Drive answered 404 (notFound), access revoked".
QString DriveRequestError::toString() const {
    if (status == 0) {
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(transport));
        return QStringLiteral("Drive request failed: ") +
               (name ? QString::fromLatin1(name) : QString::number(int(transport)));
    }
    QString text = QStringLiteral("Drive answered %1").arg(status);
    if (!reason.isEmpty()) text += QStringLiteral(" (") + reason + QLatin1Char(')');
    if (accessRevoked) text += QStringLiteral(", access revoked");
    return text;
}

QString DriveServiceError::toString() const {
    if (auto error = serviceFileError()) {
        // A failure the start's notice may name reads as words, as Drive's answers do.
        if (*error == ServiceFileError::deviceListUnavailable)
            return QStringLiteral("the account's list of devices could not be read");
        return cindral::toString(*error);
    }
    if (auto error = requestError()) return error->toString();
    if (auto error = manifestError()) return error->toString();
    // Reached when none of the three kinds above is held.
    return safeError()->toString();
}

platform::crash::ReportedError DriveServiceError::reported() const {
    // The crash report pairs the kind's name with the same text toString gives for that kind,
    // except that the device-list failure keeps its enumerator name here.
    if (auto error = serviceFileError()) return {QStringLiteral("ServiceFileError"), cindral::toString(*error)};
    if (auto error = requestError()) return {QStringLiteral("DriveRequestError"), error->toString()};
    // Manifest and safe errors build their own report pair.
    if (auto error = manifestError()) return error->reported();
    return safeError()->reported();
}

}  // namespace cindral
