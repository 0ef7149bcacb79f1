/*
 * Saving hands the configurations to the shared item and only logs the outcome; verification
 * rereads the item in a bounded loop with pauses, and logs each read failure with a reported error
 * named after its kind.
 */
#include "installer/pairing/PrimeQRKeychain.h"

#include "common/logger/Logger.h"
#include "installer/core/InstallerSettings.h"
#include "platform/deps/Dependencies.h"

namespace installer {

namespace {

using common::LogCategory;
using common::Logger;
using common::LogType;

void logDebug(const QString& text) { Logger::log(LogCategory::businessRule, LogType::debug, text, std::nullopt); }

void logError(const QString& text, std::optional<platform::crash::ReportedError> error = std::nullopt) {
    Logger::log(LogCategory::businessRule, LogType::error, text, error);
}

}  // namespace

QString toString(KeychainError error) {
    switch (error) {
        case KeychainError::verificationFailed:
            return QStringLiteral("verificationFailed");
    }
    return {};
}

PrimeQRKeychain::PrimeQRKeychain(std::shared_ptr<platform::keychain::KeychainStore> keychain, QString lockPath,
                                 std::chrono::milliseconds retryWait)
    : item_(std::move(keychain), common::PasscodeRule::required, std::move(lockPath)), retryWait_(retryWait) {}

// A failed write ends here after logging its description; the caller is not told, so only
// verifyDeviceConfigs shows whether the item is usable.
void PrimeQRKeychain::saveDeviceConfigs(const common::DeviceConfigs& configs) const {
    auto written = item_.write(configs);
    if (!written) {
        logError(QStringLiteral("Failed to save to keychain: ") + written.error().description);
        return;
    }
    logDebug(QStringLiteral("Successfully saved device configs to keychain"));
}

QCoro::Task<bool> PrimeQRKeychain::verifyDeviceConfigs(common::CancellationToken cancellation) const {
    for (int attempt = 1; attempt <= verificationAttempts; ++attempt) {
        auto configs = item_.read();
        // An item that reads but decodes to an empty dictionary is not logged, yet it counts as a
        // miss and is retried.
        if (configs && !configs->empty()) {
            logDebug(QStringLiteral("Verified device configs in keychain on attempt %1").arg(attempt));
            co_return true;
        }
        if (!configs) {
            const auto& failure = configs.error();
            // A missing item and any other read failure are logged under different reported error
            // names.
            if (failure.kind == common::PairingItemFailure::Kind::itemNotFound)
                logError(QStringLiteral("Item not found in Keychain"),
                         platform::crash::ReportedError{QStringLiteral("KeychainError"), failure.description});
            else
                logError(QStringLiteral("Failed to get decoded data"),
                         platform::crash::ReportedError{QStringLiteral("DecodingError"), failure.description});
        }
        // No pause follows the last attempt: with three attempts and the default 500 ms wait, a
        // full failure costs two pauses, about one second.
        if (attempt == verificationAttempts) break;
        auto pause = common::sleepFor(retryWait_, cancellation);
        const bool slept = co_await std::move(pause);
        // An interrupted pause is only logged; the loop goes on to the next attempt at once.
        if (!slept) logError(QStringLiteral("Sleep interrupted during verification: the verification was cancelled"));
    }
    logError(QStringLiteral("Failed to verify device configs after 3 attempts"));
    co_return false;
}

PrimeQRKeychainKey::Value PrimeQRKeychainKey::liveValue() {
    return std::make_shared<const PrimeQRKeychain>(platform::Dependencies::get<InstallerKeychainKey>());
}

}  // namespace installer
