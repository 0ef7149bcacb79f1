#include "main-app/account/NetworkAccess.h"

namespace cindral {

QString googleTokenAddress() {
    const QByteArray configured = qgetenv("KORVI_GOOGLE_TOKEN_URL");
    if (!configured.isEmpty()) return QString::fromUtf8(configured);
    return QStringLiteral("https://www.googleapis.com/oauth2/v4/token");
}

}  // namespace cindral
