#include "main-app/backup/AuthenticationService.h"

#include <QGuiApplication>
#include <QWindow>

#include "common/logger/Logger.h"
#include "common/phone/Async.h"
#include "main-app/backup/GoogleConfiguration.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

QString toString(AuthenticationError error) {
    switch (error) {
        case AuthenticationError::userCancelAuthentication:
            return QStringLiteral("userCancelAuthentication");
        case AuthenticationError::authError:
            return QStringLiteral("authError");
    }
    return {};
}

QStringList AuthenticationService::grantedScopes() const {
    if (state_.kind != State::Case::signedIn || !state_.user) return {};
    return state_.user->grantedScopes;
}

void AuthenticationService::setState(State state) {
    state_ = std::move(state);
    emit stateChanged();
}

QCoro::Task<std::optional<AuthenticationState>> AuthenticationService::signIn(std::optional<QString> hint) {
    auto authenticator = std::make_shared<GoogleSignInAuthenticator>(state_);
    std::weak_ptr<AuthenticationService> weak = weak_from_this();
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    if (windows.isEmpty()) {
        common::Logger::log(common::LogCategory::ui, common::LogType::debug,
                            QStringLiteral("There is no presenting window!"), std::nullopt);
        co_return std::nullopt;
    }
    auto library = platform::Dependencies::get<GoogleSignInKey>();
    common::Pending<State> outcome;
    library->signIn(
        windows.first(), std::move(hint), {QString::fromLatin1(driveAppDataScope)},
        [weak, outcome, authenticator](std::optional<GoogleUser> user, std::optional<GoogleSignInError> error) {
            State state = user ? State::signedIn(std::move(*user))
                          : (error && error->code == GoogleSignInError::canceledCode)
                              ? State::authError(AuthenticationError::userCancelAuthentication)
                              : State::authError(AuthenticationError::authError);
            if (auto self = weak.lock()) self->setState(state);
            outcome.resolve(std::move(state));
        });
    State state = co_await outcome;
    co_return state;
}

void AuthenticationService::disconnect() {
    auto authenticator = std::make_shared<GoogleSignInAuthenticator>(state_);
    auto library = platform::Dependencies::get<GoogleSignInKey>();
    library->disconnect([library, authenticator](std::optional<GoogleSignInError> error) {
        if (error)
            common::Logger::capture(
                platform::crash::ReportedError{QStringLiteral("GoogleSignInError"), error->description},
                QStringLiteral("Encountered error disconnecting scope: ") + error->description + QLatin1Char('.'));
        library->signOut();
        authenticator->userState = State::signedOut();
    });
    setState(State::signedOut());
}

AuthenticationServiceKey::Value AuthenticationServiceKey::liveValue() {
    static const Value service = std::make_shared<AuthenticationService>();
    return service;
}

AuthenticationServiceKey::Value AuthenticationServiceKey::testValue() {
    static const Value service = std::make_shared<AuthenticationService>();
    return service;
}

}  // namespace cindral
