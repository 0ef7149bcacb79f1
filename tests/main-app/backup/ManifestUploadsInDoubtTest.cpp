// The record of manifest uploads in doubt across a restart: what a crash left under way, and what
// an earlier version kept in the Drive keychain item, stay in doubt until they can no longer land,
// and a run stays due until an upload sent once none could land any more was applied.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "BackupTestSupport.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"

namespace manifest_uploads_in_doubt_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace cindral;
using Json = nlohmann::json;

QSet<QString> setOf(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names) set.insert(QString::fromLatin1(name));
    return set;
}

TEST(ManifestUploadsInDoubt, WhatACrashOrAnEarlierVersionLeftStaysInDoubtUntilItCanNoLongerLand) {
    platform::DependencyScope scope(platform::DependencyMode::test);
    QTemporaryDir documents, elsewhere;
    QString folder = documents.path();
    scope.set<DocumentsDirectoryKey>([&folder]() -> std::optional<QString> { return folder; });
    // A start is a record read again from its file: the documents folder changes and comes back.
    const auto restart = [&] {
        folder = elsewhere.path();
        (void)ManifestUploadsInDoubt::namedInDoubt();
        folder = documents.path();
    };
    backuptest::RecordClock clock;
    QDateTime& now = clock.now;
    ASSERT_EQ(ManifestUploadsInDoubt::landingBound(), std::chrono::hours(1));

    // An earlier version's record: one upload in doubt for ten minutes, one that can no longer land.
    const auto drive = platform::Dependencies::get<GoogleDriveKeychainKey>().simple;
    const Json earlier{{"uploads",
                        {{{"id", "u1"}, {"names", {"a", "b"}}, {"inDoubtSince", now.addSecs(-600).toMSecsSinceEpoch()}},
                         {{"id", "u2"}, {"names", {"c"}}, {"inDoubtSince", now.addSecs(-7200).toMSecsSinceEpoch()}}}}};
    ASSERT_TRUE(drive->storeData(QByteArray::fromStdString(earlier.dump()), QStringLiteral("manifestUploads")));
    EXPECT_EQ(ManifestUploadsInDoubt::namedInDoubt(), setOf({"a", "b"}));
    EXPECT_FALSE(drive->readData(QStringLiteral("manifestUploads"))) << "the keychain still holds the record";
    EXPECT_TRUE(QFile::exists(*ManifestUploadsInDoubt::recordPath()));

    // An upload sent, and the process ends before Drive answers: it is in doubt from when it went.
    now = now.addSecs(60);
    const auto upload = ManifestUploadsInDoubt::sending(setOf({"b", "d"}));
    ManifestUploadsInDoubt::stored().waitForFinished();
    restart();
    EXPECT_EQ(ManifestUploadsInDoubt::namedInDoubt(), setOf({"a", "b", "d"}));
    EXPECT_EQ(ManifestUploadsInDoubt::inDoubtSince().value(QStringLiteral("d")), upload.sentAt);
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), now.addSecs(-660).addSecs(3600))
        << "when the first can no longer land";

    // Once neither can land, nothing is in doubt, in memory and after a start alike. Yet no upload
    // sent since has been applied: the manifest in Drive may still be one of them, older than the
    // newest, so a run is due, an hour from now (a run that fails before its manifest goes is not
    // tried again at once).
    now = now.addSecs(3600);
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty());
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), now.addSecs(3600));
    ManifestUploadsInDoubt::stored().waitForFinished();
    restart();
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty());
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), now.addSecs(3600));

    // An upload sent now, and applied: no run is due any more, after a start too.
    const auto after = ManifestUploadsInDoubt::sending(setOf({"a"}));
    QSet<QString> named = after.names;
    ManifestUploadsInDoubt::applied(after, named);
    EXPECT_EQ(named, setOf({"a"}));
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), std::nullopt);
    ManifestUploadsInDoubt::stored().waitForFinished();
    restart();
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), std::nullopt);
}

// The documents folder of a test of its own, with the record's clock, and a start: the record read
// again from its file.
class RecordFixture {
public:
    RecordFixture() {
        platform::Bundle::setMain(platform::Bundle(
            QStringLiteral("/x"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.backup")}}));
        scope.set<DocumentsDirectoryKey>([this]() -> std::optional<QString> { return folder; });
    }
    // What was asked to be written went before the folder goes.
    ~RecordFixture() { ManifestUploadsInDoubt::stored().waitForFinished(); }
    RecordFixture(const RecordFixture&) = delete;
    RecordFixture& operator=(const RecordFixture&) = delete;
    void restart() {
        ManifestUploadsInDoubt::stored().waitForFinished();
        folder = elsewhere.path();
        (void)ManifestUploadsInDoubt::namedInDoubt();
        folder = documents.path();
    }
    QString path() const { return *ManifestUploadsInDoubt::recordPath(); }
    QDateTime at(int minutes) const { return start.addSecs(minutes * 60); }

    platform::crash::ScopedCrashRecorder crashes;  // what the log reports as errors
    platform::DependencyScope scope{platform::DependencyMode::test};
    QTemporaryDir documents, elsewhere;
    QString folder = documents.path();
    backuptest::RecordClock clock;
    const QDateTime start = clock.now;
};

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A record as the file holds it: `archives` in doubt since `since` (ms since the epoch).
QByteArray recordNaming(const QStringList& archives, qint64 since, const QByteArray& more = {}) {
    QByteArray text = "{\"inDoubtSince\":[{\"since\":" + QByteArray::number(since) + ",\"archives\":[";
    for (qsizetype i = 0; i < archives.size(); ++i) text += (i ? ",\"" : "\"") + archives[i].toLatin1() + '"';
    return text + "]}]" + more + "}";
}

// U1 failed; an hour less a minute later U2 goes, and its success comes only once U1 can no longer
// land. Drive may have applied U2, then U1: what U1 named was in doubt when U2 went, and U2's run
// must keep it, and the manifest in Drive may be U1's until an upload sent after U1's hour is
// applied. A file an earlier version wrote (with no such moment in it) is read the same way.
TEST(ManifestUploadsInDoubt, AnUploadAppliedKeepsWhatCouldLandAfterItWentAndARunIsDueUntilANewerOneIsApplied) {
    RecordFixture record;
    QDateTime& now = record.clock.now;
    ASSERT_EQ(ManifestUploadsInDoubt::landingBound(), std::chrono::hours(1));

    // An earlier version's file: "a" in doubt since U1 failed.
    ASSERT_TRUE(writeAll(record.path(), recordNaming({QStringLiteral("a")}, record.at(0).toMSecsSinceEpoch())));
    record.restart();
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), record.at(60));

    now = record.at(59);
    const auto u2 = ManifestUploadsInDoubt::sending(setOf({"b"}));
    now = record.at(61);
    EXPECT_EQ(ManifestUploadsInDoubt::namedInDoubt(), setOf({"a", "b"}))
        << "U1 could land after U2 went: what it names stays while U2 is under way";
    QSet<QString> kept = u2.names;
    ManifestUploadsInDoubt::applied(u2, kept);
    EXPECT_EQ(kept, setOf({"a", "b"})) << "U1 could land after U2 went";
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty()) << "U1 can no longer land";
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), now.addSecs(3600)) << "the manifest in Drive may be U1's";
    record.restart();
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), now.addSecs(3600)) << "after a start too";

    // U3 goes after U1's hour: once it is applied, nothing older can be in Drive.
    const auto u3 = ManifestUploadsInDoubt::sending(setOf({"b"}));
    kept = u3.names;
    ManifestUploadsInDoubt::applied(u3, kept);
    EXPECT_EQ(kept, setOf({"b"}));
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), std::nullopt);
    record.restart();
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), std::nullopt);
}

}  // namespace

}  // namespace manifest_uploads_in_doubt_test
