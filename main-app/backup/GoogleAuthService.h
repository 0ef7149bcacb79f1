#pragma once
// Trades a stored Google refresh token for a new access token at Google's token endpoint. It
// never fails to its caller: a failure is reported to the crash reporter (without address, token
// or body) and gives nothing.

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>

#include "main-app/account/BackendRequests.h"

namespace cindral {

class GoogleAuthService {
public:
    // A renewal's outcome: the new token, or whether Google refused the refresh token itself
    // ("invalid_grant": revoked or expired for good) rather than failing to answer.
    struct Renewal {
        std::optional<GoogleOAuthToken> token;
        bool refused = false;
    };

    virtual ~GoogleAuthService() = default;
    virtual QCoro::Task<std::optional<GoogleOAuthToken>> requestAccessToken(QString refreshToken) const;
    virtual QCoro::Task<Renewal> renewAccessToken(QString refreshToken) const;
};

// Dependency key `googleAuthService`: the same plain service in every mode.
struct GoogleAuthServiceKey {
    using Value = std::shared_ptr<GoogleAuthService>;
    static Value liveValue();
    static Value testValue() { return liveValue(); }
};

}  // namespace cindral
