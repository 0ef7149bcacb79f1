// The backup's records: a Drive folder from Drive's own answer, and the backend's backup records'
// JSON forms.
#include <gtest/gtest.h>

#include "main-app/account/BackupRecords.h"
#include "main-app/account/KeychainRecords.h"

namespace backup_records_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace cindral;
using Json = nlohmann::json;

// Each case gives fromResource a JSON resource, or none, and the DriveFile it must yield. A field
// of the wrong type or null comes out absent and the rest is still read: an id of 7 drops the id
// but keeps the name "n". A missing name becomes an empty QString, not an absent one.
TEST(BackupRecords, ADriveFileIsTakenFromDrivesAnswerWithoutFailing) {
    struct Case {
        const char* what;
        std::optional<Json> resource;
        DriveFile expected;
    };
    const Case cases[] = {
        {"a folder",
         Json{{"kind", "drive#file"},
              {"id", "f1"},
              {"name", "DEVICE"},
              {"mimeType", "application/vnd.google-apps.folder"}},
         DriveFile{QStringLiteral("drive#file"), QStringLiteral("f1"), QStringLiteral("DEVICE"),
                   QStringLiteral("application/vnd.google-apps.folder")}},
        {"an id that is a number", Json{{"id", 7}, {"name", "n"}},
         DriveFile{std::nullopt, std::nullopt, QStringLiteral("n"), std::nullopt}},
        {"no name", Json{{"id", "f2"}}, DriveFile{std::nullopt, QStringLiteral("f2"), QString(), std::nullopt}},
        {"null fields", Json{{"id", nullptr}, {"kind", nullptr}, {"name", nullptr}}, DriveFile{}},
        {"not an object", Json::array({1, 2}), DriveFile{}},
        {"nothing", std::nullopt, DriveFile{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a resource passes a null pointer, which must also yield an empty
        // DriveFile rather than fail.
        EXPECT_EQ(DriveFile::fromResource(c.resource ? &*c.resource : nullptr), c.expected);
    }
    // Absent optional fields are left out of the encoding, so only the name is written.
    EXPECT_EQ(jsonEncoded(DriveFile{std::nullopt, std::nullopt, QStringLiteral("only"), std::nullopt}),
              QByteArray(R"({"name":"only"})"));
}

TEST(BackupRecords, TheBackendsBackupRecordsLeaveAbsentFieldsOut) {
    // The absent middle field is omitted, and the keys come out as "content" then "filename".
    EXPECT_EQ(jsonEncoded(BackupRequest{QStringLiteral("a.archive"), std::nullopt, QStringLiteral("Zm9v")}),
              QByteArray(R"({"content":"Zm9v","filename":"a.archive"})"));
    EXPECT_EQ(jsonEncoded(BackupFolderRequest{std::nullopt, QStringLiteral("f1")}), QByteArray(R"({"folderId":"f1"})"));
    EXPECT_EQ(jsonDecoded<RemoteFilesModel>(QByteArray(R"({"files":["a","b"]})")).value(),
              (RemoteFilesModel{{QStringLiteral("a"), QStringLiteral("b")}}));
    // An empty object, a string where an array belongs, and an array of numbers must each fail to
    // decode.
    for (const char* bad : {R"({})", R"({"files":"a"})", R"({"files":[1]})"})
        EXPECT_FALSE(jsonDecoded<RemoteFilesModel>(QByteArray(bad))) << bad;
    // Decoding needs content but not folderName or folderSize, which come back absent.
    EXPECT_FALSE(jsonDecoded<BackupRequest>(QByteArray(R"({"filename":"a"})"))) << "content is required";
    auto folder = jsonDecoded<BackupFolder>(QByteArray(R"({"folderId":"f"})"));
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->folderName);
    EXPECT_FALSE(folder->folderSize);
}

}  // namespace

}  // namespace backup_records_test
