/*
 * Runs each Google sign-in as an Attempt object owned by GoogleSignIn. The Attempt pairs a
 * loopback reply handler with Qt's authorisation-code flow, sends the token request through a
 * network manager that reports failed replies back to it, and adds the PKCE and Google-specific
 * parameters at each stage. Once a token is granted, it reads the e-mail from the user-info
 * endpoint. finish() runs once per attempt: it stops the timer, closes the server, stores the user
 * on the owner, then queues the completion and deletes the attempt. disconnect() revokes a token
 * taken from the signed-in user or from the keychain's current user.
 */
#include "main-app/backup/GoogleSignIn.h"

#include <qcoro/qcorotimer.h>

#include <QDesktopServices>
#include <QMultiMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include "main-app/account/KeychainClients.h"
#include "main-app/account/NetworkAccess.h"
#include "main-app/account/Request.h"
#include "main-app/backup/GoogleConfiguration.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Random.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

// Unpadded base64url, so 32 input bytes always give 43 characters. This holds for both the random
// texts and the 32-byte SHA-256 challenge.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// 32 random bytes as unpadded base64url: a PKCE verifier of 43 characters, or a state.
std::optional<QString> randomText() {
    // When no random bytes are available the result is none, and start() turns that into a failed
    // sign-in rather than using a weaker value.
    auto bytes = platform::crypto::randomBytes(32);
    if (!bytes) return std::nullopt;
    return base64Url(*bytes);
}

// The loopback answer to the browser.
const QString callbackPage = QStringLiteral(
    "<html><head><title>Cindral</title></head><body>You can close this window and return to Cindral.</body></html>");

// The one-time server on 127.0.0.1 that Google sends the browser back to.
class LoopbackReplyHandler : public QOAuthHttpServerReplyHandler {
public:
    // Port 0 lets the system pick a free port. callback() reads the chosen port back, so the
    // redirect URL is only known once listening has begun.
    explicit LoopbackReplyHandler(QObject* parent) : QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, parent) {
        setCallbackText(callbackPage);
    }
    // Always the numeric address: "localhost" may name ::1, where nothing listens.
    QString callback() const override { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }
};

// The token request goes out with the same TLS settings as every other request (extra trusted
// CAs of the development backend included). A failed answer is told to the attempt, since the
// flow itself drops it.
class TokenNetworkAccess : public QNetworkAccessManager {
public:
    std::function<void(QNetworkReply*)> onFinished;

protected:
    // Every request this manager creates gets the hook, not only the token request, which is why
    // tokenReplyFinished filters replies by URL. The request is copied because the original is
    // const and prepareRequest changes it.
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& original, QIODevice* data) override {
        QNetworkRequest request(original);
        prepareRequest(request);
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, data);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            if (onFinished) onFinished(reply);
        });
        return reply;
    }
};

// Google's user-info answer.
struct UserInfo {
    using ResponseType = UserInfo;
    std::optional<QString> email;

    // A non-object answer fails the decode. A missing email gives none rather than an error.
    static UserInfo fromJson(const json::Json& value) {
        json::requireObjectValue(value, QStringLiteral("UserInfo"));
        return UserInfo{json::optionalString(value, "email")};
    }
};

struct UserInfoRequest {
    using ResponseType = UserInfo;
    QString url;
    QString accessToken;
    // The access token travels only in the Authorization header as a Bearer token, never in the
    // URL.
    RequestDescription description() const {
        RequestDescription d;
        d.urlString = url;
        d.method = QStringLiteral("GET");
        d.backendRequest = false;
        d.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken}};
        return d;
    }
};

struct RevokeRequest {
    using ResponseType = bool;
    QString url;
    QString token;
    // The token goes in a form-encoded body. Success is just a bool, since the revoke answer
    // carries nothing else of use.
    RequestDescription description() const {
        RequestDescription d;
        d.urlString = url;
        d.method = QStringLiteral("POST");
        d.backendRequest = false;
        d.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
        d.formParameters = {{QStringLiteral("token"), token}};
        return d;
    }
};

}  // namespace

// One sign-in: the flow, its loopback server and its time-out. Deletes itself once it has ended.
class GoogleSignIn::Attempt : public QObject {
public:
    Attempt(GoogleSignIn* owner, std::optional<QString> hint, QStringList scopes, SignInCompletion completion)
        : owner_(owner), hint_(std::move(hint)), scopes_(std::move(scopes)), completion_(std::move(completion)) {}

    // Every early return goes through fail(), so even a failure before the flow exists reaches the
    // caller later from the event loop, never during signIn().
    void start(const BrowserOpener& opener, std::chrono::milliseconds timeout) {
        const GoogleConfiguration configuration = GoogleConfiguration::current();
        if (!configuration.clientId) return fail(1, QStringLiteral("Google Client ID not found in Info.plist"));
        auto verifier = randomText();
        auto state = randomText();
        if (!verifier || !state) return fail(1, QStringLiteral("No random bytes for the sign-in"));
        verifier_ = *verifier;
        state_ = *state;
        configuration_ = configuration;

        handler_ = new LoopbackReplyHandler(this);
        // Not listening means no loopback port could be bound. Without it Google would have
        // nowhere to send the browser back.
        if (!handler_->isListening()) return fail(1, QStringLiteral("The sign-in could not listen on 127.0.0.1"));
        // The manager is parented to the attempt, so it is freed with it; the flow sends its token
        // request through it.
        network_ = new TokenNetworkAccess;
        network_->setParent(this);
        network_->onFinished = [this](QNetworkReply* reply) { tokenReplyFinished(reply); };

        flow_ = new QOAuth2AuthorizationCodeFlow(network_, this);
        flow_->setClientIdentifier(*configuration.clientId);
        flow_->setAuthorizationUrl(configuration.authorizationUrl);
        flow_->setAccessTokenUrl(configuration.tokenUrl);
        flow_->setScope(scopes_.join(QLatin1Char(' ')));
        flow_->setState(state_);
        flow_->setReplyHandler(handler_);
        flow_->setModifyParametersFunction(
            [this](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
                modifyParameters(stage, parameters);
            });

        // The answer's state is checked before anything else looks at the answer.
        connect(handler_, &QAbstractOAuthReplyHandler::callbackReceived, this, &Attempt::callbackReceived);
        // The opener is captured by value. A null opener, or one that answers false, fails the
        // sign-in at once instead of waiting for the time-out.
        connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this, opener](const QUrl& url) {
            if (!opener || !opener(url)) fail(1, QStringLiteral("The sign-in page could not be opened"));
        });
        connect(flow_, &QAbstractOAuth2::error, this,
                [this](const QString& error, const QString&, const QUrl&) { oauthError(error); });
        connect(flow_, &QAbstractOAuth::granted, this, &Attempt::granted);

        // The time-out ends the attempt with canceledCode, so the caller treats an unanswered
        // sign-in like a declined one.
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this,
                [this] { fail(GoogleSignInError::canceledCode, QStringLiteral("The sign-in timed out")); });
        timer_.start(timeout);
        // grant() makes the flow build the authorisation URL, passing through modifyParameters,
        // and emit authorizeWithBrowser.
        flow_->grant();
    }

    bool isFinished() const { return finished_; }

private:
    void modifyParameters(QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
        // The challenge is base64url(SHA-256(verifier)), 43 characters. access_type=offline
        // together with prompt=consent asks Google for a refresh token on each sign-in. An empty
        // hint is left out.
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            const QByteArray challenge = platform::crypto::sha256(verifier_.toLatin1());
            parameters->insert(QStringLiteral("code_challenge"), base64Url(challenge));
            parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            parameters->insert(QStringLiteral("access_type"), QStringLiteral("offline"));
            parameters->insert(QStringLiteral("prompt"), QStringLiteral("consent"));
            if (hint_ && !hint_->isEmpty()) parameters->insert(QStringLiteral("login_hint"), *hint_);
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            // Google checks this verifier against the earlier challenge, so the verifier must be
            // the same one that was hashed in the authorisation stage.
            parameters->insert(QStringLiteral("code_verifier"), verifier_);
            // The flow hands the code over percent-encoded; Google expects it as it arrived.
            const auto code = parameters->value(QStringLiteral("code")).toString();
            parameters->replace(QStringLiteral("code"), QUrl::fromPercentEncoding(code.toUtf8()));
        }
    }

    // The state is checked before the error, so an answer with a wrong state fails with code 1
    // even if it says access_denied. An answer with no error is left to the flow, which trades the
    // code for tokens.
    void callbackReceived(const QVariantMap& values) {
        if (finished_) return;
        if (values.value(QStringLiteral("state")).toString() != state_)
            return fail(1, QStringLiteral("The sign-in answer carried a wrong state"));
        const QString error = values.value(QStringLiteral("error")).toString();
        if (!error.isEmpty()) oauthError(error);
    }

    void oauthError(const QString& error) {
        // Only access_denied counts as the user's own cancel. Any other error text is cut to 64
        // characters so the description stays short.
        if (error == QStringLiteral("access_denied"))
            return fail(GoogleSignInError::canceledCode, QStringLiteral("access_denied"));
        fail(1, QStringLiteral("Google refused the sign-in: ") + error.left(64));
    }

    // A status of 0 means no HTTP answer arrived at all, so the generic message is used. A
    // successful reply does nothing here; the flow goes on to granted().
    void tokenReplyFinished(QNetworkReply* reply) {
        if (finished_ || reply->url() != configuration_.tokenUrl) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
            fail(1, status ? QStringLiteral("The token request failed with status %1").arg(status)
                           : QStringLiteral("The token request failed"));
    }

    void granted() {
        // profileRequested_ keeps a repeated granted signal from sending a second profile request.
        if (finished_ || profileRequested_) return;
        profileRequested_ = true;
        GoogleUser user;
        user.accessToken = flow_->token();
        user.refreshToken = flow_->refreshToken();
        const QString granted = flow_->extraTokens().value(QStringLiteral("scope")).toString();
        // Google's granted scopes arrive as one space-separated text. A missing one gives an empty
        // list.
        user.grantedScopes = granted.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (user.accessToken.isEmpty()) return fail(1, QStringLiteral("Google answered without an access token"));
        fetchProfile(std::move(user));
    }

    void fetchProfile(GoogleUser user) {
        // The coroutine can outlive the attempt; the QPointer turns to null if the attempt was
        // deleted meanwhile, and then nothing is touched.
        QPointer<Attempt> self(this);
        [](QPointer<Attempt> self, GoogleUser user, QString url) -> QCoro::Task<> {
            auto sending = send(UserInfoRequest{url, user.accessToken});
            auto info = co_await std::move(sending);
            if (!self) co_return;
            if (!info) {
                self->fail(1, QStringLiteral("The account's profile could not be read"));
                co_return;
            }
            // An empty or missing email still signs in, only without a profile.
            if (info->email && !info->email->isEmpty()) user.profile = GoogleProfile{*info->email};
            self->succeed(std::move(user));
        }(self, std::move(user), configuration_.userInfoUrl.toString());
    }

    void succeed(GoogleUser user) { finish(std::move(user), std::nullopt); }
    void fail(int code, const QString& description) { finish(std::nullopt, GoogleSignInError{code, description}); }

    void finish(std::optional<GoogleUser> user, std::optional<GoogleSignInError> error) {
        // The first outcome wins. A time-out after a grant, or a late token reply after a failure,
        // changes nothing.
        if (finished_) return;
        finished_ = true;
        timer_.stop();
        if (handler_) handler_->close();
        // The owner's current user is set right away, before the queued completion runs. owner_ is
        // null when the GoogleSignIn was already destroyed.
        if (user && owner_) owner_->currentUser_ = user;
        // The caller hears of it from the event loop, never from inside the flow's own signals.
        QMetaObject::invokeMethod(
            this,
            [this, user = std::move(user), error = std::move(error)]() mutable {
                // The completion is moved out before deleteLater. The attempt is only deleted once
                // control returns to the event loop, so calling the completion afterwards is still
                // valid.
                auto completion = std::move(completion_);
                deleteLater();
                if (completion) completion(std::move(user), std::move(error));
            },
            Qt::QueuedConnection);
    }

    QPointer<GoogleSignIn> owner_;
    std::optional<QString> hint_;
    QStringList scopes_;
    SignInCompletion completion_;
    GoogleConfiguration configuration_;
    QString verifier_;
    QString state_;
    LoopbackReplyHandler* handler_ = nullptr;
    TokenNetworkAccess* network_ = nullptr;
    QOAuth2AuthorizationCodeFlow* flow_ = nullptr;
    QTimer timer_;
    bool finished_ = false;
    bool profileRequested_ = false;
};

GoogleSignIn::BrowserOpener GoogleSignIn::systemBrowser() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

GoogleSignIn::GoogleSignIn(BrowserOpener opener, std::chrono::milliseconds timeout)
    : opener_(std::move(opener)), timeout_(timeout) {}

GoogleSignIn::~GoogleSignIn() = default;

QStringList GoogleSignIn::baseScopes() {
    return {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
}

void GoogleSignIn::signIn(QWindow*, std::optional<QString> hint, QStringList additionalScopes,
                          SignInCompletion completion) {
    // Base scopes first, then additional ones not already present. For example, additional
    // {"email", "x"} gives openid, email, profile, x.
    QStringList scopes = baseScopes();
    for (const QString& scope : additionalScopes)
        if (!scopes.contains(scope)) scopes << scope;
    // The attempt is a child of this object, which pendingSignIns counts and which frees any
    // attempt still running when this object goes.
    auto* attempt = new Attempt(this, std::move(hint), scopes, std::move(completion));
    attempt->setParent(this);
    attempt->start(opener_, timeout_);
}

int GoogleSignIn::pendingSignIns() const {
    int count = 0;
    // Finished attempts stay children until their deleteLater runs, so the finished flag is
    // checked rather than just counting children.
    for (const auto* attempt : findChildren<Attempt*>(Qt::FindDirectChildrenOnly))
        if (!attempt->isFinished()) ++count;
    return count;
}

void GoogleSignIn::disconnect(DisconnectCompletion completion) {
    std::optional<QString> token;
    // A refresh token is preferred because revoking it ends the whole grant; the access token is
    // used when no refresh token is held.
    if (currentUser_)
        token = !currentUser_->refreshToken.isEmpty() ? currentUser_->refreshToken : currentUser_->accessToken;
    if (!token || token->isEmpty()) {
        // The keychain fallback runs when no user is signed in or the signed-in user holds no
        // token. A stored refresh token is used whenever one is present, even an empty one, and
        // then nothing is revoked.
        if (auto user = platform::Dependencies::get<UserKeychainKey>().currentUser())
            token = user->googleRefreshToken ? user->googleRefreshToken : user->googleAccessToken;
    }
    [](std::optional<QString> token, DisconnectCompletion completion) -> QCoro::Task<> {
        std::optional<GoogleSignInError> error;
        if (token && !token->isEmpty()) {
            auto sending = send(RevokeRequest{GoogleConfiguration::current().revokeUrl.toString(), *token});
            auto revoked = co_await std::move(sending);
            // The error's description goes through redactedDescription before it reaches the
            // caller.
            if (!revoked) error = GoogleSignInError{1, redactedDescription(revoked.error())};
        } else {
            // Nothing to revoke: answer from the event loop all the same.
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(pause);
        }
        if (completion) completion(error);
    }(token, std::move(completion));
}

void GoogleSignIn::signOut() { currentUser_.reset(); }

GoogleSignInKey::Value GoogleSignInKey::liveValue() {
    // One instance for the whole program, made on first call and returned on every call after it.
    static const Value signIn = std::make_shared<GoogleSignIn>();
    return signIn;
}

GoogleSignInKey::Value GoogleSignInKey::testValue() {
    // Each call makes a fresh instance whose opener claims success without opening anything, so an
    // attempt waits until a test answers it or the time-out ends it.
    return std::make_shared<GoogleSignIn>([](const QUrl&) { return true; }, GoogleSignIn::defaultTimeout);
}

}  // namespace cindral
