// The Google tokens: the user child's actions on the user keychain, and the token refresh against
// the fake Google's token endpoint.
#include <QUrlQuery>

#include "BackupTestSupport.h"
#include "main-app/backup/GoogleAuthService.h"
#include "main-app/backup/UserReducer.h"
#include "platform/store/testing/TestStore.h"

namespace backuptest {

namespace google_tokens_test {  // this file's own names, apart from its unity batch's
namespace {

using cindral::GoogleOAuthToken;
using cindral::User;
using cindral::UserReducer;
using platform::store::TestStore;

// Answers every refresh with the next scripted token and counts the requests.
class ScriptedAuthService : public cindral::GoogleAuthService {
public:
    // Mutable because requestAccessToken is const; records each refresh token it is asked to
    // trade, so tests can count the requests.
    mutable QStringList asked;
    // Resetting this makes every later refresh fail with nullopt.
    std::optional<QString> answer = QStringLiteral("fresh-access");
    QCoro::Task<std::optional<GoogleOAuthToken>> requestAccessToken(QString refreshToken) const override {
        asked << refreshToken;
        if (!answer) co_return std::nullopt;
        // The scripted token comes back without a refresh token.
        co_return GoogleOAuthToken{*answer, 3599, QStringLiteral("Bearer"), QStringLiteral("scope"), std::nullopt};
    }
};

class GoogleTokensTest : public BackupTest {
protected:
    std::shared_ptr<ScriptedAuthService> auth = std::make_shared<ScriptedAuthService>();

    // Builds the reducer with the scripted auth service and the fixture's users keychain.
    UserReducer reducer() { return UserReducer{auth, users()}; }
    // Writes the list under the keychain service and account that stored() reads back.
    void store(const QList<User>& list) {
        ASSERT_TRUE(keychain->set(QStringLiteral("com.cindral.keychain.user"), QStringLiteral("users"),
                                  cindral::jsonEncoded(cindral::UserList{list})));
    }
    // A missing or undecodable entry reads as an empty list.
    QList<User> stored() {
        auto data = keychain->get(QStringLiteral("com.cindral.keychain.user"), QStringLiteral("users"));
        if (!data) return {};
        auto list = cindral::jsonDecoded<cindral::UserList>(*data);
        return list ? list->users : QList<User>{};
    }
};

// ana is marked current and bo is not; both have both tokens.
const User ana{QStringLiteral("ana"), true, QStringLiteral("ana-refresh"), QStringLiteral("ana-access")};
const User bo{QStringLiteral("bo"), false, QStringLiteral("bo-refresh"), QStringLiteral("bo-access")};

TEST_F(GoogleTokensTest, TokenActionsWriteOnlyTheCurrentUserInTheKeychain) {
    struct Case {
        const char* what;
        QList<User> before;
        UserReducer::Action action;
        QList<User> after;
    };
    // ana still current but without either token, the expected result of DeleteGoogleTokens.
    const User anaWithout{ana.userId, true, std::nullopt, std::nullopt};
    const Case cases[] = {
        {"store without a current user creates nobody",
         {User{bo.userId, false, std::nullopt, std::nullopt}},
         UserReducer::StoreGoogleTokens{QStringLiteral("r"), QStringLiteral("a")},
         {User{bo.userId, false, std::nullopt, std::nullopt}}},
        {"store replaces both tokens of the current user only",
         {ana, bo},
         UserReducer::StoreGoogleTokens{QStringLiteral("r2"), QStringLiteral("a2")},
         {User{ana.userId, true, QStringLiteral("r2"), QStringLiteral("a2")}, bo}},
        {"switching to a stored user keeps its tokens",
         {ana, bo},
         UserReducer::SwitchUser{QStringLiteral("bo")},
         {User{ana.userId, false, ana.googleRefreshToken, ana.googleAccessToken},
          User{bo.userId, true, bo.googleRefreshToken, bo.googleAccessToken}}},
        {"switching to a new id adds it without tokens",
         {ana, bo},
         UserReducer::SwitchUser{QStringLiteral("cy")},
         {User{ana.userId, false, ana.googleRefreshToken, ana.googleAccessToken}, bo,
          User{QStringLiteral("cy"), true, std::nullopt, std::nullopt}}},
        {"no access token removes it and keeps the refresh token",
         {ana, bo},
         UserReducer::SetAccessToken{std::nullopt},
         {User{ana.userId, true, ana.googleRefreshToken, std::nullopt}, bo}},
        {"a new access token",
         {ana},
         UserReducer::SetAccessToken{QStringLiteral("a3")},
         {User{ana.userId, true, ana.googleRefreshToken, QStringLiteral("a3")}}},
        {"delete keeps the user current without tokens",
         {ana, bo},
         UserReducer::DeleteGoogleTokens{},
         {anaWithout, bo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.before);
        // The reducer state always holds ana; the actions act on whichever user the keychain marks
        // current, so with no current user stored the first case changes nothing.
        TestStore<UserReducer> testStore(UserReducer::State{ana}, reducer());
        testStore.send(c.action);  // the state's copy of the user never changes
        // finish fails the test if effects are still running or actions were left unreceived.
        testStore.finish();
        EXPECT_EQ(stored(), c.after);
    }
}

TEST_F(GoogleTokensTest, CurrentUserIsToldToTheParent) {
    store({ana, bo});
    TestStore<UserReducer> testStore(UserReducer::State{}, reducer());
    // CurrentUser reads the keychain and answers the parent through a delegate action with the
    // current user, or nullopt when none is marked current.
    testStore.send(UserReducer::CurrentUser{});
    testStore.receive(UserReducer::Delegate{UserReducer::DelegateCurrentUser{ana}});

    store({bo});
    testStore.send(UserReducer::CurrentUser{});
    testStore.receive(UserReducer::Delegate{UserReducer::DelegateCurrentUser{std::nullopt}});
    testStore.finish();
}

TEST_F(GoogleTokensTest, RefreshStoresTheNewAccessTokenAndNeedsARefreshToken) {
    store({ana, bo});
    TestStore<UserReducer> testStore(UserReducer::State{ana}, reducer());
    testStore.send(UserReducer::RefreshAccessToken{});
    // The refresh sends SetAccessToken back into the store, and that action writes the token to
    // the keychain.
    testStore.receive(UserReducer::SetAccessToken{QStringLiteral("fresh-access")});
    testStore.finish();
    EXPECT_EQ(auth->asked, QStringList{QStringLiteral("ana-refresh")});
    EXPECT_EQ(stored().front().googleAccessToken, QStringLiteral("fresh-access"));

    // No refresh token: no request. A failed refresh: nothing changes.
    store({User{ana.userId, true, std::nullopt, QStringLiteral("old")}});
    TestStore<UserReducer> withoutRefreshToken(UserReducer::State{ana}, reducer());
    withoutRefreshToken.send(UserReducer::RefreshAccessToken{});
    withoutRefreshToken.finish();
    // From here the scripted auth answers nullopt, so the refresh fails.
    auth->answer.reset();
    store({ana});
    TestStore<UserReducer> failing(UserReducer::State{ana}, reducer());
    failing.send(UserReducer::RefreshAccessToken{});
    failing.finish();
    // Two requests in all: the first refresh and the failing one; the user without a refresh token
    // asked nothing.
    EXPECT_EQ(auth->asked.size(), 2);
    // A failed refresh leaves the stored user as it was.
    EXPECT_EQ(stored(), QList<User>{ana});
}

TEST_F(GoogleTokensTest, TheServiceTradesARefreshTokenAtGoogle) {
    makeCurrentUser(QStringLiteral("ana"));
    QWindow window;
    const cindral::GoogleUser user = signInAndStoreTokens();
    cindral::GoogleAuthService service;
    // Clears the sign-in's requests so only the refresh request is counted below.
    backend->clearRequests();

    auto token = run(service.requestAccessToken(user.refreshToken));
    // Google's answer to a refresh can lack refresh_token, and the returned token then has none.
    ASSERT_TRUE(token) << "an answer without \"refresh_token\" is accepted";
    EXPECT_NE(token->accessToken, user.accessToken);
    EXPECT_FALSE(token->refreshToken);
    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/token"));
    EXPECT_TRUE(requests[0].query.isEmpty());
    const QUrlQuery form(QString::fromUtf8(requests[0].body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_id")), QString::fromLatin1(clientId));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
    // The refresh sends none of these headers, the Authorization header included.
    for (const char* header : {"Authorization", "AppName", "AppVersion", "OSVersion"})
        EXPECT_FALSE(requests[0].header(QString::fromLatin1(header))) << header;

    struct Case {
        const char* what;
        std::optional<Json> fault;
        QString refreshToken;
    };
    // Three failures: Google rejects the token, an answer lacks the scope field, and the
    // connection drops.
    const Case failures[] = {
        {"a revoked or unknown refresh token", std::nullopt, QStringLiteral("1//not-a-token")},
        {"an answer without \"scope\"",
         Json{{"pathPrefix", "/token"},
              {"status", 200},
              {"body", R"({"access_token":"ya29.x","expires_in":3599,"token_type":"Bearer"})"}},
         user.refreshToken},
        {"no answer", Json{{"pathPrefix", "/token"}, {"drop", true}}, user.refreshToken},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        // Clears earlier reports so each case checks only its own.
        crashes.recorder().clear();
        if (c.fault) google->addFault(*c.fault);
        EXPECT_FALSE(run(service.requestAccessToken(c.refreshToken)));
        bool reported = false;
        for (const auto& event : crashes.events()) {
            if (event.message.contains(QStringLiteral("GoogleOAuthToken failed with: "))) reported = true;
            const QString text = event.message + event.error.description;
            EXPECT_FALSE(text.contains(QStringLiteral("https://"))) << text.toStdString();
            EXPECT_FALSE(text.contains(c.refreshToken)) << text.toStdString();
            // The report must not include the response body, so Google's invalid_grant text never
            // shows up.
            EXPECT_FALSE(text.contains(QStringLiteral("invalid_grant"))) << "no body: " << text.toStdString();
        }
        EXPECT_TRUE(reported);
    }

    // Without a client id nothing is sent.
    backend->clearRequests();
    crashes.recorder().clear();
    // Removes GIDClientID from the main bundle's info, leaving the service with no client id.
    QVariantMap info = platform::Bundle::main().info();
    info.remove(QStringLiteral("GIDClientID"));
    platform::Bundle::setMain(platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"), info));
    EXPECT_FALSE(run(service.requestAccessToken(user.refreshToken)));
    EXPECT_TRUE(backend->requests().empty());
    // Exactly one report is expected, naming the missing client id.
    ASSERT_EQ(crashes.events().size(), 1u);
    EXPECT_EQ(crashes.events()[0].message, QStringLiteral("Google Client ID not found in Info.plist"));
}

}  // namespace

}  // namespace google_tokens_test
}  // namespace backuptest
