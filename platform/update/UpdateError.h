#pragma once
// Why an update check or installation ended without an update. `description` is the sentence the
// user sees (the driver's error alert shows it); it never holds more than the failure's kind and
// the detail named with it.

#include <QString>

namespace platform::update {

enum class UpdateErrorCode {
    notConfigured,     // no usable feed address or public key in the bundle's information list
    noUpdateFound,     // the feed has nothing newer than the running version
    feedUnavailable,   // the feed could not be fetched
    feedMalformed,     // the feed could not be read
    downloadFailed,    // the archive could not be fetched, or not whole
    signatureMissing,  // the feed gives no signature for the archive
    signatureInvalid,  // the archive does not match its signature
    extractionFailed,  // the archive could not be unpacked
    invalidBundle,     // the archive holds no newer copy of this program
    installFailed,     // the bundle folder could not be replaced
    cancelled,         // the user cancelled
};

struct UpdateError {
    UpdateErrorCode code = UpdateErrorCode::installFailed;
    QString description;

    // The user-facing text of `code`, with `detail` (a technical reason) appended where it helps.
    static UpdateError make(UpdateErrorCode code, const QString& detail = {});
};

QString toString(UpdateErrorCode code);

}  // namespace platform::update
