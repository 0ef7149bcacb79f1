/*
 * Asks Google's token endpoint, through send, for a new access token in exchange for a stored
 * refresh token, and sorts the outcome. A missing client id in Info.plist or a failed request is
 * reported to the crash reporter in redacted form. A 4xx answer whose JSON error is
 * "invalid_grant" is marked as a refusal. requestAccessToken keeps only the token from
 * renewAccessToken's outcome.
 */
#include "main-app/backup/GoogleAuthService.h"

#include "common/logger/Logger.h"
#include "platform/bundle/Bundle.h"

#include <nlohmann/json.hpp>

namespace cindral {

namespace {

// Google's token endpoint refuses a revoked or expired refresh token with "invalid_grant".
bool refusesGrant(const RequestError& error) {
    // Only an answered request with a 4xx status can be a refusal. A transport failure or a 5xx
    // answer says nothing about the grant, so it counts as a plain failure.
    if (error.kind != RequestError::Kind::requestFailed || error.statusCode < 400 || error.statusCode > 499)
        return false;
    // With exceptions off, a body that is not JSON gives a discarded value. That value is not an
    // object, so the answer does not count as a refusal.
    const auto answer = nlohmann::json::parse(error.data.begin(), error.data.end(), nullptr, false);
    if (!answer.is_object()) return false;
    const auto code = answer.find("error");
    return code != answer.end() && code->is_string() && code->get<std::string>() == "invalid_grant";
}

}  // namespace

QCoro::Task<std::optional<GoogleOAuthToken>> GoogleAuthService::requestAccessToken(QString refreshToken) const {
    auto renewing = renewAccessToken(std::move(refreshToken));
    Renewal renewal = co_await std::move(renewing);
    co_return std::move(renewal.token);
}

QCoro::Task<GoogleAuthService::Renewal> GoogleAuthService::renewAccessToken(QString refreshToken) const {
    const QVariant clientId = platform::Bundle::main().infoValue(QStringLiteral("GIDClientID"));
    // The id is only checked here. Without it no request is made, and the empty Renewal reads as a
    // failure rather than a refusal.
    if (clientId.typeId() != QMetaType::QString || clientId.toString().isEmpty()) {
        common::Logger::capture(std::optional<platform::crash::ReportedError>{},
                                QStringLiteral("Google Client ID not found in Info.plist"));
        co_return Renewal{};
    }
    auto sending = send(GoogleAccessTokenRequest{std::move(refreshToken)});
    auto token = co_await std::move(sending);
    if (!token) {
        common::Logger::capture(redactedReportedError(token.error()),
                                QStringLiteral("GoogleOAuthToken failed with: ") + redactedDescription(token.error()));
        // refused is derived from the same error that was just reported.
        co_return Renewal{std::nullopt, refusesGrant(token.error())};
    }
    co_return Renewal{std::move(*token), false};
}

GoogleAuthServiceKey::Value GoogleAuthServiceKey::liveValue() {
    static const Value service = std::make_shared<GoogleAuthService>();
    return service;
}

}  // namespace cindral
