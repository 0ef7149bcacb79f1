// The stored date form against the way it was first written and read: through QDateTime's own
// local time, field by field, and a regular expression.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <random>
#include <tuple>

#include "common/utils/StorageDate.h"

namespace storage_date_test {  // this file's own names, apart from its unity batch's

using common::formatStorageDate;
using common::parseStorageDate;

namespace {

QString referenceText(const QDateTime& date) {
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

std::optional<QDateTime> referenceDate(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})([+-])(\\d{2})(\\d{2})$"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    const int offsetMinutes = number(8) * 60 + number(9);
    if (!date.isValid() || !time.isValid() || number(8) > 23 || number(9) > 59) return std::nullopt;
    const int sign = match.captured(7) == QLatin1String("-") ? -1 : 1;
    QDateTime result(date, time, Qt::OffsetFromUTC, sign * offsetMinutes * 60);
    if (!result.isValid()) return std::nullopt;
    return result.toLocalTime();
}

// Runs with the process's local time zone set to `zone` (a TZ value) and puts the old one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = std::string(old);
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

QDateTime utc(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }

// Instants from three hours before to three hours after each change of the zone's offset between
// 1970 and 2040 (`rules` names the zone whose changes a POSIX TZ value follows).
std::vector<qint64> aroundChanges(const char* rules) {
    std::vector<qint64> instants;
    const QTimeZone zone(rules);
    for (const auto& change : zone.transitions(utc(1970, 1, 1, 0, 0, 0), utc(2040, 1, 1, 0, 0, 0))) {
        const qint64 at = change.atUtc.toMSecsSinceEpoch();
        for (int k = -12; k <= 12; ++k) instants.push_back(at + qint64(k) * 900000 + (k % 3) * 1001);
        instants.push_back(at - 1);
        instants.push_back(at - 1000);
    }
    return instants;
}

TEST(StorageDate, WrittenAsBeforeAroundEveryClockChange) {
    struct Zone {
        const char* tz;
        const char* rules;
        // The zone also changed its standard time, where the old text could name another instant
        // (see below); every change of the other zones is a change to or from summer time.
        bool standardChanges = false;
    };
    for (const auto& z : std::vector<Zone>{
             {"Europe/Paris", "Europe/Paris"},
             {"America/New_York", "America/New_York"},
             {"America/St_Johns", "America/St_Johns"},
             {"Australia/Lord_Howe", "Australia/Lord_Howe"},
             {"Australia/Sydney", "Australia/Sydney"},
             {"America/Sao_Paulo", "America/Sao_Paulo"},
             {"America/Santiago", "America/Santiago"},
             {"Europe/Dublin", "Europe/Dublin"},
             {"Africa/Casablanca", "Africa/Casablanca", true},
             {"Pacific/Chatham", "Pacific/Chatham"},
             {"Asia/Tehran", "Asia/Tehran", true},
             {"Asia/Kathmandu", "Asia/Kathmandu"},
             {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Paris"},
             {"EST5EDT,M3.2.0,M11.1.0", "America/New_York"},
             {"UTC", "Europe/Paris"},
             {"", "Europe/Paris"},
         }) {
        ScopedTimeZone zone(z.tz);
        SCOPED_TRACE(z.tz);
        const auto instants = aroundChanges(z.rules);
        ASSERT_FALSE(instants.empty());
        int repaired = 0;
        for (const qint64 ms : instants) {
            const QDateTime instant = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
            const QDateTime second = QDateTime::fromSecsSinceEpoch(instant.toSecsSinceEpoch() - (ms % 1000 < 0 ? 1 : 0), Qt::UTC);
            const QString text = formatStorageDate(instant);
            // Every text names the instant it was written from.
            const auto read = parseStorageDate(text);
            ASSERT_TRUE(read) << text.toStdString();
            ASSERT_EQ(*read, second) << text.toStdString();
            ASSERT_EQ(formatStorageDate(instant.toOffsetFromUtc(-34200)), text);
            // The same text as before wherever that named the instant too.
            const QString expected = referenceText(instant);
            if (referenceDate(expected) == second) {
                ASSERT_EQ(text, expected) << instant.toString(Qt::ISODateWithMs).toStdString();
            } else {
                ++repaired;
            }
        }
        if (!z.standardChanges) {
            EXPECT_EQ(repaired, 0);
        }
    }
}

TEST(StorageDate, WrittenAsBeforeFarFromToday) {
    for (const char* tz : {"Europe/Paris", "America/St_Johns", "UTC"}) {
        ScopedTimeZone zone(tz);
        SCOPED_TRACE(tz);
        for (const qint64 ms : {qint64(-1), qint64(-999), qint64(-1000), qint64(-1001), qint64(0), qint64(999)}) {
            const QDateTime instant = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
            EXPECT_EQ(formatStorageDate(instant), referenceText(instant)) << ms;
        }
        for (const int year : {-1, 1, 2, 99, 100, 999, 1000, 1583, 1900, 1969, 2038, 2100, 9999, 10000, 12345}) {
            for (const auto& [month, day, hour] : {std::tuple{1, 1, 0}, std::tuple{6, 30, 12}, std::tuple{12, 31, 23}}) {
                const QDateTime instant(QDate(year, month, day), QTime(hour, 30, 15, 500), Qt::UTC);
                EXPECT_EQ(formatStorageDate(instant), referenceText(instant)) << instant.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

// Where a zone turns its standard time back, an hour of the clock comes twice with the same
// "summer time" flag. Written through QDateTime's local time, the second of those hours came out
// with the first one's offset, naming an instant an hour earlier (Moscow, 2014-10-25T22:30Z,
// as 01:30:00+0400); the text now carries the offset the zone had at the instant.
TEST(StorageDate, TheRepeatedHourOfAStandardTimeChangeNamesItsInstant) {
    struct Case {
        const char* zone;
        QDateTime instant;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{
             {"Europe/Moscow", utc(2014, 10, 25, 21, 30, 0), "2014-10-26T01:30:00+0400"},
             {"Europe/Moscow", utc(2014, 10, 25, 22, 30, 0), "2014-10-26T01:30:00+0300"},
             {"Antarctica/Casey", utc(2010, 3, 4, 15, 30, 0), "2010-03-04T23:30:00+0800"},
             {"America/Metlakatla", utc(2019, 1, 20, 10, 30, 0), "2019-01-20T01:30:00-0900"},
             {"Africa/Juba", utc(2021, 1, 31, 21, 30, 0), "2021-01-31T23:30:00+0200"},
         }) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(formatStorageDate(c.instant), QString::fromLatin1(c.text)) << c.zone;
        EXPECT_EQ(parseStorageDate(QString::fromLatin1(c.text)), std::optional<QDateTime>(c.instant)) << c.zone;
    }
}

TEST(StorageDate, ReadAsBeforeWhateverTheText) {
    ScopedTimeZone zone("Europe/Paris");
    std::vector<QString> texts{
        "2024-03-05T14:07:09+0100", "2024-03-05T14:07:09-0000", "2024-02-29T00:00:00+0000", "2023-02-29T00:00:00+0000",
        "2000-02-29T12:00:00+0000", "1900-02-29T12:00:00+0000", "2024-04-31T00:00:00+0000", "2024-12-31T23:59:59+0000",
        "2024-00-10T00:00:00+0000", "2024-13-10T00:00:00+0000", "2024-01-00T00:00:00+0000", "2024-01-32T00:00:00+0000",
        "2024-03-05T24:00:00+0100", "2024-03-05T23:60:00+0100", "2024-03-05T23:59:60+0100", "2024-03-05T14:07:09+2359",
        "2024-03-05T14:07:09-2359", "2024-03-05T14:07:09+2400", "2024-03-05T14:07:09+0060", "0001-01-01T00:00:00+0000",
        "0001-01-01T00:00:00+2359", "0000-01-01T00:00:00+0000", "9999-12-31T23:59:59-2359", "1969-12-31T23:59:59+0000",
        "1583-10-10T00:00:00+0000", "1066-10-14T09:00:00-0012", "2024-03-05T14:07:09+0100\n", "2024-03-05T14:07:09+0100\n\n",
        "2024-03-05T14:07:09+0100\r", "\n2024-03-05T14:07:09+0100", "2024-03-05T14:07:09+0100 ", "2024-03-05t14:07:09+0100",
        "2024-03-05T14:07:09Z", "2024-03-05T14:07:09+01:00", "2024-03-05T14:07:09.5+0100", "2024-3-05T14:07:09+0100",
        "+2024-03-05T14:07:09+0100", "20240-03-05T14:07:09+0100", "2024-03-05T14:07:09+01000", "2024-03-05T14:07:09*0100",
        "2024/03/05T14:07:09+0100", "", "2024",
    };
    texts.push_back(QString::fromUtf8("2024-03-05T14:07:0\xD9\xA9+0100"));  // an Arabic-Indic nine
    texts.push_back(QString::fromUtf8("2024-03-05T14:07:0\xEF\xBC\x99+0100"));  // a full-width nine
    texts.push_back(QStringLiteral("2024-03-05T14:07:09+0100") + QChar(0));
    texts.push_back(QStringLiteral("2024-03-05T14:07:0") + QChar(0x0139) + QStringLiteral("+0100"));  // 0x39 is a nine
    // Single changes to a good text, at every place.
    const QString good = QStringLiteral("2019-11-30T23:45:51-0930");
    const QString replacements = QStringLiteral("0159+-:T Z\n.a");
    for (int at = 0; at <= good.size(); ++at) {
        for (const QChar c : replacements) {
            QString changed = good;
            if (at < good.size()) changed[at] = c;
            texts.push_back(changed);
            texts.push_back(QString(good).insert(at, c));
        }
        texts.push_back(QString(good).remove(at, 1));
    }
    for (const auto& text : texts) {
        const auto read = parseStorageDate(text);
        const auto expected = referenceDate(text);
        EXPECT_EQ(read.has_value(), expected.has_value()) << text.toStdString();
        if (read && expected) {
            EXPECT_EQ(*read, *expected) << text.toStdString();
            EXPECT_TRUE(read->isValid());
        }
    }
}

}  // namespace

}  // namespace storage_date_test
