#pragma once
// The installer's writer of the shared pairing item (service "com.dravik.primeQR.pairing", account
// "deviceConfigs"): it replaces the whole item with the configurations of one pairing, under the
// item's cross-process lock, and verifies that the item reads back as a non-empty dictionary.
// Saving never fails to its caller (a failure is logged and reported); verification is how the
// caller learns whether the item is usable.

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <memory>

#include "common/pairing/DeviceConfig.h"
#include "common/pairing/SharedPairingItem.h"
#include "common/phone/Async.h"
#include "platform/keychain/KeychainStore.h"

namespace installer {

// The one way verification fails; the pairing flow logs it as "Unable to finish pairing: verificationFailed".
enum class KeychainError { verificationFailed };
QString toString(KeychainError error);  // "verificationFailed"

class PrimeQRKeychain {
public:
    static constexpr int verificationAttempts = 3;

    explicit PrimeQRKeychain(std::shared_ptr<platform::keychain::KeychainStore> keychain,
                             QString lockPath = common::PairingItemLock::defaultPath(),
                             std::chrono::milliseconds retryWait = std::chrono::milliseconds(500));

    // Replaces the whole item; entries not in `configs` are gone afterwards. Logs
    // "Successfully saved device configs to keychain", or "Failed to save to keychain: …".
    void saveDeviceConfigs(const common::DeviceConfigs& configs) const;
    // True when the item reads and decodes to a non-empty dictionary within three attempts, with
    // a pause between attempts. Cancelling `cancellation` skips the remaining pauses, not the attempts.
    QCoro::Task<bool> verifyDeviceConfigs(common::CancellationToken cancellation = {}) const;

    const common::SharedPairingItem& item() const { return item_; }

private:
    common::SharedPairingItem item_;
    std::chrono::milliseconds retryWait_;
};

// Reads the `InstallerKeychainKey` dependency once.
struct PrimeQRKeychainKey {
    using Value = std::shared_ptr<const PrimeQRKeychain>;
    static Value liveValue();
    static Value testValue() { return liveValue(); }
};

}  // namespace installer
