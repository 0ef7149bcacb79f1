/*
 * Builds the set of Google addresses from the main bundle's Info.plist on every call. A key that
 * is missing, or that holds no text, falls back to a built-in address. The token address alone
 * comes from googleTokenAddress instead.
 */
#include "main-app/backup/GoogleConfiguration.h"

#include "main-app/account/NetworkAccess.h"
#include "platform/bundle/Bundle.h"

namespace cindral {

namespace {

QString infoText(const char* key) {
    const QVariant value = platform::Bundle::main().infoValue(QString::fromLatin1(key));
    // A value of any other type (a number, say) counts as absent, so the caller gets empty text
    // and uses its fallback.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QUrl address(const char* key, const char* fallback) {
    const QString configured = infoText(key);
    // StrictMode makes a malformed configured address give an invalid QUrl instead of a repaired
    // one.
    return QUrl(configured.isEmpty() ? QString::fromLatin1(fallback) : configured, QUrl::StrictMode);
}

}  // namespace

GoogleConfiguration GoogleConfiguration::current() {
    GoogleConfiguration configuration;
    const QString clientId = infoText("GIDClientID");
    // An empty id leaves clientId unset, so callers can tell "not configured" from a value.
    if (!clientId.isEmpty()) configuration.clientId = clientId;
    configuration.authorizationUrl = address("GoogleAuthorizationURL", "https://accounts.google.com/o/oauth2/v2/auth");
    configuration.tokenUrl = QUrl(googleTokenAddress(), QUrl::StrictMode);
    configuration.revokeUrl = address("GoogleRevokeURL", "https://oauth2.googleapis.com/revoke");
    configuration.userInfoUrl = address("GoogleUserInfoURL", "https://openidconnect.googleapis.com/v1/userinfo");
    configuration.driveUrl = address("GoogleDriveURL", "https://www.googleapis.com");
    return configuration;
}

}  // namespace cindral
