#pragma once
// The way Cindral starts, chosen once per launch: straight to the scan-QR screen, straight to the
// main screen, set-up from the record the installer left for Cindral in the shared pairing item,
// or a check that this Mac is still one of the account's devices. It reads the app group's
// "paired" and "manageYourSafeScreen", the installer's record and, where it must, the stored
// device id and current user; when those two are incomplete it clears the stale pairing defaults.
// The entry flow turns its delegate actions into screens.
//
//   "paired"  "manageYourSafeScreen"  installer's record  reset needed  path
//   true      true                    either              no            mainScreen
//   true      true                    either              yes           scanQR
//   true      false                   present             -             primeQR
//   true      false                   absent              no            checkDevices
//   true      false                   absent              yes           scanQR
//   false     either                  present             -             primeQR
//   false     either                  absent              -             scanQR
//
// A reset is needed when the device id or the current user is missing; checking writes "paired"
// false and removes every app-group key but "isBackupActive", "userSettings" and "tooltip".

#include <QString>
#include <optional>
#include <ostream>
#include <variant>

#include "main-app/account/KeychainClients.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/pairing/PairingService.h"
#include "platform/store/Effect.h"

namespace cindral {

enum class SetupPath { undefined, scanQR, primeQR, mainScreen, checkDevices };
const char* toString(SetupPath path);

// This Mac's device id as stored under "Current Device Identifier"; none when the item is missing,
// unreadable (the read reports it) or holds an empty id.
std::optional<QString> storedDeviceId(const DeviceKeychain& keychain);

struct AppSetupReducer {
    struct State {
        bool isInitializing = false;  // from initialize until setupCompleted
        SetupPath setupPath = SetupPath::undefined;
        bool operator==(const State&) const = default;
    };

    struct SetupCompleted {
        SetupPath path = SetupPath::undefined;
        bool operator==(const SetupCompleted&) const = default;
    };
    // Requests to the entry flow.
    struct SetLoading {
        bool value = false;
        bool operator==(const SetLoading&) const = default;
    };
    struct OpenScanQRScreen {
        bool operator==(const OpenScanQRScreen&) const = default;
    };
    struct OpenMainScreen {
        bool operator==(const OpenMainScreen&) const = default;
    };
    struct SetNewUser {
        bool operator==(const SetNewUser&) const = default;
    };
    struct CheckAvailableDevices {
        bool operator==(const CheckAvailableDevices&) const = default;
    };
    using DelegateAction =
        std::variant<SetLoading, OpenScanQRScreen, OpenMainScreen, SetNewUser, CheckAvailableDevices>;
    struct Delegate {
        DelegateAction action;
        bool operator==(const Delegate&) const = default;
    };
    struct Initialize {
        bool operator==(const Initialize&) const = default;
    };
    struct DetermineSetupPath {
        bool operator==(const DetermineSetupPath&) const = default;
    };
    using Action = std::variant<SetupCompleted, Delegate, Initialize, DetermineSetupPath>;

    PrimeQRKeychain primeQRKeychain;
    DeviceKeychain deviceKeychain;
    UserKeychain userKeychain;
    PairingService pairingService;
    UserDefaultsClient userDefaults;
    // The reset writes the app group's suite directly, not through the client.
    SuiteOpener openSuite = fileSuiteOpener();

    // Services from the dependency registry.
    static AppSetupReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

private:
    bool needsReset() const;
};

void PrintTo(const AppSetupReducer::State& state, std::ostream* out);
void PrintTo(const AppSetupReducer::Action& action, std::ostream* out);

}  // namespace cindral
