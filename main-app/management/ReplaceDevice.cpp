#include "main-app/management/ReplaceDevice.h"

#include <QFile>
#include <QUuid>
#include <chrono>

#include "common/logger/Logger.h"
#include "main-app/backup/BackupOwner.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/GoogleDriveService.h"
#include "main-app/backup/GoogleSignIn.h"
#include "main-app/management/ManagementServices.h"
#include "main-app/management/SafeFolderSwap.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/deps/Dependencies.h"

namespace cindral::replace {

using common::LogCategory;
using common::Logger;
using common::LogType;
using platform::crypto::SymmetricKey;
using R = ManageYourSafeReducer;

namespace {

constexpr std::chrono::seconds handOverPause{2};
constexpr std::chrono::milliseconds signInPause{500};

void logError(const QString& message) { Logger::log(LogCategory::businessRule, LogType::error, message, std::nullopt); }

void reportDriveError(const DriveServiceError& error, const char* where) {
    Logger::capture(error.reported(),
                    QStringLiteral("GoogleDriveService error: ") + error.toString() + QLatin1String(where));
}

// What became of a restore from the device folder.
struct Restore {
    enum class Outcome {
        restored,     // the new safe is in place, the old one waits beside it
        unreadable,   // Drive holds no manifest there, or one that does not open: nothing local changed
        interrupted,  // a transfer, Drive or the disk failed: nothing local changed, or the old safe is back
    };
    Outcome outcome = Outcome::interrupted;
    std::optional<SafeFolderSwap> swap;
    SecureFolderItemList failed;  // entries whose archive Drive does not have
    QString reason;
};

bool isMissingInDrive(const DriveServiceError& error) {
    return error == ServiceFileError::fileNameDoesNotExist || error == ServiceFileError::fileIdIsNil;
}

// The manifest is downloaded and opened before anything local is touched; then the old safe
// folder goes aside and the new safe is written into a fresh one. An archive Drive does not have
// is listed and left out; any other failure puts the old safe back.
// `opened`: the manifest, when the look-up has already opened it.
QCoro::Task<Restore> restoreSafe(UserFileBackup& drive, SymmetricKey key, SecureFolderManifestPtr opened) {
    BackupService service(&drive);
    DriveResult<SecureFolderManifestPtr> manifest = opened;
    if (!opened) {
        auto downloading = service.downloadManifest(key);
        manifest = co_await std::move(downloading);
    }
    if (!manifest) {
        // A download that failed after it was stored leaves the remote copy behind.
        if (auto remote = SecureFolderService::remoteManifestURL()) QFile::remove(*remote);
        const auto outcome = BackupService::makesBackupUnreadable(manifest.error()) ? Restore::Outcome::unreadable
                                                                                    : Restore::Outcome::interrupted;
        co_return Restore{outcome, std::nullopt, {}, manifest.error().toString()};
    }
    QString why;
    std::optional<SafeFolderSwap> swap = SafeFolderSwap::begin(&why);
    if (!swap) co_return Restore{Restore::Outcome::interrupted, std::nullopt, {}, why};
    if (auto written = SecureFolderService::writeManifest(**manifest, key, false); !written) {
        swap->rollback();
        co_return Restore{Restore::Outcome::interrupted, std::nullopt, {}, written.error().toString()};
    }
    SecureFolderItemList failed;
    for (const SecureFolderItemPtr& entry : files((*manifest)->items())) {
        auto fetching = service.downloadItemArchive(entry);
        const DriveResult<bool> fetched = co_await std::move(fetching);
        if (fetched) continue;
        if (isMissingInDrive(fetched.error())) {
            Logger::log(LogCategory::businessRule, LogType::error,
                        QStringLiteral("downloadFiles error: ") + fetched.error().toString(), std::nullopt);
            failed.push_back(entry);
            continue;
        }
        swap->rollback();
        co_return Restore{Restore::Outcome::interrupted, std::nullopt, {}, fetched.error().toString()};
    }
    co_return Restore{Restore::Outcome::restored, std::move(swap), std::move(failed), {}};
}

// Where the replaced device's backup is: a folder that holds it by the one rule (BackupOwner.h),
// its own, one a replacement of it stopped in (named by this Mac's id and marked with the device),
// or one kept aside for it; never a folder that holds another device's backup, this Mac's own
// included. The one found becomes the folder read from.
struct FoundFolder {
    std::optional<DriveFileResource> folder;
    bool underThisId = false;
    SecureFolderManifestPtr manifest;  // opened with the key by the look-up, when it did
    // The whole backup found is older than a backup of the device that is not whole, or does not
    // open: what the user is told once the safe opens, as a start that restored one tells it.
    std::optional<OlderBackupRestore> older;
};

// The newest whole backup of the device, wherever Drive holds it (see BackupService), and what
// the newer backups passed over for it hold that it lacks; none when no folder holds one.
QCoro::Task<DriveResult<FoundFolder>> findWholeBackup(UserFileBackup& drive, SymmetricKey key, QString replacedId,
                                                      QString thisId) {
    BackupService service(&drive);
    auto looking = service.newestWholeBackup(replacedId, key);
    const auto found = co_await std::move(looking);
    if (!found) co_return platform::unexpected(found.error());
    if (!*found) co_return FoundFolder{};
    const DriveFileResource& folder = (*found)->folder;
    co_return FoundFolder{folder, driveNameOf(folder) == thisId, (*found)->manifest,
                          BackupService::olderRestoreOf(*(*found)->manifest, (*found)->passedOver)};
}

// When no folder holds a whole backup of the device: the newest folder that holds its backup, as
// it is; none when no folder does.
QCoro::Task<DriveResult<FoundFolder>> findBackup(UserFileBackup& drive, QString replacedId, QString thisId) {
    auto listing = drive.foldersWithBackupsOf(replacedId);
    const auto folders = co_await std::move(listing);
    if (!folders) co_return platform::unexpected(folders.error());
    if (folders->empty()) co_return FoundFolder{};
    const DriveFileResource& folder = folders->front();
    drive.readFrom(folder);
    co_return FoundFolder{folder, driveNameOf(folder) == thisId};
}

QCoro::Task<> fail(Send send, bool showAlert) {
    co_await send(R::SetLoading{false});
    if (showAlert) co_await send(R::ReplaceFailedAlertTapped{});
}

}  // namespace

std::optional<QString> thisDeviceId(const ManageYourSafeReducer& deps) {
    const auto device =
        deps.deviceKeychain.simple->getDecodedData<Device>(QString::fromLatin1(DeviceKeychain::account));
    if (!device || device->deviceId.isEmpty()) {
        logError(QStringLiteral("This Mac has no device id; the device was not replaced"));
        return std::nullopt;
    }
    return device->deviceId;
}

std::optional<QString> replacedDeviceId(const std::optional<UserDevice>& device) {
    if (!device || !device->id) {
        logError(QStringLiteral("The device to replace has no id; the device was not replaced"));
        return std::nullopt;
    }
    return device->id->toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<std::optional<bool>> takeOver(ManageYourSafeReducer deps, UserDevice device, QString thisId,
                                          QString replacedId) {
    auto updating = deps.userAccountService->updateDevice(replacedId, thisId, deviceName(), device.cloudEmail);
    const RequestResult<bool> updated = co_await std::move(updating);
    if (!updated) {
        // The account service has reported it.
        const RequestError& error = updated.error();
        const int status = error.kind == RequestError::Kind::requestFailed ? error.statusCode : 0;
        if (status >= 400 && status < 500 && status != 408 && status != 429) co_return false;
        auto asking = deps.userAccountService->availableDevices();
        const std::optional<UserDevicesResponse> answer = co_await std::move(asking);
        if (!answer) co_return std::nullopt;
        const bool taken = tookOver(UserDevices(answer->deviceLimit, answer->devices), thisId, replacedId);
        Logger::log(LogCategory::businessRule, LogType::info,
                    taken ? QStringLiteral("The account took the device over although its answer did not come")
                          : QStringLiteral("The account did not take the device over"),
                    std::nullopt);
        if (!taken) co_return false;
    }
    auto writing = deps.userDefaults.setBool(device.cloudEmail.has_value(), rawValue(UserDefaultsKey::isBackupActive));
    co_await std::move(writing);
    co_return true;
}

QCoro::Task<DriveResult<void>> settleDeviceFolder(UserFileBackup& drive, QString thisId, UserDevices devices) {
    auto looking = drive.findDeviceFolder(thisId);
    const auto found = co_await std::move(looking);
    if (!found) co_return platform::unexpected(found.error());
    if (!*found) co_return DriveResult<void>{};
    const std::optional<QString> mark = GoogleDriveService::replacedDeviceOf(**found);
    if (!mark) co_return DriveResult<void>{};
    if (!GoogleDriveService::isDeviceId(*mark)) {
        // Not a mark this program wrote: it names no device to give the folder back to, and
        // says nothing about the account.
        logError(QStringLiteral("The device folder's replacement mark is no device id; the folder is left as it is"));
        co_return DriveResult<void>{};
    }
    // Whose backup it holds, by the one rule: the marked device's while the account does not list
    // this Mac (its replacement did not go through), else this Mac's.
    const std::optional<QString> owner = backupOwnerOf(**found, &devices);
    if (!owner || !sameDevice(*owner, thisId)) {
        auto moving = drive.moveAsideDeviceFolder(thisId);
        co_return co_await std::move(moving);
    }
    if (tookOver(devices, thisId, *mark)) {
        auto unmarking = drive.moveDeviceFolder(*driveIdOf(**found), thisId, std::nullopt);
        const auto unmarked = co_await std::move(unmarking);
        if (!unmarked) co_return platform::unexpected(unmarked.error());
        drive.keepDeviceFolder(*unmarked);
        co_return DriveResult<void>{};
    }
    // This Mac is on the account, and so is the device the mark names (or the mark is this Mac's
    // own id): no replacement by this Mac is waiting here to be undone. Handing the folder to that
    // device would let it take what this Mac kept there for its own backup; it is left as it is,
    // and this Mac's next backup run keeps it aside for this Mac and makes a folder of its own.
    logError(
        QStringLiteral("The device folder under this Mac's id is marked with a device the account lists; "
                       "the folder is left as it is"));
    co_return DriveResult<void>{};
}

QCoro::Task<> googleSignInStep(ManageYourSafeReducer deps, std::optional<UserDevice> device, Send send) {
    const std::optional<QString> expected = device ? device->cloudEmail : std::nullopt;
    auto signingIn = deps.authenticationService->signIn(expected);
    const std::optional<AuthenticationState> outcome = co_await std::move(signingIn);
    if (!outcome || outcome->kind != AuthenticationState::Case::signedIn || !outcome->user) co_return;
    const GoogleUser& user = *outcome->user;
    const std::optional<QString> email = user.profile ? std::optional<QString>(user.profile->email) : std::nullopt;
    if (email != expected) {
        platform::Dependencies::get<GoogleSignInKey>()->signOut();
        co_await send(R::SetCustomAlert{R::CustomAlertType::wrongEmail});
        co_return;
    }
    const QString refreshToken = user.refreshToken;
    const QString accessToken = user.accessToken;
    co_await send(R::SetLoading{true});
    co_await send.action<R::User, UserReducer::StoreGoogleTokens>(refreshToken, accessToken);
    co_await send.sleep(signInPause);
    co_await send.action<R::SetCurrentDevice>(device);
    co_await send(R::ReplaceDeviceInGoogleDrive{});
}

QCoro::Task<> driveStep(ManageYourSafeReducer deps, ManageYourSafeReducer::State copy, Send send) {
    const std::shared_ptr<WelcomeInteractor> interactor = copy.interactor;
    if (!interactor || !interactor->key()) {
        Logger::log(LogCategory::businessRule, LogType::error, QStringLiteral("Key is required"));
        co_await send(R::SetLoading{false});
        co_return;
    }
    const SymmetricKey key = *interactor->key();
    const std::optional<QString> thisId = thisDeviceId(deps);
    const std::optional<QString> replacedId = replacedDeviceId(copy.currentDevice);
    if (!thisId || !replacedId) {
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }
    UserFileBackup& drive = deps.driveClient();

    // An earlier attempt whose take-over never answered is settled first, by the account's list
    // as it is now: when this Mac is listed, that attempt went through and the flow hands over.
    if (SafeFolderSwap::pending()) {
        auto asking = deps.userAccountService->availableDevices();
        const std::optional<UserDevicesResponse> answer = co_await std::move(asking);
        if (!answer) {
            auto failing = fail(send, true);
            co_await std::move(failing);
            co_return;
        }
        const UserDevices devices(answer->deviceLimit, answer->devices);
        const bool listed = listsDevice(devices, *thisId);
        SafeFolderSwap::settle(listed);
        if (listed) {
            // The folder that attempt took over is this Mac's folder in use from now on.
            auto settling = settleDeviceFolder(drive, *thisId, devices);
            const auto settled = co_await std::move(settling);
            if (!settled) reportDriveError(settled.error(), " in replaceDeviceInGoogleDrive");
            auto loading = drive.loadDeviceFolder(*thisId);
            const auto loaded = co_await std::move(loading);
            if (!loaded) reportDriveError(loaded.error(), " in replaceDeviceInGoogleDrive");
            co_await send.action<R::Delegate, R::UserDeviceUpdated>();
            co_await send(R::SetLoading{false});
            co_return;
        }
    }

    // The newest whole backup of the device, wherever it is; else the newest folder holding its backup.
    auto lookingForWhole = findWholeBackup(drive, key, *replacedId, *thisId);
    DriveResult<FoundFolder> found = co_await std::move(lookingForWhole);
    if (found && !found->folder) {
        auto finding = findBackup(drive, *replacedId, *thisId);
        found = co_await std::move(finding);
    }
    if (!found) {
        reportDriveError(found.error(), " in replaceDeviceInGoogleDrive");
        drive.forgetDeviceFolder();
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }
    if (!found->folder) {
        co_await send(R::SetLoading{false});
        co_await send(R::ForceReplaceAlertTapped{});
        co_return;
    }

    auto restoring = restoreSafe(drive, key, found->manifest);
    Restore restore = co_await std::move(restoring);
    if (restore.outcome != Restore::Outcome::restored) {
        logError(QStringLiteral("The safe was not restored from Drive: ") + restore.reason);
        drive.forgetDeviceFolder();
        co_await send(R::SetLoading{false});
        if (restore.outcome == Restore::Outcome::unreadable)
            co_await send(R::ForceReplaceAlertTapped{});
        else
            co_await send(R::ReplaceFailedAlertTapped{});
        co_return;
    }

    // A failure from here on puts the old safe back and leaves the backup under the device's id.
    auto giveUp = [&](const std::optional<DriveServiceError>& error) {
        if (error) reportDriveError(*error, " in replaceDeviceInGoogleDrive");
        restore.swap->rollback();
        drive.forgetDeviceFolder();
    };

    // The folder takes this Mac's name only once the safe is whole on the Mac, and before the
    // account's entry names this Mac: whatever stops the replacement from here, the backup is
    // under one of the two ids the next attempt looks for. Anything else under this Mac's id is
    // moved out of the way first, and the name and the mark change in one step.
    const QString folderId = *driveIdOf(*found->folder);
    if (!found->underThisId) {
        auto clearing = drive.moveAsideDeviceFolder(*thisId);
        const auto cleared = co_await std::move(clearing);
        if (!cleared) {
            giveUp(cleared.error());
            auto failing = fail(send, true);
            co_await std::move(failing);
            co_return;
        }
    }
    auto marking = drive.moveDeviceFolder(folderId, *thisId, *replacedId);
    const DriveResult<DriveFileResource> marked = co_await std::move(marking);
    if (!marked) {
        giveUp(marked.error());
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }

    // The account's entry changes only once the journal says so: after a crash from here on, the
    // next start keeps or undoes the swap by whether the account lists this Mac.
    const bool journaled = restore.swap->markTakingOver();
    if (!journaled) logError(QStringLiteral("The replacement's journal could not be written"));
    std::optional<bool> taken = false;
    if (journaled) {
        auto taking = takeOver(deps, *copy.currentDevice, *thisId, *replacedId);
        taken = co_await std::move(taking);
    }
    if (!taken) {
        // Nothing tells how the take-over ended: everything stays as a crash here would leave it
        // (the journal waits, the folder keeps its mark) until the account's list is read again.
        drive.forgetDeviceFolder();
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }
    if (!*taken) {
        giveUp(std::nullopt);
        auto returning = drive.moveAsideDeviceFolder(*thisId);
        const auto returned = co_await std::move(returning);
        if (!returned) reportDriveError(returned.error(), " in replaceDeviceInGoogleDrive");
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }
    restore.swap->commit();
    // The folder is this Mac's now: its mark goes (a mark left by a failure here is taken off
    // at the next start, once the account's list is read) and it is the folder in use.
    auto unmarking = drive.moveDeviceFolder(folderId, *thisId, std::nullopt);
    const DriveResult<DriveFileResource> unmarked = co_await std::move(unmarking);
    if (!unmarked) reportDriveError(unmarked.error(), " in replaceDeviceInGoogleDrive");
    drive.keepDeviceFolder(unmarked ? *unmarked : *marked);
    interactor->setFailedRestoreRemoteFiles(restore.failed);
    interactor->setRestoredFromOlderBackup(found->older);
    co_await send.action<R::Delegate, R::UserDeviceUpdated>();
    co_await send(R::SetLoading{false});
}

QCoro::Task<> newDeviceFolderStep(ManageYourSafeReducer deps, std::optional<UserDevice> device, Send send) {
    const std::optional<QString> thisId = thisDeviceId(deps);
    const std::optional<QString> replacedId = replacedDeviceId(device);
    if (!thisId || !replacedId) {
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }
    auto creating = deps.driveClient().createDeviceFolder(*thisId);
    const DriveResult<bool> created = co_await std::move(creating);
    if (!created) {
        reportDriveError(created.error(), " in createDeviceInGoogleDrive");
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }
    co_await send(R::SetLoading{true});
    co_await send.action<R::SetCurrentDevice>(device);
    auto taking = takeOver(deps, *device, *thisId, *replacedId);
    const std::optional<bool> taken = co_await std::move(taking);
    if (!taken.value_or(false)) {
        auto failing = fail(send, true);
        co_await std::move(failing);
        co_return;
    }
    co_await send.sleep(handOverPause);
    co_await send.action<R::Delegate, R::UserDeviceUpdated>();
    co_await send(R::SetLoading{false});
}

}  // namespace cindral::replace
