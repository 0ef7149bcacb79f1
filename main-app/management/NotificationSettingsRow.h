#pragma once
// The rows of the notification settings: which operations the phone approves each time.

#include <QString>
#include <optional>
#include <ostream>

namespace cindral {

// The raw value of each case is its name.
enum class SettingsRowType { saveChanges, needToExport, openFile, deleteFileFolders, replaceFile, toggleSync };

QString rawValue(SettingsRowType type);
// Exactly one of the six names, otherwise none.
std::optional<SettingsRowType> settingsRowType(const QString& raw);
// The label shown (a localisation key that is itself the English text).
QString label(SettingsRowType type);

struct NotificationSettingsRow {
    SettingsRowType type = SettingsRowType::saveChanges;
    bool toggleIsOn = true;
    bool operator==(const NotificationSettingsRow&) const = default;
};

void PrintTo(const NotificationSettingsRow& row, std::ostream* out);

}  // namespace cindral
