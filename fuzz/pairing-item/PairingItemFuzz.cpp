// Feeds the shared pairing item's data with arbitrary bytes, in an in-memory keychain.
//
// Checked: what decodes encodes to data that decodes to the same records; removing Cindral's entry
// leaves an unreadable item exactly as it was and a readable one with every other entry unchanged;
// the browser host's lookup finds only its browser's entries, and its removal takes all of them
// and nothing else.
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <cstdint>

#include "browser-host/PrimeQRKeychain.h"
#include "common/pairing/SharedPairingItem.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/log/SystemLog.h"

namespace {

using common::PasscodeRule;

const QString service = QString::fromLatin1(common::SharedPairingItem::service);
const QString account = QString::fromLatin1(common::SharedPairingItem::account);

struct Fixture {
    QString folder;
    Fixture() {
        platform::log::SystemLog::setSinks({});
        QByteArray pattern = QFile::encodeName(QDir(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                                                   .filePath(QStringLiteral("pairing-item-fuzz-XXXXXX")));
        if (!::mkdtemp(pattern.data())) abort();
        folder = QFile::decodeName(pattern);
    }
    ~Fixture() { QDir(folder).removeRecursively(); }
    QString lock() const { return folder + QStringLiteral("/pairing.lock"); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

std::optional<common::DeviceConfigs> stored(platform::keychain::InMemoryKeychain& keychain, PasscodeRule rule) {
    auto data = keychain.get(service, account);
    if (!data) return std::nullopt;
    auto configs = common::decodeDeviceConfigs(*data, rule);
    if (!configs) abort();  // whatever a change wrote must read back
    return *configs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<common::DeviceConfigs> decoded[2];
    for (auto rule : {PasscodeRule::required, PasscodeRule::optional}) {
        auto configs = common::decodeDeviceConfigs(bytes, rule);
        if (!configs) continue;
        auto again = common::decodeDeviceConfigs(common::encodeDeviceConfigs(*configs), rule);
        if (!again || *again != *configs) abort();
        decoded[int(rule)] = std::move(*configs);
    }
    if (decoded[int(PasscodeRule::required)] && !decoded[int(PasscodeRule::optional)]) abort();

    // Cindral removes its own entry.
    {
        auto keychain = std::make_shared<platform::keychain::InMemoryKeychain>();
        (void)keychain->set(service, account, bytes);
        common::SharedPairingItem item(keychain, PasscodeRule::required, fixture().lock());
        auto result = item.removeEntry(QString::fromLatin1(common::cindralEntryKey), common::SharedPairingItem::WhenAbsent::writeEmpty);
        const auto& before = decoded[int(PasscodeRule::required)];
        if (!before) {
            if (!result.readFailure || result.written || keychain->get(service, account).value() != bytes) abort();
        } else {
            auto expected = *before;
            expected.erase(QString::fromLatin1(common::cindralEntryKey));
            if (!result.written || stored(*keychain, PasscodeRule::required) != expected) abort();
        }
    }

    // The browser host hands out its browser's entry and removes every entry of that browser.
    {
        auto keychain = std::make_shared<platform::keychain::InMemoryKeychain>();
        (void)keychain->set(service, account, bytes);
        host::PrimeQRKeychain hostItem(keychain, fixture().lock());
        const auto browser = size > 0 ? host::BrowserType(data[0] % 4) : host::BrowserType::chrome;
        const QString prefix = host::PrimeQRKeychain::prefix(browser);
        const auto& before = decoded[int(PasscodeRule::optional)];
        auto found = hostItem.deviceConfig(browser);
        if (found) {
            bool listed = false;
            for (const auto& [key, config] : before.value_or(common::DeviceConfigs{}))
                listed = listed || (key.startsWith(prefix) && config == *found);
            if (!listed) abort();
        }
        hostItem.removeConfigs(browser);
        if (!before) {
            if (keychain->get(service, account).value() != bytes) abort();
        } else {
            auto expected = *before;
            std::erase_if(expected, [&](const auto& entry) { return entry.first.startsWith(prefix); });
            if (stored(*keychain, PasscodeRule::optional) != expected) abort();
        }
    }
    return 0;
}
