#include "main-app/backup/BackupOwner.h"

#include <QUuid>

#include "main-app/backup/GoogleDriveService.h"

namespace cindral {

namespace {

// "<device>.kept-<time>": the name a folder kept aside gets.
bool isKeptName(const QString& name) { return name.contains(QStringLiteral(".kept-")); }

// The device the folder's name gives (none for a folder kept aside, or one without a name), and
// the other device its mark names (none when the mark names no device, or the folder's own).
struct Naming {
    std::optional<QString> device;
    std::optional<QString> otherMark;
};

Naming namingOf(const DriveFileResource& folder) {
    Naming naming;
    const std::optional<QString> name = driveNameOf(folder);
    if (!name || name->isEmpty() || isKeptName(*name)) return naming;
    naming.device = *name;
    const std::optional<QString> mark = GoogleDriveService::replacedDeviceOf(folder);
    if (mark && GoogleDriveService::isDeviceId(*mark) && !sameDevice(*mark, *name)) naming.otherMark = *mark;
    return naming;
}

}  // namespace

bool sameDevice(const QString& a, const QString& b) {
    const QUuid left = QUuid::fromString(a), right = QUuid::fromString(b);
    if (!left.isNull() || !right.isNull()) return left == right;
    return !a.isEmpty() && a == b;
}

bool listsDevice(const UserDevices& devices, const QString& id) {
    if (!devices.devices) return false;
    const QUuid wanted = QUuid::fromString(id);
    if (wanted.isNull()) return false;
    for (const UserDevice& entry : *devices.devices)
        if (entry.id && *entry.id == wanted) return true;
    return false;
}

bool isLiveFolderOf(const DriveFileResource& folder, const QString& device) {
    return driveNameOf(folder) == device && !GoogleDriveService::replacedDeviceOf(folder);
}

bool needsDeviceList(const DriveFileResource& folder) { return namingOf(folder).otherMark.has_value(); }

std::optional<QString> backupOwnerOf(const DriveFileResource& folder, const UserDevices* listed) {
    const Naming naming = namingOf(folder);
    if (naming.device) {
        if (!naming.otherMark) return *naming.device;
        if (!listed) return std::nullopt;
        // The replacement went through (or the mark is stale) once the account lists the name.
        return listsDevice(*listed, *naming.device) ? *naming.device : *naming.otherMark;
    }
    // Kept aside: whose it is was decided when it was. (A folder a device took over since carries
    // that device's name, and whatever it was kept for no longer counts.)
    const std::optional<QString> name = driveNameOf(folder);
    if (!name || !isKeptName(*name)) return std::nullopt;
    return GoogleDriveService::appPropertyOf(folder, GoogleDriveService::keptFromProperty);
}

}  // namespace cindral
