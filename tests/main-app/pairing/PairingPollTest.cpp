// The pairing poll against the development backend over TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "common/phone/Async.h"
#include "main-app/pairing/PairingService.h"
#include "tests/main-app/account/AccountTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/dev-backend/testing/DevBackend.h"

namespace pairing_poll_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using devbackend::testing::DevBackend;

namespace {

class PairingPollTest : public ::testing::Test {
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
        ASSERT_TRUE(platform::Dependencies::get<EnvironmentKeychainKey>().simple->storeData(
            jsonEncoded(URLEnvironment{backend->host()}), QStringLiteral("environment")));
    }
    std::optional<common::PairingResponse> poll(const QString& nonce, std::shared_ptr<RequestCancellation> cancellation = {}) {
        return accounttest::run(PairingServiceKey::liveValue().retrievePairingResponse(nonce, std::move(cancellation)));
    }

    accounttest::Environment env;
    static DevBackend* backend;
};

DevBackend* PairingPollTest::backend = nullptr;

TEST_F(PairingPollTest, ThePhonesAnswerComesBackUnderTheNonce) {
    backend->seedPairing("0A1B2C3D", "token-1", "c2VhbGVk");
    EXPECT_EQ(poll("0A1B2C3D"), (common::PairingResponse{"token-1", "c2VhbGVk"}));
    auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/pairing");
    EXPECT_EQ(requests[0].header("X-Pairing-Token"), QString("0A1B2C3D"));
}

TEST_F(PairingPollTest, AFailedPollYieldsNothingAndLogsTheRequestError) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    };
    const Case cases[] = {
        {"no answer yet", [] {}, "Retrieve Pairing response failed with: requestFailed(status: 404"},
        {"body of another form", [] { backend->answerOnce("/api/pairing", 200, R"({"authenticationToken":"t"})"); },
         "Retrieve Pairing response failed with: failedToDecodeJson"},
    };
    for (const auto& c : cases) {
        env.log.sink().clear();
        c.arrange();
        EXPECT_FALSE(poll("FFFFFFFF")) << c.name;
        bool found = false;
        for (const auto& record : env.log.records())
            found |= record.category == "PairingService" && record.level == platform::log::LogLevel::error &&
                     record.message.startsWith(c.logged);
        EXPECT_TRUE(found) << c.name << ": " << env.log.messages().join('\n').toStdString();
    }
}

TEST_F(PairingPollTest, CancellingAbandonsThePollInFlight) {
    backend->addRule({{"path", "/api/pairing"}, {"delayMs", 30000}});
    auto cancellation = std::make_shared<RequestCancellation>();
    std::optional<std::optional<common::PairingResponse>> result;
    common::startTask(PairingServiceKey::liveValue().retrievePairingResponse("0A1B2C3D", cancellation),
                      [&](std::optional<common::PairingResponse> response) { result = std::move(response); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !backend->requests().empty(); }));  // the backend holds it
    EXPECT_FALSE(result);
    cancellation->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(*result);
}

}  // namespace

}  // namespace pairing_poll_test
