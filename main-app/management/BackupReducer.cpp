/*
 * Implements the backup switch as a reducer plus its effects. reduce() lets the user child reducer
 * see each action through state.user, then the binding, then core(). A tap starts switchEffect,
 * which gets the phone's approval and, when turning on, a Google sign-in, then sends
 * SetBackupActive. SetBackupActive starts activationEffect, which prepares the Drive folder and
 * uploads, or deletes the folder, and then sends UpdateEmailForDevice and UpdateBackupActive.
 * Those two write the device entry and the local record. Any failed step sends SetBackupEnabled,
 * and that is the only action that moves the switch outside setup.
 */
#include "main-app/management/BackupReducer.h"

#include "common/logger/Logger.h"
#include "common/utils/Overloaded.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/GoogleDriveService.h"
#include "platform/deps/Dependencies.h"
#include "platform/store/Scope.h"

namespace cindral {

using common::LogCategory;
using common::Logger;
using common::LogType;
using platform::store::Effect;
using platform::store::Send;
using Action = BackupReducer::Action;
using ControllerPtr = BackupReducer::ControllerPtr;

namespace {

using common::Overloaded;

// Lines go out at info level under the reducer's own category string, not one of the shared
// LogCategory values.
void logLine(const QString& message) {
    Logger::log(QString::fromLatin1(BackupReducer::logCategory), common::systemLevel(LogType::info), message);
}

// Puts the switch back where the backup is after a failed step, and says it failed.
QCoro::Task<> putSwitchBack(BackupReducer deps, bool enabled, DriveServiceError error, Send<Action> send) {
    // `enabled` is where backup really is after the failure. A failed turn-on passes false and a
    // failed turn-off passes true, so the switch returns to its old side.
    Logger::capture(error.reported(), QStringLiteral("BackupService error: ") + error.toString());
    deps.viewModel.setPopupState(PopupState::failed());
    co_await send(BackupReducer::SetBackupEnabled{enabled});
}

// Google sign-in with no hint; stores the tokens of a signed-in user and yields its address.
QCoro::Task<std::optional<QString>> signInStep(BackupReducer deps, Send<Action> send) {
    auto signingIn = deps.authenticationService->signIn(std::nullopt);
    const std::optional<AuthenticationState> outcome = co_await std::move(signingIn);
    // No outcome at all gives no address. The switch effect then treats this like any other failed
    // sign-in and sends the switch back to off.
    if (!outcome) co_return std::nullopt;
    // Only a signed-in outcome that carries a user goes on. A signed-in outcome without a user
    // falls through to the final nullopt.
    if (outcome->kind == AuthenticationState::Case::signedIn && outcome->user) {
        const GoogleUser& user = *outcome->user;
        const std::optional<QString> email =
            user.profile ? std::optional<QString>(user.profile->email) : std::optional<QString>();
        // The address itself stays out of the log.
        logLine(QStringLiteral("email: ") + (email ? QStringLiteral("<private>") : QString()));
        if (!email) {
            // Without an address backup does not start: nothing is kept of this sign-in, and the
            // access it granted is given back.
            deps.authenticationService->disconnect();
            co_return std::nullopt;
        }
        const QString refreshToken = user.refreshToken;
        const QString accessToken = user.accessToken;
        // The tokens reach the user child reducer wrapped in a User action, so the child stores
        // them, not this reducer.
        co_await send.action<BackupReducer::User, UserReducer::StoreGoogleTokens>(refreshToken, accessToken);
        co_return email;
    }
    // Only an auth error is logged. Any other kind of outcome ends silently with no address.
    if (outcome->kind == AuthenticationState::Case::authError) {
        logLine(QStringLiteral(".authError state: ") +
                (outcome->error ? toString(*outcome->error) : QStringLiteral("unknown")));
    }
    co_return std::nullopt;
}

// `on` is the position the user asked for. The key is never used here; having one is the phone's
// approval for this exact change.
QCoro::Task<> switchEffect(BackupReducer deps, bool on, ControllerPtr controller, Send<Action> send) {
    std::optional<platform::crypto::SymmetricKey> key;
    try {
        auto asking =
            deps.clientConnection.requestKey(on ? CindralMessageType::enableBackup : CindralMessageType::disableBackup);
        key = co_await std::move(asking);
    } catch (...) {
        key.reset();  // a failed request counts as no approval
    }
    // With no approval the switch goes back to the opposite of the request. For example, tapping
    // on (on = true) sends SetBackupEnabled{false}.
    if (!key) {
        deps.viewModel.setPopupState(PopupState::failed());
        co_await send(BackupReducer::SetBackupEnabled{!on});
        co_return;
    }
    // Turning off needs no sign-in. The call passes active = false, no address and isFromScratch =
    // false.
    if (!on) {
        const std::optional<QString> none;
        const bool active = false;
        co_await send.action<BackupReducer::SetBackupActive>(active, none, active, controller);
        co_return;
    }
    auto signingIn = signInStep(deps, send);
    const std::optional<QString> email = co_await std::move(signingIn);
    if (!email) {
        co_await send(BackupReducer::SetBackupEnabled{false});
        co_return;
    }
    const bool yes = true;
    // A turn-on always counts as from scratch: the same `yes` fills both active and isFromScratch.
    co_await send.action<BackupReducer::SetBackupActive>(yes, email, yes, controller);
}

QCoro::Task<> activationEffect(BackupReducer deps, bool active, std::optional<QString> email, bool isFromScratch,
                               ControllerPtr controller, Send<Action> send) {
    if (active) {
        // deps.driveClient() is the injected client, or the program's shared Drive service when
        // `drive` is null.
        BackupService service(&deps.driveClient());  // lives as long as its operations
        auto preparing = service.prepareDeviceFolder();
        const DriveResult<void> prepared = co_await std::move(preparing);
        std::optional<DriveServiceError> failure;
        if (!prepared) failure = prepared.error();
        // Without a controller, a manifest or a key, only the folder is prepared, and the turn-on
        // still succeeds.
        if (!failure && controller && controller->manifest() && controller->key()) {
            // Every archive first, then the manifest that names them: the new folder never holds a
            // manifest whose files are not all there.
            auto uploading = service.backUpIntoNewFolder(controller->manifest(), *controller->key());
            const DriveResult<void> uploaded = co_await std::move(uploading);
            if (!uploaded) failure = uploaded.error();
        }
        // The order matters here. The grant is given back, then the stored tokens are deleted, and
        // only then is the switch put back to off with the failed popup.
        if (failure) {
            // Backup did not start: forget the new tokens so the switch reads off next time too,
            // and give back the access the sign-in granted, as turning off does.
            deps.authenticationService->disconnect();
            co_await send.action<BackupReducer::User, UserReducer::DeleteGoogleTokens>();
            auto putting = putSwitchBack(deps, false, *failure, send);
            co_await std::move(putting);
            co_return;
        }
        // On success the device entry gets the address before the local record is set to active.
        co_await send.action<BackupReducer::UpdateEmailForDevice>(email);
        const bool on = true;
        co_await send.action<BackupReducer::UpdateBackupActive>(on, isFromScratch, controller);
        co_return;
    }
    // The folder goes first: disconnecting revokes the grant its deletion needs, and a failed
    // deletion must leave the backup, the device entry and the tokens as they were. Once the user
    // took Google's access away, though, nothing can delete it: backup is turned off on this Mac
    // all the same, and the folder is left where it is.
    auto deleting = deps.driveClient().deleteFolder();
    const DriveResult<bool> deleted = co_await std::move(deleting);
    // A revoked grant is only logged as an error and falls through to the normal turn-off steps
    // below.
    if (!deleted && deleted.error().isAccessRevoked()) {
        Logger::log(LogCategory::businessRule, LogType::error,
                    QStringLiteral("Backup is turned off without deleting its Drive folder: ") +
                        deleted.error().toString(),
                    std::nullopt);
    } else if (!deleted) {
        // Any other deletion failure returns the switch to on and stops, leaving the device entry,
        // the grant and the tokens untouched.
        auto putting = putSwitchBack(deps, true, deleted.error(), send);
        co_await std::move(putting);
        co_return;
    }
    // The steps go in this order: the device entry loses its address, the account is disconnected,
    // the tokens are deleted, and the record is set to inactive.
    const std::optional<QString> none;
    co_await send.action<BackupReducer::UpdateEmailForDevice>(none);
    deps.authenticationService->disconnect();
    co_await send.action<BackupReducer::User, UserReducer::DeleteGoogleTokens>();
    const bool off = false;
    co_await send.action<BackupReducer::UpdateBackupActive>(off, isFromScratch, controller);
}

// The defaults key is always written. The view model and the notification change only when the
// flag really differs, so writing the same value again posts nothing.
QCoro::Task<> recordEffect(BackupReducer deps, bool active) {
    auto writing = deps.userDefaults.setBool(active, rawValue(UserDefaultsKey::isBackupActive));
    co_await std::move(writing);
    if (deps.viewModel.isBackupActive() != active) {
        deps.viewModel.setIsBackupActive(active);
        deps.notificationCenter().post(QString::fromLatin1(isBackupActiveChangedNotification));
    }
}

QCoro::Task<> deviceEmailEffect(BackupReducer deps, std::optional<QString> email) {
    const auto device =
        deps.deviceKeychain.simple->getDecodedData<Device>(QString::fromLatin1(DeviceKeychain::account));
    // A missing device, or one with an empty id, is reported and nothing is sent to the account
    // service.
    if (!device || device->deviceId.isEmpty()) {
        Logger::capture(std::optional<platform::crash::ReportedError>(), QStringLiteral("Device Id is nil"));
        co_return;
    }
    auto updating = deps.userAccountService->updateDevice(device->deviceId, device->deviceId, deviceName(), email);
    const RequestResult<bool> updated = co_await std::move(updating);
    // The result is only logged. A failed update does not move the switch or the local record.
    if (updated) {
        Logger::log(LogCategory::businessRule, LogType::debug, QStringLiteral("Email successfully updated via API"),
                    std::nullopt);
    } else {
        Logger::capture(reportedError(updated.error()),
                        QStringLiteral("updateEmailForDevice error: ") + toString(updated.error()));
    }
}

}  // namespace

// drive and notifications stay null, so driveClient() and notificationCenter() fall back to the
// shared Drive service and the default centre.
BackupReducer BackupReducer::live() {
    using platform::Dependencies;
    return BackupReducer{
        Dependencies::get<UserAccountServiceKey>(),
        Dependencies::get<PhoneConnectionKey>(),
        Dependencies::get<AuthenticationServiceKey>(),
        Dependencies::get<DeviceKeychainKey>(),
        Dependencies::get<UserDefaultsClientKey>(),
        Dependencies::get<MainPageViewModelClientKey>(),
        nullptr,
        nullptr,
        UserReducer::live(),
    };
}

UserFileBackup& BackupReducer::driveClient() const { return drive ? *drive : GoogleDriveService::shared(); }

platform::NotificationCenter& BackupReducer::notificationCenter() const {
    return notifications ? *notifications : platform::NotificationCenter::defaultCenter();
}

// The three reducers are combined in this order: the user child on state.user, the binding, then
// core.
Effect<Action> BackupReducer::reduce(State& state, const Action& action) const {
    return platform::store::combine(state, action, platform::store::scope<&State::user, User>(userReducer),
                                    platform::store::binding(),
                                    [this](State& s, const Action& a) { return core(s, a); });
}

Effect<Action> BackupReducer::core(State& state, const Action& action) const {
    return std::visit(
        Overloaded{
            [&](const User& a) -> Effect<Action> {
                // core reacts only to the child's delegate answer about the current user. The
                // switch reads on exactly when that user has a Google refresh token, and a null
                // user leaves it as it was.
                if (auto delegate = std::get_if<UserReducer::Delegate>(&a.action)) {
                    const auto& told = std::get<UserReducer::DelegateCurrentUser>(delegate->action);
                    if (told.user) state.isBackupEnabled = told.user->googleRefreshToken.has_value();
                }
                return Effect<Action>::none();
            },
            [&](const EnableDisableBackupTapped& a) -> Effect<Action> {
                // Each effect captures a copy of the reducer as `deps`, so its services stay
                // available after reduce() returns.
                return Effect<Action>::run([deps = *this, on = a.on, controller = a.controller](Send<Action> send) {
                    return switchEffect(deps, on, controller, send);
                });
            },
            [&](const SetBackupActive& a) -> Effect<Action> {
                return Effect<Action>::run([deps = *this, a](Send<Action> send) {
                    return activationEffect(deps, a.active, a.email, a.isFromScratch, a.controller, send);
                });
            },
            [&](const UpdateBackupActive& a) -> Effect<Action> {
                // A turn-on from scratch has put every file up already, before the manifest that
                // names them (the activation effect): the record is all that is left.
                return Effect<Action>::run(
                    [deps = *this, active = a.active](Send<Action>) { return recordEffect(deps, active); });
            },
            [&](const SetBackupEnabled& a) -> Effect<Action> {
                // The switch and backupState always change together here. For example, enabled =
                // false gives BackupState::turnOff.
                state.isBackupEnabled = a.enabled;
                state.backupState = a.enabled ? BackupState::turnOn : BackupState::turnOff;
                return Effect<Action>::none();
            },
            [&](const UpdateEmailForDevice& a) -> Effect<Action> {
                return Effect<Action>::run(
                    [deps = *this, email = a.email](Send<Action>) { return deviceEmailEffect(deps, email); });
            },
            [&](const Binding&) -> Effect<Action> { return Effect<Action>::none(); },
            [&](const Setup&) -> Effect<Action> { return Effect<Action>::send(User{UserReducer::CurrentUser{}}); },
        },
        action);
}

// This is the googletest printing hook. A missing backupState prints as "nil".
void PrintTo(const BackupReducer::State& state, std::ostream* out) {
    *out << "{user: ";
    PrintTo(state.user, out);
    *out << ", isBackupEnabled: " << state.isBackupEnabled << ", backupState: ";
    if (state.backupState)
        PrintTo(*state.backupState, out);
    else
        *out << "nil";
    *out << "}";
}

// Addresses print only as "set" or "nil", and controllers only as "controller" or "nil", so no
// address reaches the test output.
void PrintTo(const BackupReducer::Action& action, std::ostream* out) {
    std::visit(
        Overloaded{
            [&](const BackupReducer::User& a) {
                *out << "user(";
                PrintTo(a.action, out);
                *out << ")";
            },
            [&](const BackupReducer::EnableDisableBackupTapped& a) {
                *out << "enableDisableBackupTapped(" << a.on << ", " << (a.controller ? "controller" : "nil") << ")";
            },
            [&](const BackupReducer::SetBackupActive& a) {
                *out << "setBackupActive(" << a.active << ", email: " << (a.email ? "set" : "nil")
                     << ", isFromScratch: " << a.isFromScratch << ", " << (a.controller ? "controller" : "nil") << ")";
            },
            [&](const BackupReducer::UpdateBackupActive& a) {
                *out << "updateBackupActive(" << a.active << ", isFromScratch: " << a.isFromScratch << ", "
                     << (a.controller ? "controller" : "nil") << ")";
            },
            [&](const BackupReducer::SetBackupEnabled& a) { *out << "setBackupEnabled(" << a.enabled << ")"; },
            [&](const BackupReducer::UpdateEmailForDevice& a) {
                *out << "updateEmailForDevice(" << (a.email ? "set" : "nil") << ")";
            },
            [&](const BackupReducer::Binding& a) { PrintTo(a, out); },
            [&](const BackupReducer::Setup&) { *out << "setup"; },
        },
        action);
}

}  // namespace cindral
