/*
 * Checks the shared helpers: size and decimal texts with a swappable localizer, storage and JSON
 * date and byte coding, file type, path order and size queries on a temporary tree, random hex
 * identifiers, machine model reading, app name and version from the main bundle, and base64 of a
 * key. Several tests change process-wide state (TZ, default locale, localizer, random source, main
 * bundle) and put it back themselves, or through a scoped guard or fixture. The date tests run
 * under a fixed central-European TZ rule, so their expected offsets do not depend on the machine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <map>

#include "common/utils/FileUtils.h"
#include "common/utils/HexId.h"
#include "common/utils/JsonCoding.h"
#include "common/utils/StorageDate.h"
#include "common/utils/TextFormat.h"
#include "common/utils/Utils.h"
#include "platform/bundle/Bundle.h"
#include "platform/crypto/Random.h"
#include "platform/log/SystemLog.h"

namespace utils_test {  // this file's own names, apart from its unity batch's

using namespace common;

namespace {

// A failed ASSERT here returns from this helper only: the write is skipped, but the calling test
// carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// ---- size and number texts ----

TEST(TextFormatTest, FileSizeTextUsesPowersOfTwoAndShowsNothingAsMegabytes) {
    // Sizes divide by 1024 and print through decimalText: 1536 / 1024 = 1.5 gives "1.5 KB",
    // 1048575 / 1024 ≈ 1023.999 rounds to "1024 KB", and MB is the largest unit, so 5000000000 /
    // 1048576 ≈ 4768.37 stays in MB; zero and negative sizes print in MB.
    const std::vector<std::pair<float, const char*>> cases{
        {0, "0 MB"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {2621440, "2.5 MB"},
        {1073741824, "1024 MB"},
        {-1, "-0 MB"},
        {5000000000.f, "4768.37 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

// 0.125 and 0.375 are exact in binary, so they are true ties: 0.125 goes down to the even 0.12 and
// 0.375 up to 0.38. 9.995f is stored a little below 9.995, so it gives 9.99.
TEST(TextFormatTest, DecimalTextKeepsTwoFractionDigitsRoundingHalfToEvenWithoutGrouping) {
    const std::vector<std::pair<float, const char*>> cases{
        {1234.5f, "1234.5"},    {2, "2"},         {1.5f, "1.5"},     {1023.999f, "1024"},
        {0.125f, "0.12"},       {0.375f, "0.38"}, {9.995f, "9.99"},  {99.999f, "100"},
        {1234567.f, "1234567"}, {0.5f, "0.5"},    {-2.25f, "-2.25"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(decimalText(value), QString(text)) << value;
}

TEST(TextFormatTest, UnitsAreLocalisedKeys) {
    // Keys the localizer does not know keep their own text, as "B" shows below.
    setLocalizer([](const QString& key) -> std::optional<QString> {
        if (key == "KB") return QStringLiteral("Ko");
        return std::nullopt;
    });
    EXPECT_EQ(fileSizeText(2048), "2 Ko");
    EXPECT_EQ(fileSizeText(10), "10 B");
    // An empty function removes the localizer, after which localized returns each key unchanged.
    setLocalizer({});
    EXPECT_EQ(localized("KB"), "KB");
}

// ---- dates ----

class LocalTimeZone : public ::testing::Test {
protected:
    // Both the value and whether TZ was set are kept, so TearDown can tell an unset TZ from an
    // empty one; tzset makes the C library read the new value.
    void SetUp() override {
        previous_ = qgetenv("TZ");
        hadPrevious_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");  // central Europe, without needing tzdata
        tzset();
    }
    void TearDown() override {
        if (hadPrevious_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray previous_;
    bool hadPrevious_ = false;
};

// The result keeps the offset written in the text, so "Z" gives a UTC date.
QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

TEST_F(LocalTimeZone, StorageDatesAreWrittenInLocalTimeWithANumericOffset) {
    // March 5 falls before the last Sunday of March, so the zone is on +0100 and 13:07:09Z shows
    // as 14:07:09; July is in summer time, at +0200.
    EXPECT_EQ(formatStorageDate(utc("2024-03-05T13:07:09Z")), "2024-03-05T14:07:09+0100");
    EXPECT_EQ(formatStorageDate(utc("2024-07-01T10:00:00Z")), "2024-07-01T12:00:00+0200");
    EXPECT_EQ(formatStorageDate(utc("2024-03-05T13:07:09.900Z")), "2024-03-05T14:07:09+0100");  // whole seconds
}

TEST_F(LocalTimeZone, StorageDatesReadOnlyTheirOwnForm) {
    struct Case {
        const char* text;
        const char* instant;  // none when empty
    };
    // An empty instant means the text must be refused: an invalid day, a space separator, "Z", a
    // colon in the offset, fractions and hour 24 are all outside the stored form.
    const std::vector<Case> cases{
        {"2024-03-05T14:07:09+0100", "2024-03-05T13:07:09Z"},
        {"2024-03-05T08:37:09-0430", "2024-03-05T13:07:09Z"},
        {"2024-03-05T13:07:09+0000", "2024-03-05T13:07:09Z"},
        {"2024-02-30T14:07:09+0100", ""},
        {"2024-03-05 14:07:09+0100", ""},
        {"2024-03-05T14:07:09Z", ""},
        {"2024-03-05T14:07:09+01:00", ""},
        {"2024-03-05T14:07:09.123+0100", ""},
        {"2024-03-05T24:07:09+0100", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parseStorageDate(c.text);
        if (*c.instant) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(*parsed, utc(c.instant)) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
    // Now is cut to whole seconds because the stored form drops milliseconds; otherwise the round
    // trip could not compare equal.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(parseStorageDate(formatStorageDate(now)), now);
}

TEST_F(LocalTimeZone, DateTimeTextShowsTheLocalDateAndTime) {
    // The locale is reset before the checks run, so a failing expectation cannot leave it changed;
    // 13:07Z is 14:07 in this zone, shown in 12-hour form as "2:07".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString text = dateTimeText(utc("2024-03-05T13:07:09Z"));
    QLocale::setDefault(QLocale::system());
    EXPECT_THAT(text.toStdString(), ::testing::StartsWith("Mar 5, 2024"));
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("2:07"));
}

TEST(JsonCodingTest, DatesAreIso8601AndBytesStrictBase64) {
    // Encoding drops the milliseconds and writes UTC with "Z"; decoding accepts a numeric offset
    // but refuses a missing zone, fractions, a bare date or month 13.
    EXPECT_EQ(json::encodeDate(utc("2024-03-05T13:07:09.500Z")), "2024-03-05T13:07:09Z");
    EXPECT_EQ(json::decodeDate("2024-03-05T13:07:09Z"), utc("2024-03-05T13:07:09Z"));
    EXPECT_EQ(json::decodeDate("2024-03-05T14:07:09+01:00"), utc("2024-03-05T13:07:09Z"));
    for (const char* bad : {"2024-03-05T13:07:09", "2024-03-05T13:07:09.5Z", "2024-03-05", "2024-13-05T13:07:09Z"})
        EXPECT_FALSE(json::decodeDate(bad)) << bad;

    // Decoding is strict: missing padding, a trailing newline and characters outside the alphabet
    // are all refused.
    EXPECT_EQ(json::encodeData(QByteArray("\xff\xfe", 2)), "//4=");
    EXPECT_EQ(json::decodeData("//4="), QByteArray("\xff\xfe", 2));
    for (const char* bad : {"//4", "//4=\n", "@@@@"}) EXPECT_FALSE(json::decodeData(bad)) << bad;

    // ordered_json keeps insertion order, which lets the encoded text be compared as an exact
    // string.
    nlohmann::ordered_json record{{"created", json::encodeDate(utc("2024-03-05T13:07:09Z"))},
                                  {"crc", json::encodeData("ab")}};
    EXPECT_EQ(json::encode(record), R"({"created":"2024-03-05T13:07:09Z","crc":"YWI="})");
    auto decoded = json::decode<nlohmann::ordered_json>(json::encode(record));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(json::dateFrom((*decoded)["created"]), utc("2024-03-05T13:07:09Z"));
    EXPECT_EQ(json::dataFrom((*decoded)["crc"]), QByteArray("ab"));
    EXPECT_FALSE(json::dateFrom(nlohmann::json(42)));
    EXPECT_FALSE(json::decode("{\"a\":"));
}

// ---- file paths ----

TEST(FileUtilsTest, MimeTypeComesFromTheExtensionOnly) {
    // Only the last extension counts, in any letter case; a name with no extension or with a
    // trailing dot gets the generic binary type.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/safe/report.pdf", "application/pdf"},
        {"/safe/REPORT.PDF", "application/pdf"},
        {"photo.jpeg", "image/jpeg"},
        {"/safe/archive.tar.gz", "application/gzip"},
        {"/safe/README", "application/octet-stream"},
        {"/safe/Makefile", "application/octet-stream"},
        {"/safe/file.nosuchextensionatall", "application/octet-stream"},
        {"/safe/trailingdot.", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mimeType(path), type) << path;
}

TEST(FileUtilsTest, PathsOrderByTheirComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    // Components are compared one by one: a path comes before its own longer paths, "/a/c" after
    // "/a/b/z" because c > b, and "/a/B" before "/a/a", so the comparison is case-sensitive with
    // upper case first.
    const std::vector<Case> cases{
        {"/a/b", "/a/b/c", true}, {"/a/b/c", "/a/b", false}, {"/a/b", "/a/b", false}, {"/a/c", "/a/b/z", false},
        {"/a/b/z", "/a/c", true}, {"/a/B", "/a/a", true},    {"/a/ab", "/a/b", true}, {"/a/b/", "/a/b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOrderedBefore(c.a, c.b), c.before) << c.a << " vs " << c.b;
}

TEST(FileUtilsTest, SizesOfFilesAndFolders) {
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath("empty"));
    ASSERT_TRUE(QDir(root).mkpath("full/nested"));
    writeFile(root + "/one-byte", "x");
    writeFile(root + "/full/.hidden", QByteArray(5000, 'h'));
    writeFile(root + "/full/nested/deep", QByteArray(10, 'd'));
    writeFile(root + "/big", QByteArray(1 << 20, 'b'));
    // The link targets a 1 MiB file, so the upper bound below shows that the folder size does not
    // follow links.
    ASSERT_TRUE(QFile::link(root + "/big", root + "/full/link-to-big"));

    // fileSize also accepts folders (an empty one gives 0) and gives nothing for a missing path;
    // directorySize refuses plain files.
    EXPECT_EQ(fileSize(root + "/one-byte"), 1u);  // its length, not the block it occupies
    EXPECT_EQ(fileSize(root + "/empty"), 0u);
    EXPECT_EQ(fileSize(root + "/missing"), std::nullopt);
    EXPECT_EQ(directorySize(root + "/one-byte"), std::nullopt);
    EXPECT_EQ(directorySize(root + "/missing"), std::nullopt);

    // A folder counts the space its contents occupy: hidden and nested files, not what a link points to.
    auto full = fileSize(root + "/full");
    ASSERT_TRUE(full);
    // At least 5000 hidden bytes plus 10 nested ones; the bound is loose because a folder counts
    // occupied space, not exact lengths.
    EXPECT_GE(*full, 5010u);
    EXPECT_LT(*full, 1u << 20);
    EXPECT_EQ(directorySize(root + "/full"), full);

    EXPECT_TRUE(isDirectory(root + "/full"));
    EXPECT_FALSE(isDirectory(root + "/one-byte"));
    EXPECT_FALSE(isDirectory(root + "/missing"));
    EXPECT_TRUE(isReachableDirectory(root + "/full/nested"));
    EXPECT_FALSE(isReachableDirectory(root + "/missing"));
}

// ---- identifiers, machine and bundle ----

TEST(HexIdTest, EightUpperCaseHexDigitsFromTheRandomSource) {
    const QRegularExpression form("^[0-9A-F]{8}$");
    auto first = HexId::generate();
    auto second = HexId::generate();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(form.match(*first).hasMatch()) << first->toStdString();
    // Two ids differing is only likely rather than certain, but with 32 random bits a clash is
    // rare.
    EXPECT_NE(*first, *second);

    // The fixed source fills the request from its four bytes; the expected id is those bytes in
    // order, two upper-case digits each, with leading zeros kept.
    platform::crypto::ScopedRandomSource fixed([](unsigned char* out, std::size_t size) {
        const unsigned char bytes[] = {0x0a, 0xb1, 0x00, 0xff};
        std::copy(bytes, bytes + size, out);
        return true;
    });
    EXPECT_EQ(HexId::generate(), QString("0AB100FF"));
    EXPECT_EQ(HexId::make(), HexId{"0AB100FF"});
}

TEST(HexIdTest, AFailingRandomSourceGivesNoIdAndALogLine) {
    // The main bundle is swapped for a known one during this test and put back at the end.
    const platform::Bundle previous = platform::Bundle::main();
    platform::Bundle::setMain(
        platform::Bundle("/opt/korvi/Cindral.app", {{"CFBundleIdentifier", "com.dravik.Cindral"}}));
    platform::log::ScopedLogCapture log;
    // A source that reports failure makes both generate and make give nothing, and the first log
    // line names HexId.
    platform::crypto::ScopedRandomSource failing([](unsigned char*, std::size_t) { return false; });
    EXPECT_EQ(HexId::generate(), std::nullopt);
    EXPECT_EQ(HexId::make(), std::nullopt);
    ASSERT_FALSE(log.messages().isEmpty());
    EXPECT_THAT(log.messages().first().toStdString(), ::testing::HasSubstr("[HexId] Could not get random bytes"));
    platform::Bundle::setMain(previous);
}

TEST(UtilsTest, MachineModelIsTheTrimmedProductName) {
    QTemporaryDir dir;
    // A trailing newline or NUL is trimmed away; content that is blank or not readable text gives
    // no model.
    const std::vector<std::pair<QByteArray, std::optional<QString>>> cases{
        {"Standard PC (Q35 + ICH9, 2009)\n", "Standard PC (Q35 + ICH9, 2009)"},
        {QByteArray("MacBookPro18,3\0", 15), "MacBookPro18,3"},
        {"\n", std::nullopt},
        {"\xff\xfe\n", std::nullopt},
    };
    for (const auto& [content, model] : cases) {
        writeFile(dir.filePath("product_name"), content);
        EXPECT_EQ(Utils::getMacModel(dir.filePath("product_name")), model) << content.toStdString();
    }
    EXPECT_EQ(Utils::getMacModel(dir.filePath("missing")), std::nullopt);
}

TEST(UtilsTest, AppNameAndVersionNeedTextValues) {
    struct Case {
        QVariantMap info;
        const char* version;
        const char* name;
    };
    // Version reads "short (build)"; when the name or build is missing, or a value is not text,
    // both name and version come back empty.
    const std::vector<Case> cases{
        {{{"CFBundleIdentifier", "com.dravik.Cindral"},
          {"CFBundleName", "Cindral"},
          {"CFBundleShortVersionString", "1.4.0"},
          {"CFBundleVersion", "27"}},
         "1.4.0 (27)",
         "Cindral"},
        {{{"CFBundleIdentifier", "x"}, {"CFBundleShortVersionString", "1.4.0"}}, "", ""},
        {{{"CFBundleIdentifier", "x"},
          {"CFBundleName", 5},
          {"CFBundleShortVersionString", "1.4.0"},
          {"CFBundleVersion", 27}},
         "",
         ""},
    };
    const platform::Bundle previous = platform::Bundle::main();
    for (const auto& c : cases) {
        platform::Bundle::setMain(platform::Bundle("/opt/korvi/Cindral.app", c.info));
        EXPECT_EQ(Utils::getAppVersion(), c.version);
        EXPECT_EQ(Utils::getAppName(), c.name);
    }
    platform::Bundle::setMain(previous);
}

TEST(UtilsTest, KeyBase64IsTheRawBytesPadded) {
    QByteArray raw;
    // 32 bytes are 10 full groups of three plus two left over, so the text ends in one "=".
    for (int i = 0; i < 32; ++i) raw.append(char(i));
    auto key = platform::crypto::SymmetricKey::fromBytes(raw);
    ASSERT_TRUE(key);
    EXPECT_EQ(base64EncodedString(*key), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
}

}  // namespace

}  // namespace utils_test
