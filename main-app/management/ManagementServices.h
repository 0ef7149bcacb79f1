#pragma once
// What the backup switch, the device check and the manage-your-safe flow use of the program
// around them, each as a record of operations with a dependency key, so tests put doubles in
// place of the phone and the main page's view model and everything else stays real.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "main-app/account/BackendRequests.h"
#include "main-app/account/KeychainRecords.h"
#include "main-app/backup/BackupOwner.h"
#include "main-app/phone/CindralMessageType.h"
#include "main-app/safe/controller/ControllerServices.h"
#include "platform/crypto/SymmetricKey.h"

namespace cindral {

// The phone: the approval of a request kind (the safe key when the user approved it, none when
// declined or unreachable) and closing the local link to it.
struct PhoneConnection {
    std::function<QCoro::Task<std::optional<platform::crypto::SymmetricKey>>(CindralMessageType)> requestKey;
    std::function<void()> cancelBonjourConnection;
};

// Dependency key `clientConnection` of these reducers: the program's connection service.
struct PhoneConnectionKey {
    using Value = PhoneConnection;
    static Value liveValue();
    static Value testValue();  // declines everything, closes nothing
};

// The app-wide main page view model as the backup switch changes it (main thread only).
struct MainPageViewModelClient {
    std::function<bool()> isBackupActive;
    std::function<void(bool)> setIsBackupActive;  // the flag alone; the switch posts the notification
    std::function<void(PopupState)> setPopupState;
};

struct MainPageViewModelClientKey {
    using Value = MainPageViewModelClient;
    static Value liveValue();  // the program's MainPageViewModel
    static Value testValue();  // a flag of its own, popups dropped
};

// The machine's name as the account's device list shows it; none when the host has none.
struct HostNameKey {
    using Value = std::function<std::optional<QString>()>;
    static Value liveValue();
    static Value testValue() { return liveValue(); }
};

// The name recorded for this machine: its host name, or "NONE".
QString deviceName();

// Whether the list holds an entry with this Mac's id. Ids are UUIDs: compared as such, whatever
// the case they were written in; a missing or malformed id of the Mac matches nothing.
bool listsThisMac(const UserDevices& devices, const std::optional<Device>& device);
// Whether this Mac holds the replaced device's place on the account: the account lists this Mac
// and no longer the replaced device.
bool tookOver(const UserDevices& devices, const QString& thisId, const QString& replacedId);

}  // namespace cindral
