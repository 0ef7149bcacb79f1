#pragma once
// The machine's time zone changing, as one signal for the rows that show dates. The zone lives in
// a file (/etc/localtime, a link into the zone database that the system's date settings replace
// when the user picks another zone); the watch follows the file's folder, so it also sees a link
// that is replaced rather than written, and tells its listeners once per change of what the link
// leads to or of the file's content. post() tells them without a change of the file (a zone given
// to the process another way).
//
//   connect(&SystemTimeZone::center(), &SystemTimeZone::changed, row, &Row::redrawDates);

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace cindral {

class SystemTimeZone : public QObject {
    Q_OBJECT
public:
    // Watches `zoneFile` from now on.
    explicit SystemTimeZone(const QString& zoneFile, QObject* parent = nullptr);

    // The application's one watch, on /etc/localtime; made on first use (main thread).
    static SystemTimeZone& center();

    // Tells the listeners that the zone changed.
    void post();

signals:
    void changed();

private:
    void zoneFileTouched();
    QString fingerprint() const;

    QString zoneFile_;
    QString seen_;
    QFileSystemWatcher watcher_;
};

}  // namespace cindral
