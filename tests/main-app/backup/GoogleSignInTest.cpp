// Google sign-in end to end against the fake Google over TLS on 127.0.0.1: the test plays the
// browser, following the sign-in page's redirect to the app's loopback server.
#include <QGuiApplication>
#include <QUrlQuery>
#include <QWindow>

#include "BackupTestSupport.h"
#include "main-app/backup/AuthenticationService.h"
#include "platform/crypto/Digest.h"

namespace backuptest {

namespace google_sign_in_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::AuthenticationError;
using cindral::AuthenticationService;
using cindral::AuthenticationState;

class GoogleSignInTest : public BackupTest {
protected:
    std::shared_ptr<AuthenticationService> service = std::make_shared<AuthenticationService>();

    // The optional hint ends up as the login_hint of the page the browser is sent to, as the first
    // test checks; an empty result means no sign-in was attempted, as in the test without a
    // window.
    std::optional<AuthenticationState> signInNow(std::optional<QString> hint = std::nullopt) {
        return run(service->signIn(std::move(hint)));
    }
    // Matches the path exactly and reads the backend's recorded requests afresh on each call, so
    // polling it inside waitUntil sees requests that arrive later.
    std::vector<devbackend::testing::RecordedRequest> requestsTo(const QString& path) {
        std::vector<devbackend::testing::RecordedRequest> found;
        for (auto& request : backend->requests())
            if (request.path == path) found.push_back(std::move(request));
        return found;
    }
    // Parses a form-encoded body as a URL query and returns the fully decoded value, so a body of
    // "token=a%2Fb" gives "a/b"; a missing field gives an empty string.
    static QString field(const QByteArray& form, const char* name) {
        return QUrlQuery(QString::fromUtf8(form)).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    }
};

TEST_F(GoogleSignInTest, SignsInThroughTheBrowserWithPkceAndTheState) {
    // A top-level window has to exist for the sign-in to start at all, as
    // WithoutAWindowNothingStarts shows.
    QWindow window;
    // The fake Google answers with this address while the hint differs, so the profile checked
    // below must come from Google's answer and not from the hint.
    google->settings(Json{{"email", "ana@example.com"}});
    auto state = signInNow(QStringLiteral("hint@example.com"));
    ASSERT_TRUE(state);
    // On failure the message shows the error that came back instead of signedIn.
    ASSERT_EQ(state->kind, AuthenticationState::Case::signedIn)
        << (state->error ? cindral::toString(*state->error).toStdString() : "");
    EXPECT_EQ(service->state(), *state);
    const cindral::GoogleUser& user = *state->user;
    ASSERT_TRUE(user.profile);
    EXPECT_EQ(user.profile->email, QStringLiteral("ana@example.com"));
    EXPECT_FALSE(user.accessToken.isEmpty());
    EXPECT_FALSE(user.refreshToken.isEmpty());
    EXPECT_TRUE(user.grantedScopes.contains(QString::fromLatin1(cindral::driveAppDataScope)));
    EXPECT_EQ(service->grantedScopes(), user.grantedScopes);

    // What the browser was sent to: the client, a loopback address, the Drive scope, PKCE, the hint.
    ASSERT_EQ(browser.opened.size(), 1u);
    const QUrlQuery page(browser.opened.front());
    // The browser must have been sent the client id, the code flow, a loopback redirect, the Drive
    // app-data scope, S256 PKCE and the hint.
    EXPECT_EQ(page.queryItemValue("client_id"), QString::fromLatin1(clientId));
    EXPECT_EQ(page.queryItemValue("response_type"), QStringLiteral("code"));
    EXPECT_TRUE(
        page.queryItemValue("redirect_uri", QUrl::FullyDecoded).startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(
        page.queryItemValue("scope", QUrl::FullyDecoded).contains(QString::fromLatin1(cindral::driveAppDataScope)));
    EXPECT_EQ(page.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(page.queryItemValue("login_hint", QUrl::FullyDecoded), QStringLiteral("hint@example.com"));
    // At least 32 characters of state, so a guessed value cannot pass for the real one.
    EXPECT_GE(page.queryItemValue("state").size(), 32);
    const BrowserVisit visit = browser.lastVisit();
    // The fake sign-in page answers with a 302 redirect, and the app's loopback server must answer
    // the followed redirect with 200.
    EXPECT_EQ(visit.authorizationStatus, 302);
    EXPECT_EQ(visit.loopbackStatus, 200) << visit.error.toStdString();

    // The code went back with the verifier that matches the challenge, in a form body.
    const auto tokenRequests = requestsTo(QStringLiteral("/token"));
    ASSERT_EQ(tokenRequests.size(), 1u);
    const QString verifier = field(tokenRequests.front().body, "code_verifier");
    // S256 means the challenge is the base64url SHA-256 of the verifier with no trailing '=', so
    // recomputing it from the verifier sent to /token must give the challenge.
    EXPECT_EQ(QString::fromLatin1(platform::crypto::sha256(verifier.toLatin1())
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
              page.queryItemValue("code_challenge"));
    // The code and verifier travel only in the form body, never in the URL query, and the request
    // carries no AppName header.
    EXPECT_TRUE(tokenRequests.front().query.isEmpty());
    EXPECT_FALSE(tokenRequests.front().header(QStringLiteral("AppName")));

    // Two sign-ins use two states and two verifiers.
    ASSERT_TRUE(signInNow());
    ASSERT_EQ(browser.opened.size(), 2u);
    // A second sign-in must draw a new state and a new verifier, so its challenge differs too.
    EXPECT_NE(QUrlQuery(browser.opened.back()).queryItemValue("state"), page.queryItemValue("state"));
    EXPECT_NE(QUrlQuery(browser.opened.back()).queryItemValue("code_challenge"), page.queryItemValue("code_challenge"));

    // The e-mail address and the tokens never reach the system log.
    for (const QString& line : logs.messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("ana@example.com"))) << line.toStdString();
        EXPECT_FALSE(line.contains(user.accessToken)) << line.toStdString();
    }
}

TEST_F(GoogleSignInTest, AnAnswerWithAnotherStateIsRefused) {
    QWindow window;
    // Rewrites the redirect location before the browser follows it, swapping the state for one the
    // service never issued.
    browser.alter = [](const QString& location) {
        QUrl url(location);
        QUrlQuery query(url);
        query.removeQueryItem(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
        url.setQuery(query);
        return url.toString();
    };
    auto state = signInNow();
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, AuthenticationState::authError(AuthenticationError::authError));
    EXPECT_EQ(service->state(), *state);
    // A mismatched state must stop the flow before the code is traded at /token, and leave no
    // pending sign-in behind.
    EXPECT_TRUE(requestsTo(QStringLiteral("/token")).empty()) << "the code is never traded";
    EXPECT_EQ(signIn->pendingSignIns(), 0);
}

TEST_F(GoogleSignInTest, FailuresEndTheSignInAtOnceWithTheirReason) {
    QWindow window;
    struct Case {
        const char* what;
        Json settings;
        std::optional<Json> fault;
        AuthenticationError expected;
    };
    // Each case is one way Google or the network fails; only the user declining with access_denied
    // maps to userCancelAuthentication, the rest to authError.
    const Case cases[] = {
        {"the user declines", Json{{"authorizationError", "access_denied"}}, std::nullopt,
         AuthenticationError::userCancelAuthentication},
        {"Google refuses the client", Json{{"authorizationError", "unauthorized_client"}}, std::nullopt,
         AuthenticationError::authError},
        {"the token endpoint refuses the code", Json::object(),
         Json{{"pathPrefix", "/token"}, {"status", 400}, {"body", R"({"error":"invalid_grant"})"}},
         AuthenticationError::authError},
        {"the token endpoint drops the connection", Json::object(), Json{{"pathPrefix", "/token"}, {"drop", true}},
         AuthenticationError::authError},
        {"the profile cannot be read", Json::object(), Json{{"pathPrefix", "/oauth2/v3/userinfo"}, {"status", 503}},
         AuthenticationError::authError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting drops the previous case's settings and faults, so the client id is set again
        // before this case's own settings and fault.
        google->reset();
        google->settings(Json{{"clientId", clientId}});
        google->settings(c.settings);
        if (c.fault) google->addFault(*c.fault);
        auto state = signInNow();
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, AuthenticationState::authError(c.expected));
        // Each failure must also end the pending sign-in, not leave it waiting for the timeout.
        EXPECT_EQ(signIn->pendingSignIns(), 0);
    }
}

TEST_F(GoogleSignInTest, ABrowserThatNeverComesBackEndsAsCancelledAfterTheTimeOut) {
    QWindow window;
    // Replaces the sign-in with one that times out after 200 ms and registers it in the scope, so
    // the service uses it.
    signIn = std::make_shared<cindral::GoogleSignIn>(browser.opener(*google), std::chrono::milliseconds(200));
    scope.set<cindral::GoogleSignInKey>(signIn);
    // The browser never visits the page, so the loopback server never gets an answer and only the
    // timeout can end the sign-in.
    browser.opens = false;
    auto state = signInNow();
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, AuthenticationState::authError(AuthenticationError::userCancelAuthentication));
}

TEST_F(GoogleSignInTest, WithoutAWindowNothingStarts) {
    // Precondition: no top-level window exists in this test.
    ASSERT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
    auto state = signInNow();
    EXPECT_FALSE(state);
    EXPECT_EQ(service->state(), AuthenticationState::unknown());
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("✅ - There is no presenting window!.")));
}

TEST_F(GoogleSignInTest, DisconnectRevokesTheGrantAndSignsOutAtOnce) {
    QWindow window;
    auto state = signInNow();
    ASSERT_TRUE(state && state->user);
    const QString refreshToken = state->user->refreshToken;

    // The state becomes signedOut synchronously, before the revocation request to Google
    // completes.
    service->disconnect();
    EXPECT_EQ(service->state(), AuthenticationState::signedOut()) << "before Google has answered";
    // The revocation runs asynchronously, so this polls until /revoke has been called and the
    // current user is gone.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !requestsTo(QStringLiteral("/revoke")).empty() && !signIn->currentUser(); }));
    const auto revoke = requestsTo(QStringLiteral("/revoke")).front();
    EXPECT_EQ(field(revoke.body, "token"), refreshToken);
    EXPECT_TRUE(revoke.query.isEmpty());
    const Json issued = google->tokens();
    // Every refresh token the fake Google issued must now be marked revoked.
    for (const auto& token : issued["refreshTokens"]) EXPECT_TRUE(token["revoked"].get<bool>());
    // A successful revocation reports nothing.
    EXPECT_TRUE(crashes.events().empty());

    // A new sign-in replaces signedOut with its own outcome.
    auto again = signInNow();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, AuthenticationState::Case::signedIn);
    EXPECT_EQ(service->state(), *again);

    // A failed revocation is only reported; the service is signed out all the same.
    google->addFault(Json{{"pathPrefix", "/revoke"}, {"status", 503}, {"body", R"({"error":"backendError"})"}});
    service->disconnect();
    EXPECT_EQ(service->state(), AuthenticationState::signedOut());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const auto& event : crashes.events())
            if (event.message.contains(QStringLiteral("Message: Encountered error disconnecting scope: "))) return true;
        return false;
    }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !signIn->currentUser(); }));
    for (const auto& event : crashes.events()) {
        // The report must carry no URL, no refresh token and no text from Google's error body.
        EXPECT_FALSE(event.message.contains(QStringLiteral("https://"))) << event.message.toStdString();
        EXPECT_FALSE(event.message.contains(again->user->refreshToken)) << event.message.toStdString();
        EXPECT_FALSE(event.message.contains(QStringLiteral("backendError"))) << event.message.toStdString();
    }
}

TEST_F(GoogleSignInTest, ServicesCompareByTheirGrantedScopes) {
    QWindow window;
    auto other = std::make_shared<AuthenticationService>();
    // Two services compare equal by their granted scopes, so two services that are not signed in
    // compare equal.
    EXPECT_TRUE(*service == *other) << "neither is signed in";
    ASSERT_TRUE(signInNow());
    EXPECT_FALSE(*service == *other);
    ASSERT_TRUE(run(other->signIn(std::nullopt)));
    EXPECT_TRUE(*service == *other) << "the same scopes in the same order";
    // Disconnecting empties the granted scopes at once.
    other->disconnect();
    EXPECT_TRUE(other->grantedScopes().isEmpty());
}

}  // namespace

}  // namespace google_sign_in_test
}  // namespace backuptest
