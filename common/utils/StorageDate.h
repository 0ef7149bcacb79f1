#pragma once
// The one date form of the stored records: "yyyy-MM-dd'T'HH:mm:ssZ" in local time, whole seconds
// and a numeric offset, e.g. 2024-03-05T14:07:09+0100.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace common {

// Writes dates in the stored form against one reading of the local time zone, taken when the
// writer is made, so that a long run of dates (a whole manifest) looks at the zone once rather
// than once a date. The offset written is the zone's offset at the date's instant, so the text
// always names that instant, also in the hour that a change of the clock repeats.
class StorageDateWriter {
public:
    static constexpr int size = 24;  // of the form for the years 1 to 9999

    StorageDateWriter();
    QString text(const QDateTime& date) const;
    // Writes the `size` characters of the form, or returns false for a date left to text(): one
    // held in local time, or outside the years 1 to 9999.
    bool write(char* out, const QDateTime& date) const;
};

QString formatStorageDate(const QDateTime& date);
// None when the text does not follow the form exactly or names no valid date; the date is the
// instant the text names, in UTC.
std::optional<QDateTime> parseStorageDate(const QString& text);
// The same over UTF-8 text.
std::optional<QDateTime> parseStorageDateUtf8(QByteArrayView text);

}  // namespace common
