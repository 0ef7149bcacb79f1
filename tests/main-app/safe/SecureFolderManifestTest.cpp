// The manifest: its stored form, the index kept beside the list, and malformed documents.
#include <gtest/gtest.h>

#include "main-app/safe/SafeJson.h"
#include "main-app/safe/SecureFolderManifest.h"
#include "tests/main-app/safe/SafeTestSupport.h"

namespace secure_folder_manifest_test {  // this file's own names, apart from its unity batch's

using cindral::SecureFolderManifest;
using Json = nlohmann::json;
using Kind = cindral::RecordDecodingError::Kind;

namespace {

QByteArray text(const Json& json) { return QByteArray::fromStdString(json.dump()); }

// Returns null both when decoding fails and when the document is the literal null; only the
// failure is recorded as a test failure, so callers just ASSERT on the pointer. On success the
// result is unwrapped twice: once for the error, once for the optional manifest.
cindral::SecureFolderManifestPtr decoded(const QByteArray& bytes) {
    auto result = SecureFolderManifest::decode(bytes);
    if (!result) ADD_FAILURE() << cindral::toString(result.error()).toStdString();
    if (!result || !*result) return nullptr;
    return **result;
}

// The created time is checked within a second either side of make(), because the stored text keeps
// only whole seconds (the next test shows milliseconds dropped).
TEST(Manifest, ANewManifestIsEmptyDatedNowAndNeverModified) {
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto manifest = SecureFolderManifest::make();
    const Json stored = Json::parse(manifest->encode().toStdString());
    EXPECT_EQ(stored["items"], Json::array());
    EXPECT_TRUE(stored["modified"].is_null());
    ASSERT_TRUE(stored["created"].is_string());
    const auto created = cindral::safejson::dateFromText(QString::fromStdString(stored["created"].get<std::string>()));
    ASSERT_TRUE(created);
    EXPECT_GE(*created, before);
    EXPECT_LE(*created, QDateTime::currentDateTime().addSecs(1));
    // Exactly three keys, so an empty manifest stores no other fields.
    EXPECT_EQ(stored.size(), 3u);
}

// Identity is the id alone: otherA differs from a in every other field, yet both add and remove
// treat it as a.
TEST(Manifest, AddKeepsOneEntryPerIdAndRemoveMatchesById) {
    const auto manifest = SecureFolderManifest::make();
    const auto a = safetest::file("a"), b = safetest::file("b");
    const auto otherA = cindral::SecureFolderItem::make(a->id(), std::nullopt, "not a", std::nullopt, std::nullopt, 1,
                                                        a->created(), std::nullopt, std::nullopt, true);
    int announcements = 0;
    QObject::connect(manifest.get(), &SecureFolderManifest::willChange, [&] { ++announcements; });

    // With a duplicate id in one batch, the earlier item wins: "not a" is dropped and the index
    // keeps a itself.
    manifest->addItems({a, b, otherA});
    EXPECT_EQ(safetest::names(manifest->items()), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(manifest->map().value(a->id()), a);
    // willChange fires only for adds that change the list, so the count taken here must stay put.
    const int afterAdding = announcements;
    manifest->add(otherA);
    EXPECT_EQ(announcements, afterAdding) << "an ignored add tells nobody";

    // Removing an item whose id is not stored changes nothing.
    manifest->remove(*safetest::file("stranger"));
    EXPECT_EQ(manifest->items().size(), 2u);
    manifest->remove(*otherA);  // another object with a's id removes the stored a
    EXPECT_EQ(safetest::names(manifest->items()), (std::vector<QString>{"b"}));
    EXPECT_FALSE(manifest->map().contains(a->id()));
    EXPECT_EQ(manifest->map().size(), 1);
}

TEST(Manifest, StoredFormReadsBackWithOrderFieldsAndDates) {
    // A zone other than UTC shows that the dates are read back as the same instants, whatever the
    // local zone.
    safetest::ScopedTimeZone zone("Europe/Paris");
    const auto manifest = SecureFolderManifest::make();
    const auto work = safetest::folder("Work");
    const auto report = safetest::file("report.pdf", 4096, work->id());
    const auto top = safetest::file("top.txt", 3);
    // Items keep their insertion order: a file inside a folder may come after it, and nothing
    // regroups them.
    manifest->addItems({top, work, report});
    manifest->setCreated(safetest::utc(2023, 1, 2, 3, 4, 5, 600));
    manifest->setModified(safetest::utc(2024, 6, 7, 8, 9, 10, 110));

    const auto read = decoded(manifest->encode());
    ASSERT_TRUE(read);
    EXPECT_EQ(safetest::names(read->items()), (std::vector<QString>{"top.txt", "Work", "report.pdf"}));
    EXPECT_EQ(read->map().size(), 3);
    EXPECT_EQ(read->map().value(report->id()), read->items()[2]);
    EXPECT_EQ(read->items()[2]->rootFolderId(), std::optional<QUuid>(work->id()));
    // Set with 600 ms, read back at 5 s: the stored form keeps whole seconds only.
    EXPECT_EQ(read->created(), std::optional<QDateTime>(safetest::utc(2023, 1, 2, 3, 4, 5)));
    EXPECT_EQ(read->modified(), std::optional<QDateTime>(safetest::utc(2024, 6, 7, 8, 9, 10)));
}

// Decoding does not merge duplicate ids: the list keeps both entries and the index keeps the later
// one. Removing by that id then takes only the earlier entry out of the list but erases the id
// from the index, so "second" stays listed with no index entry.
TEST(Manifest, ARepeatedIdStaysTwiceInTheListWithTheLaterInTheIndex) {
    const auto first = safetest::file("first");
    const auto second = cindral::SecureFolderItem::make(first->id(), std::nullopt, "second", std::nullopt, std::nullopt, 0,
                                                        first->created(), std::nullopt, std::nullopt, false);
    const Json document{{"items", {first->toJson(), second->toJson()}}, {"created", nullptr}, {"modified", nullptr}};
    const auto manifest = decoded(text(document));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(safetest::names(manifest->items()), (std::vector<QString>{"first", "second"}));
    EXPECT_EQ(manifest->map().value(first->id())->name(), QStringLiteral("second"));

    manifest->remove(*first);
    EXPECT_EQ(safetest::names(manifest->items()), (std::vector<QString>{"second"}));
    EXPECT_FALSE(manifest->map().contains(first->id()));
}

// Unreadable dates never fail the decode; they just become absent. The cases cover missing keys,
// explicit nulls, a date-only string, a number, an array and an offset written with a colon.
TEST(Manifest, DatesThatAreMissingOrUnreadableAreAbsent) {
    for (const Json& dates : {Json::object(), Json{{"created", nullptr}, {"modified", nullptr}},
                              Json{{"created", "2024-03-05"}, {"modified", 1709644029}},
                              Json{{"created", Json::array()}, {"modified", "2024-03-05T14:07:09+01:00"}}}) {
        Json document = dates;
        document["items"] = Json::array();
        const auto manifest = decoded(text(document));
        ASSERT_TRUE(manifest) << document.dump();
        EXPECT_FALSE(manifest->created()) << document.dump();
        EXPECT_FALSE(manifest->modified()) << document.dump();
    }
}

// Each case checks the error kind and the coding path. Faults in the document as a whole, such as
// text that is not JSON, invalid UTF-8, an overflowing number or a top level that is not an
// object, have an empty path. Faults inside items name the index and key, as in
// items[1].rootFolderId.
TEST(Manifest, MalformedDocumentsFailWithWhereTheyWentWrong) {
    // A well-formed item with no rootFolderId key, so only that key is reported missing.
    const Json badItem = Json::parse(R"({"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","remoteId":null,"name":"x",
        "folderPath":null,"size":1,"created":"2024-03-05T14:07:09+0100","isFolder":false})");
    struct Case {
        QByteArray text;
        Kind kind;
        const char* path;
    };
    for (const auto& c : std::vector<Case>{
             {"{}", Kind::keyNotFound, "items"},
             {R"({"items":null})", Kind::valueNotFound, "items"},
             {R"({"items":{}})", Kind::typeMismatch, "items"},
             {"[]", Kind::typeMismatch, ""},
             {"\"items\"", Kind::typeMismatch, ""},
             {"", Kind::dataCorrupted, ""},
             {R"({"items":[)", Kind::dataCorrupted, ""},
             {"{\"items\":[],\"created\":\"\xff\"}", Kind::dataCorrupted, ""},
             // Numbers too large for any number type are refused like any other malformed text.
             {R"({"items":[],"extra":1e400})", Kind::dataCorrupted, ""},
             {R"({"items":[{"size":-1e999}]})", Kind::dataCorrupted, ""},
             {text(Json{{"items", {safetest::file("ok")->toJson(), badItem}}}), Kind::keyNotFound, "items[1].rootFolderId"},
         }) {
        const auto result = SecureFolderManifest::decode(c.text);
        ASSERT_FALSE(result) << c.text.toStdString();
        EXPECT_EQ(result.error().kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(result.error().codingPath, QString::fromLatin1(c.path)) << c.text.toStdString();
    }
}

// The literal null is a successful decode that holds no manifest, not an error.
TEST(Manifest, TheLiteralNullIsNoManifest) {
    const auto result = SecureFolderManifest::decode("null");
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

}  // namespace

}  // namespace secure_folder_manifest_test
