#include "main-app/management/StorageViewModel.h"

#include <cmath>

#include "common/utils/TextFormat.h"
#include "main-app/account/UserDefaultsClient.h"
#include "main-app/localization/Localization.h"
#include "main-app/management/StorageUsageLevel.h"

namespace cindral {

StorageViewModel::StorageViewModel(platform::NotificationCenter* center, QObject* parent) : QObject(parent) {
    auto& notifications = center ? *center : platform::NotificationCenter::defaultCenter();
    observer_ =
        notifications.observe(QString::fromLatin1(isBackupSizeChangedNotification),
                              [this](const QString&, const QVariantMap& userInfo) { isBackupSizeChanged(userInfo); });
}

void StorageViewModel::setBackupSize(std::optional<BackupSize> size) {
    backupSize_ = std::move(size);
    emit backupSizeChanged();
}

void StorageViewModel::isBackupSizeChanged(const QVariantMap& userInfo) {
    const QVariant value = userInfo.value(QString::fromLatin1(backupSizeUserInfoKey));
    if (!value.canConvert<BackupSize>() || value.metaType() != QMetaType::fromType<BackupSize>()) return;
    setBackupSize(value.value<BackupSize>());
}

QString StorageViewModel::usedStorageText() const {
    const float size = backupSize_ ? static_cast<float>(backupSize_->size) : 0.0f;
    const float capacity = backupSize_ ? static_cast<float>(backupSize_->capacity) : 0.0f;
    return common::fileSizeText(size) + QStringLiteral(" of ") + QString::asprintf("%.0f", capacity / megabyte) +
           QLatin1Char(' ') + localized(QStringLiteral("MB used"));
}

float StorageViewModel::usedPercentage() const {
    const float size = backupSize_ ? static_cast<float>(backupSize_->size) : 0.0f;
    const float capacity = backupSize_ ? static_cast<float>(backupSize_->capacity) : 0.0f;
    if (capacity <= 0) return 0;
    // The real share, also above 100 when the safe holds more than the storage allows: the bar
    // stops at full, the figure says by how much.
    const float share = size / capacity * 100.0f;
    return std::isfinite(share) ? share : 0;
}

QString StorageViewModel::percentageText() const {
    const auto text = common::decimalText(usedPercentage());
    return text ? *text + QLatin1Char('%') : QStringLiteral("100%");
}

QString StorageViewModel::usageColorName() const {
    return colorName(storageUsageLevel(usedPercentage())).value_or(QString());
}

}  // namespace cindral
