#include "main-app/account/NetworkAccess.h"

#include "platform/bundle/Bundle.h"

namespace cindral {

QString googleTokenAddress() {
    const QVariant info = platform::Bundle::main().infoValue(QStringLiteral("GoogleTokenURL"));
    if (info.typeId() == QMetaType::QString && !info.toString().isEmpty()) return info.toString();
    return QStringLiteral("https://www.googleapis.com/oauth2/v4/token");
}

}  // namespace cindral
