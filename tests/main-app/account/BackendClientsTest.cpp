// The request layer, the account services and the relay web service against the development
// backend over real TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <QTimer>

#include "AccountTestSupport.h"
#include "main-app/account/AccountServices.h"
#include "main-app/account/BackendRequests.h"
#include "main-app/account/SessionService.h"
#include "main-app/account/WebService.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace backend_clients_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using devbackend::testing::DevBackend;
using devbackend::testing::RecordedRequest;
using Json = nlohmann::json;
using platform::crash::RecordingCrashReporter;

namespace {

constexpr const char* token = "tok-1";
const Json devicesBody = Json{{"deviceLimit", 2}, {"devices", Json::array({Json{{"id", "6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90"}, {"name", "Mac"}}})}};

class BackendClientsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new DevBackend;
        QString error;
        ASSERT_TRUE(backend->start(&error)) << error.toStdString();
        setExtraCaCertificateFiles({backend->caFile()});
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
        setExtraCaCertificateFiles({});
    }

    void SetUp() override {
        ASSERT_NE(backend, nullptr);
        backend->reset();
        backend->seedAccount(Json{{"token", token}, {"userId", "user-42"}, {"displayName", "Ana"},
                                  {"creationDateUtc", "2023-11-02T08:00:00.000Z"}, {"deviceLimit", 2},
                                  {"devices", devicesBody["devices"]},
                                  {"backupSize", {{"size", 10}, {"capacity", 100}, {"folders", Json::array()}}}});
        setStoredHost(backend->host());
        SessionService::clear();
    }
    void TearDown() override { SessionService::clear(); }

    void setStoredHost(const QString& host) {
        ASSERT_TRUE(platform::Dependencies::get<EnvironmentKeychainKey>().simple->storeData(jsonEncoded(URLEnvironment{host}),
                                                                                          QStringLiteral("environment")));
    }
    static void signIn(const char* authToken = token) {
        Session session;
        session.authToken = QString::fromLatin1(authToken);
        session.deviceId = QStringLiteral("DEVICE-1");
        SessionService::setSession(session);
    }
    RecordedRequest onlyRequest() {
        auto requests = backend->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }
    // Makes the next request to `path` answer with `status` and `body`.
    static void answer(const char* path, int status, const std::string& body) {
        backend->answerOnce(QString::fromLatin1(path), status, QByteArray::fromStdString(body));
    }
    std::vector<RecordingCrashReporter::Event> reports() { return env.crashes.events(); }

    accounttest::Environment env;
    static DevBackend* backend;
};

DevBackend* BackendClientsTest::backend = nullptr;

template <class R>
RequestResult<typename R::ResponseType> sendNow(R request) {
    return accounttest::run(send(std::move(request)));
}

}  // namespace

TEST_F(BackendClientsTest, CommonHeadersAndTheSessionToken) {
    auto anonymous = sendNow(UserAvailableDevicesRequest{});
    ASSERT_FALSE(anonymous);
    EXPECT_EQ(anonymous.error().statusCode, 401);
    RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_EQ(request.path, QStringLiteral("/api/cindral/devices"));
    EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(request.header(QStringLiteral("AppName")), QStringLiteral("Cindral"));
    EXPECT_EQ(request.header(QStringLiteral("AppVersion")), QStringLiteral("1.4.2 (87)"));
    EXPECT_TRUE(request.header(QStringLiteral("OSVersion")).value_or(QString()).startsWith(QStringLiteral("MacOS/")));
    EXPECT_FALSE(request.header(QStringLiteral("Authorization"))) << "no session, no token";
    EXPECT_TRUE(request.body.isEmpty());

    backend->clearRequests();
    signIn();
    auto devices = sendNow(UserAvailableDevicesRequest{});
    ASSERT_TRUE(devices) << toString(devices.error()).toStdString();
    EXPECT_EQ(devices->deviceLimit, 2);
    EXPECT_EQ(onlyRequest().header(QStringLiteral("Authorization")), QStringLiteral("tok-1"));

    // A request's own Authorization replaces the session's.
    backend->clearRequests();
    signIn("stale-token");
    auto account = sendNow(AccountRequest{QString::fromLatin1(token)});
    ASSERT_TRUE(account) << toString(account.error()).toStdString();
    EXPECT_EQ(account->account.displayName, QStringLiteral("Ana"));
    EXPECT_EQ(account->account.creationDateUTC, QStringLiteral("2023-11-02T08:00:00.000Z"));
    EXPECT_EQ(onlyRequest().header(QStringLiteral("Authorization")), QStringLiteral("tok-1"));

    // After the session is cleared (logout) no old token goes out.
    backend->clearRequests();
    SessionService::clear();
    (void)sendNow(UserAvailableDevicesRequest{});
    EXPECT_FALSE(onlyRequest().header(QStringLiteral("Authorization")));
}

TEST_F(BackendClientsTest, EndpointsSendTheirMethodsPathsHeadersAndBodies) {
    signIn();
    backend->seedPairing(QStringLiteral("nonce-7"), QStringLiteral("paired-token"), QStringLiteral("cGF5bG9hZA=="));

    auto pairing = sendNow(PairingRequest{QStringLiteral("nonce-7")});
    ASSERT_TRUE(pairing);
    EXPECT_EQ(*pairing, (common::PairingResponse{QStringLiteral("paired-token"), QStringLiteral("cGF5bG9hZA==")}));
    EXPECT_EQ(onlyRequest().header(QStringLiteral("X-Pairing-Token")), QStringLiteral("nonce-7"));
    backend->clearRequests();

    auto userId = sendNow(UserIdRequest{QString::fromLatin1(token)});
    ASSERT_TRUE(userId);
    EXPECT_EQ(*userId, QStringLiteral("user-42"));
    EXPECT_EQ(onlyRequest().path, QStringLiteral("/api/account/userId"));
    backend->clearRequests();

    auto added = sendNow(UserDeviceRequest{QStringLiteral("NEW-ID"), std::nullopt, std::nullopt});
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
    RecordedRequest post = onlyRequest();
    EXPECT_EQ(post.method, QStringLiteral("POST"));
    EXPECT_EQ(Json::parse(post.body.toStdString()), Json({{"id", "NEW-ID"}})) << "only the id without name and e-mail";
    backend->clearRequests();

    auto named = sendNow(UserDeviceRequest{QStringLiteral("ID-2"), QStringLiteral("Ana's Mac/Pro"), QStringLiteral("a@b.c")});
    ASSERT_TRUE(named);
    post = onlyRequest();
    EXPECT_TRUE(post.body.contains(R"("Ana's Mac\/Pro")")) << "the body writes \"/\" as \"\\/\": " << post.body.toStdString();
    EXPECT_EQ(Json::parse(post.body.toStdString()), Json({{"id", "ID-2"}, {"name", "Ana's Mac/Pro"}, {"cloudEmail", "a@b.c"}}));
    backend->clearRequests();

    auto updated = sendNow(UpdateUserDeviceRequest{QStringLiteral("6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90"), QStringLiteral("OTHER-ID"),
                                                   std::nullopt, QStringLiteral("x@y.z")});
    ASSERT_TRUE(updated) << toString(updated.error()).toStdString();
    RecordedRequest put = onlyRequest();
    EXPECT_EQ(put.method, QStringLiteral("PUT"));
    EXPECT_EQ(put.path, QStringLiteral("/api/cindral/devices/6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90"));
    EXPECT_EQ(Json::parse(put.body.toStdString()), Json({{"id", "OTHER-ID"}, {"cloudEmail", "x@y.z"}}));
    backend->clearRequests();

    // An id that holds path characters stays one segment.
    (void)sendNow(UpdateUserDeviceRequest{QStringLiteral("../me"), QStringLiteral("X"), std::nullopt, std::nullopt});
    EXPECT_EQ(onlyRequest().rawPath, QStringLiteral("/api/cindral/devices/..%2Fme"));
}

TEST_F(BackendClientsTest, OwnHeadersReplaceCommonOnesWhateverTheirCase) {
    RequestDescription description;
    description.path = QStringLiteral("/api/cindral/devices");
    description.method = QStringLiteral("GET");
    description.headers = {{QStringLiteral("ACCEPT"), QStringLiteral("text/plain")},
                           {QStringLiteral("content-type"), QStringLiteral("text/x-own")}};
    const HeaderMap headers = defaultHeaders(description);
    for (const auto& [name, expected] : {std::pair{"accept", "text/plain"}, std::pair{"content-type", "text/x-own"}}) {
        SCOPED_TRACE(name);
        std::vector<QString> values;
        for (const auto& [header, value] : headers)
            if (header.compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0) values.push_back(value);
        EXPECT_EQ(values, std::vector<QString>{QString::fromLatin1(expected)});
    }
    EXPECT_EQ(headers.at(QStringLiteral("AppName")), QStringLiteral("Cindral")) << "the other common headers stay";
}

TEST_F(BackendClientsTest, MalformedDeviceBodiesAreRefusedAndTheBackendKeepsServing) {
    const auto sendBody = [](const char* method, const char* path, const Json& body) {
        auto url = backendUrl(backend->host(), QString::fromLatin1(path));
        EXPECT_TRUE(url);
        QNetworkRequest request(*url);
        prepareRequest(request);
        request.setRawHeader("Authorization", token);
        request.setRawHeader("Content-Type", "application/json");
        auto answer = accounttest::run(transfer(request, method, QByteArray::fromStdString(body.dump())));
        return answer ? answer->status : -1;
    };
    const Json bodies[] = {Json{{"id", "ID-9"}, {"name", 5}}, Json{{"id", "ID-9"}, {"cloudEmail", Json::array()}}};
    for (const Json& body : bodies) {
        SCOPED_TRACE(body.dump());
        EXPECT_EQ(sendBody("POST", "/api/cindral/devices", body), 400);
        EXPECT_EQ(sendBody("PUT", "/api/cindral/devices/6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90", body), 400);
        ASSERT_TRUE(backend->isRunning());
    }
    signIn();
    auto devices = sendNow(UserAvailableDevicesRequest{});
    ASSERT_TRUE(devices) << toString(devices.error()).toStdString();
    EXPECT_EQ(devices->devices->size(), 1) << "nothing was stored from the refused bodies";
}

TEST_F(BackendClientsTest, StatusRuleOfTheRequestLayer) {
    signIn();
    struct Case {
        int status;
        bool success;
    };
    const Case cases[] = {{199, false}, {200, true}, {204, false}, {299, true}, {300, false}, {399, false}, {400, false}, {500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        answer("/api/cindral/devices", c.status, devicesBody.dump());
        auto record = sendNow(UserAvailableDevicesRequest{});
        EXPECT_EQ(record.has_value(), c.success);
        if (!record && c.status != 204) {
            EXPECT_EQ(record.error().kind, RequestError::Kind::requestFailed);
            const std::string sent = c.status < 200 ? std::string() : devicesBody.dump();
            EXPECT_EQ(toString(record.error()),
                      QStringLiteral("Failed with status code: %1, data: %2 bytes").arg(c.status).arg(sent.size()));
        }
        // A yes/no answer only looks at the status.
        answer("/api/cindral/devices", c.status, "not json");
        auto flag = sendNow(UserDeviceRequest{QStringLiteral("ID"), std::nullopt, std::nullopt});
        EXPECT_EQ(flag.has_value(), c.success || c.status == 204);
    }

    // Without an HTTP status the answer is a failure that names status 0.
    auto noStatus = decodeAnswer<bool>(HttpAnswer{0, {}});
    EXPECT_TRUE(noStatus) << "the decoder alone never looks at the status";
    EXPECT_EQ(toString(RequestError::requestFailed({}, 0)), QStringLiteral("Failed with status code: 0, data: 0 bytes"));
}

TEST_F(BackendClientsTest, FailuresCarryTheirTextsAndAreReported) {
    signIn();
    struct Case {
        const char* what;
        int status;
        std::string body;
        QString text;
    };
    const std::string longBody(1000, 'x');
    const Case cases[] = {
        {"empty body", 401, "", QStringLiteral("Failed with status code: 401, data: 0 bytes")},
        {"body that is not UTF-8", 500, "\xff\xfe\x80", QStringLiteral("Failed with status code: 500, data: 3 bytes")},
        {"long body", 500, longBody, QStringLiteral("Failed with status code: 500, data: 1000 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.crashes.recorder().clear();
        answer("/api/cindral/devices", c.status, c.body);
        auto result = sendNow(UserAvailableDevicesRequest{});
        ASSERT_FALSE(result);
        EXPECT_EQ(toString(result.error()), c.text);
        const auto events = reports();
        ASSERT_EQ(events.size(), 2u) << "the error, then the message naming it";
        EXPECT_EQ(events[0].kind, RecordingCrashReporter::Event::Kind::error);
        EXPECT_EQ(events[0].error.description, c.text);
        EXPECT_TRUE(events[1].message.contains(QStringLiteral("Message: ") + c.text));
    }

    // A host that forms no URL: nothing is sent.
    env.crashes.recorder().clear();
    backend->clearRequests();
    setStoredHost(QStringLiteral("bad host"));
    auto unbuildable = sendNow(UserAvailableDevicesRequest{});
    ASSERT_FALSE(unbuildable);
    EXPECT_EQ(toString(unbuildable.error()),
              QStringLiteral("Failed to create a request with url string: https://bad host/api/cindral/devices"));
    EXPECT_TRUE(backend->requests().empty());
    ASSERT_FALSE(reports().empty());
    EXPECT_TRUE(reports().back().message.contains(QStringLiteral("Message: newURLRequest error: Failed to create a request")));

    // A connection that closes without the promised answer is a transport failure.
    setStoredHost(backend->host());
    env.crashes.recorder().clear();
    backend->addRule(Json{{"path", "/api/cindral/devices"}, {"drop", true}, {"times", 1}});
    auto dropped = sendNow(UserAvailableDevicesRequest{});
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().kind, RequestError::Kind::sessionRequestError);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, RecordingCrashReporter::Event::Kind::error);
}

TEST_F(BackendClientsTest, BodiesThatDoNotDecode) {
    signIn();
    struct Case {
        const char* what;
        int status;
        std::string body;
        bool reported;
    };
    const Case cases[] = {
        {"malformed", 200, "{\"deviceLimit\": 2, \"devices\": [}", true},
        {"missing deviceLimit", 200, "{\"devices\": []}", true},
        {"invalid device id", 200, R"({"deviceLimit":2,"devices":[{"id":"nope"}]})", true},
        {"empty 204", 204, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.crashes.recorder().clear();
        answer("/api/cindral/devices", c.status, c.body);
        auto result = sendNow(UserAvailableDevicesRequest{});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, RequestError::Kind::failedToDecodeJson);
        EXPECT_TRUE(toString(result.error()).startsWith(QStringLiteral("Failed to decode json with error: ")));
        EXPECT_EQ(reports().size(), c.reported ? 1u : 0u);
    }

    // The regular answer cut in half on the way.
    backend->addRule(Json{{"path", "/api/me"}, {"truncate", true}, {"times", 1}});
    auto truncated = sendNow(AccountRequest{QString::fromLatin1(token)});
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, RequestError::Kind::failedToDecodeJson);

    // A text answer must be a JSON string.
    answer("/api/account/userId", 200, "user-42");
    auto bare = sendNow(UserIdRequest{QString::fromLatin1(token)});
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().kind, RequestError::Kind::failedToDecodeJson);
}

TEST_F(BackendClientsTest, ProductionHostIsStoredOnceByTheRequestLayerOnly) {
    const QString service = QString::fromLatin1(EnvironmentKeychain::service);
    (void)env.keychain->removeAll(service);
    EXPECT_EQ(WebService::host(), QStringLiteral("api.korvi.app"));
    EXPECT_EQ(env.keychain->items().count({service, QStringLiteral("environment")}), 0u) << "the relay never writes it";

    EXPECT_EQ(requestHost(), QStringLiteral("api.korvi.app"));
    EXPECT_EQ(env.keychain->items().at({service, QStringLiteral("environment")}), QByteArray(R"({"url":"api.korvi.app"})"));
    const int operations = env.keychain->operationCount();
    env.log.sink().clear();
    EXPECT_EQ(requestHost(), QStringLiteral("api.korvi.app"));
    EXPECT_EQ(env.keychain->operationCount(), operations + 1) << "the second request only reads";
    EXPECT_TRUE(env.log.messages().isEmpty());
}

TEST_F(BackendClientsTest, GoogleTokenRefreshSendsNothingOfTheBackend) {
    signIn();
    // The address comes from the bundle's keys alone: a variable of the environment naming another
    // place is not where the refresh token goes.
    platform::Bundle bundle = accounttest::cindralBundle();
    QVariantMap info = bundle.info();
    info.insert(QStringLiteral("GoogleTokenURL"), QStringLiteral("https://%1/oauth2/v4/token").arg(backend->host()));
    platform::Bundle::setMain(platform::Bundle(bundle.bundlePath(), info));
    qputenv("KORVI_GOOGLE_TOKEN_URL", QStringLiteral("https://%1/elsewhere/token").arg(backend->host()).toUtf8());
    answer("/oauth2/v4/token", 200, R"({"access_token":"new-access","expires_in":3599,"token_type":"Bearer","scope":"drive"})");
    auto token = sendNow(GoogleAccessTokenRequest{QStringLiteral("refresh+/=secret")});
    qunsetenv("KORVI_GOOGLE_TOKEN_URL");
    platform::Bundle::setMain(accounttest::cindralBundle());
    ASSERT_TRUE(token) << toString(token.error()).toStdString();
    EXPECT_EQ(token->accessToken, QStringLiteral("new-access"));

    RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.path, QStringLiteral("/oauth2/v4/token"));
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_TRUE(request.query.isEmpty()) << "the refresh token never goes into the URL";
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    for (const char* absent : {"Authorization", "AppName", "AppVersion", "OSVersion"})
        EXPECT_FALSE(request.header(QString::fromLatin1(absent))) << absent;
    EXPECT_EQ(request.body, QByteArray("refresh_token=refresh%2B%2F%3Dsecret&grant_type=refresh_token&"
                                       "client_id=client-123.apps.example&access_type=offline"));
}

TEST_F(BackendClientsTest, AccountServices) {
    UserAccountService userAccounts;
    AccountService accounts;

    auto noSession = accounttest::run(accounts.account());
    ASSERT_FALSE(noSession);
    EXPECT_EQ(noSession.error(), ServiceError::unableToGetSession);
    EXPECT_FALSE(accounttest::run(accounts.userId()));
    EXPECT_TRUE(backend->requests().empty());
    EXPECT_TRUE(reports().empty());

    signIn();
    EXPECT_EQ(accounttest::run(accounts.userId()).value(), QStringLiteral("user-42"));
    EXPECT_EQ(accounttest::run(accounts.account()).value()->account.displayName, QStringLiteral("Ana"));
    auto devices = accounttest::run(userAccounts.availableDevices());
    ASSERT_TRUE(devices);
    EXPECT_EQ(UserDevices(devices->deviceLimit, devices->devices).devices->size(), 1);
    EXPECT_TRUE(accounttest::run(
        userAccounts.addDevice(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), QStringLiteral("Mac"), std::nullopt)));
    auto afterAdding = accounttest::run(userAccounts.availableDevices());
    ASSERT_TRUE(afterAdding);
    EXPECT_EQ(UserDevices(2, afterAdding->devices).devices->size(), 2);
    EXPECT_TRUE(reports().empty());

    struct Case {
        const char* what;
        const char* path;
        int status;
        std::function<bool()> call;  // true when the result is the neutral failure
        const char* reportText;
    };
    const Case cases[] = {
        {"device list refused", "/api/cindral/devices", 401, [&] { return !accounttest::run(userAccounts.availableDevices()); },
         "Retrieve Available devices failed with: requestFailed(status: 401"},
        {"device not added", "/api/cindral/devices", 500,
         [&] { return !accounttest::run(userAccounts.addDevice(QStringLiteral("X"), std::nullopt, std::nullopt)); },
         "Add device failed with: requestFailed(status: 500"},
        {"device not updated", "/api/cindral/devices/X", 500,
         [&] {
             auto result = accounttest::run(userAccounts.updateDevice(QStringLiteral("X"), QStringLiteral("Y"), std::nullopt, std::nullopt));
             return !result && result.error().statusCode == 500;
         },
         "Update device failed with: requestFailed(status: 500"},
        {"account refused", "/api/me", 403, [&] { return !accounttest::run(accounts.account()).value(); },
         "Retrieve account response failed with: requestFailed(status: 403"},
        {"user id refused", "/api/account/userId", 404, [&] { return !accounttest::run(accounts.userId()).value(); },
         "User Id response failed with: requestFailed(status: 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.crashes.recorder().clear();
        answer(c.path, c.status, "{\"secret\":\"do-not-log\"}");
        EXPECT_TRUE(c.call());
        const auto events = reports();
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().message.contains(QString::fromLatin1(c.reportText))) << events.back().message.toStdString();
        EXPECT_FALSE(events.back().message.contains(QStringLiteral("tok-1")));
    }
}

TEST_F(BackendClientsTest, ARefusedAnswerThatEchoesWhatWasSentReachesTheCrashReporterByItsLengthOnly) {
    signIn();
    const QString id = QStringLiteral("6F1C3A2E-0B7D-4C59-9A3E-2D8F5B1C7E90");
    const QString email = QStringLiteral("ana.lima@example.com");
    const std::string body = R"({"error":"not accepted","cloudEmail":"ana.lima@example.com","name":"Ana's Mac"})";
    const std::string path = "/api/cindral/devices/" + id.toStdString();
    answer(path.c_str(), 400, body);
    UserAccountService userAccounts;
    auto result = accounttest::run(userAccounts.updateDevice(id, id, QStringLiteral("Ana's Mac"), email));
    ASSERT_FALSE(result);
    const QString text = QStringLiteral("Failed with status code: 400, data: %1 bytes").arg(body.size());
    // The text and the report every caller makes of the error (the backup switch logs and reports
    // "updateEmailForDevice error: " followed by the text).
    EXPECT_EQ(toString(result.error()), text);
    EXPECT_EQ(reportedError(result.error()).description, text);
    const auto events = reports();
    ASSERT_EQ(events.size(), 4u) << "the request layer's error and message, then the service's";
    for (const auto& event : events) {
        EXPECT_FALSE(event.error.description.contains(email)) << event.error.description.toStdString();
        EXPECT_FALSE(event.message.contains(email)) << event.message.toStdString();
        EXPECT_FALSE(event.message.contains(QStringLiteral("not accepted"))) << event.message.toStdString();
    }
    EXPECT_TRUE(events[1].message.contains(QStringLiteral("Message: ") + text)) << events[1].message.toStdString();
    EXPECT_TRUE(events[3].message.contains(
        QStringLiteral("Message: Update device failed with: requestFailed(status: 400, data: %1 bytes)").arg(body.size())))
        << events[3].message.toStdString();
}

// ---- The relay web service ----

TEST_F(BackendClientsTest, RelaySendsTheMessageWithItsOwnHeaders) {
    const common::PhoneMessage message{QStringLiteral("1.1"), QStringLiteral("TX-1"), QStringLiteral("DEVICE-1"), false,
                                       QStringLiteral("pub/key+=="), QStringLiteral("sig/nature=="), QStringLiteral("pay/load==")};
    backend->queueRelayReply(200, R"({"version":"1.1","transaction":"TX-1","signature":"s","payload":"p/q","dataVersionId":"7"})");
    auto relayed = accounttest::run(WebService::sendMessage(message, QString::fromLatin1(token)));
    ASSERT_TRUE(relayed) << toString(relayed.error()).toStdString();
    EXPECT_TRUE(relayed->ok);
    EXPECT_EQ(relayed->status, 200);
    ASSERT_TRUE(relayed->data);
    EXPECT_EQ(relayed->data->payload, QStringLiteral("p/q"));
    EXPECT_EQ(relayed->data->dataVersionId, QStringLiteral("7"));

    RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/api/message"));
    EXPECT_EQ(request.body, QByteArray(R"({"ble":false,"deviceId":"DEVICE-1","payload":"pay/load==","publicKey":"pub/key+==",)"
                                       R"("signature":"sig/nature==","transaction":"TX-1","version":"1.1"})"));
    EXPECT_EQ(request.header(QStringLiteral("Authorization")), QStringLiteral("tok-1"));
    EXPECT_EQ(request.header(QStringLiteral("User-Agent")), QStringLiteral("Dravik-Desktop-macOS"));
    EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    for (const char* absent : {"AppName", "AppVersion", "OSVersion", "Cookie"})
        EXPECT_FALSE(request.header(QString::fromLatin1(absent))) << absent;
    EXPECT_TRUE(env.log.messages().contains(
        QStringLiteral("ℹ️ - url: https://%1/api/message, method: POST.").arg(backend->host())));
    for (const QString& line : env.log.messages()) EXPECT_FALSE(line.contains(QStringLiteral("tok-1")));

    // The fixed fields replace the caller's, whatever the case of the caller's names.
    backend->clearRequests();
    WebService::Parameters parameters;
    parameters.path = QStringLiteral("/api/backup/size");
    parameters.headers = {{QStringLiteral("Authorization"), QString::fromLatin1(token)},
                          {QStringLiteral("user-agent"), QStringLiteral("Other")},
                          {QStringLiteral("ACCEPT"), QStringLiteral("text/plain")},
                          {QStringLiteral("content-type"), QStringLiteral("text/x-own")}};
    parameters.body = QByteArray("{}");
    parameters.method = QStringLiteral("POST");
    (void)accounttest::run(WebService::request(parameters));
    request = onlyRequest();
    for (const auto& [name, expected] : {std::pair{"User-Agent", "Dravik-Desktop-macOS"}, std::pair{"Accept", "application/json"},
                                         std::pair{"Content-Type", "application/json"}}) {
        SCOPED_TRACE(name);
        int seen = 0;
        for (const auto& [header, value] : request.headers) {
            if (header.compare(QString::fromLatin1(name), Qt::CaseInsensitive) != 0) continue;
            ++seen;
            EXPECT_EQ(value, QString::fromLatin1(expected));
        }
        EXPECT_EQ(seen, 1);
    }

    backend->clearRequests();
    auto size = accounttest::run(WebService::getBackupSize(QString::fromLatin1(token)));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->data->capacity, 100u);
    request = onlyRequest();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_EQ(request.path, QStringLiteral("/api/backup/size"));
    EXPECT_FALSE(request.header(QStringLiteral("Content-Type"))) << "no body, no content type";
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(BackendClientsTest, StatusRuleOfTheRelay) {
    struct Case {
        int status;
        bool ok;
    };
    const std::string body = R"({"size":1,"capacity":2,"folders":[]})";
    // (An informational answer carries no body, so its decoding fails; see below.)
    const Case cases[] = {{200, true}, {299, true}, {300, true}, {399, true}, {400, false}, {500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        answer("/api/backup/size", c.status, body);
        auto result = accounttest::run(WebService::getBackupSize(QString::fromLatin1(token)));
        ASSERT_TRUE(result) << toString(result.error()).toStdString();
        EXPECT_EQ(result->ok, c.ok);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->data.has_value(), c.ok);
    }
    EXPECT_TRUE(reports().empty()) << "a failed status is a result, not a report";

    // A successful answer that does not decode is an error: an empty 199 or 204, a truncated body.
    for (auto [status, text] : {std::pair{199, std::string()}, std::pair{204, std::string()}, std::pair{200, std::string("{\"size\":1")}}) {
        answer("/api/backup/size", status, text);
        auto result = accounttest::run(WebService::getBackupSize(QString::fromLatin1(token)));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, WebServiceError::Kind::decodingFailed);
    }
    answer("/api/message", 399, "{}");
    auto missing = accounttest::run(WebService::sendMessage(common::PhoneMessage{}, QString::fromLatin1(token)));
    ASSERT_FALSE(missing) << "a reply without its required members";
    EXPECT_EQ(missing.error().kind, WebServiceError::Kind::decodingFailed);

    // A dropped connection and a cancelled call are raised as transport failures.
    backend->addRule(Json{{"path", "/api/backup/size"}, {"drop", true}, {"times", 1}});
    auto dropped = accounttest::run(WebService::getBackupSize(QString::fromLatin1(token)));
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().kind, WebServiceError::Kind::transportFailed);

    backend->addRule(Json{{"path", "/api/backup/size"}, {"delayMs", 1500}, {"times", 1}});
    auto cancellation = std::make_shared<RequestCancellation>();
    QTimer::singleShot(100, cancellation.get(), [cancellation] { cancellation->cancel(); });
    auto cancelled = accounttest::run(WebService::getBackupSize(QString::fromLatin1(token), cancellation));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().networkError, QNetworkReply::OperationCanceledError);

    // A host that forms no URL is raised before anything is logged or sent.
    backend->clearRequests();
    env.log.sink().clear();
    setStoredHost(QStringLiteral("bad host"));
    auto unbuildable = accounttest::run(WebService::getBackupSize(QString::fromLatin1(token)));
    ASSERT_FALSE(unbuildable);
    EXPECT_EQ(unbuildable.error().kind, WebServiceError::Kind::unableToGenerateUrl);
    EXPECT_TRUE(backend->requests().empty());
    EXPECT_TRUE(env.log.messages().isEmpty());
}

TEST_F(BackendClientsTest, ARedirectToAnotherOriginIsAnsweredByItsOwnStatus) {
    signIn();
    // The backend sends the client elsewhere: another port is another origin, so it is not followed.
    const auto redirect = [](const char* path, const std::string& body) {
        backend->addRule(Json{{"path", path}, {"status", 302}, {"body", body},
                              {"headers", {{"Location", "https://127.0.0.1:9/elsewhere"}}}, {"times", 1}});
    };

    redirect("/api/cindral/devices", "moved");
    auto record = sendNow(UserAvailableDevicesRequest{});
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().kind, RequestError::Kind::requestFailed);
    EXPECT_EQ(record.error().statusCode, 302);
    EXPECT_EQ(toString(record.error()), QStringLiteral("Failed with status code: 302, data: 5 bytes"));

    // The relay: a status below 400 counts as an answer, and its body is what the answer holds.
    redirect("/api/backup/size", "moved");
    WebService::Parameters parameters;
    parameters.path = QStringLiteral("/api/backup/size");
    parameters.method = QStringLiteral("GET");
    auto raw = accounttest::run(WebService::request(parameters));
    ASSERT_TRUE(raw) << toString(raw.error()).toStdString();
    EXPECT_TRUE(raw->ok);
    EXPECT_EQ(raw->status, 302);
    EXPECT_EQ(raw->data, QByteArray("moved"));

    redirect("/api/message", "moved");
    auto relayed = accounttest::run(WebService::sendMessage(common::PhoneMessage{}, QString::fromLatin1(token)));
    ASSERT_FALSE(relayed);
    EXPECT_EQ(relayed.error().kind, WebServiceError::Kind::decodingFailed) << "the body is no phone response";

    redirect("/api/backup/size", R"({"size":1,"capacity":2,"folders":[]})");
    auto size = accounttest::run(WebService::getBackupSize(QString::fromLatin1(token)));
    ASSERT_TRUE(size) << toString(size.error()).toStdString();
    EXPECT_EQ(size->status, 302);
    ASSERT_TRUE(size->data);
    EXPECT_EQ(size->data->capacity, 2u);
    for (const auto& request : backend->requests()) EXPECT_NE(request.path, QStringLiteral("/elsewhere"));
}

}  // namespace backend_clients_test
