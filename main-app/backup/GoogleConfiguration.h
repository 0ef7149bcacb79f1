#pragma once
// Where Cindral finds Google: the OAuth client id and the addresses of the sign-in page, the token,
// revocation and user-info endpoints and Drive's API, all read from the bundle's Info.plist
// ("GIDClientID", "GoogleAuthorizationURL", "GoogleTokenURL", "GoogleRevokeURL",
// "GoogleUserInfoURL", "GoogleDriveURL"). A missing address falls back to Google's own; tests and
// the development backend point them elsewhere.

#include <QString>
#include <QUrl>
#include <optional>

namespace cindral {

// Google's Drive scope for the app's own hidden data folder.
inline constexpr const char* driveAppDataScope = "https://www.googleapis.com/auth/drive.appdata";

struct GoogleConfiguration {
    std::optional<QString> clientId;  // none when Info.plist has no text under "GIDClientID"
    QUrl authorizationUrl;
    QUrl tokenUrl;
    QUrl revokeUrl;
    QUrl userInfoUrl;
    QUrl driveUrl;  // the API's base: "<driveUrl>/drive/v3/..." and "<driveUrl>/upload/drive/v3/..."

    // Read afresh from the main bundle on every call.
    static GoogleConfiguration current();
};

}  // namespace cindral
