#pragma once
// Whose backup a device folder in Drive holds: one rule, asked by everything that chooses a folder
// for a device (a backup run settling on its own folder and keeping others aside, turning backup
// on, a replacement looking for the replaced device's backup, a start restoring a lost manifest).
//
// - A folder named by a device N holds N's backup. A replacement by N of another device M
//   renames M's folder to N and marks it with M ("replaced_device") until the account has taken M
//   over: while the account does not list N, the replacement has not gone through and the folder
//   still holds M's backup. Once the account lists N, the folder is N's: N took M's place, or the
//   mark is stale (both are listed: nobody is taking anything over).
// - A mark that is no device id, or that names N itself, counts for no one.
// - A folder kept aside ("<id>.kept-<time>") holds the backup of the device its "kept_from" names,
//   decided by this rule when it was kept aside; a kept folder without one holds no one's.
// - Anything else holds no one's backup.
//
// Device ids are UUIDs: compared as such, whatever their case.

#include <QString>
#include <optional>

#include "main-app/account/BackendRequests.h"
#include "main-app/backup/UserFileBackup.h"

namespace cindral {

// Whether the account lists the device `id` (UUID text in either case); a malformed id matches nothing.
bool listsDevice(const UserDevices& devices, const QString& id);

// Whether the rule needs the account's device list for `folder`: it is named by a device and
// marked with another one.
bool needsDeviceList(const DriveFileResource& folder);

// The device whose backup `folder` holds; none when it holds no device's. `listed` is looked at
// only where needsDeviceList(folder); without it such a folder holds no one's known backup.
std::optional<QString> backupOwnerOf(const DriveFileResource& folder, const UserDevices* listed);

// Whether `folder` is the folder `device` backs up into: named by it, and marked by no replacement.
bool isLiveFolderOf(const DriveFileResource& folder, const QString& device);

// Whether two device ids name the same device.
bool sameDevice(const QString& a, const QString& b);

}  // namespace cindral
