#pragma once
// The backup switch request that waits for the user's confirmation.

#include <QString>
#include <ostream>

namespace cindral {

enum class BackupState { turnOn, turnOff, none };

// The localised title of the confirmation card: "backupState.enable.title" for turnOn,
// "backupState.disable.title" otherwise.
QString title(BackupState state);

void PrintTo(BackupState state, std::ostream* out);

}  // namespace cindral
