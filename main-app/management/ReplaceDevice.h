#pragma once
// The steps with which this Mac takes the place of another device of the account, once the phone
// has approved the replacement; each runs as an effect of ManageYourSafeReducer and reports only
// through the actions it sends.
//
// - The Google sign-in step (`forceGoogleLogin`): the user signs in with the account that holds
//   the device's backup; another account is signed out again and the wrong-e-mail modal shown.
// - The Drive step (`replaceDeviceInGoogleDrive`): the device's backup is looked for in the
//   folders that hold it by the one rule (BackupOwner.h): its own, one under this Mac's id marked
//   with it (where a replacement that stopped after the rename left it), one kept aside for it;
//   never this Mac's own folder. The safe is restored from it into a fresh folder while the old
//   one waits beside it; the folder takes this Mac's id, marked as the device's until the account
//   says otherwise; the backend entry is taken over; only then is the old safe deleted, the mark
//   taken off and the flow handed over. A backup restored from a whole one older than a backup
//   of the device that is not whole (or does not open) goes to the interactor with what did not
//   come back, and the safe's first start tells the user, as a start that restored one does.
//   Every step on the Mac is journaled (SafeFolderSwap) and the mark lives in Drive, so a crash
//   anywhere is put right from the account's device list. No folder that holds its backup, no
//   manifest in it, or a manifest that does not open with the key: the force-replace alert. A
//   manifest that does not arrive (no connection, a server error) or any later failure: the
//   failure alert, nothing changed.
//   A take-over that does not answer yes is settled by the account's device list, as after a
//   crash: when the list names this Mac in the device's place the replacement went through.
// - The new-device-folder step (`createDeviceInGoogleDrive`): a fresh, empty folder for this Mac,
//   then the take-over and the hand-over.
// - The take-over: the replaced device's backend entry rewritten with this Mac's id and name (and
//   the device's backup address), and "isBackupActive" set to whether the device kept a backup.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "main-app/management/ManageYourSafeReducer.h"
#include "platform/store/Send.h"

namespace cindral::replace {

using Action = ManageYourSafeReducer::Action;
using Send = platform::store::Send<Action>;

// This Mac's device id; none (after an error line) when the keychain holds none.
std::optional<QString> thisDeviceId(const ManageYourSafeReducer& deps);
// The replaced device's id as upper-case UUID text; none (after an error line) without one.
std::optional<QString> replacedDeviceId(const std::optional<UserDevice>& device);

// Rewrites the backend entry and writes "isBackupActive". True when the account took the device
// over, false when it refused; a lost answer or a server error is no proof either way, and the
// account's device list then says how it ended (tookOver). None when neither can tell.
QCoro::Task<std::optional<bool>> takeOver(ManageYourSafeReducer deps, UserDevice device, QString thisId,
                                          QString replacedId);

// A folder under this Mac's id that a replacement marked is settled by the account's list: it
// stays this Mac's (the mark goes) when the account took that device over; it goes back under the
// device's id when the account does not list this Mac (the replacement did not go through); and
// it is left as it is while the account lists both. Nothing to do without such a folder.
QCoro::Task<DriveResult<void>> settleDeviceFolder(UserFileBackup& drive, QString thisId, UserDevices devices);

QCoro::Task<> googleSignInStep(ManageYourSafeReducer deps, std::optional<UserDevice> device, Send send);
QCoro::Task<> driveStep(ManageYourSafeReducer deps, ManageYourSafeReducer::State copy, Send send);
QCoro::Task<> newDeviceFolderStep(ManageYourSafeReducer deps, std::optional<UserDevice> device, Send send);

}  // namespace cindral::replace
