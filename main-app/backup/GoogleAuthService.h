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
    virtual ~GoogleAuthService() = default;
    virtual QCoro::Task<std::optional<GoogleOAuthToken>> requestAccessToken(QString refreshToken) const;
};

// Dependency key `googleAuthService`: the same plain service in every mode.
struct GoogleAuthServiceKey {
    using Value = std::shared_ptr<GoogleAuthService>;
    static Value liveValue();
    static Value testValue() { return liveValue(); }
};

}  // namespace cindral
