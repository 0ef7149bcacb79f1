// The record of manifest uploads in doubt across a restart: what a crash left under way, and what
// an earlier version kept in the Drive keychain item, stay in doubt until they can no longer land,
// and a run stays due until an upload sent once none could land any more was applied. Its file:
// replaced whole on every change, read only when it is a small regular file holding a record, and
// what could not be stored or read said with the path and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "BackupTestSupport.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/log/SystemLog.h"
#include "tests/support/SmallVolume.h"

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

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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

// Every change replaces the file whole: a reader that had the old one open still reads it as it
// was, and a crash never leaves half of each. A write that did not finish left its new file behind
// (here as a link to a file elsewhere): it goes, and what it leads to stays as it was.
TEST(ManifestUploadsInDoubt, AChangeReplacesTheFileWholeAndNeverWritesIntoTheOneThere) {
    RecordFixture record;
    (void)ManifestUploadsInDoubt::sending(setOf({"a"}));
    ManifestUploadsInDoubt::stored().waitForFinished();
    QFile open(record.path());
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    const QByteArray before = open.readAll();
    ASSERT_TRUE(before.contains("\"a\""));
    const QString aside = record.elsewhere.filePath(QStringLiteral("aside"));
    ASSERT_TRUE(writeAll(aside, "kept as it is"));
    ASSERT_EQ(::symlink(QFile::encodeName(aside).constData(), QFile::encodeName(record.path() + ".new").constData()),
              0);

    (void)ManifestUploadsInDoubt::sending(setOf({"b"}));
    ManifestUploadsInDoubt::stored().waitForFinished();
    ASSERT_TRUE(open.seek(0));
    EXPECT_EQ(open.readAll().toStdString(), before.toStdString())
        << "the change was written into the file that was there";
    EXPECT_TRUE(readAll(record.path()).contains("\"b\""));
    EXPECT_FALSE(QFileInfo::exists(record.path() + ".new")) << "what the unfinished write left is still there";
    EXPECT_EQ(readAll(aside), "kept as it is");
}

// Whether the system log holds `text` as an error's line.
::testing::AssertionResult loggedError(const platform::log::ScopedLogCapture& logs, const QString& text) {
    const QStringList lines = logs.messages();
    if (lines.contains(QStringLiteral("⚠️ - ") + text + QLatin1Char('.'))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not logged: " << text.toStdString() << "\nlogged:\n"
                                         << lines.join(QLatin1Char('\n')).toStdString();
}

// Anyone may have put anything at the record's path. What is not a small regular file holding a
// record counts as an unreadable record: nothing is in doubt, the first look says so at once (it
// never waits on what is there, nor reads without end), and the log names the path and what is
// there. The next change replaces the path itself, never what a link there leads to; a folder stays,
// and the write says why it failed.
TEST(ManifestUploadsInDoubt, WhatIsNoRecordAtItsPathIsUnreadableAtOnceAndNeverWrittenThrough) {
    const qint64 since = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
    // A record as the writer leaves it, naming archives still in doubt, and just too many of them:
    // read, it would keep each of them.
    QStringList many;
    for (qsizetype i = 0; i <= ManifestUploadsInDoubt::maxFileBytes / 36; ++i)
        many << QStringLiteral("1%1").arg(i, 32, 10, QLatin1Char('0'));  // a Drive id's length: 36 bytes each
    const QByteArray large = recordNaming(many, since);
    ASSERT_GT(large.size(), ManifestUploadsInDoubt::maxFileBytes);
    ASSERT_LE(large.size(), ManifestUploadsInDoubt::maxFileBytes + 64);
    ASSERT_TRUE(Json::accept(large.constData(), large.constData() + large.size()));
    const QByteArray deep =
        recordNaming({QStringLiteral("x")}, since, ",\"more\":" + QByteArray(100000, '[') + QByteArray(100000, ']'));
    struct Case {
        const char* what;
        std::function<bool(const QString& path, const QString& aside)> make;
        QString reason;
        bool replaced;  // the next change replaces what is there (else it cannot be stored)
    };
    const auto linkTo = [](const QString& target, const QString& path) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
    };
    const Case cases[] = {
        {"a FIFO",
         [](const QString& path, const QString&) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         QStringLiteral("Not a regular file: a FIFO"), true},
        {"a link to /dev/zero",
         [&](const QString& path, const QString&) { return linkTo(QStringLiteral("/dev/zero"), path); },
         QStringLiteral("Not a regular file: a symbolic link"), true},
        {"a link to a record elsewhere",
         [&](const QString& path, const QString& aside) {
             return writeAll(aside, recordNaming({QStringLiteral("x")}, since)) && linkTo(aside, path);
         },
         QStringLiteral("Not a regular file: a symbolic link"), true},
        {"a folder", [](const QString& path, const QString&) { return QDir().mkdir(path); },
         QStringLiteral("Not a regular file: a folder"), false},
        {"a record larger than the bound", [&](const QString& path, const QString&) { return writeAll(path, large); },
         QStringLiteral("Larger than %1 bytes").arg(ManifestUploadsInDoubt::maxFileBytes), true},
        {"a record nested too deeply", [&](const QString& path, const QString&) { return writeAll(path, deep); },
         QStringLiteral("Nested deeper than %1 levels").arg(ManifestUploadsInDoubt::maxFileDepth), true},
        {"no JSON", [](const QString& path, const QString&) { return writeAll(path, "{\"inDoubtSince\":[{"); },
         QStringLiteral("Not a record of manifest uploads in doubt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::log::ScopedLogCapture logs;
        RecordFixture record;
        const QString path = record.path();
        const QString aside = record.elsewhere.filePath(QStringLiteral("record-elsewhere.json"));
        ASSERT_TRUE(c.make(path, aside));
        const QByteArray asideBefore = readAll(aside);

        // The first look, on a thread of its own: one that waits on what is at the path fails the
        // case, and a writer that opens and closes the FIFO lets it end.
        auto looking = std::async(std::launch::async, [] { return ManifestUploadsInDoubt::namedInDoubt(); });
        const bool ended = looking.wait_for(testsupport::scaled(std::chrono::seconds(5))) == std::future_status::ready;
        if (!ended) {
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(ended) << "the first look waited on what is at the path";
        const QSet<QString> named = looking.get();
        EXPECT_TRUE(named.isEmpty()) << "the first look read " << named.size() << " archives in doubt";
        EXPECT_TRUE(loggedError(logs, QStringLiteral("The record of manifest uploads in doubt cannot be read: ") +
                                          path + QStringLiteral(": ") + c.reason));

        (void)ManifestUploadsInDoubt::sending(setOf({"a"}));
        ManifestUploadsInDoubt::stored().waitForFinished();
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(status.st_mode)) << "the path was not replaced";
            EXPECT_TRUE(readAll(path).contains("\"a\""));
        } else {
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_TRUE(
                loggedError(logs, QStringLiteral("The record of manifest uploads in doubt could not be stored: ") +
                                      path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EISDIR))));
        }
        EXPECT_EQ(readAll(aside), asideBefore) << "written through the link";
        EXPECT_FALSE(QFileInfo::exists(path + ".new"));
    }
}

// A moment the file holds that is later than now (a clock set back, a file from elsewhere) counts
// as now: what it keeps in doubt goes after the bound from now, and an upload sent then and applied
// leaves no run due.
TEST(ManifestUploadsInDoubt, AMomentLaterThanNowInTheFileCountsAsNow) {
    RecordFixture record;
    QDateTime& now = record.clock.now;
    const qint64 later = now.addYears(10).toMSecsSinceEpoch();
    ASSERT_TRUE(writeAll(record.path(),
                         recordNaming({QStringLiteral("x")}, later, ",\"mayLandUntil\":" + QByteArray::number(later))));
    record.restart();
    EXPECT_EQ(ManifestUploadsInDoubt::inDoubtSince().value(QStringLiteral("x")), now);
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), now.addSecs(3600));

    now = now.addSecs(3600);
    EXPECT_TRUE(ManifestUploadsInDoubt::namedInDoubt().isEmpty());
    const auto upload = ManifestUploadsInDoubt::sending({});
    QSet<QString> kept;
    ManifestUploadsInDoubt::applied(upload, kept);
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(ManifestUploadsInDoubt::nextRunDue(), std::nullopt);
}

// On a full disk the record cannot be stored: the log says where, and why.
TEST(ManifestUploadsInDoubt, ARecordThatCannotBeStoredIsLoggedWithItsPathAndWhy) {
    if (!testsupport::haveOwnMounts())
        KORVI_SKIP_OR_FAIL_WITHOUT_NAMESPACE("no file system of the test's own can be mounted here (it needs root)");
    platform::log::ScopedLogCapture logs;
    RecordFixture record;
    const QString volumePath = record.documents.filePath(QStringLiteral("volume"));
    testsupport::SmallVolume volume(volumePath, 64);
    ASSERT_TRUE(volume.mounted());
    ASSERT_TRUE(volume.fill());
    record.folder = volumePath;
    // The record's writer runs on a thread that may have started before the volume was mounted.
    struct SeeingTheVolume {
        SeeingTheVolume() {
            ManifestUploadsInDoubt::setWriteHook([] { EXPECT_TRUE(testsupport::seeOwnMounts()); });
        }
        ~SeeingTheVolume() { ManifestUploadsInDoubt::setWriteHook({}); }
    } seeing;

    (void)ManifestUploadsInDoubt::sending(setOf({"a"}));
    ManifestUploadsInDoubt::stored().waitForFinished();
    const QString path = record.path();
    EXPECT_TRUE(loggedError(logs, QStringLiteral("The record of manifest uploads in doubt could not be stored: ") +
                                      path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_FALSE(QFileInfo::exists(path + ".new")) << "the unfinished write left its file";
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace

}  // namespace manifest_uploads_in_doubt_test
