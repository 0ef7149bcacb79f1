#pragma once
// The backup switch ("Cloudkeep"): turning the Drive backup on and off after the phone approved.
//
// On: Google sign-in, the tokens stored by the user child, the Mac's device folder created afresh,
// the manifest (and, from scratch, every file) uploaded, backup marked active (defaults key
// "isBackupActive", the main page's flag, the notification "isBackupActiveChanged") and the
// Google address recorded as the cloudEmail of the Mac's device entry.
// Off: the device folder deleted, the device entry sent without an address, the Google account
// disconnected, the tokens forgotten, backup marked inactive. The folder goes first because
// disconnecting revokes the grant the deletion needs. When the user already revoked Google's
// access, the folder cannot be deleted and is left (logged); backup is turned off all the same.
//
// A step that fails puts the switch back where backup actually is and shows the failed popup, so
// the switch never shows a state the backup is not in.
//
// The switch position is not stored: `setup` derives it from the current user's refresh token.

#include <QString>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>

#include "main-app/account/AccountServices.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/backup/AuthenticationService.h"
#include "main-app/backup/UserFileBackup.h"
#include "main-app/backup/UserReducer.h"
#include "main-app/management/BackupState.h"
#include "main-app/management/ManagementServices.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/store/Binding.h"
#include "platform/store/Effect.h"

namespace cindral {

struct BackupReducer {
    using ControllerPtr = std::shared_ptr<SecureFolderController>;

    struct State {
        UserReducer::State user;
        bool isBackupEnabled = false;
        std::optional<BackupState> backupState;
        bool operator==(const State&) const = default;
    };

    struct User {
        UserReducer::Action action;
        bool operator==(const User&) const = default;
    };
    struct EnableDisableBackupTapped {
        bool on = false;
        ControllerPtr controller;
        bool operator==(const EnableDisableBackupTapped&) const = default;
    };
    struct SetBackupActive {
        bool active = false;
        std::optional<QString> email;
        bool isFromScratch = false;
        ControllerPtr controller;
        bool operator==(const SetBackupActive&) const = default;
    };
    struct UpdateBackupActive {
        bool active = false;
        bool isFromScratch = false;
        ControllerPtr controller;
        bool operator==(const UpdateBackupActive&) const = default;
    };
    struct SetBackupEnabled {
        bool enabled = false;
        bool operator==(const SetBackupEnabled&) const = default;
    };
    struct UpdateEmailForDevice {
        std::optional<QString> email;
        bool operator==(const UpdateEmailForDevice&) const = default;
    };
    using Binding = platform::store::BindingAction<State>;
    struct Setup {
        bool operator==(const Setup&) const = default;
    };
    using Action = std::variant<User, EnableDisableBackupTapped, SetBackupActive, UpdateBackupActive, SetBackupEnabled,
                                UpdateEmailForDevice, Binding, Setup>;

    // The log category of the switch's own lines.
    static constexpr const char* logCategory = "BackupReducer";

    std::shared_ptr<UserAccountService> userAccountService;
    PhoneConnection clientConnection;
    std::shared_ptr<AuthenticationService> authenticationService;
    DeviceKeychain deviceKeychain;
    UserDefaultsClient userDefaults;
    MainPageViewModelClient viewModel;
    UserFileBackup* drive = nullptr;                        // the program's Drive client when none
    platform::NotificationCenter* notifications = nullptr;  // the default centre when none
    UserReducer userReducer;

    // Every service from the dependency registry, the program's Drive client and notifications.
    static BackupReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

    UserFileBackup& driveClient() const;
    platform::NotificationCenter& notificationCenter() const;

private:
    platform::store::Effect<Action> core(State& state, const Action& action) const;
};

void PrintTo(const BackupReducer::State& state, std::ostream* out);
void PrintTo(const BackupReducer::Action& action, std::ostream* out);

}  // namespace cindral
