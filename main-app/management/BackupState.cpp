/*
 * Gives each backup switch request a localised card title and a readable name for test output. The
 * title uses the enable text only for turnOn, so turnOff and none share the disable text.
 */
#include "main-app/management/BackupState.h"

#include "common/utils/TextFormat.h"
#include "main-app/localization/Localization.h"

namespace cindral {

QString title(BackupState state) {
    return localized(state == BackupState::turnOn ? QStringLiteral("backupState.enable.title")
                                                          : QStringLiteral("backupState.disable.title"));
}

void PrintTo(BackupState state, std::ostream* out) {
    switch (state) {
    case BackupState::turnOn: *out << "turnOn"; return;
    case BackupState::turnOff: *out << "turnOff"; return;
    case BackupState::none: *out << "none"; return;
    }
}

}  // namespace cindral
