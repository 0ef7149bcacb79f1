#pragma once
// The storage section's model: the latest backup size (size and capacity in bytes) that the safe
// controller announces with "isBackupSizeChanged", and the texts and share computed from it.

#include <QObject>
#include <QString>
#include <optional>

#include "main-app/account/BackupRecords.h"
#include "platform/notifications/NotificationCenter.h"

namespace cindral {

class StorageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasBackupSize READ hasBackupSize NOTIFY backupSizeChanged)
    Q_PROPERTY(QString usedStorageText READ usedStorageText NOTIFY backupSizeChanged)
    Q_PROPERTY(float usedPercentage READ usedPercentage NOTIFY backupSizeChanged)
    Q_PROPERTY(QString percentageText READ percentageText NOTIFY backupSizeChanged)
    Q_PROPERTY(QString usageColorName READ usageColorName NOTIFY backupSizeChanged)
public:
    static constexpr float megabyte = 1048576;

    // Listens on `center` (the default centre when none) for as long as the model lives.
    explicit StorageViewModel(platform::NotificationCenter* center = nullptr, QObject* parent = nullptr);

    const std::optional<BackupSize>& backupSize() const { return backupSize_; }
    void setBackupSize(std::optional<BackupSize> size);
    bool hasBackupSize() const { return backupSize_.has_value(); }

    // "<size text> of <capacity in whole MB> <"MB used">", e.g. "1024 MB of 15360 MB used".
    QString usedStorageText() const;
    // size / capacity × 100 in 32-bit floats, above 100 when the size exceeds the capacity; 0
    // when the capacity is 0.
    float usedPercentage() const;
    // The header's share: the percentage with at most two fraction digits and "%"; "100%" when
    // it cannot be formatted.
    QString percentageText() const;
    // The bar's named colour; empty for black.
    QString usageColorName() const;

    // Takes the size a notification carries under "backupSize"; anything else is ignored.
    void isBackupSizeChanged(const QVariantMap& userInfo);

signals:
    void backupSizeChanged();

private:
    std::optional<BackupSize> backupSize_;
    platform::NotificationCenter::Token observer_;
};

}  // namespace cindral
