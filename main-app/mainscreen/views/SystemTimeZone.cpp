#include "main-app/mainscreen/views/SystemTimeZone.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <ctime>

namespace cindral {

SystemTimeZone::SystemTimeZone(const QString& zoneFile, QObject* parent)
    : QObject(parent), zoneFile_(zoneFile), seen_(fingerprint()) {
    const QFileInfo info(zoneFile_);
    watcher_.addPath(info.absolutePath());
    if (info.exists()) watcher_.addPath(zoneFile_);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &SystemTimeZone::zoneFileTouched);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &SystemTimeZone::zoneFileTouched);
}

SystemTimeZone& SystemTimeZone::center() {
    static SystemTimeZone* const instance = new SystemTimeZone(QStringLiteral("/etc/localtime"));
    return *instance;
}

void SystemTimeZone::post() {
    // The C library reads the zone again before the next local time is made.
    tzset();
    emit changed();
}

// Where the link leads and what the zone file holds (it is a few kilobytes).
QString SystemTimeZone::fingerprint() const {
    const QFileInfo info(zoneFile_);
    QFile file(zoneFile_);
    QByteArray digest;
    if (file.open(QIODevice::ReadOnly)) digest = QCryptographicHash::hash(file.read(1 << 20), QCryptographicHash::Sha256);
    return info.symLinkTarget() + QLatin1Char('\n') + QString::fromLatin1(digest.toHex());
}

void SystemTimeZone::zoneFileTouched() {
    // A replaced file is no longer watched under its name: watch the new one.
    if (QFileInfo::exists(zoneFile_) && !watcher_.files().contains(zoneFile_)) watcher_.addPath(zoneFile_);
    const QString now = fingerprint();
    if (now == seen_) return;
    seen_ = now;
    post();
}

}  // namespace cindral
