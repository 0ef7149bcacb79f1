#pragma once
// Manage your safe: shown when the account has devices and none of them is this Mac. The user
// replaces one of the account's devices with this Mac, or sets up a new, empty safe; the phone
// approves either first, and the entry flow hears of the outcome through `delegate`.
//
// Replacing a device (ReplaceDevice.h holds the steps):
// - without a Drive backup: the phone approves, the device's entry on the backend is rewritten to
//   describe this Mac, and the flow hands over;
// - with a backup: after the approval the user signs in with the Google account that holds it;
//   the device's Drive folder becomes this Mac's, the safe is restored from it, the backend entry
//   is rewritten and the flow hands over. Without a folder to take over (under either id), or when
//   the manifest kept there is missing or does not open, the force-replace alert offers a fresh,
//   empty folder instead; a manifest that does not arrive is a failure to try again.
// The backend entry is rewritten last and the hand-over waits for its answer; until then nothing
// is final: a refusal puts the old safe and the Drive folder back, shows the failure alert and
// stays on the screen. An answer that does not come (or a server error) is no refusal: the
// account's device list says whether the take-over went through, and when it cannot be read
// either, everything waits as after a crash until the list is read again.

#include <QString>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>
#include <vector>

#include "common/uikit/CindralModalAlert.h"
#include "main-app/account/AccountServices.h"
#include "main-app/account/BackendRequests.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/backup/AuthenticationService.h"
#include "main-app/backup/UserFileBackup.h"
#include "main-app/backup/UserReducer.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "platform/store/Effect.h"

namespace cindral {

struct ManageYourSafeReducer {
    // The buttons of the system alert that carry an action.
    enum class Alert { replaceAlertTapped, forceReplaceConfirmTapped };
    // What the animated modal shows.
    enum class CustomAlertType { confirmOnYourPhone, wrongEmail, googleSignin };

    // The system alert as the screen shows it: texts already localised, buttons in order.
    struct AlertState {
        struct Button {
            enum class Role { standard, cancel };
            QString label;
            Role role = Role::standard;
            std::optional<Alert> action;
            bool operator==(const Button&) const = default;
        };
        QString title;
        QString message;
        std::vector<Button> buttons;
        bool operator==(const AlertState&) const = default;
    };

    struct State {
        UserReducer::State user;
        uikit::CindralModalAlert::State customAlert;
        CustomAlertType customAlertType = CustomAlertType::confirmOnYourPhone;
        std::optional<AlertState> alert;
        std::shared_ptr<WelcomeInteractor> interactor;
        std::optional<UserDevices> devices;
        std::optional<UserDevice> currentDevice;
        bool isLoading = false;

        // The state of a fresh screen for this user.
        static State make(UserReducer::State user);
        bool operator==(const State& other) const;
    };

    struct User {
        UserReducer::Action action;
        bool operator==(const User&) const = default;
    };
    struct ReceivedDevices {
        UserDevices devices;
        bool operator==(const ReceivedDevices& other) const;
    };
    struct SetCurrentDevice {
        std::optional<UserDevice> device;
        bool operator==(const SetCurrentDevice&) const = default;
    };
    struct SetEnvironment {
        std::shared_ptr<WelcomeInteractor> interactor;
        bool operator==(const SetEnvironment& other) const { return interactor == other.interactor; }
    };
    struct SetLoading {
        bool isLoading = false;
        bool operator==(const SetLoading&) const = default;
    };
    // A button of the system alert (its action), or the alert closed (none).
    struct AlertAction {
        std::optional<Alert> button;
        bool operator==(const AlertAction&) const = default;
    };
    struct CustomAlert {
        uikit::CindralModalAlert::Action action;
        bool operator==(const CustomAlert&) const = default;
    };
    struct SetCustomAlert {
        CustomAlertType type = CustomAlertType::confirmOnYourPhone;
        bool operator==(const SetCustomAlert&) const = default;
    };
    // Delegate cases: this Mac has taken the chosen device's place; the user chose a new safe and
    // the phone approved it. `SetupNewSafeTapped` is also the row's own action.
    struct UserDeviceUpdated {
        bool operator==(const UserDeviceUpdated&) const = default;
    };
    struct SetupNewSafeTapped {
        bool operator==(const SetupNewSafeTapped&) const = default;
    };
    using DelegateAction = std::variant<UserDeviceUpdated, SetupNewSafeTapped>;
    struct Delegate {
        DelegateAction action;
        bool operator==(const Delegate&) const = default;
    };
    struct ForceGoogleLogin {
        bool operator==(const ForceGoogleLogin&) const = default;
    };
    struct ReplaceDeviceInGoogleDrive {
        bool operator==(const ReplaceDeviceInGoogleDrive&) const = default;
    };
    struct CreateDeviceInGoogleDrive {
        bool operator==(const CreateDeviceInGoogleDrive&) const = default;
    };
    struct ReplaceAlertButtonTapped {
        bool operator==(const ReplaceAlertButtonTapped&) const = default;
    };
    struct ForceReplaceAlertTapped {
        bool operator==(const ForceReplaceAlertTapped&) const = default;
    };
    // A step could not finish the replacement: the failure alert.
    struct ReplaceFailedAlertTapped {
        bool operator==(const ReplaceFailedAlertTapped&) const = default;
    };
    using Action = std::variant<User, ReceivedDevices, SetCurrentDevice, SetEnvironment, SetLoading, AlertAction,
                                CustomAlert, SetCustomAlert, Delegate, ForceGoogleLogin, ReplaceDeviceInGoogleDrive,
                                SetupNewSafeTapped, CreateDeviceInGoogleDrive, ReplaceAlertButtonTapped,
                                ForceReplaceAlertTapped, ReplaceFailedAlertTapped>;

    std::shared_ptr<UserAccountService> userAccountService;
    DeviceKeychain deviceKeychain;
    std::shared_ptr<AuthenticationService> authenticationService;
    UserDefaultsClient userDefaults;
    UserFileBackup* drive = nullptr;  // the program's Drive client when none
    UserReducer userReducer;

    static ManageYourSafeReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

    UserFileBackup& driveClient() const;

    // The alerts, from the device they name.
    static AlertState replaceAlert(const std::optional<UserDevice>& device);
    static AlertState forceReplaceAlert();
    static AlertState replaceFailedAlert();

private:
    platform::store::Effect<Action> core(State& state, const Action& action) const;
};

void PrintTo(const ManageYourSafeReducer::State& state, std::ostream* out);
void PrintTo(const ManageYourSafeReducer::Action& action, std::ostream* out);

}  // namespace cindral
