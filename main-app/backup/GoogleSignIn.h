#pragma once
// Cindral's Google sign-in: OAuth 2.0's authorisation-code flow for an installed app. The user's
// browser opens Google's sign-in page; Google sends the browser back to a one-time HTTP server on
// 127.0.0.1 with a code, which is traded for the tokens. The flow uses PKCE (S256) and a random
// `state` that the answer must carry back unchanged; the signed-in account's e-mail address comes
// from Google's user-info endpoint. Disconnecting revokes the grant at Google; signing out only
// forgets the signed-in user.
//
// Each sign-in ends exactly once: signed in, cancelled (the user declined, or gave no answer
// within the time-out), or failed. Everything runs on the main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace cindral {

struct GoogleProfile {
    QString email;
    bool operator==(const GoogleProfile&) const = default;
};

// The signed-in user as the sign-in answers it.
struct GoogleUser {
    std::optional<GoogleProfile> profile;
    QString accessToken;
    QString refreshToken;
    QStringList grantedScopes;
    bool operator==(const GoogleUser&) const = default;
};

struct GoogleSignInError {
    // The user broke the sign-in off.
    static constexpr int canceledCode = -1;
    int code = 1;
    QString description;  // never an address, a token or a body
};

class GoogleSignIn : public QObject {
    Q_OBJECT
public:
    // Shows the sign-in page; false when it could not be shown.
    using BrowserOpener = std::function<bool(const QUrl&)>;
    using SignInCompletion = std::function<void(std::optional<GoogleUser>, std::optional<GoogleSignInError>)>;
    using DisconnectCompletion = std::function<void(std::optional<GoogleSignInError>)>;

    // The system's browser (QDesktopServices) and a sign-in that waits up to ten minutes.
    static BrowserOpener systemBrowser();
    static constexpr std::chrono::minutes defaultTimeout{10};

    explicit GoogleSignIn(BrowserOpener opener = systemBrowser(), std::chrono::milliseconds timeout = defaultTimeout);
    ~GoogleSignIn() override;

    // The scopes every sign-in asks for besides the additional ones.
    static QStringList baseScopes();  // "openid", "email", "profile"

    // Signs in (presenting is the window the sign-in belongs to). The completion runs once, later,
    // on the main thread, with the user or with an error.
    void signIn(QWindow* presenting, std::optional<QString> hint, QStringList additionalScopes,
                SignInCompletion completion);
    // Revokes the signed-in user's grant (or, when no user is signed in, the grant of the refresh
    // token stored for the current account user). The completion runs once, later.
    void disconnect(DisconnectCompletion completion);
    void signOut();
    const std::optional<GoogleUser>& currentUser() const { return currentUser_; }

    // How many sign-ins are waiting for their answer.
    int pendingSignIns() const;

private:
    class Attempt;
    BrowserOpener opener_;
    std::chrono::milliseconds timeout_;
    std::optional<GoogleUser> currentUser_;
};

// Dependency key of the program's sign-in: the system's browser in live mode; a sign-in whose
// browser never opens in test mode (tests set one that plays the browser).
struct GoogleSignInKey {
    using Value = std::shared_ptr<GoogleSignIn>;
    static Value liveValue();
    static Value testValue();
};

}  // namespace cindral
