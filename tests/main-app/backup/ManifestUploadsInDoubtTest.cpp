// The record of manifest uploads in doubt across a restart: what a crash left under way, and what
// an earlier version kept in the Drive keychain item, stay in doubt until they can no longer land.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "BackupTestSupport.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/safe/SecureFolderService.h"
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

    // Once neither can land, nothing is in doubt, in memory and after a start alike.
    now = now.addSecs(3600);
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty());
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), std::nullopt);
    ManifestUploadsInDoubt::stored().waitForFinished();
    restart();
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty());
}

}  // namespace

}  // namespace manifest_uploads_in_doubt_test
