/*
 * Converts each settings row type to its raw name and back, gives each type its shown label, and
 * prints a row in a readable form; the raw names and labels come from fixed switches, and the
 * reverse look-up reuses the raw names.
 */
#include "main-app/management/NotificationSettingsRow.h"

namespace cindral {

// Returns the enumerator's own name; the empty string after the switch comes only from a value
// outside the six cases.
QString rawValue(SettingsRowType type) {
    switch (type) {
        case SettingsRowType::saveChanges:
            return QStringLiteral("saveChanges");
        case SettingsRowType::needToExport:
            return QStringLiteral("needToExport");
        case SettingsRowType::openFile:
            return QStringLiteral("openFile");
        case SettingsRowType::deleteFileFolders:
            return QStringLiteral("deleteFileFolders");
        case SettingsRowType::replaceFile:
            return QStringLiteral("replaceFile");
        case SettingsRowType::toggleSync:
            return QStringLiteral("toggleSync");
    }
    return {};
}

std::optional<SettingsRowType> settingsRowType(const QString& raw) {
    // Matching is exact and case-sensitive against each case's raw value, so "openFile" gives
    // openFile while "OpenFile" or an empty string gives none.
    for (auto type : {SettingsRowType::saveChanges, SettingsRowType::needToExport, SettingsRowType::openFile,
                      SettingsRowType::deleteFileFolders, SettingsRowType::replaceFile, SettingsRowType::toggleSync})
        if (rawValue(type) == raw) return type;
    return std::nullopt;
}

QString label(SettingsRowType type) {
    switch (type) {
        case SettingsRowType::saveChanges:
            return QStringLiteral("Save changes made to File");
        case SettingsRowType::needToExport:
            return QStringLiteral("Export (Download) File");
        case SettingsRowType::openFile:
            return QStringLiteral("Open File");
        case SettingsRowType::deleteFileFolders:
            return QStringLiteral("Delete Files/Folders");
        case SettingsRowType::replaceFile:
            return QStringLiteral("Replace Files");
        case SettingsRowType::toggleSync:
            return QStringLiteral("Toggle Cloudkeep");
    }
    return {};
}

// The googletest printer hook; a row prints as, for example, "(openFile, on)".
void PrintTo(const NotificationSettingsRow& row, std::ostream* out) {
    *out << "(" << rawValue(row.type).toStdString() << ", " << (row.toggleIsOn ? "on" : "off") << ")";
}

}  // namespace cindral
