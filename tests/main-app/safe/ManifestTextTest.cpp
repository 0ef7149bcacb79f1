// The manifest's stored text: byte for byte what the JSON library writes for the records, and
// read back, or refused, exactly as the JSON library's document reader does.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <map>
#include <random>

#include "main-app/safe/ManifestText.h"
#include "main-app/safe/SafeJson.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "tests/main-app/safe/SafeTestSupport.h"

namespace manifest_text_test {  // this file's own names, apart from its unity batch's

using cindral::RecordDecodingError;
using cindral::SecureFolderItem;
using cindral::SecureFolderItemList;
using cindral::SecureFolderItemPtr;
using cindral::SecureFolderManifest;
using cindral::SecureFolderManifestPtr;
using Json = nlohmann::json;
using safetest::utc;
using Decoded = platform::Expected<std::optional<SecureFolderManifestPtr>, RecordDecodingError>;

namespace {

// The manifest as the document reader sees it: the whole text parsed into a JSON tree, then the
// records read from the tree.
Decoded treeDecode(const QByteArray& text) {
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        return platform::unexpected(RecordDecodingError{RecordDecodingError::Kind::dataCorrupted, QString(),
                                                        QStringLiteral("not valid JSON (byte %1)").arg(error.byte)});
    } catch (const Json::exception&) {
        return platform::unexpected(RecordDecodingError{RecordDecodingError::Kind::dataCorrupted, QString(),
                                                        QStringLiteral("not valid JSON (a number out of range)")});
    }
    if (document.is_null()) return std::optional<SecureFolderManifestPtr>();
    auto manifest = SecureFolderManifest::fromJson(document);
    if (!manifest) return platform::unexpected(manifest.error());
    return std::optional<SecureFolderManifestPtr>(std::move(*manifest));
}

// Deterministic values of every kind the records hold.
class Sample {
public:
    explicit Sample(std::uint64_t seed) : random_(seed) {}

    QUuid uuid() {
        const std::uint64_t a = random_(), b = random_();
        return QUuid(uint(a >> 32), ushort(a >> 16), ushort(a), uchar(b >> 56), uchar(b >> 48), uchar(b >> 40),
                     uchar(b >> 32), uchar(b >> 24), uchar(b >> 16), uchar(b >> 8), uchar(b));
    }

    QString name(int i) {
        static const QString names[] = {
            QStringLiteral("report.pdf"),
            QStringLiteral("quote \" and back\\slash"),
            QStringLiteral("tab\tnew\nline\rcr\bbs\fff"),
            QString::fromUtf8("ctrl \x01\x1f del \x7f"),
            QString::fromUtf8("Ünïcode café"),
            QString::fromUtf8("日本語のファイル"),
            QString::fromUtf8("emoji \xF0\x9F\x98\x80 file"),
            QStringLiteral("slash/inside"),
            QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
            QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"),
            QString(),
            QStringLiteral("  Tax   2023 "),
        };
        return names[i % std::size(names)] + (i % 7 == 0 ? QString() : QStringLiteral(" %1").arg(i));
    }

    // Instants around the clock changes of central Europe and spread over years, in each kind of
    // QDateTime the program makes (UTC, local time, a fixed offset), some with milliseconds.
    QDateTime date(int i) {
        qint64 ms;
        switch (i % 5) {
        case 0: ms = utc(2023, 3, 26, 0, 0, 0).toMSecsSinceEpoch() + qint64(i % 97) * 150000; break;
        case 1: ms = utc(2023, 10, 29, 0, 0, 0).toMSecsSinceEpoch() + qint64(i % 89) * 170000; break;
        default: ms = utc(2015, 1, 1, 0, 0, 0).toMSecsSinceEpoch() + qint64(random_() % 400000000) * 1000;
        }
        if (i % 3 == 0) ms += qint64(random_() % 1000);
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        switch (i % 4) {
        case 0: return instant;
        case 1: return instant.toLocalTime();
        case 2: return instant.toOffsetFromUtc(19800);
        default: return instant.toOffsetFromUtc(-12600);
        }
    }

    std::uint64_t number(int i) {
        switch (i % 6) {
        case 0: return 0;
        case 1: return std::numeric_limits<std::uint64_t>::max();
        case 2: return std::uint64_t(1) << 53;
        default: return random_() >> (random_() % 64);
        }
    }

    SecureFolderItemPtr item(int i) {
        // One value after another, so that the values do not depend on the order of evaluation.
        const bool isFolder = i % 9 == 0;
        const QUuid id = uuid();
        const QUuid root = uuid();
        const std::uint64_t size = isFolder ? 0 : number(i);
        const QDateTime created = date(i);
        const QDateTime modified = date(i + 1);
        const std::uint64_t crc = number(i + 2);
        return SecureFolderItem::make(
            id, i % 4 == 0 ? std::optional<QString>(QStringLiteral("drive-%1").arg(i)) : std::nullopt, name(i),
            i % 5 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("Work/") + name(i + 3) + QLatin1Char('/')),
            i % 6 == 0 ? std::nullopt : std::optional<QUuid>(root), size, created,
            i % 3 == 0 ? std::nullopt : std::optional<QDateTime>(modified),
            i % 5 == 1 ? std::nullopt : std::optional<std::uint64_t>(crc), isFolder);
    }

    SecureFolderManifestPtr manifest(int count) {
        auto manifest = SecureFolderManifest::make();
        SecureFolderItemList items;
        for (int i = 0; i < count; ++i) items.push_back(item(i));
        manifest->setItems(items);
        const QDateTime created = date(1);
        const QDateTime modified = date(2);
        manifest->setCreated(created);
        manifest->setModified(count % 2 ? std::nullopt : std::optional<QDateTime>(modified));
        return manifest;
    }

private:
    std::mt19937_64 random_;
};

bool sameDate(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (*a == *b) return a->isValid() == b->isValid();
    // An unreadable "created" is the moment of reading, which differs between two reads.
    return a->isValid() && b->isValid() && std::abs(a->msecsTo(*b)) < 5000 &&
           std::abs(a->msecsTo(QDateTime::currentDateTime())) < 60000;
}

// Why two decodings differ, or empty when they agree in every field, in the list and the index.
std::string difference(const Decoded& a, const Decoded& b) {
    if (!a || !b) {
        if (a.has_value() != b.has_value()) return "one failed, the other did not";
        if (a.error() == b.error()) return {};
        return "errors " + cindral::toString(a.error()).toStdString() + " and " + cindral::toString(b.error()).toStdString();
    }
    if (a->has_value() != b->has_value()) return "one is null";
    if (!*a) return {};
    const auto& x = ***a;
    const auto& y = ***b;
    if (!sameDate(x.created(), y.created()) || !sameDate(x.modified(), y.modified())) return "manifest dates";
    if (x.items().size() != y.items().size()) return "item counts";
    for (std::size_t i = 0; i < x.items().size(); ++i) {
        const auto& p = *x.items()[i];
        const auto& q = *y.items()[i];
        if (p.id() != q.id() || p.remoteId() != q.remoteId() || p.name() != q.name() || p.folderPath() != q.folderPath() ||
            p.rootFolderId() != q.rootFolderId() || p.size() != q.size() || !sameDate(p.created(), q.created()) ||
            !sameDate(p.modified(), q.modified()) || p.crc() != q.crc() || p.isFolder() != q.isFolder())
            return "item " + std::to_string(i);
    }
    if (x.map().size() != y.map().size()) return "index sizes";
    for (auto it = x.map().begin(); it != x.map().end(); ++it) {
        const auto other = y.map().value(it.key());
        if (!other || other->name() != it.value()->name() || other->size() != it.value()->size()) return "index";
    }
    return {};
}

TEST(ManifestText, ALargeManifestIsWrittenByteForByteAsTheJsonLibraryWritesIt) {
    safetest::ScopedTimeZone zone("Europe/Paris");
    Sample sample(16);
    const auto manifest = sample.manifest(6000);
    const QByteArray text = manifest->encode();
    // The text the library wrote for this manifest when the manifest was first given a writer of its own.
    EXPECT_EQ(text.size(), 1797414);
    EXPECT_EQ(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().toStdString(),
              "c121019f32b90e3453a24a2b3e15ce56e8caa06171155d3f96fa509a175c7816");
    EXPECT_EQ(text, QByteArray::fromStdString(manifest->toJson().dump()));
    EXPECT_TRUE(cindral::manifesttext::read(text)) << "the written form is read directly";

    // Read back and written again, nothing changes.
    const auto read = SecureFolderManifest::decode(text);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((**read)->encode(), text);
    EXPECT_EQ(difference(read, treeDecode(text)), "");
}

TEST(ManifestText, EveryKindOfValueIsWrittenAsTheJsonLibraryWritesIt) {
    for (const char* zone : {"UTC", "America/St_Johns", "Australia/Lord_Howe", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        safetest::ScopedTimeZone scoped(zone);
        SCOPED_TRACE(zone);
        Sample sample(7);
        const auto manifest = sample.manifest(300);
        // Odd values: no items dated at all, an empty name, an invalid date.
        manifest->addItems({SecureFolderItem::make(QUuid(), std::nullopt, QString(), QString(), QUuid(), 0, QDateTime(),
                                                   QDateTime(), 0, true)});
        EXPECT_EQ(manifest->encode(), QByteArray::fromStdString(manifest->toJson().dump()));
        manifest->setItems({});
        manifest->setCreated(std::nullopt);
        manifest->setModified(std::nullopt);
        EXPECT_EQ(manifest->encode(), QByteArray::fromStdString(manifest->toJson().dump()));
        EXPECT_EQ(manifest->encode(), QByteArray(R"({"created":null,"items":[],"modified":null})"));
    }
}

// ---- reading: the same result, or the same refusal, as the document reader ----

// An item in the written form, with some members' values (JSON text) put in place of the usual
// ones, or left out where the value is empty; `extra` is added after the last member.
QByteArray itemText(const std::map<std::string, QByteArray>& changes = {}, const QByteArray& extra = {}) {
    static const std::vector<std::pair<std::string, QByteArray>> members{
        {"crc", "3421780262"},
        {"created", R"("2024-03-05T14:07:09+0100")"},
        {"folderPath", R"("Work/report.pdf")"},
        {"id", R"("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8")"},
        {"isFolder", "false"},
        {"modified", "null"},
        {"name", R"("report.pdf")"},
        {"remoteId", "null"},
        {"rootFolderId", R"("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9")"},
        {"size", "120"},
    };
    QByteArray text = "{";
    for (const auto& [key, value] : members) {
        const auto changed = changes.find(key);
        if (changed != changes.end() && changed->second.isEmpty()) continue;  // left out
        if (text.size() > 1) text += ",";
        text += "\"" + QByteArray::fromStdString(key) + "\":" + (changed == changes.end() ? value : changed->second);
    }
    return text + extra + "}";
}

QByteArray manifestText(const QByteArray& items) {
    return R"({"created":"2024-03-05T14:07:09+0100","items":[)" + items + R"(],"modified":null})";
}

TEST(ManifestText, MalformedAndUnusualManifestsReadAsTheDocumentReaderReadsThem) {
    safetest::ScopedTimeZone zone("Europe/Paris");
    const QByteArray good = itemText();
    std::vector<QByteArray> texts{
        manifestText(good),
        manifestText(good + "," + good),
        manifestText(""),
        "null",
        " null ",
        "{}",
        "[]",
        "",
        " ",
        "\xEF\xBB\xBF" + manifestText(good),
        manifestText(good) + "\n",
        manifestText(good) + " x",
        manifestText(good) + "{}",
        R"({"items":null})",
        R"({"items":{}})",
        R"({"items":[],"items":[1]})",
        R"({"items":[1],"items":[]})",
        R"({"created":null,"items":[],"modified":null,"created":"2024-03-05T14:07:09+0100"})",
        R"({"modified":"2024-03-05T14:07:09+0100","items":[],"created":"2024-03-05T14:07:09+0100"})",
        R"({ "created" : null , "items" : [ ] , "modified" : null })",
        manifestText("1"),
        manifestText("null"),
        manifestText("[]"),
        manifestText(good + ",1"),
        manifestText(good + ","),
        // Item members: missing, null, of another kind, repeated (the later one counts), escaped.
        manifestText(itemText({{"name", ""}})),
        manifestText(itemText({{"id", ""}})),
        manifestText(itemText({{"size", ""}})),
        manifestText(itemText({{"crc", ""}})),
        manifestText(itemText({{"created", ""}})),
        manifestText(itemText({{"modified", ""}})),
        manifestText(itemText({{"remoteId", ""}})),
        manifestText(itemText({{"crc", ""}}, R"(,"crc":5)")),
        manifestText(itemText({}, R"(,"name":null)")),
        manifestText(itemText({}, R"(,"name":"second")")),
        manifestText(itemText({{"name", "null"}}, R"(,"name":"third")")),
        manifestText(itemText({{"name", R"(null)"}})),
        manifestText(itemText({{"name", R"("second")"}})),
        manifestText(itemText({{"size", R"(-0)"}})),
        manifestText(itemText({{"size", R"(-1)"}})),
        manifestText(itemText({{"size", R"(1.0)"}})),
        manifestText(itemText({{"size", R"(1e2)"}})),
        manifestText(itemText({{"size", R"(18446744073709551615)"}})),
        manifestText(itemText({{"size", R"(18446744073709551616)"}})),
        manifestText(itemText({{"size", R"(01)"}})),
        manifestText(itemText({{"size", R"(1e400)"}})),
        manifestText(itemText({{"crc", R"(null)"}})),
        manifestText(itemText({{"crc", R"(-1)"}})),
        manifestText(itemText({{"crc", R"("7")"}})),
        manifestText(itemText({{"crc", R"([1,{"a":[]}])"}})),
        manifestText(itemText({{"id", R"("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8")"}})),
        manifestText(itemText({{"id", R"("00000000-0000-0000-0000-000000000000")"}})),
        manifestText(itemText({{"id", R"("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E")"}})),
        manifestText(itemText({{"id", R"("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7EG")"}})),
        manifestText(itemText({{"id", R"("6F1C2A3B-4D5E-4F60-8172+93A4B5C6D7E8")"}})),
        manifestText(itemText({{"id", R"("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7\u00458")"}})),
        manifestText(itemText({{"rootFolderId", R"(null)"}})),
        manifestText(itemText({{"rootFolderId", R"("")"}})),
        manifestText(itemText({{"remoteId", R"("drive-1")"}})),
        manifestText(itemText({{"remoteId", R"(7)"}})),
        manifestText(itemText({{"folderPath", R"(null)"}})),
        manifestText(itemText({{"folderPath", R"(false)"}})),
        manifestText(itemText({{"isFolder", R"(true)"}})),
        manifestText(itemText({{"isFolder", R"(1)"}})),
        manifestText(itemText({{"created", R"("2024-03-05T14:07:09+0100\n")"}})),
        manifestText(itemText({{"created", R"("2024-03-05T14:07:09+0100\n\n")"}})),
        manifestText(itemText({{"created", R"("2024-02-30T14:07:09+0100")"}})),
        manifestText(itemText({{"created", R"("2024-03-05T14:07:09+01:00")"}})),
        manifestText(itemText({{"created", R"("0001-01-01T00:00:00+2359")"}})),
        manifestText(itemText({{"created", R"("9999-12-31T23:59:59-2359")"}})),
        manifestText(itemText({{"created", R"("0000-01-01T00:00:00+0000")"}})),
        manifestText(itemText({{"created", R"(5)"}})),
        manifestText(itemText({{"created", R"(null)"}})),
        manifestText(itemText({{"modified", R"("2024-03-05T14:07:09+0100")"}})),
        manifestText(itemText({{"modified", R"("2024-03-05T14:07:09Z")"}})),
        manifestText(itemText({{"modified", R"({})"}})),
        manifestText(itemText({}, R"(,"type":{"x":[1,2,{"y":null}]},"colour":"red")")),
        // Strings: escapes, text beyond ASCII, and what JSON does not allow in them.
        manifestText(itemText({{"name", R"("a\"b\\c\/d\b\f\n\r\t")"}})),
        manifestText(itemText({{"name", R"("\u00e9\u00E9\u4e2d\u0000")"}})),
        manifestText(itemText({{"name", R"("\ud83d\ude00")"}})),
        manifestText(itemText({{"name", R"("\ud83d")"}})),
        manifestText(itemText({{"name", R"("\ude00")"}})),
        manifestText(itemText({{"name", R"("\ud83dx")"}})),
        manifestText(itemText({{"name", R"("\u12")"}})),
        manifestText(itemText({{"name", R"("\x")"}})),
        manifestText(itemText({{"name", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""}})),
        manifestText(itemText({{"name", "\"\xC3\""}})),
        manifestText(itemText({{"name", "\"\xC0\xAF\""}})),
        manifestText(itemText({{"name", "\"\xE0\x9F\xBF\""}})),
        manifestText(itemText({{"name", "\"\xE0\xA0\x80\""}})),
        manifestText(itemText({{"name", "\"\xF0\x8F\xBF\xBF\""}})),
        manifestText(itemText({{"name", "\"\xF0\x90\x80\x80\""}})),
        manifestText(itemText({{"name", "\"\xF4\x8F\xBF\xBF\""}})),
        manifestText(itemText({{"name", "\"\xED\xA0\x80\""}})),
        manifestText(itemText({{"name", "\"\xF4\x90\x80\x80\""}})),
        manifestText(itemText({{"name", "\"\xFF\""}})),
        manifestText(itemText({{"name", "\"tab\there\""}})),
        manifestText(itemText({{"name", "\"del\x7F\""}})),
        QByteArray("{\"items\":[],\"created\":\"\xff\"}"),
        R"({"items":[],"extra":1e400})",
        R"({"items":[{"size":-1e999}]})",
        // Deep nesting where nothing is read.
        R"({"items":[],"extra":)" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}",
        R"({"items":[],"extra":)" + QByteArray(5000, '[') + "}",
    };
    // Every first byte of a UTF-8 sequence, followed by bytes at the edges of the ranges that may follow.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (const char* follow : {"", "\x80", "\x8F\x80", "\x90\x80\x80", "\x9F\xBF\xBF", "\xA0\x80\x80", "\xBF\xBF\xBF",
                                   "\xC0\x80", "\x7F"}) {
            texts.push_back(manifestText(itemText({{"name", "\"a" + QByteArray(1, char(lead)) + follow + "b\""}})));
        }
    }
    for (const auto& text : texts) {
        SCOPED_TRACE(text.left(300).toStdString());
        EXPECT_EQ(difference(SecureFolderManifest::decode(text), treeDecode(text)), "");
    }
}

// Small changes to written manifests, at random places: whatever the text has become, it reads as
// the document reader reads it.
TEST(ManifestText, ChangedTextsReadAsTheDocumentReaderReadsThem) {
    safetest::ScopedTimeZone zone("Europe/Paris");
    Sample sample(3);
    std::vector<QByteArray> originals;
    for (int n : {1, 3, 4}) originals.push_back(sample.manifest(n)->encode());
    static const char* const pieces[] = {
        "\"", "\\", "/", "u", "n", "t", "f", "0", "1", "9", "-", "+", ".", "e", "E", " ", "\n", ",", ":", "{", "}", "[", "]",
        "A", "a", "F", "G", "Z", "null", "true", "1e2", "-0", "01", "18446744073709551616", "\\u00e9", "\\ud83d\\ude00",
        "\\ud800", "\\u0000", "\\/", "\xC3\xA9", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xC3", "\xFF",
        "\x80", "\x01", "\x7F", "\"name\":\"x\",", "\"size\":1,", ",\"size\":2", "+0100", "T", "2024",
    };
    std::mt19937 random(11);
    int readDirectly = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray text = originals[std::size_t(round) % originals.size()];
        const int changes = 1 + int(random() % 3);
        for (int c = 0; c < changes; ++c) {
            const int at = int(random() % std::uint32_t(text.size() + 1));
            switch (random() % 4) {
            case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
            case 1:
                if (at < text.size()) text[at] = pieces[random() % std::size(pieces)][0];
                break;
            case 2: text.remove(at, 1 + int(random() % 6)); break;
            default:
                if (at < text.size()) text[at] = char(random() % 256);
            }
        }
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(difference(SecureFolderManifest::decode(text), treeDecode(text)), "");
        if (cindral::manifesttext::read(text)) ++readDirectly;
    }
    // Many changes keep the written form (a changed name, number or date): the direct reader met them.
    EXPECT_GT(readDirectly, 300);
}

}  // namespace

}  // namespace manifest_text_test
