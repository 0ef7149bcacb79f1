// The installer's backend requests against the development backend over real TLS on 127.0.0.1:
// what goes on the wire, the status rules and what is logged for each failure.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTcpServer>

#include "installer/pairing/MultiPairingService.h"
#include "installer/pairing/PrimeQRInstallerViewModel.h"
#include "tests/installer/pairing/InstallerTestSupport.h"
#include "tools/dev-backend/MultiPairingToken.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace multi_pairing_service_test {  // this file's own names, apart from its unity batch's

using namespace installer;
using devbackend::testing::DevBackend;

namespace {

// The fixture shares one DevBackend across the whole suite. Each test resets it, empties its
// request log and points the installer settings at it, so `backend->requests()` holds only that
// test's own traffic.
class MultiPairingServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new DevBackend;
        QString error;
        ASSERT_TRUE(backend->start(&error)) << error.toStdString();
        common::setExtraCaCertificateFiles({backend->caFile()});
    }
    // Clearing the extra CA files keeps later suites in the same binary from trusting this
    // backend's certificate authority.
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
        common::setExtraCaCertificateFiles({});
    }
    // `reset` comes before `clearRequests` so that no request the reset itself might cause is
    // counted. `useHost` runs last and gives each test fresh settings, whatever the previous test
    // set.
    void SetUp() override {
        ASSERT_NE(backend, nullptr);
        backend->reset();
        backend->clearRequests();
        useHost(backend->host());
    }
    // The anti-forgery token is the one the dev backend expects, so requests are accepted unless a
    // test writes its own settings into `env.scope`.
    void useHost(const QString& host) {
        InstallerSettings settings;
        settings.backendHost = host;
        settings.antiForgeryToken = QString::fromLatin1(devbackend::multiPairingAntiForgeryToken);
        env.scope.set<InstallerSettingsKey>(settings);
    }
    // `QCoro::waitFor` runs the event loop until the service's task finishes. A null cancellation
    // means the request is never cancelled from here.
    RequestResult<MultiPairingInitializationResponse> initialize(const QString& payload) {
        return QCoro::waitFor(MultiPairingService::live().initialize(payload, nullptr));
    }
    RequestResult<std::vector<MultiPairingAuthorizedClientResponse>> retrieve(const QString& token) {
        return QCoro::waitFor(MultiPairingService::live().retrieveClients(token, nullptr));
    }

    installertest::Environment env;
    // It is static because one backend process serves every test of the suite. It is created in
    // SetUpTestSuite and deleted in TearDownTestSuite.
    static DevBackend* backend;
};

DevBackend* MultiPairingServiceTest::backend = nullptr;

// Checks the initialize request byte for byte: method, path, the JSON body, every header the
// service sets, and that a success logs nothing.
TEST_F(MultiPairingServiceTest, InitializePostsTheOneMemberBodyWithTheCommonAndOwnHeaders) {
    auto response = initialize(QStringLiteral("c2VhbGVk/bGlzdA=="));
    ASSERT_TRUE(response) << toString(response.error()).toStdString();
    ASSERT_TRUE(response->pairingToken);
    ASSERT_TRUE(response->expirationDate);
    // The expiration text must parse with the view model's parser, because the pairing flow
    // rejects a session whose expiry does not.
    EXPECT_TRUE(PrimeQRInstallerViewModel::parseExpirationDate(*response->expirationDate));

    auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests.front();
    EXPECT_EQ(sent.method, QStringLiteral("POST"));
    EXPECT_EQ(sent.path, QStringLiteral("/api/multi-pairing/initialize"));
    // One member, with "/" written as "\/".
    EXPECT_EQ(sent.body, QByteArray(R"({"encryptedPayload":"c2VhbGVk\/bGlzdA=="})"));
    // The header name is matched exactly as spelled here, and it carries the configured
    // anti-forgery token.
    EXPECT_EQ(sent.header(QStringLiteral("X-Anty-Forgery-Token")),
              QString::fromLatin1(devbackend::multiPairingAntiForgeryToken));
    EXPECT_EQ(sent.header(QStringLiteral("Accept")), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(sent.header(QStringLiteral("Content-Type")), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(sent.header(QStringLiteral("AppName")), QStringLiteral("KorviInstaller"));
    EXPECT_EQ(sent.header(QStringLiteral("AppVersion")), QStringLiteral("2.0 (15)"));
    // Only the "MacOS/" prefix is fixed. `value_or` turns a missing header into a failed check
    // rather than a dereference of an empty optional.
    EXPECT_TRUE(sent.header(QStringLiteral("OSVersion")).value_or(QString()).startsWith(QStringLiteral("MacOS/")));
    EXPECT_FALSE(sent.header(QStringLiteral("Authorization")));
    // On failure, the unexpected log lines are printed.
    EXPECT_TRUE(env.lines().isEmpty()) << env.lines().join(u'\n').toStdString();
}

// A real initialize supplies a token the backend knows. The request log is then cleared so that
// only the retrieve call is inspected.
TEST_F(MultiPairingServiceTest, RetrieveIsAGetWithContentTypeTheTokenAndNoBody) {
    auto opened = initialize(QStringLiteral("x"));
    ASSERT_TRUE(opened && opened->pairingToken);
    backend->clearRequests();

    // Nobody has answered yet: a 404, which is not logged.
    auto notYet = retrieve(*opened->pairingToken);
    // The 404 arrives as a `requestFailed` error carrying its status code. It writes no log line
    // and no crash report.
    ASSERT_FALSE(notYet);
    EXPECT_EQ(notYet.error().kind, RequestError::Kind::requestFailed);
    EXPECT_EQ(notYet.error().statusCode, 404);
    EXPECT_TRUE(env.lines().isEmpty());
    EXPECT_TRUE(env.crashes.events().empty());

    auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().method, QStringLiteral("GET"));
    EXPECT_EQ(requests.front().path, QStringLiteral("/api/multi-pairing/clients"));
    EXPECT_EQ(requests.front().header(QStringLiteral("X-Pairing-Token")), *opened->pairingToken);
    EXPECT_EQ(requests.front().header(QStringLiteral("Content-Type")),
              QStringLiteral("application/json; charset=utf-8"));
    // The body is empty even though a Content-Type header is sent.
    EXPECT_TRUE(requests.front().body.isEmpty());
}

// One row of the status table. A `kind` of `missingTestJson` marks the rows where the call must
// succeed. Each `logged` entry is compared as a prefix of the matching actual line, so decoder
// messages may follow it.
struct StatusCase {
    const char* name;
    int status;
    QByteArray body;
    RequestError::Kind kind;
    QStringList logged;  // exact lines
};

// Reuses the fixture's backend and settings and adds the StatusCase parameter.
class StatusRules : public MultiPairingServiceTest, public ::testing::WithParamInterface<StatusCase> {};

// `answerOnce` makes the backend give this status and body to the next clients request. Token "T"
// is never initialized, so the canned answer is all the call sees.
TEST_P(StatusRules, ResultAndLogLines) {
    const auto& c = GetParam();
    backend->answerOnce(QStringLiteral("/api/multi-pairing/clients"), c.status, c.body);
    auto result = retrieve(QStringLiteral("T"));
    // The success rows expect an empty client list instead of an error.
    if (c.kind == RequestError::Kind::missingTestJson) {
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->empty());
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
    }
    const QStringList lines = env.lines();
    // The number of lines must match exactly before the prefixes are compared.
    ASSERT_EQ(lines.size(), c.logged.size()) << lines.join(u'\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(c.logged[i])) << lines[i].toStdString();
    // Every logged failure is also a report to the crash reporter.
    EXPECT_EQ(env.crashes.events().size(), std::size_t(c.logged.size()));
}

// 200 with "[]" decodes to an empty list. A 500 logs its status and only the body's length: "oops"
// is 4 bytes and the two non-UTF-8 bytes are 2, so the content never reaches the log. An empty 200
// body and a JSON object both fail to decode as a list and are logged, while an empty 204 fails
// the same way silently. The row's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusRules,
    ::testing::Values(StatusCase{"EmptyListDecodes", 200, "[]", RequestError::Kind::missingTestJson, {}},
                      StatusCase{"NotFoundIsQuiet", 404, "{}", RequestError::Kind::requestFailed, {}},
                      StatusCase{"ServerErrorWithText",
                                 500,
                                 "oops",
                                 RequestError::Kind::requestFailed,
                                 {QStringLiteral("Failed with status code: 500, data: 4 bytes")}},
                      StatusCase{"ServerErrorWithBytesThatAreNotUtf8",
                                 500,
                                 QByteArray("\xff\xfe", 2),
                                 RequestError::Kind::requestFailed,
                                 {QStringLiteral("Failed with status code: 500, data: 2 bytes")}},
                      StatusCase{"OkWithAnEmptyBody",
                                 200,
                                 "",
                                 RequestError::Kind::failedToDecodeJson,
                                 {QStringLiteral("Failed to decode json with error: ")}},
                      StatusCase{
                          "NoContentWithAnEmptyBodyIsQuiet", 204, "", RequestError::Kind::failedToDecodeJson, {}},
                      StatusCase{"OkWithAnObject",
                                 200,
                                 "{\"clients\":[]}",
                                 RequestError::Kind::failedToDecodeJson,
                                 {QStringLiteral("Failed to decode json with error: ")}}),
    [](const auto& info) { return std::string(info.param.name); });

// When no server answers, the service reports `sessionRequestError`. It logs two identical lines,
// each equal to `toString` of the returned error.
TEST_F(MultiPairingServiceTest, WithoutAnAnswerTheTransportErrorIsLoggedTwice) {
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Listening on LocalHost with no port makes the system pick a free one. Closing it right away
    // leaves a port where connections are refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    useHost(QStringLiteral("127.0.0.1:%1").arg(port));

    auto result = initialize(QStringLiteral("x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, RequestError::Kind::sessionRequestError);
    const QStringList lines = env.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[0], toString(result.error()));
}

TEST_F(MultiPairingServiceTest, AHostThatFormsNoAddressFailsBeforeSending) {
    useHost(QStringLiteral("bad host/with a path"));
    auto result = retrieve(QStringLiteral("T"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, RequestError::Kind::failedToCreateRequest);
    EXPECT_EQ(env.lines(),
              QStringList{QStringLiteral("newURLRequest error: Failed to create a request with url string: "
                                         "https://bad host/with a path/api/multi-pairing/clients")});
}

// Writes settings directly rather than through `useHost`, so that only the token differs from a
// working set-up. The dev backend answers 403.
TEST_F(MultiPairingServiceTest, TheBackendRefusesAWrongAntiForgeryToken) {
    InstallerSettings settings;
    settings.backendHost = backend->host();
    settings.antiForgeryToken = QStringLiteral("00000000-0000-0000-0000-000000000000");
    env.scope.set<InstallerSettingsKey>(settings);
    auto result = initialize(QStringLiteral("x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().statusCode, 403);
}

}  // namespace

}  // namespace multi_pairing_service_test
