/*
 * Tests SharedPairingItem, which keeps a map of device configs as one JSON object in a single
 * keychain item under a fixed service and account, and which rewrites that whole object whenever
 * it changes it. The fixture tests run the item on an InMemoryKeychain and read the raw stored
 * bytes back, to check what removeEntry, change, read and write left behind, including when a
 * keychain read or write fails. The lock tests start a pairing_item_worker process that either
 * adds entries or holds the lock file. They show that PairingItemLock serialises read-modify-write
 * cycles across processes and threads, and that the lock is freed when its holder is killed.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/pairing/SharedPairingItem.h"
#include "tests/common/pairing/FileKeychain.h"
#include "tests/support/TestSupport.h"

namespace shared_pairing_item_test {  // this file's own names, apart from its unity batch's

namespace {

using common::DeviceConfig;
using common::DeviceConfigs;
using common::PairingItemFailure;
using common::SharedPairingItem;
using platform::keychain::InMemoryKeychain;
using platform::keychain::KeychainError;
using Json = nlohmann::json;
using WhenAbsent = SharedPairingItem::WhenAbsent;

// The keychain slot the item uses; the tests read and write it directly to set up or inspect the
// raw bytes.
const QString service = SharedPairingItem::service;
const QString account = SharedPairingItem::account;

// Builds one device-config JSON entry with a fixed id, name, token and key set, and the caller's
// type. A browser key is added only when browser is non-null, so entry("cindral", nullptr) has
// none.
Json entry(const char* type, const char* browser) {
    Json value = {{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                  {"type", type},
                  {"name", "Client on macOS"},
                  {"authenticationToken", "token"},
                  {"keys",
                   {{"client", {{"ecdsa", {{"public", "BA=="}, {"private", "AQ=="}}}}},
                    {"phone", {{"ecdh", {{"public", "BB=="}}}, {"ecdsa", {{"public", "BC=="}}}}}}}};
    if (browser) value["browser"] = browser;
    return value;
}

// Compact serialisation, in the byte form the tests store in the keychain.
QByteArray dump(const Json& value) { return QByteArray::fromStdString(value.dump()); }

class SharedPairingItemTest : public ::testing::Test {
protected:
    // Each test gets a fresh keychain, and a temporary folder whose lock file is deleted with it.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    QTemporaryDir folder;
    // Declared after keychain and folder so both exist before the item is built. With
    // PasscodeRule::required, read rejects the entry that the optional rule accepts in
    // TheHostsBuildReadsAnEntryWithoutPasscode.
    SharedPairingItem item{keychain, common::PasscodeRule::required, folder.filePath("pairing.lock")};

    // Raw bytes now in the slot, or nullopt when the keychain get fails, as it does when no item
    // exists.
    std::optional<QByteArray> stored() const {
        auto data = keychain->get(service, account);
        return data ? std::optional(*data) : std::nullopt;
    }
};

TEST_F(SharedPairingItemTest, RemovingCindralsEntryKeepsOtherClientsAndNeverOverwritesAnUnreadableItem) {
    const Json chrome = entry("extension", "chrome");
    const Json edge = entry("extension", "edge");
    struct Case {
        const char* name;
        std::optional<QByteArray> before;  // none: no item
        WhenAbsent whenAbsent;
        std::optional<PairingItemFailure::Kind> readFailure;
        std::optional<Json> after;         // none: the item is as it was before
    };
    // A missing item is reported as an itemNotFound read failure; writeEmpty then creates {} and
    // leaveAbsent writes nothing. An undecodable item, whether from one bad entry or bytes that
    // are not JSON, is left byte-for-byte as it was, so other clients' entries are never lost.
    const Case cases[] = {
        {"absent, Cindral writes the empty object", std::nullopt, WhenAbsent::writeEmpty, PairingItemFailure::Kind::itemNotFound,
         Json::object()},
        {"absent, the host leaves it missing", std::nullopt, WhenAbsent::leaveAbsent, PairingItemFailure::Kind::itemNotFound,
         std::nullopt},
        {"empty", "{}", WhenAbsent::writeEmpty, std::nullopt, Json::object()},
        {"only browser entries", dump({{"extension-chrome", chrome}}), WhenAbsent::writeEmpty, std::nullopt,
         Json{{"extension-chrome", chrome}}},
        {"Cindral and two browsers", dump({{"cindral", entry("cindral", nullptr)}, {"extension-chrome", chrome}, {"extension-edge", edge}}),
         WhenAbsent::writeEmpty, std::nullopt, Json{{"extension-chrome", chrome}, {"extension-edge", edge}}},
        {"one bad entry", dump({{"cindral", entry("cindral", nullptr)}, {"extension-chrome", Json{{"id", 1}}}}), WhenAbsent::writeEmpty,
         PairingItemFailure::Kind::undecodable, std::nullopt},
        {"not JSON", "\x01garbage", WhenAbsent::writeEmpty, PairingItemFailure::Kind::undecodable, std::nullopt},
    };
    // Every case shares the fixture's item and keychain, so the slot is cleared first; remove's
    // result is ignored because the slot may already be empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)keychain->remove(service, account);
        if (c.before) {
            ASSERT_TRUE(keychain->set(service, account, *c.before));
        }

        auto result = item.removeEntry(common::cindralEntryKey, c.whenAbsent);
        // Only the failure kind is compared, not its message.
        EXPECT_EQ(result.readFailure ? std::optional(result.readFailure->kind) : std::nullopt, c.readFailure);
        EXPECT_FALSE(result.writeFailure);
        // written must be true exactly when the case expects a new stored object.
        EXPECT_EQ(result.written, c.after.has_value());
        if (c.after) {
            ASSERT_TRUE(stored());
            EXPECT_EQ(Json::parse(stored()->toStdString()), *c.after);
        } else {
            // When nothing is written, the bytes, or their absence, must match the starting state
            // exactly.
            EXPECT_EQ(stored(), c.before);
        }
    }
}

TEST_F(SharedPairingItemTest, KeychainFailuresAreReportedAndChangeNothing) {
    ASSERT_TRUE(keychain->set(service, account, dump({{"cindral", entry("cindral", nullptr)}})));
    // Every keychain call for this service now fails with accessDenied, reads included.
    keychain->failService(service, KeychainError::accessDenied);
    bool called = false;
    // The mutator must not run when the read failed, because there is no decoded map to change.
    auto result = item.change([&](DeviceConfigs&) { called = true; }, WhenAbsent::writeEmpty);
    EXPECT_FALSE(called);
    ASSERT_TRUE(result.readFailure);
    EXPECT_EQ(result.readFailure->kind, PairingItemFailure::Kind::keychain);
    EXPECT_FALSE(result.written);
    auto read = item.read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, PairingItemFailure::Kind::keychain);
    // The injected failure is cleared before stored() looks, so the original bytes can be
    // compared.
    keychain->failService(service, std::nullopt);
    EXPECT_EQ(stored(), dump({{"cindral", entry("cindral", nullptr)}}));
}

TEST_F(SharedPairingItemTest, AFailedWriteIsReported) {
    auto inner = std::make_shared<InMemoryKeychain>();
    // A store whose set always fails while get, remove and removeAll go to inner, so removeEntry
    // reads successfully and fails only when it writes.
    struct WriteFails : platform::keychain::KeychainStore {
        std::shared_ptr<InMemoryKeychain> inner;
        platform::Expected<void, KeychainError> set(const QString&, const QString&, const QByteArray&) override {
            return platform::unexpected(KeychainError::unavailable);
        }
        platform::Expected<QByteArray, KeychainError> get(const QString& s, const QString& a) override { return inner->get(s, a); }
        platform::Expected<void, KeychainError> remove(const QString& s, const QString& a) override { return inner->remove(s, a); }
        platform::Expected<void, KeychainError> removeAll(const QString& s) override { return inner->removeAll(s); }
    };
    auto failing = std::make_shared<WriteFails>();
    failing->inner = inner;
    ASSERT_TRUE(inner->set(service, account, dump({{"cindral", entry("cindral", nullptr)}})));
    SharedPairingItem failingItem(failing, common::PasscodeRule::required, folder.filePath("pairing.lock"));
    auto result = failingItem.removeEntry(common::cindralEntryKey, WhenAbsent::writeEmpty);
    EXPECT_FALSE(result.written);
    ASSERT_TRUE(result.writeFailure);
    EXPECT_EQ(result.writeFailure->kind, PairingItemFailure::Kind::keychain);
    // write reports the failure as well, even for an empty map.
    EXPECT_FALSE(failingItem.write({}));
}

TEST_F(SharedPairingItemTest, WriteReplacesTheWholeItem) {
    // Decoding from JSON yields DeviceConfig values in the same form that read returns.
    auto configs = common::decodeDeviceConfigs(dump({{"cindral", entry("cindral", nullptr)}, {"extension-chrome", entry("extension", "chrome")}}));
    ASSERT_TRUE(configs);
    ASSERT_TRUE(item.write(*configs));
    // The second write omits the cindral entry, so reading back only chrome proves that write
    // replaces the item rather than merging into it.
    DeviceConfigs onlyChrome{{"extension-chrome", configs->at("extension-chrome")}};
    ASSERT_TRUE(item.write(onlyChrome));
    auto read = item.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, onlyChrome);
}

TEST_F(SharedPairingItemTest, TheHostsBuildReadsAnEntryWithoutPasscode) {
    Json chrome = entry("extension", "chrome");
    chrome["localNetworkConfig"] = {{"name", "Phone"}};
    ASSERT_TRUE(keychain->set(service, account, dump({{"extension-chrome", chrome}})));
    EXPECT_FALSE(item.read());
    SharedPairingItem hostItem(keychain, common::PasscodeRule::optional, folder.filePath("pairing.lock"));
    auto read = hostItem.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at("extension-chrome").localNetworkConfig->name, "Phone");
}

// The item is changed by whole-object rewrites from several processes; the lock keeps every
// process's entries.
TEST(PairingItemLock, ConcurrentRewritesFromTwoProcessesLoseNoEntry) {
    QTemporaryDir folder;
    const QString lockPath = folder.filePath("pairing.lock");
    const QString items = folder.filePath("items");
    // Each side adds count entries under its own prefix, so a lost update would show up as fewer
    // than 2 * count entries.
    const int count = 40;
    QProcess other;
    other.start(testsupport::binaryPath("tests/common/pairing/pairing_item_worker"),
                {"add", lockPath, items, "other", QString::number(count)});
    ASSERT_TRUE(other.waitForStarted());
    // A FileKeychain over the same items path that the worker uses, guarded by the same lock path.
    SharedPairingItem item(std::make_shared<pairingtest::FileKeychain>(items), common::PasscodeRule::required, lockPath);
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("mine-%1").arg(i);
        auto result = item.change(
            [&](DeviceConfigs& configs) {
                DeviceConfig config;
                config.id = key;
                config.type = "extension";
                config.name = key;
                configs[key] = config;
            },
            WhenAbsent::writeEmpty);
        // Each change is a full read, mutate and rewrite under the lock, racing with the worker's
        // rewrites.
        ASSERT_TRUE(result.written);
    }
    ASSERT_TRUE(other.waitForFinished(testsupport::scaledMs(30000)));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    auto read = item.read();
    ASSERT_TRUE(read);
    // All 80 entries survive only if no rewrite overwrote one made concurrently by the other
    // process.
    EXPECT_EQ(read->size(), std::size_t(2 * count));
}

TEST(PairingItemLock, ExcludesOtherProcessesAndThreadsAndIsFreedWhenTheHolderDies) {
    QTemporaryDir folder;
    const QString lockPath = folder.filePath("sub/pairing.lock");
    QProcess holder;
    holder.start(testsupport::binaryPath("tests/common/pairing/pairing_item_worker"), {"hold", lockPath});
    ASSERT_TRUE(holder.waitForStarted());
    // The worker prints "locked" once it holds the lock, so the attempts below are sure to contend
    // with it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return holder.canReadLine() || holder.waitForReadyRead(50); }));
    ASSERT_EQ(holder.readLine().trimmed(), "locked");

    // The 200 ms attempt times out while the other process holds the lock.
    EXPECT_FALSE(common::PairingItemLock(lockPath, std::chrono::milliseconds(200)).locked());
    holder.kill();  // no clean unlock: the lock must not outlive its process
    ASSERT_TRUE(holder.waitForFinished());
    {
        common::PairingItemLock mine(lockPath, std::chrono::seconds(5));
        ASSERT_TRUE(mine.locked());
        bool otherThreadLocked = true;
        // A second lock object in another thread of the same process is also refused, so exclusion
        // is per lock object and not only per process.
        std::thread([&] { otherThreadLocked = common::PairingItemLock(lockPath, std::chrono::milliseconds(100)).locked(); }).join();
        EXPECT_FALSE(otherThreadLocked);
    }
    // Once mine is destroyed at the end of its scope, the lock is free again.
    EXPECT_TRUE(common::PairingItemLock(lockPath, std::chrono::milliseconds(100)).locked());
}

}  // namespace

}  // namespace shared_pairing_item_test
