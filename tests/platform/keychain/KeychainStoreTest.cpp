/*
 * Checks the keychain store contract shared by an in-memory backend and a Secret Service backend,
 * through a parameterised fixture that builds a fresh store per test from each Backend's factory.
 * Each test works under two new random service names, and TearDown clears both, so parallel suites
 * sharing one Secret Service never see each other's items. Secret Service tests skip when no
 * service is on the session bus, unless an environment variable demands it, in which case they
 * fail. Further tests cover item sharing across Secret Service instances with a team prefix, and
 * fault injection and operation counting on the in-memory store.
 */
#include <gtest/gtest.h>

#include <QUuid>
#include <QtConcurrent>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/keychain/KeychainStore.h"

namespace keychain_store_test {  // this file's own names, apart from its unity batch's

using namespace platform::keychain;

namespace {

// A random UUID suffix makes every call return a distinct service name, so tests and runs sharing
// a store cannot collide.
QString uniqueService() {
    return QStringLiteral("com.korvi.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Only the exact value 1 turns a missing Secret Service into a failure; unset or any other value
// lets those tests skip.
bool secretServiceRequired() { return qEnvironmentVariableIntValue("KORVI_REQUIRE_SECRET_SERVICE") == 1; }

// One backend under test: a display name, a factory returning a new store, and whether a running
// Secret Service is needed.
struct Backend {
    const char* name;
    std::function<std::shared_ptr<KeychainStore>()> make;
    bool needsSecretService;
};

// gtest prints parameters through this, so failure messages show the backend name rather than raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Backend& backend) { return out << backend.name; }

// The behaviour every caller relies on, checked against both backends. Each test uses services
// of its own, since suites share one Secret Service when they run in parallel.
class KeychainContract : public ::testing::TestWithParam<Backend> {
protected:
    // FAIL() returns from SetUp, so the skip below runs only when the variable is not set; either
    // way store stays null and gtest does not run the test body.
    void SetUp() override {
        if (GetParam().needsSecretService && !secretServiceAvailable()) {
            if (secretServiceRequired()) FAIL() << "no Secret Service on the session bus";
            GTEST_SKIP() << "no Secret Service on the session bus";
        }
        store = GetParam().make();
    }
    // A null store means SetUp skipped or failed, so there is nothing to clean; removeAll results
    // are ignored because a test may have left either service empty.
    void TearDown() override {
        if (!store) return;
        for (const auto& service : {service, otherService}) (void)store->removeAll(service);
    }

    std::shared_ptr<KeychainStore> store;
    // gtest builds a new fixture for each test, so these initialisers give every test two names of
    // its own.
    const QString service = uniqueService();
    const QString otherService = uniqueService();
};

TEST_P(KeychainContract, StoresReplacesAndReadsBinaryData) {
    const QByteArray first("{\"deviceId\":\"A\"}");
    // The explicit length 9 keeps the embedded zero bytes that a C-string constructor would stop
    // at; the test checks they round-trip and that a second set replaces the first value.
    const QByteArray binary("\x00\x01\xff\x7f\x00 end", 9);

    ASSERT_TRUE(store->set(service, "Current Device Identifier", first));
    auto read = store->get(service, "Current Device Identifier");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, first);

    ASSERT_TRUE(store->set(service, "Current Device Identifier", binary));
    read = store->get(service, "Current Device Identifier");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, binary);
}

// Reading or removing an account never written must fail with itemNotFound specifically, not some
// other error.
TEST_P(KeychainContract, MissingItemsAreToldApartFromOtherFailures) {
    auto read = store->get(service, "credentials");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), KeychainError::itemNotFound);

    auto removed = store->remove(service, "credentials");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), KeychainError::itemNotFound);
}

// Removing (service, "users") must leave the same account under another service and another
// account under the same service untouched.
TEST_P(KeychainContract, ItemsAreAddressedByServiceAndAccount) {
    ASSERT_TRUE(store->set(service, "users", "u1"));
    ASSERT_TRUE(store->set(service, "drive", "d1"));
    ASSERT_TRUE(store->set(otherService, "users", "u2"));

    ASSERT_TRUE(store->remove(service, "users"));
    EXPECT_EQ(store->get(service, "users").error(), KeychainError::itemNotFound);
    EXPECT_EQ(store->get(service, "drive").value_or(""), "d1");
    EXPECT_EQ(store->get(otherService, "users").value_or(""), "u2");
}

// Every account under the given service must go while the other service's item survives; a second
// removeAll on the now empty service must still succeed.
TEST_P(KeychainContract, RemoveAllClearsOneServiceOnly) {
    for (const char* account : {"users", "credentials", "Current Device Identifier"})
        ASSERT_TRUE(store->set(service, account, "x"));
    ASSERT_TRUE(store->set(otherService, "users", "kept"));

    ASSERT_TRUE(store->removeAll(service));
    for (const char* account : {"users", "credentials", "Current Device Identifier"})
        EXPECT_EQ(store->get(service, account).error(), KeychainError::itemNotFound) << account;
    EXPECT_EQ(store->get(otherService, "users").value_or(""), "kept");

    // A service without items counts as cleared.
    EXPECT_TRUE(store->removeAll(service));
}

// Eight tasks each write and read back their own account and also read the shared one; a task
// returns false on any mismatch, and every result is checked afterwards.
TEST_P(KeychainContract, CallsFromWorkerThreadsWhileTheMainThreadWaits) {
    ASSERT_TRUE(store->set(service, "shared", "value"));
    auto future = QtConcurrent::mapped(QList<int>{0, 1, 2, 3, 4, 5, 6, 7}, [this](int index) {
        const QString account = QStringLiteral("account-%1").arg(index);
        const QByteArray data = QByteArray::number(index);
        if (!store->set(service, account, data)) return false;
        return store->get(service, account).value_or("") == data &&
               store->get(service, "shared").value_or("") == "value";
    });
    // The main thread blocks without running its event loop; the workers must still finish.
    future.waitForFinished();
    // results() holds one bool per input index, eight in all.
    for (bool ok : future.results()) EXPECT_TRUE(ok);
    ASSERT_TRUE(store->removeAll(service));
    // Items written from worker threads must be cleared by removeAll like any other.
    EXPECT_EQ(store->get(service, "account-3").error(), KeychainError::itemNotFound);
}

// The name generator uses each Backend's name, so test names end in /InMemory or /SecretService.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainContract,
                         ::testing::Values(Backend{"InMemory", [] { return std::make_shared<InMemoryKeychain>(); },
                                                   false},
                                           Backend{"SecretService", [] { return makeSecretServiceKeychain(); }, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Secret Service–only tests, with the same skip-or-fail rule as the contract fixture but no
// automatic cleanup.
class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!secretServiceAvailable()) {
            if (secretServiceRequired()) FAIL() << "no Secret Service on the session bus";
            GTEST_SKIP() << "no Secret Service on the session bus";
        }
    }
    const QString service = uniqueService();
};

// A second store made with no argument reads the writer's item, while one made with a different
// team prefix does not; its removeAll on the same service succeeds yet the writer's item survives,
// so the prefix keeps the groups apart.
TEST_F(SecretServiceKeychainTest, EveryInstanceReadsTheSameItemAndTheTeamPrefixSeparatesGroups) {
    auto writer = makeSecretServiceKeychain();
    ASSERT_TRUE(writer->set(service, "deviceConfigs", "{}"));

    EXPECT_EQ(makeSecretServiceKeychain()->get(service, "deviceConfigs").value_or(""), "{}");
    auto otherTeam = makeSecretServiceKeychain("OTHERTEAM1");
    EXPECT_EQ(otherTeam->get(service, "deviceConfigs").error(), KeychainError::itemNotFound);
    ASSERT_TRUE(otherTeam->removeAll(service));
    EXPECT_TRUE(writer->get(service, "deviceConfigs"));

    ASSERT_TRUE(writer->removeAll(service));
}

// After failService("a", ...), all four operations on service "a" return the injected error while
// service "b" keeps working.
TEST(InMemoryKeychainTest, InjectedFailuresHitEveryOperationOfTheServiceOnly) {
    InMemoryKeychain keychain;
    ASSERT_TRUE(keychain.set("a", "k", "1"));
    keychain.failService("a", KeychainError::accessDenied);

    EXPECT_EQ(keychain.set("a", "k", "2").error(), KeychainError::accessDenied);
    EXPECT_EQ(keychain.get("a", "k").error(), KeychainError::accessDenied);
    EXPECT_EQ(keychain.remove("a", "k").error(), KeychainError::accessDenied);
    EXPECT_EQ(keychain.removeAll("a").error(), KeychainError::accessDenied);
    EXPECT_TRUE(keychain.set("b", "k", "3"));
    // Failed calls are counted too: the first set, the four failing calls and the set on "b" make
    // 6.
    EXPECT_EQ(keychain.operationCount(), 6);

    // Passing nullopt lifts the injected failure for service "a".
    keychain.failService("a", std::nullopt);
    EXPECT_EQ(keychain.get("a", "k").value_or(""), "1");  // the failed calls changed nothing
}

}  // namespace

}  // namespace keychain_store_test
