/*
 * Drives the Manage Your Safe screen: the device list, the replace and force-replace alerts, the
 * phone approval modal and the Google Drive steps of a replacement. reduce combines the scoped
 * user reducer and modal alert with core. core mostly stores values, builds alert states and
 * starts coroutine effects. Each coroutine gets a copy of the reducer's dependencies. The approval
 * flows also get a copy of the state taken when their action arrived, so later state changes do
 * not reach a running flow. Flows report back through actions: SetCustomAlert for the modal,
 * ReplaceFailedAlertTapped for failure, and Delegate cases for the parent.
 */
#include "main-app/management/ManageYourSafeReducer.h"

#include <QUuid>
#include <chrono>

#include "common/logger/Logger.h"
#include "common/uikit/Kit.h"
#include "common/utils/Overloaded.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/localization/Localization.h"
#include "main-app/management/ManagementServices.h"
#include "main-app/management/ReplaceDevice.h"
#include "main-app/management/SafeFolderSwap.h"
#include "platform/deps/Dependencies.h"
#include "platform/store/Scope.h"

namespace cindral {

using platform::store::Effect;
using platform::store::Send;
using R = ManageYourSafeReducer;
using Action = R::Action;

namespace {

using common::Overloaded;

// The wait before the Google sign-in modal and before a finished take-over is handed to the
// parent.
constexpr std::chrono::seconds handOverPause{2};

bool sameDevices(const std::optional<UserDevices>& a, const std::optional<UserDevices>& b) {
    // Two absent lists count as equal, and one absent list as unequal. Otherwise the limit and the
    // entries are compared, so limit 3 with [A] and limit 2 with [A] differ.
    if (!a || !b) return !a && !b;
    return a->deviceLimit == b->deviceLimit && a->devices == b->devices;
}

// The phone approves (or not) a request of this kind while the modal asks the user to look at it.
// True when a key came.
QCoro::Task<bool> approveOnPhone(std::shared_ptr<WelcomeInteractor> interactor, CindralMessageType kind,
                                 Send<Action> send) {
    // The modal is shown first, so the user sees the prompt while the phone is waited on.
    co_await send(R::SetCustomAlert{R::CustomAlertType::confirmOnYourPhone});
    if (interactor) {
        // The awaited result is not read; success is judged afterwards from interactor->key().
        auto asking = interactor->requestKey(kind);
        co_await std::move(asking);
    }
    // Dismissed whether or not a key came, and also when there was no interactor to ask.
    co_await send.action<R::CustomAlert, uikit::CindralModalAlert::Dismiss>();
    // Without an interactor the result is false, which lets callers dereference the interactor
    // after a true result.
    co_return interactor && interactor->key().has_value();
}

// copy is the state at the moment the replace button was tapped; the device and interactor are
// read from it, not from the live state.
QCoro::Task<> replaceApproval(ManageYourSafeReducer deps, R::State copy, Send<Action> send) {
    auto approving = approveOnPhone(copy.interactor, CindralMessageType::replaceSafe, send);
    if (!co_await std::move(approving)) co_return;
    // The interactor is non-null here, because approveOnPhone returns true only when one exists.
    // Its ready flag and lock state are reset before the safe changes.
    copy.interactor->setReady(false);
    copy.interactor->setLockState(LockState::initial);
    const std::optional<UserDevice>& device = copy.currentDevice;
    // A device with a non-empty backup e-mail is replaced through Google sign-in. This flow only
    // shows the sign-in modal and stops, and later actions carry the rest.
    if (device && device->cloudEmail && !device->cloudEmail->isEmpty()) {
        co_await send.sleep(handOverPause);
        co_await send(R::SetCustomAlert{R::CustomAlertType::googleSignin});
        co_return;
    }
    // No backup to bring along: the backend entry is taken over, and the flow hands over once it
    // has been.
    const std::optional<QString> thisId = replace::thisDeviceId(deps);
    const std::optional<QString> replacedId = replace::replacedDeviceId(device);
    // Starts as false so that a missing id on either side ends in the failed alert without calling
    // takeOver.
    std::optional<bool> taken = false;
    if (thisId && replacedId) {
        auto taking = replace::takeOver(deps, *device, *thisId, *replacedId);
        taken = co_await std::move(taking);
    }
    // takeOver may also answer with no value; value_or(false) treats that the same as a refusal.
    if (!taken.value_or(false)) {
        co_await send(R::ReplaceFailedAlertTapped{});
        co_return;
    }
    co_await send.sleep(handOverPause);
    // Only a successful take-over reaches the parent as UserDeviceUpdated.
    co_await send.action<R::Delegate, R::UserDeviceUpdated>();
}

QCoro::Task<> newSafeApproval(ManageYourSafeReducer deps, R::State copy, Send<Action> send) {
    auto approving = approveOnPhone(copy.interactor, CindralMessageType::connectCindral, send);
    if (!co_await std::move(approving)) co_return;
    // The backup flag is written false and awaited before the parent is told.
    auto writing = deps.userDefaults.setBool(false, rawValue(UserDefaultsKey::isBackupActive));
    co_await std::move(writing);
    // Sent inside Delegate, so core's catch-all ignores it instead of starting this flow again.
    co_await send.action<R::Delegate, R::SetupNewSafeTapped>();
}

// The list says how a replacement that went unanswered before a crash ended: the safe on the Mac,
// and a folder in Drive that the replacement marked (when this Mac can reach the account's Drive).
QCoro::Task<> settleReplacement(ManageYourSafeReducer deps, UserDevices devices) {
    // Without a simple keychain the device is treated as absent, and settle below still runs.
    const DeviceKeychain keychain = deps.deviceKeychain;
    const auto device = keychain.simple
                            ? keychain.simple->getDecodedData<Device>(QString::fromLatin1(DeviceKeychain::account))
                            : std::nullopt;
    // The safe on the Mac is settled first, whether or not the Drive step below can run.
    SafeFolderSwap::settle(listsThisMac(devices, device));
    const UserKeychain users = deps.userReducer.userKeychain;
    const auto user = users.simple ? users.currentUser() : std::nullopt;
    // The Drive folder is settled only when there is a device id and a current user with a Google
    // refresh token; otherwise the flow ends quietly.
    if (!device || device->deviceId.isEmpty() || !user || !user->googleRefreshToken) co_return;
    auto settling = replace::settleDeviceFolder(deps.driveClient(), device->deviceId, devices);
    const DriveResult<void> settled = co_await std::move(settling);
    // A Drive failure is only logged; nothing is sent back to the screen.
    if (!settled)
        common::Logger::log(
            common::LogCategory::businessRule, common::LogType::error,
            QStringLiteral("A replaced device's folder could not be settled: ") + settled.error().toString(),
            std::nullopt);
}

using Button = R::AlertState::Button;

// The shared "Cancel" lives in the kit's table when the program's own tables do not name it.
Button cancelButton() {
    // Carries no Alert value, so tapping Cancel arrives as an AlertAction without a button and
    // only closes the alert.
    return Button{uikit::Kit::localized(QStringLiteral("general.cancel")), Button::Role::cancel, std::nullopt};
}

// Example: Office Mac becomes "Office Mac", with straight double quotes around it.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

}  // namespace

// Only user is set; every other field keeps what State's default constructor gives it.
R::State R::State::make(UserReducer::State user) {
    State state;
    state.user = std::move(user);
    return state;
}

bool R::State::operator==(const State& other) const {
    // The interactor and the device lists are compared through sameInteractor and sameDevices
    // instead of ==.
    return user == other.user && customAlert == other.customAlert && customAlertType == other.customAlertType &&
           alert == other.alert && sameInteractor(interactor, other.interactor) &&
           sameDevices(devices, other.devices) && currentDevice == other.currentDevice && isLoading == other.isLoading;
}

bool R::ReceivedDevices::operator==(const ReceivedDevices& other) const { return sameDevices(devices, other.devices); }

R::AlertState R::replaceAlert(const std::optional<UserDevice>& device) {
    // A missing device or name leaves the name empty, so the message quotes an empty string.
    const QString name = device && device->name ? *device->name : QString();
    QString message;
    // The backed-up wording is chosen whenever cloudEmail is present.
    if (device && device->cloudEmail) {
        // Example with the name Office: first part, space, "Office", space, second part, space,
        // "Office", full stop.
        message = localized(QStringLiteral("replaceScreen.alert.replace.detail.firstPart")) + QLatin1Char(' ') +
                  quoted(name) + QLatin1Char(' ') +
                  localized(QStringLiteral("replaceScreen.alert.replace.detail.secondPart")) + QLatin1Char(' ') +
                  quoted(name) + QLatin1Char('.');
    } else {
        message = localized(QStringLiteral("replaceScreen.alert.replace.syncDisabled.detail.firstPart")) +
                  QLatin1Char(' ') + quoted(name) + QLatin1Char(' ') +
                  localized(QStringLiteral("replaceScreen.alert.replace.syncDisabled.detail.secondPart"));
    }
    // Replace carries replaceAlertTapped, which the AlertAction case turns into the phone approval
    // flow.
    return AlertState{localized(QStringLiteral("replaceScreen.alert.title")),
                      message,
                      {cancelButton(), Button{localized(QStringLiteral("replaceScreen.alert.replace")),
                                              Button::Role::standard, Alert::replaceAlertTapped}}};
}

R::AlertState R::forceReplaceAlert() {
    // Confirming sends CreateDeviceInGoogleDrive through the AlertAction case.
    return AlertState{
        localized(QStringLiteral("replaceScreen.forceReplaceAlert.replace")),
        localized(QStringLiteral("replaceScreen.forceReplaceAlert.replace.detail")),
        {cancelButton(), Button{localized(QStringLiteral("replaceScreen.forceReplaceAlert.button.replace")),
                                Button::Role::standard, Alert::forceReplaceConfirmTapped}}};
}

R::AlertState R::replaceFailedAlert() {
    // The single OK button has the cancel role and no action, so tapping it only clears the alert.
    return AlertState{localized(QStringLiteral("replaceScreen.failedAlert.title")),
                      localized(QStringLiteral("replaceScreen.failedAlert.detail")),
                      {Button{localized(QStringLiteral("general.ok")), Button::Role::cancel, std::nullopt}}};
}

ManageYourSafeReducer ManageYourSafeReducer::live() {
    using platform::Dependencies;
    // drive is left null, so driveClient falls back to the shared Google Drive service.
    return ManageYourSafeReducer{
        Dependencies::get<UserAccountServiceKey>(),
        Dependencies::get<DeviceKeychainKey>(),
        Dependencies::get<AuthenticationServiceKey>(),
        Dependencies::get<UserDefaultsClientKey>(),
        nullptr,
        UserReducer::live(),
    };
}

// A drive that is set takes priority over the shared service.
UserFileBackup& ManageYourSafeReducer::driveClient() const { return drive ? *drive : GoogleDriveService::shared(); }

Effect<Action> ManageYourSafeReducer::reduce(State& state, const Action& action) const {
    // There is no binding reducer here; user and modal actions are scoped before core sees them.
    return platform::store::combine(
        state, action, platform::store::scope<&State::user, User>(userReducer),
        platform::store::scope<&State::customAlert, CustomAlert>(uikit::CindralModalAlert{}),
        [this](State& s, const Action& a) { return core(s, a); });
}

Effect<Action> ManageYourSafeReducer::core(State& state, const Action& action) const {
    // Actions without their own case, such as User, CustomAlert and Delegate, produce no effect in
    // core.
    return std::visit(
        Overloaded{
            [&](const ReceivedDevices& a) -> Effect<Action> {
                // Stored before settling starts. The effect ignores send, so nothing flows back
                // into the state from the settle.
                state.devices = a.devices;
                // The list says how a take-over that went unanswered before a crash ended; the
                // safe is put right before the user can choose anything here.
                return Effect<Action>::run(
                    [deps = *this, devices = a.devices](Send<Action>) { return settleReplacement(deps, devices); });
            },
            [&](const SetCurrentDevice& a) -> Effect<Action> {
                state.currentDevice = a.device;
                return Effect<Action>::none();
            },
            [&](const SetEnvironment& a) -> Effect<Action> {
                state.interactor = a.interactor;
                return Effect<Action>::none();
            },
            [&](const SetLoading& a) -> Effect<Action> {
                state.isLoading = a.isLoading;
                return Effect<Action>::none();
            },
            [&](const SetCustomAlert& a) -> Effect<Action> {
                // The type is set before Present is sent, so the modal opens with the matching
                // content.
                state.customAlertType = a.type;
                return Effect<Action>::send(CustomAlert{uikit::CindralModalAlert::Present{}});
            },
            [&](const ReplaceAlertButtonTapped&) -> Effect<Action> {
                // The alert text is built from the current device at the moment the button is
                // tapped.
                state.alert = replaceAlert(state.currentDevice);
                return Effect<Action>::none();
            },
            [&](const ForceReplaceAlertTapped&) -> Effect<Action> {
                state.alert = forceReplaceAlert();
                return Effect<Action>::none();
            },
            [&](const ReplaceFailedAlertTapped&) -> Effect<Action> {
                state.alert = replaceFailedAlert();
                return Effect<Action>::none();
            },
            [&](const AlertAction& a) -> Effect<Action> {
                state.alert.reset();  // any button, or closing, takes the alert away
                if (a.button == Alert::forceReplaceConfirmTapped)
                    return Effect<Action>::send(CreateDeviceInGoogleDrive{});
                // The whole state is copied into the effect, so the flow keeps the device and
                // interactor of this tap.
                if (a.button == Alert::replaceAlertTapped)
                    return Effect<Action>::run(
                        [deps = *this, copy = state](Send<Action> send) { return replaceApproval(deps, copy, send); });
                return Effect<Action>::none();
            },
            [&](const SetupNewSafeTapped&) -> Effect<Action> {
                // Runs the connectCindral approval; on success newSafeApproval sends the Delegate
                // form of this same action.
                return Effect<Action>::run(
                    [deps = *this, copy = state](Send<Action> send) { return newSafeApproval(deps, copy, send); });
            },
            [&](const ForceGoogleLogin&) -> Effect<Action> {
                // Only the current device is captured, not the whole state.
                return Effect<Action>::run([deps = *this, device = state.currentDevice](Send<Action> send) {
                    return replace::googleSignInStep(deps, device, send);
                });
            },
            [&](const ReplaceDeviceInGoogleDrive&) -> Effect<Action> {
                return Effect<Action>::run(
                    [deps = *this, copy = state](Send<Action> send) { return replace::driveStep(deps, copy, send); });
            },
            [&](const CreateDeviceInGoogleDrive&) -> Effect<Action> {
                return Effect<Action>::run([deps = *this, device = state.currentDevice](Send<Action> send) {
                    return replace::newDeviceFolderStep(deps, device, send);
                });
            },
            [&](const auto&) -> Effect<Action> { return Effect<Action>::none(); },
        },
        action);
}

namespace {

// Example: a named device with a backup e-mail and no id prints as {Office, no id, backed up}.
void printDevice(const std::optional<UserDevice>& device, std::ostream* out) {
    if (!device) {
        *out << "none";
        return;
    }
    *out << "{" << (device->name ? device->name->toStdString() : std::string("no name")) << ", "
         << (device->id ? device->id->toString(QUuid::WithoutBraces).toStdString() : std::string("no id"))
         << (device->cloudEmail ? ", backed up" : "") << "}";
}

void printDevices(const std::optional<UserDevices>& devices, std::ostream* out) {
    if (!devices) {
        *out << "none";
        return;
    }
    *out << "{deviceLimit: " << devices->deviceLimit << ", devices: ";
    // A list with no entries array prints as {deviceLimit: 2, devices: none}.
    if (!devices->devices) {
        *out << "none}";
        return;
    }
    *out << "[";
    for (qsizetype i = 0; i < devices->devices->size(); ++i) {
        // A separator goes before every entry but the first.
        if (i) *out << ", ";
        printDevice(devices->devices->at(i), out);
    }
    *out << "]}";
}

const char* typeName(R::CustomAlertType type) {
    switch (type) {
        case R::CustomAlertType::confirmOnYourPhone:
            return "confirmOnYourPhone";
        case R::CustomAlertType::wrongEmail:
            return "wrongEmail";
        case R::CustomAlertType::googleSignin:
            return "googleSignin";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

}  // namespace

// isLoading is streamed as a plain bool, so it prints as 1 or 0.
void PrintTo(const ManageYourSafeReducer::State& state, std::ostream* out) {
    *out << "{user: ";
    PrintTo(state.user, out);
    *out << ", modal: " << typeName(state.customAlertType) << (state.customAlert.isPresented ? " (shown)" : "")
         << ", alert: " << (state.alert ? state.alert->title.toStdString() : std::string("none"))
         << ", interactor: " << (state.interactor ? "set" : "none") << ", devices: ";
    printDevices(state.devices, out);
    *out << ", currentDevice: ";
    printDevice(state.currentDevice, out);
    *out << ", isLoading: " << state.isLoading << "}";
}

void PrintTo(const ManageYourSafeReducer::Action& action, std::ostream* out) {
    // Any Delegate case other than UserDeviceUpdated prints as setupNewSafeTapped.
    std::visit(
        Overloaded{
            [&](const R::User& a) {
                *out << "user(";
                PrintTo(a.action, out);
                *out << ")";
            },
            [&](const R::ReceivedDevices& a) {
                *out << "receivedDevices(";
                printDevices(a.devices, out);
                *out << ")";
            },
            [&](const R::SetCurrentDevice& a) {
                *out << "setCurrentDevice(";
                printDevice(a.device, out);
                *out << ")";
            },
            [&](const R::SetEnvironment& a) { *out << "setEnvironment(" << (a.interactor ? "set" : "none") << ")"; },
            [&](const R::SetLoading& a) { *out << "setLoading(" << a.isLoading << ")"; },
            [&](const R::AlertAction& a) {
                // A missing button is a dismissal. Any button other than replaceAlertTapped prints
                // as forceReplaceConfirmTapped.
                if (!a.button)
                    *out << "alert(dismiss)";
                else
                    *out << (*a.button == R::Alert::replaceAlertTapped ? "alert(replaceAlertTapped)"
                                                                       : "alert(forceReplaceConfirmTapped)");
            },
            [&](const R::CustomAlert& a) { *out << "customAlert(" << uikit::describe(a.action) << ")"; },
            [&](const R::SetCustomAlert& a) { *out << "setCustomAlert(" << typeName(a.type) << ")"; },
            [&](const R::Delegate& a) {
                *out << (std::holds_alternative<R::UserDeviceUpdated>(a.action) ? "delegate(userDeviceUpdated)"
                                                                                : "delegate(setupNewSafeTapped)");
            },
            [&](const R::ForceGoogleLogin&) { *out << "forceGoogleLogin"; },
            [&](const R::ReplaceDeviceInGoogleDrive&) { *out << "replaceDeviceInGoogleDrive"; },
            [&](const R::SetupNewSafeTapped&) { *out << "setupNewSafeTapped"; },
            [&](const R::CreateDeviceInGoogleDrive&) { *out << "createDeviceInGoogleDrive"; },
            [&](const R::ReplaceAlertButtonTapped&) { *out << "replaceAlertButtonTapped"; },
            [&](const R::ForceReplaceAlertTapped&) { *out << "forceReplaceAlertTapped"; },
            [&](const R::ReplaceFailedAlertTapped&) { *out << "replaceFailedAlertTapped"; },
        },
        action);
}

}  // namespace cindral
