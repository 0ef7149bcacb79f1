#pragma once
// The errors of the Drive client and the backup service: the client's own cases, a failed Drive
// request, and the safe's storage and manifest errors that pass through. Their texts carry no address, token
// or body: Drive's answer is described by its status and its reason code only.

#include <QNetworkReply>
#include <QString>
#include <variant>

#include "main-app/safe/SecureFolderService.h"
#include "main-app/safe/format/SecureFolderError.h"
#include "platform/core/Expected.h"
#include "platform/crash/CrashReporter.h"

namespace cindral {

enum class ServiceFileError {
    folderIdRequired,
    unableToReadFile,
    invalidResponse,
    fileIdIsNil,
    fileNameDoesNotExist,
    uploadFailed,
    // The device folder in use holds another device's safe (a replacement has not been settled, or
    // a record names another device's folder): nothing of this Mac is written into it.
    folderOfAnotherDevice,
    // Backup is being turned off, or was, on this Mac: no folder is made and nothing is written.
    backupTurnedOff,
    // The account's device list, which says whose a folder a replacement marked is, could not be
    // read: nothing is decided about the folder now.
    deviceListUnavailable
};
QString toString(ServiceFileError error);  // the case name

// A Drive request that failed: Drive's status and the reason it gave ("authError", "notFound"),
// or the transfer's failure when no answer came.
struct DriveRequestError {
    int status = 0;  // 0: no answer
    QString reason;
    QNetworkReply::NetworkError transport = QNetworkReply::NoError;
    // Drive refused the access token and Google refused to renew it: the user took the app's
    // access away (or it expired for good). No request can succeed until the user signs in again.
    bool accessRevoked = false;

    // "Drive answered 404 (notFound)" or "Drive request failed: RemoteHostClosedError".
    QString toString() const;
    bool operator==(const DriveRequestError&) const = default;
};

class DriveServiceError {
public:
    DriveServiceError() = default;
    DriveServiceError(ServiceFileError error) : value_(error) {}              // NOLINT: implicit on purpose
    DriveServiceError(DriveRequestError error) : value_(std::move(error)) {}  // NOLINT
    DriveServiceError(SafeError error) : value_(std::move(error)) {}          // NOLINT
    DriveServiceError(SecureFolderError error) : value_(SafeError(error)) {}  // NOLINT
    DriveServiceError(ManifestReadError error) : value_(std::move(error)) {}  // NOLINT

    const ServiceFileError* serviceFileError() const { return std::get_if<ServiceFileError>(&value_); }
    const DriveRequestError* requestError() const { return std::get_if<DriveRequestError>(&value_); }
    const SafeError* safeError() const { return std::get_if<SafeError>(&value_); }
    const ManifestReadError* manifestError() const { return std::get_if<ManifestReadError>(&value_); }
    bool operator==(ServiceFileError error) const { return serviceFileError() && *serviceFileError() == error; }
    // Google's grant is gone (DriveRequestError::accessRevoked).
    bool isAccessRevoked() const { return requestError() && requestError()->accessRevoked; }

    // The error's description, as callers put it into their log lines and reports, and as the
    // start's notice names a failure to read the backup: the client's own cases by their name,
    // except those the user may be shown, in words.
    QString toString() const;
    platform::crash::ReportedError reported() const;

private:
    std::variant<ServiceFileError, DriveRequestError, SafeError, ManifestReadError> value_;
};

template <class T>
using DriveResult = platform::Expected<T, DriveServiceError>;

}  // namespace cindral
