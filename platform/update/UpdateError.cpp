/*
 * Turns an error code into the sentence the user sees, and builds an UpdateError from a code plus
 * an optional technical detail that make() appends after that sentence.
 */
#include "platform/update/UpdateError.h"

namespace platform::update {

// Each code maps to one fixed sentence; the empty string after the switch is returned only for a
// value outside the enumeration, such as one cast from an integer.
QString toString(UpdateErrorCode code) {
    switch (code) {
        case UpdateErrorCode::notConfigured:
            return QStringLiteral("Updates are not set up for this copy of the program.");
        case UpdateErrorCode::noUpdateFound:
            return QStringLiteral("You already have the newest version.");
        case UpdateErrorCode::feedUnavailable:
            return QStringLiteral("The update information could not be retrieved.");
        case UpdateErrorCode::feedMalformed:
            return QStringLiteral("The update information could not be read.");
        case UpdateErrorCode::downloadFailed:
            return QStringLiteral("The update could not be downloaded.");
        case UpdateErrorCode::signatureMissing:
            return QStringLiteral("The update is not signed, so it was not installed.");
        case UpdateErrorCode::signatureInvalid:
            return QStringLiteral("The update's signature is not valid, so it was not installed.");
        case UpdateErrorCode::extractionFailed:
            return QStringLiteral("The update could not be unpacked.");
        case UpdateErrorCode::invalidBundle:
            return QStringLiteral("The update does not contain a newer copy of this program.");
        case UpdateErrorCode::installFailed:
            return QStringLiteral("The update could not be installed.");
        case UpdateErrorCode::cancelled:
            return QStringLiteral("The update was cancelled.");
    }
    return {};
}

UpdateError UpdateError::make(UpdateErrorCode code, const QString& detail) {
    QString text = toString(code);
    // The detail is cut to its first 300 characters and joined by one space, so extractionFailed
    // with "Bad header." reads "The update could not be unpacked. Bad header."; an empty detail
    // leaves the sentence as it is.
    if (!detail.isEmpty()) text += QLatin1Char(' ') + detail.left(300);
    return UpdateError{code, text};
}

}  // namespace platform::update
