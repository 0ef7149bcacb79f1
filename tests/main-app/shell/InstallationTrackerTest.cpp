/*
 * Checks what the installation tracker does to the keychain on first launch and on later ones. The
 * fixture seeds two items in each of the tracker's own services plus the pairing item.
 * `RecordingKeychain` logs reads and clears in order, and `launch()` builds a fresh tracker over
 * the same shared keychain and defaults. So the only state that carries from one launch to the
 * next is what sits in those two stores. Failures are injected per service, and crash reports are
 * read back from `ScopedCrashRecorder`.
 */
#include <gtest/gtest.h>

#include "main-app/shell/InstallationTracker.h"
#include "platform/crash/CrashReporter.h"

namespace installation_tracker_test {  // this file's own names, apart from its unity batch's

using cindral::InstallationTracker;
using platform::keychain::InMemoryKeychain;
using platform::keychain::KeychainError;

namespace {

// Records the order of the calls that reach the keychain.
class RecordingKeychain : public InMemoryKeychain {
public:
    // Logs "get <service>" before delegating, so a test can check that the pairing read comes
    // before any clearing.
    platform::Expected<QByteArray, KeychainError> get(const QString& service, const QString& account) override {
        calls << "get " + service;
        return InMemoryKeychain::get(service, account);
    }
    // Logs the clear under the same list, so reads and clears keep one shared order; other
    // keychain operations are not logged.
    platform::Expected<void, KeychainError> removeAll(const QString& service) override {
        calls << "removeAll " + service;
        return InMemoryKeychain::removeAll(service);
    }
    QStringList calls;
};

// The pairing item's content; the first test checks it survives the first launch byte for byte.
const QByteArray installerRecords = R"({"cindral":{"id":"A"},"extension-chrome":{"id":"B"}})";

class InstallationTrackerTest : public ::testing::Test {
protected:
    // Two items per service let a partly cleared service (still 2) be told apart from a cleared
    // one (0). The failure test also calls this again to reseed before each case.
    void SetUp() override {
        for (const auto& service : InstallationTracker::ownServices()) {
            ASSERT_TRUE(keychain->set(service, "item", "old installation"));
            ASSERT_TRUE(keychain->set(service, "second item", "old installation"));
        }
        ASSERT_TRUE(
            keychain->set(InstallationTracker::pairingService, InstallationTracker::pairingAccount, installerRecords));
    }
    // A new tracker per call, so nothing is remembered in the tracker object itself between
    // launches.
    void launch() { InstallationTracker(keychain, defaults).resetKeychainsOnFirstRun(); }
    int itemsOf(const QString& service) const {
        int count = 0;
        // Adds the bool comparison as 0 or 1 for each stored item whose service part matches.
        for (const auto& [key, data] : keychain->items()) count += key.first == service;
        return count;
    }

    std::shared_ptr<RecordingKeychain> keychain = std::make_shared<RecordingKeychain>();
    std::shared_ptr<platform::defaults::InMemoryDefaults> defaults =
        std::make_shared<platform::defaults::InMemoryDefaults>();
    platform::crash::ScopedCrashRecorder crashes;
};

TEST_F(InstallationTrackerTest, FirstLaunchReadsThePairingItemAndClearsOwnServicesInOrder) {
    launch();

    EXPECT_TRUE(defaults->boolValue("hasRunBefore"));
    // The pairing read is expected first, then one clear per own service in exactly this order.
    EXPECT_EQ(keychain->calls,
              (QStringList{"get com.dravik.primeQR.pairing", "removeAll com.cindral.keychain.user",
                           "removeAll com.cindral.keychain.security", "removeAll com.cindral.keychain.device",
                           "removeAll com.cindral.keychain.drive", "removeAll com.cindral.keychain.environment"}));
    for (const auto& service : InstallationTracker::ownServices())
        EXPECT_EQ(itemsOf(service), 0) << service.toStdString();
    // `value_or("")` turns a failed read into a mismatch instead of an unchecked access.
    EXPECT_EQ(keychain->get(InstallationTracker::pairingService, InstallationTracker::pairingAccount).value_or(""),
              installerRecords);
    EXPECT_TRUE(crashes.events().empty());
}

TEST_F(InstallationTrackerTest, FirstLaunchWithAnEmptyKeychainReportsNothing) {
    // An already empty keychain plus a missing pairing item must still finish first run without
    // any report.
    for (const auto& service : InstallationTracker::ownServices()) ASSERT_TRUE(keychain->removeAll(service));
    ASSERT_TRUE(keychain->remove(InstallationTracker::pairingService, InstallationTracker::pairingAccount));

    launch();
    EXPECT_TRUE(defaults->boolValue("hasRunBefore"));
    EXPECT_TRUE(crashes.events().empty());
}

TEST_F(InstallationTrackerTest, LaterLaunchesDoNotTouchTheKeychain) {
    defaults->setValue("hasRunBefore", true);
    // Comparing operation counts shows the later launch makes no keychain call at all, reads
    // included.
    const int before = keychain->operationCount();
    launch();
    EXPECT_EQ(keychain->operationCount(), before);
    EXPECT_EQ(itemsOf("com.cindral.keychain.user"), 2);
}

TEST_F(InstallationTrackerTest, AFailureStopsTheClearingIsReportedOnceAndIsNotRetried) {
    const QStringList services = InstallationTracker::ownServices();
    for (int failing = 0; failing < services.size(); ++failing) {
        SCOPED_TRACE(services[failing].toStdString());
        // Reseeds services cleared in the previous round; the flag removal and event clearing
        // below make this a clean first run again.
        SetUp();
        defaults->remove("hasRunBefore");
        crashes.recorder().clear();
        keychain->failService(services[failing], KeychainError::accessDenied);

        launch();
        // The injected failure is lifted right after the launch, so it affects only that one
        // launch.
        keychain->failService(services[failing], std::nullopt);
        // With failing = 2, services 0 and 1 end with 0 items and services 2 to 4 keep 2, so
        // clearing stops at the failure.
        for (int i = 0; i < services.size(); ++i) EXPECT_EQ(itemsOf(services[i]), i < failing ? 0 : 2) << i;
        const auto events = crashes.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, platform::crash::RecordingCrashReporter::Event::Kind::error);
        EXPECT_EQ(events[0].error.typeName, "KeychainError");
        EXPECT_EQ(events[0].error.description, platform::keychain::toString(KeychainError::accessDenied));
        // The flag is still set after a failed clear, which is why the next launch does not retry.
        EXPECT_TRUE(defaults->boolValue("hasRunBefore"));

        const int before = keychain->operationCount();
        launch();
        EXPECT_EQ(keychain->operationCount(), before);
        // Still exactly one event: the second launch neither retries nor reports again.
        EXPECT_EQ(crashes.events().size(), 1u);
    }
}

// A failing pairing read and "item not found" on one service must not stop clearing or raise a
// report.
TEST_F(InstallationTrackerTest, AFailingPairingReadOrAnEmptyServiceIsAbsorbed) {
    keychain->failService(InstallationTracker::pairingService, KeychainError::unexpectedData);
    keychain->failService("com.cindral.keychain.device", KeychainError::itemNotFound);
    launch();
    keychain->failService("com.cindral.keychain.device", std::nullopt);
    // Environment comes after device in the clearing order, so its 0 items show clearing went past
    // the absorbed error.
    EXPECT_EQ(itemsOf("com.cindral.keychain.environment"), 0);
    EXPECT_TRUE(crashes.events().empty());
}

}  // namespace

}  // namespace installation_tracker_test
