// The installer's writer of the shared pairing item: whole-item replacement and the read-back
// verification with its three attempts.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>

#include "installer/pairing/PrimeQRKeychain.h"
#include "tests/installer/pairing/InstallerTestSupport.h"

namespace prime_qr_keychain_test {  // this file's own names, apart from its unity batch's

using namespace installer;
using namespace std::chrono_literals;

namespace {

// Only `type` and `browser` change between calls. Every other field is filled, and
// `localNetworkConfig` gets both of its values, whereas the AConfigurationWithoutPasscode case
// below gives only a name and fails to decode.
common::DeviceConfig config(const QString& type, std::optional<QString> browser) {
    common::DeviceConfig c;
    c.id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    c.type = type;
    c.browser = browser;
    c.name = QStringLiteral("Client on macOS");
    c.authenticationToken = QStringLiteral("token");
    c.localNetworkConfig = common::LocalNetworkConfig{QStringLiteral("Phone"), QStringLiteral("1234")};
    c.keys.client.ecdsa = {QStringLiteral("BA=="), QStringLiteral("AQ==")};
    c.keys.phone.ecdh.publicKey = QStringLiteral("BB==");
    c.keys.phone.ecdsa.publicKey = QStringLiteral("BC==");
    return c;
}

// These are the keychain coordinates of the shared item. Tests use them to seed the fake keychain
// or make it fail directly, without going through `store`.
const QString service = QString::fromLatin1(common::SharedPairingItem::service);
const QString account = QString::fromLatin1(common::SharedPairingItem::account);

// Each test gets a fresh environment and temporary folder. `store` keeps its lock file in that
// folder and pauses 1 ms between verification attempts, so a failing verification finishes almost
// at once.
class PrimeQRKeychainTest : public ::testing::Test {
protected:
    bool verify(common::CancellationToken cancellation = {}) {
        // Blocks the test thread until the verification coroutine finishes, and returns whether it
        // verified.
        return QCoro::waitFor(store.verifyDeviceConfigs(cancellation));
    }

    installertest::Environment env;
    QTemporaryDir folder;
    // Members are initialised in declaration order, so `env` and `folder` must stay above `store`,
    // whose initialiser reads both.
    PrimeQRKeychain store{env.keychain, folder.filePath(QStringLiteral("pairing.lock")), 1ms};
};

TEST_F(PrimeQRKeychainTest, SavingReplacesTheWholeItemAndVerifies) {
    const auto cindral = config(QStringLiteral("cindral"), std::nullopt);
    const auto chrome = config(QStringLiteral("extension"), QStringLiteral("chrome"));
    store.saveDeviceConfigs({{QStringLiteral("cindral"), cindral}, {QStringLiteral("extension-chrome"), chrome}});
    // The second save holds only the Chrome entry. The read-back below shows the Cindral entry
    // gone, so a save replaces the item rather than merging into it.
    store.saveDeviceConfigs({{QStringLiteral("extension-chrome"), chrome}});
    auto read = store.item().read();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (common::DeviceConfigs{{QStringLiteral("extension-chrome"), chrome}}));
    // One success line per save, so two saves give 2.
    EXPECT_EQ(env.count(QStringLiteral("Successfully saved device configs to keychain")), 2);

    // The item exists and decodes, so the first read succeeds and no pause is taken.
    EXPECT_TRUE(verify());
    EXPECT_EQ(env.lines().last(), QStringLiteral("Verified device configs in keychain on attempt 1"));
    EXPECT_TRUE(env.crashes.events().empty());
}

TEST_F(PrimeQRKeychainTest, AFailedWriteIsLoggedAndReportedNotThrown) {
    // From here on, keychain operations on this service fail with accessDenied.
    env.keychain->failService(service, platform::keychain::KeychainError::accessDenied);
    // The call returns normally; the failure shows up only in the log and the crash reports.
    store.saveDeviceConfigs({{QStringLiteral("cindral"), config(QStringLiteral("cindral"), std::nullopt)}});
    ASSERT_EQ(env.lines().size(), 1);
    EXPECT_TRUE(env.lines().front().startsWith(QStringLiteral("Failed to save to keychain: ")));
    // The one log line is also the message of the single crash report.
    ASSERT_EQ(env.crashes.events().size(), 1u);
    EXPECT_EQ(env.crashes.events().front().message, env.lines().front());
}

// One row of the verification table; the test name is taken from `name`.
struct VerificationCase {
    const char* name;
    std::optional<QByteArray> stored;  // none: no item
    QString perAttemptLine;            // empty: nothing logged per attempt
};

class Verification : public PrimeQRKeychainTest, public ::testing::WithParamInterface<VerificationCase> {};

// Every row fails. The keychain operation count rises by exactly 3, one per attempt, with no extra
// write or retry inside an attempt.
TEST_P(Verification, FailsAfterThreeAttempts) {
    const auto& c = GetParam();
    if (c.stored) {
        // Seeds the raw bytes directly; the NoItem row skips this and leaves the keychain empty.
        ASSERT_TRUE(env.keychain->set(service, account, *c.stored));
    }
    const int before = env.keychain->operationCount();
    EXPECT_FALSE(verify());
    EXPECT_EQ(env.keychain->operationCount() - before, 3);
    QStringList expected;
    // An empty `perAttemptLine`, as in the EmptyObject row, expects only the final line below;
    // otherwise the same line appears once per attempt, three times.
    if (!c.perAttemptLine.isEmpty()) {
        expected = {c.perAttemptLine, c.perAttemptLine, c.perAttemptLine};
    }
    expected.append(QStringLiteral("Failed to verify device configs after 3 attempts"));
    EXPECT_EQ(env.lines(), expected);
}

// The name generator makes test names such as Table/Verification.FailsAfterThreeAttempts/NoItem.
INSTANTIATE_TEST_SUITE_P(
    Table, Verification,
    ::testing::Values(VerificationCase{"EmptyObject", QByteArray("{}"), {}},
                      VerificationCase{"NoItem", std::nullopt, QStringLiteral("Item not found in Keychain")},
                      VerificationCase{"NotAnObjectOfConfigurations", QByteArray("[1,2]"),
                                       QStringLiteral("Failed to get decoded data")},
                      VerificationCase{"AConfigurationWithoutPasscode",
                                       QByteArray(R"({"cindral":{"id":"A","type":"cindral","name":"n",)"
                                                  R"("localNetworkConfig":{"name":"p"},"keys":{"client":{"ecdsa":)"
                                                  R"({"public":"a","private":"b"}},"phone":{"ecdh":{"public":"c"},)"
                                                  R"("ecdsa":{"public":"d"}}}}})"),
                                       QStringLiteral("Failed to get decoded data")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrimeQRKeychainTest, CancellingSkipsThePausesButNotTheAttempts) {
    // An hour-long pause makes the test hang unless cancellation really cuts the two pauses short.
    PrimeQRKeychain slow{env.keychain, folder.filePath(QStringLiteral("pairing.lock")), 1h};
    common::CancellationToken cancellation;
    cancellation.cancel();
    const int before = env.keychain->operationCount();
    EXPECT_FALSE(QCoro::waitFor(slow.verifyDeviceConfigs(cancellation)));
    // Cancelling does not stop the attempts: all three reads still happen.
    EXPECT_EQ(env.keychain->operationCount() - before, 3);
    // Three attempts leave two pauses between them, and each interrupted pause logs once.
    EXPECT_EQ(env.count(QStringLiteral("Sleep interrupted during verification: the verification was cancelled")), 2);
    EXPECT_EQ(env.count(QStringLiteral("Item not found in Keychain")), 3);
}

TEST_F(PrimeQRKeychainTest, AnItemThatAppearsBetweenAttemptsVerifies) {
    PrimeQRKeychain waiting{env.keychain, folder.filePath(QStringLiteral("pairing.lock")), 30ms};
    // A QCoro task starts eagerly, so the first attempt runs here, finds no item, and suspends in
    // its 30 ms pause.
    auto task = waiting.verifyDeviceConfigs();
    // The save happens during that pause, so the second attempt finds the item.
    waiting.saveDeviceConfigs({{QStringLiteral("cindral"), config(QStringLiteral("cindral"), std::nullopt)}});
    EXPECT_TRUE(QCoro::waitFor(std::move(task)));
    EXPECT_EQ(env.count(QStringLiteral("Item not found in Keychain")), 1);
    EXPECT_EQ(env.count(QStringLiteral("Verified device configs in keychain on attempt 2")), 1);
}

}  // namespace

}  // namespace prime_qr_keychain_test
