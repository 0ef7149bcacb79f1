#include "main-app/management/SafeFolderSwap.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "common/logger/Logger.h"
#include "main-app/safe/SecureFolderService.h"

namespace cindral {

namespace {
void fail(QString* error, const QString& reason) {
    if (error) *error = reason;
}
}  // namespace

std::optional<SafeFolderSwap> SafeFolderSwap::begin(QString* error) {
    const auto directory = SecureFolderService::userDirectory();
    if (!directory) {
        fail(error, QStringLiteral("no user folder"));
        return std::nullopt;
    }
    const QString folder = QDir::cleanPath(*directory);
    QString aside = folder + QStringLiteral(".replaced-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    while (QFileInfo::exists(aside)) aside += QLatin1Char('_');
    if (!QDir().rename(folder, aside)) {
        fail(error, QStringLiteral("could not move the safe folder aside"));
        return std::nullopt;
    }
    if (!QDir().mkpath(folder)) {
        QDir().rename(aside, folder);
        fail(error, QStringLiteral("could not make a new safe folder"));
        return std::nullopt;
    }
    return SafeFolderSwap(folder, aside);
}

bool SafeFolderSwap::rollback() {
    if (QFileInfo::exists(folder_) && !QDir(folder_).removeRecursively()) {
        common::Logger::log(common::LogCategory::businessRule, common::LogType::error,
                            QStringLiteral("Could not remove a partly restored safe; the old one is kept at ") + aside_,
                            std::nullopt);
        return false;
    }
    if (!QDir().rename(aside_, folder_)) {
        common::Logger::log(common::LogCategory::businessRule, common::LogType::error,
                            QStringLiteral("Could not put the old safe back; it is kept at ") + aside_, std::nullopt);
        return false;
    }
    return true;
}

bool SafeFolderSwap::commit() { return QDir(aside_).removeRecursively(); }

}  // namespace cindral
