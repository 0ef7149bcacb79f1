#include "main-app/management/StorageUsageLevel.h"

namespace cindral {

std::optional<StorageUsageLevel> storageUsageLevel(float p) {
    // Each comparison fails for a value that is not a number, which falls through to none.
    if (p >= 0 && p < 51) return StorageUsageLevel::green;
    if (p >= 51 && p < 81) return StorageUsageLevel::yellow;
    if (p >= 81 && p <= 100) return StorageUsageLevel::red;
    return std::nullopt;
}

QString rawValue(StorageUsageLevel level) {
    switch (level) {
    case StorageUsageLevel::green: return QStringLiteral("green");
    case StorageUsageLevel::yellow: return QStringLiteral("yellow");
    case StorageUsageLevel::red: return QStringLiteral("red");
    }
    return {};
}

std::optional<QString> colorName(std::optional<StorageUsageLevel> level) {
    if (!level) return std::nullopt;
    switch (*level) {
    case StorageUsageLevel::green: return QStringLiteral("lightGreen");
    case StorageUsageLevel::yellow: return QStringLiteral("yellow");
    case StorageUsageLevel::red: return QStringLiteral("red");
    }
    return std::nullopt;
}

}  // namespace cindral
