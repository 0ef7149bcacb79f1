// The item record's JSON form: strict and tolerant keys, the stored date form, equality and
// change announcements.
#include <gtest/gtest.h>

#include <functional>

#include "main-app/safe/SafeJson.h"
#include "main-app/safe/SecureFolderItem.h"
#include "tests/main-app/safe/SafeTestSupport.h"

namespace secure_folder_item_test {  // this file's own names, apart from its unity batch's

using cindral::RecordDecodingError;
using cindral::SecureFolderItem;
using Json = nlohmann::json;
using Kind = RecordDecodingError::Kind;
using safetest::utc;

namespace {

const char* kId = "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8";
const char* kRoot = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

Json validItem() {
    return Json{{"id", kId},         {"remoteId", "drive-1"},        {"name", "report.pdf"},
                {"folderPath", "Work/report.pdf"}, {"rootFolderId", kRoot}, {"size", 120},
                {"created", "2024-03-05T14:07:09+0100"}, {"modified", "2024-03-06T08:00:00+0100"},
                {"crc", 3421780262u}, {"isFolder", false}};
}

struct StrictCase {
    const char* name;
    std::function<void(Json&)> change;
    Kind kind;
    const char* path;
};

void PrintTo(const StrictCase& c, std::ostream* out) { *out << c.name; }

class ItemStrictKeys : public ::testing::TestWithParam<StrictCase> {};

TEST_P(ItemStrictKeys, FailTheWholeItemWithTheKeyThatWasWrong) {
    safetest::ScopedTimeZone zone("Europe/Paris");
    Json object = validItem();
    GetParam().change(object);
    const auto item = SecureFolderItem::fromJson(object, QStringLiteral("items[4]"));
    ASSERT_FALSE(item) << GetParam().name;
    EXPECT_EQ(item.error().kind, GetParam().kind) << cindral::toString(item.error()).toStdString();
    EXPECT_EQ(item.error().codingPath, QString::fromUtf8(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ItemStrictKeys,
    ::testing::Values(
        StrictCase{"no id", [](Json& o) { o.erase("id"); }, Kind::keyNotFound, "items[4].id"},
        StrictCase{"id not a UUID", [](Json& o) { o["id"] = "6F1C2A3B"; }, Kind::dataCorrupted, "items[4].id"},
        StrictCase{"id in braces", [](Json& o) { o["id"] = std::string("{") + kId + "}"; }, Kind::dataCorrupted, "items[4].id"},
        StrictCase{"id a number", [](Json& o) { o["id"] = 7; }, Kind::typeMismatch, "items[4].id"},
        StrictCase{"no remoteId", [](Json& o) { o.erase("remoteId"); }, Kind::keyNotFound, "items[4].remoteId"},
        StrictCase{"remoteId a number", [](Json& o) { o["remoteId"] = 7; }, Kind::typeMismatch, "items[4].remoteId"},
        StrictCase{"no name", [](Json& o) { o.erase("name"); }, Kind::keyNotFound, "items[4].name"},
        StrictCase{"name null", [](Json& o) { o["name"] = nullptr; }, Kind::valueNotFound, "items[4].name"},
        StrictCase{"no folderPath", [](Json& o) { o.erase("folderPath"); }, Kind::keyNotFound, "items[4].folderPath"},
        StrictCase{"no rootFolderId", [](Json& o) { o.erase("rootFolderId"); }, Kind::keyNotFound, "items[4].rootFolderId"},
        StrictCase{"rootFolderId not a UUID", [](Json& o) { o["rootFolderId"] = "Work"; }, Kind::dataCorrupted,
                   "items[4].rootFolderId"},
        StrictCase{"no size", [](Json& o) { o.erase("size"); }, Kind::keyNotFound, "items[4].size"},
        StrictCase{"negative size", [](Json& o) { o["size"] = -1; }, Kind::typeMismatch, "items[4].size"},
        StrictCase{"fractional size", [](Json& o) { o["size"] = 1.5; }, Kind::typeMismatch, "items[4].size"},
        StrictCase{"size as text", [](Json& o) { o["size"] = "120"; }, Kind::typeMismatch, "items[4].size"},
        StrictCase{"no created", [](Json& o) { o.erase("created"); }, Kind::keyNotFound, "items[4].created"},
        StrictCase{"created a number", [](Json& o) { o["created"] = 1709644029; }, Kind::typeMismatch, "items[4].created"},
        StrictCase{"created null", [](Json& o) { o["created"] = nullptr; }, Kind::valueNotFound, "items[4].created"},
        StrictCase{"no isFolder", [](Json& o) { o.erase("isFolder"); }, Kind::keyNotFound, "items[4].isFolder"},
        StrictCase{"isFolder as text", [](Json& o) { o["isFolder"] = "false"; }, Kind::typeMismatch, "items[4].isFolder"},
        StrictCase{"not an object", [](Json& o) { o = Json::array(); }, Kind::typeMismatch, "items[4]"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ItemTolerantKeys, ReadAsAbsentOrIgnoredWithoutFailing) {
    safetest::ScopedTimeZone zone("Europe/Paris");
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::function<void(const SecureFolderItem&)> check;
    };
    const std::vector<Case> cases{
        {"null optionals", [](Json& o) { o["remoteId"] = nullptr; o["folderPath"] = nullptr; o["rootFolderId"] = nullptr; },
         [](const SecureFolderItem& i) {
             EXPECT_FALSE(i.remoteId());
             EXPECT_FALSE(i.folderPath());
             EXPECT_FALSE(i.rootFolderId());
         }},
        {"modified empty text", [](Json& o) { o["modified"] = ""; }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.modified()); }},
        {"modified a number", [](Json& o) { o["modified"] = 5; }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.modified()); }},
        {"modified missing", [](Json& o) { o.erase("modified"); }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.modified()); }},
        {"modified null", [](Json& o) { o["modified"] = nullptr; }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.modified()); }},
        {"modified in another form", [](Json& o) { o["modified"] = "2024-03-06T08:00:00Z"; },
         [](const SecureFolderItem& i) { EXPECT_FALSE(i.modified()); }},
        {"crc as text", [](Json& o) { o["crc"] = "12"; }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.crc()); }},
        {"crc negative", [](Json& o) { o["crc"] = -1; }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.crc()); }},
        {"crc fractional", [](Json& o) { o["crc"] = 1.5; }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.crc()); }},
        {"crc missing", [](Json& o) { o.erase("crc"); }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.crc()); }},
        {"crc above 2^31", [](Json& o) { o["crc"] = 2147483653u; },
         [](const SecureFolderItem& i) { EXPECT_EQ(i.crc(), std::optional<std::uint64_t>(2147483653u)); }},
        {"type and unknown keys", [](Json& o) { o["type"] = Json::object({{"x", 1}}); o["colour"] = "red"; },
         [](const SecureFolderItem& i) { EXPECT_EQ(i.name(), QStringLiteral("report.pdf")); }},
        {"type as a number", [](Json& o) { o["type"] = 3; }, [](const SecureFolderItem& i) { EXPECT_FALSE(i.isFolder()); }},
        {"lower-case id", [](Json& o) { o["id"] = QString::fromLatin1(kId).toLower().toStdString(); },
         [](const SecureFolderItem& i) { EXPECT_EQ(cindral::safejson::uuidText(i.id()), QString::fromLatin1(kId)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json object = validItem();
        c.change(object);
        const auto item = SecureFolderItem::fromJson(object);
        ASSERT_TRUE(item) << cindral::toString(item.error()).toStdString();
        c.check(**item);
    }
}

TEST(ItemTolerantKeys, CreatedInAnotherFormIsTheMomentOfReading) {
    Json object = validItem();
    object["created"] = "5 March 2024";
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto item = SecureFolderItem::fromJson(object);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    ASSERT_TRUE(item);
    EXPECT_GE((*item)->created(), before);
    EXPECT_LE((*item)->created(), after);
}

TEST(ItemJson, WrittenAndReadBackKeepsEveryFieldToTheSecond) {
    safetest::ScopedTimeZone zone("America/St_Johns");
    const auto original = SecureFolderItem::make(QUuid::createUuid(), QStringLiteral("drive-9"), QStringLiteral("Ünïcode / name.txt"),
                                                 QStringLiteral("Work/2024/Ünïcode / name.txt"), QUuid::createUuid(),
                                                 (std::uint64_t(1) << 40) + 3, utc(2024, 3, 5, 13, 7, 9, 870),
                                                 utc(2024, 11, 1, 2, 30, 59, 999), 4294967295u, false);
    const std::string text = original->toJson().dump();
    const auto read = SecureFolderItem::fromJson(Json::parse(text));
    ASSERT_TRUE(read);
    const auto& item = **read;
    EXPECT_EQ(item.id(), original->id());
    EXPECT_EQ(item.remoteId(), original->remoteId());
    EXPECT_EQ(item.name(), original->name());
    EXPECT_EQ(item.folderPath(), original->folderPath());
    EXPECT_EQ(item.rootFolderId(), original->rootFolderId());
    EXPECT_EQ(item.size(), original->size());
    EXPECT_EQ(item.created(), utc(2024, 3, 5, 13, 7, 9));
    EXPECT_EQ(item.modified(), std::optional<QDateTime>(utc(2024, 11, 1, 2, 30, 59)));
    EXPECT_EQ(item.crc(), original->crc());
    EXPECT_EQ(item.isFolder(), original->isFolder());
}

TEST(ItemJson, WrittenObjectHasExactlyTheStoredKeysWithNullForAbsentValues) {
    safetest::ScopedTimeZone zone("Europe/Paris");
    const auto folder = SecureFolderItem::make(QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8")),
                                               std::nullopt, QStringLiteral("2024"), std::nullopt, std::nullopt, 0,
                                               utc(2024, 3, 5, 13, 7, 9), std::nullopt, std::nullopt, true);
    const Json expected = Json::parse(R"({"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","remoteId":null,"name":"2024",
        "folderPath":null,"rootFolderId":null,"size":0,"created":"2024-03-05T14:07:09+0100","modified":null,"crc":null,
        "isFolder":true})");
    EXPECT_EQ(folder->toJson(), expected);
    EXPECT_FALSE(folder->toJson().contains("type"));
}

TEST(StoredDateForm, WritesLocalTimeWithANumericOffsetAndReadsOnlyThatForm) {
    struct Written {
        const char* zone;
        QDateTime date;
        const char* text;
    };
    for (const auto& c : std::vector<Written>{
             {"Europe/Paris", utc(2024, 3, 5, 13, 7, 9), "2024-03-05T14:07:09+0100"},
             {"Europe/Paris", utc(2024, 7, 1, 10, 0, 0, 999), "2024-07-01T12:00:00+0200"},
             {"America/St_Johns", utc(2024, 1, 1, 3, 0, 0), "2023-12-31T23:30:00-0330"},
             {"UTC", utc(1999, 12, 31, 23, 59, 59), "1999-12-31T23:59:59+0000"},
         }) {
        safetest::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cindral::safejson::dateText(c.date), QString::fromLatin1(c.text));
        EXPECT_EQ(cindral::safejson::dateFromText(QString::fromLatin1(c.text)),
                  std::optional<QDateTime>(c.date.addMSecs(-c.date.time().msec())));
    }

    safetest::ScopedTimeZone zone("Asia/Tokyo");
    // A text written in another zone still names the same instant.
    EXPECT_EQ(cindral::safejson::dateFromText(QStringLiteral("2024-03-05T14:07:09+0100")),
              std::optional<QDateTime>(utc(2024, 3, 5, 13, 7, 9)));
    for (const char* text : {"", "2024-03-05T14:07:09", "2024-03-05 14:07:09+0100", "2024-03-05T14:07:09.250+0100",
                             "2024-03-05T14:07:09+01:00", "2024-13-05T14:07:09+0100", "2024-02-30T14:07:09+0100",
                             "2024-03-05T25:07:09+0100", "24-03-05T14:07:09+0100", " 2024-03-05T14:07:09+0100"}) {
        EXPECT_FALSE(cindral::safejson::dateFromText(QString::fromLatin1(text))) << text;
    }
}

TEST(ItemIdentity, EqualityFollowsTheIdAlone) {
    const auto a = safetest::file(QStringLiteral("a.txt"), 10);
    const auto renamed = SecureFolderItem::make(a->id(), std::nullopt, QStringLiteral("b.txt"), std::nullopt, std::nullopt, 99,
                                                a->created(), std::nullopt, std::nullopt, true);
    const auto twin = SecureFolderItem::make(QUuid::createUuid(), a->remoteId(), a->name(), a->folderPath(), a->rootFolderId(),
                                             a->size(), a->created(), a->modified(), a->crc(), a->isFolder());
    EXPECT_TRUE(*a == *renamed);
    EXPECT_FALSE(*a == *twin);
    EXPECT_TRUE(cindral::sameItems({a, twin}, {renamed, twin}));
    EXPECT_FALSE(cindral::sameItems({a, twin}, {twin, a}));
    EXPECT_FALSE(cindral::sameItems({a}, {a, twin}));
}

TEST(ItemIdentity, AChangeIsAnnouncedBeforeItIsStoredAndReportedAfter) {
    const auto item = safetest::file(QStringLiteral("old.txt"));
    std::vector<QString> seen;
    QObject::connect(item.get(), &SecureFolderItem::willChange, [&] { seen.push_back("before:" + item->name()); });
    QObject::connect(item.get(), &SecureFolderItem::changed, [&] { seen.push_back("after:" + item->name()); });
    item->setName(QStringLiteral("new.txt"));
    EXPECT_EQ(seen, (std::vector<QString>{"before:old.txt", "after:new.txt"}));
}

}  // namespace

}  // namespace secure_folder_item_test
