#pragma once
// How full the backup storage is, as the usage bar colours it.

#include <QString>
#include <optional>

namespace cindral {

enum class StorageUsageLevel { green, yellow, red };

// green from 0 to below 51, yellow from 51 to below 81, red from 81 to 100 inclusive; none for
// anything else (negative, above 100, not a number).
std::optional<StorageUsageLevel> storageUsageLevel(float percentage);

QString rawValue(StorageUsageLevel level);  // "green", "yellow", "red"

// The named colour of the bar: "lightGreen", "yellow", "red"; none (the bar is black) without a level.
std::optional<QString> colorName(std::optional<StorageUsageLevel> level);

}  // namespace cindral
