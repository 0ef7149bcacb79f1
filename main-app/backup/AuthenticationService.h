#pragma once
// The Google sign-in as the rest of Cindral uses it: signIn(hint) signs in with the Drive
// app-data scope and publishes the outcome in `state`; disconnect() disconnects the account from
// the app and signs out. The callers take the tokens and the e-mail address from the signed-in
// user; the service compares no addresses itself. Everything runs on the main thread.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "main-app/backup/GoogleSignIn.h"

namespace cindral {

enum class AuthenticationError { userCancelAuthentication, authError };
QString toString(AuthenticationError error);  // the case name

// The outcome of the last sign-in or disconnect.
struct AuthenticationState {
    enum class Case { signedIn, authError, unknown, signedOut };
    Case kind = Case::unknown;
    std::optional<GoogleUser> user;            // signedIn
    std::optional<AuthenticationError> error;  // authError

    static AuthenticationState signedIn(GoogleUser user) { return {Case::signedIn, std::move(user), std::nullopt}; }
    static AuthenticationState authError(AuthenticationError error) { return {Case::authError, std::nullopt, error}; }
    static AuthenticationState unknown() { return {}; }
    static AuthenticationState signedOut() { return {Case::signedOut, std::nullopt, std::nullopt}; }
    bool operator==(const AuthenticationState&) const = default;
};

// What the service declares of itself: its one synchronous operation.
class Authenticatable {
public:
    virtual ~Authenticatable() = default;
    virtual void disconnect() = 0;
};

// The short-lived object through which the service makes one call to the sign-in.
class GoogleSignInAuthenticator {
public:
    explicit GoogleSignInAuthenticator(AuthenticationState userState) : userState(std::move(userState)) {}
    AuthenticationState userState;
};

class AuthenticationService : public QObject,
                              public Authenticatable,
                              public std::enable_shared_from_this<AuthenticationService> {
    Q_OBJECT
public:
    using State = AuthenticationState;

    const State& state() const { return state_; }
    // The granted scopes of a signed-in user (empty in every other state).
    QStringList grantedScopes() const;
    // Two services are equal when their granted scopes are, in order.
    bool operator==(const AuthenticationService& other) const { return grantedScopes() == other.grantedScopes(); }

    // None only when the app has no window to sign in from; otherwise signedIn or authError,
    // which `state` holds too when the call returns.
    QCoro::Task<std::optional<State>> signIn(std::optional<QString> hint);
    // `state` becomes signedOut at once; the account is disconnected and signed out meanwhile.
    void disconnect() override;

signals:
    void stateChanged();

private:
    void setState(State state);
    State state_;
};

// Dependency key `authenticationService`: one shared service in live mode, a second shared one in
// test mode.
struct AuthenticationServiceKey {
    using Value = std::shared_ptr<AuthenticationService>;
    static Value liveValue();
    static Value testValue();
};

}  // namespace cindral
