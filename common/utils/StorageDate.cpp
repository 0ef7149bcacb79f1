#include "common/utils/StorageDate.h"

#include <cstdlib>
#include <ctime>

namespace common {

namespace {

// Through QDateTime's own local time: for dates held in local time (their instant is Qt's to
// say) and for years the form cannot hold in four digits.
QString qtText(const QDateTime& date) {
    const QDateTime local = date.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
               .arg(local.date().year(), 4, 10, QLatin1Char('0'))
               .arg(local.date().month(), 2, 10, QLatin1Char('0'))
               .arg(local.date().day(), 2, 10, QLatin1Char('0'))
               .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
               .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
               .arg(local.time().second(), 2, 10, QLatin1Char('0')) +
           zone;
}

constexpr int textSize = StorageDateWriter::size;

void digits(char* out, long value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// The stored form of a date whose instant is known without the zone (UTC, a fixed offset, a
// named zone), from the C library's local time at that instant: false when it is left to Qt.
// The C library's zone is the one Qt's local time uses; localtime_r looks at it as the last
// tzset() left it, without reading the zone again.
bool writeFromInstant(char* out, const QDateTime& date) {
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime) return false;
    const qint64 ms = date.toMSecsSinceEpoch();
    const time_t seconds = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    tm local{};
    if (!localtime_r(&seconds, &local)) return false;
    const long year = long(local.tm_year) + 1900;
    const long minutes = std::labs(local.tm_gmtoff) / 60;
    if (year < 1 || year > 9999 || minutes / 60 > 99) return false;
    digits(out, year, 4);
    out[4] = '-';
    digits(out + 5, local.tm_mon + 1, 2);
    out[7] = '-';
    digits(out + 8, local.tm_mday, 2);
    out[10] = 'T';
    digits(out + 11, local.tm_hour, 2);
    out[13] = ':';
    digits(out + 14, local.tm_min, 2);
    out[16] = ':';
    digits(out + 17, local.tm_sec, 2);
    out[19] = local.tm_gmtoff < 0 ? '-' : '+';
    digits(out + 20, minutes / 60, 2);
    digits(out + 22, minutes % 60, 2);
    return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar QDate uses.
qint64 daysFromCivil(int year, int month, int day) {
    const qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

StorageDateWriter::StorageDateWriter() { tzset(); }

QString StorageDateWriter::text(const QDateTime& date) const {
    char text[textSize];
    if (writeFromInstant(text, date)) return QString::fromLatin1(text, textSize);
    return qtText(date);
}

bool StorageDateWriter::write(char* out, const QDateTime& date) const { return writeFromInstant(out, date); }

QString formatStorageDate(const QDateTime& date) { return StorageDateWriter().text(date); }

std::optional<QDateTime> parseStorageDateUtf8(QByteArrayView text) {
    // One final line feed is let through: the form has always been read that way.
    qsizetype size = text.size();
    if (size == textSize + 1 && text[textSize] == '\n') size = textSize;
    if (size != textSize) return std::nullopt;
    const char* p = text.data();
    bool ok = true;
    auto number = [&](int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; ++i) {
            if (p[i] < '0' || p[i] > '9') ok = false;
            value = value * 10 + (p[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const int offsetHours = number(20, 2), offsetMinutes = number(22, 2);
    if (!ok || p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':' || (p[19] != '+' && p[19] != '-'))
        return std::nullopt;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59 || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    const qint64 offset = (qint64(offsetHours) * 3600 + offsetMinutes * 60) * (p[19] == '-' ? -1 : 1);
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

std::optional<QDateTime> parseStorageDate(const QString& text) {
    if (text.size() > textSize + 1) return std::nullopt;
    char bytes[textSize + 1];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7f) return std::nullopt;
        bytes[i] = char(c);
    }
    return parseStorageDateUtf8(QByteArrayView(bytes, text.size()));
}

}  // namespace common
