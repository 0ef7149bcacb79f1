#include "main-app/backup/GoogleAuthService.h"

#include "common/logger/Logger.h"
#include "platform/bundle/Bundle.h"

namespace cindral {

QCoro::Task<std::optional<GoogleOAuthToken>> GoogleAuthService::requestAccessToken(QString refreshToken) const {
    const QVariant clientId = platform::Bundle::main().infoValue(QStringLiteral("GIDClientID"));
    if (clientId.typeId() != QMetaType::QString || clientId.toString().isEmpty()) {
        common::Logger::capture(std::optional<platform::crash::ReportedError>{},
                                QStringLiteral("Google Client ID not found in Info.plist"));
        co_return std::nullopt;
    }
    auto sending = send(GoogleAccessTokenRequest{std::move(refreshToken)});
    auto token = co_await std::move(sending);
    if (!token) {
        common::Logger::capture(redactedReportedError(token.error()),
                                QStringLiteral("GoogleOAuthToken failed with: ") + redactedDescription(token.error()));
        co_return std::nullopt;
    }
    co_return std::move(*token);
}

GoogleAuthServiceKey::Value GoogleAuthServiceKey::liveValue() {
    static const Value service = std::make_shared<GoogleAuthService>();
    return service;
}

}  // namespace cindral
