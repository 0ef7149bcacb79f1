// Importing dropped files and folders into sealed archives, and the names of opened copies.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include "main-app/safe/Checksum.h"
#include "main-app/safe/controller/SafeItemFiles.h"
#include "main-app/safe/format/MyFileManager.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"
#include "tests/support/TestSupport.h"

namespace controllertest {

namespace safe_item_files_test {  // this file's own names, apart from its unity batch's
namespace {

class SafeImportTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString safe, drop;
    SymmetricKey key = SymmetricKey::generate();

    void SetUp() override {
        safe = root.filePath("safe");
        drop = root.filePath("drop");
        QDir().mkpath(safe);
        QDir().mkpath(drop);
    }
    QStringList archives() const { return QDir(safe).entryList({"*.archive"}, QDir::Files); }
};

TEST_F(SafeImportTest, AFolderBecomesATreeOfEntriesUnderTheTarget) {
    writeFile(drop + "/Docs/a.txt", "alpha");
    writeFile(drop + "/Docs/sub/my file.txt", "beta");
    writeFile(drop + "/Docs/.hidden", "no");
    writeFile(drop + "/Docs/.git/config", "no");
    const QUuid target = QUuid::createUuid();

    for (const auto& into : {SafeItemFiles::Target{}, SafeItemFiles::Target{QString("/Work/"), target}}) {
        const QString prefix = into.path ? "Work/" : "";
        SCOPED_TRACE(prefix.toStdString());
        auto items = SafeItemFiles::archiveFile(drop + "/Docs", into, key, safe);
        ASSERT_TRUE(items);
        QStringList paths;
        for (const auto& item : *items) paths << item->folderPath().value_or("-");
        EXPECT_EQ(paths, (QStringList{prefix + "Docs/", prefix + "Docs/a.txt", prefix + "Docs/sub/",
                                      prefix + "Docs/sub/my file.txt"}));
        const auto& e = *items;
        EXPECT_EQ(e[0]->rootFolderId(), into.id);
        EXPECT_EQ(e[1]->rootFolderId(), e[0]->id());
        EXPECT_EQ(e[2]->rootFolderId(), e[0]->id());
        EXPECT_EQ(e[3]->rootFolderId(), e[2]->id());
        EXPECT_TRUE(e[0]->isFolder() && e[2]->isFolder());
        EXPECT_EQ(e[1]->created(), e[0]->created());
        // Each file is sealed; size and checksum are those of its archive.
        const QString archive = safe + "/" + SafeStorage::archiveName(*e[3]);
        EXPECT_EQ(e[3]->size(), std::uint64_t(QFileInfo(archive).size()));
        EXPECT_EQ(e[3]->crc(), crc32OfFile(archive));
        const QString out = root.filePath("out-" + prefix.left(1));
        ASSERT_TRUE(MyFileManager::decryptFile(key, archive, out, "x"));
        EXPECT_EQ(readFile(out), "beta");
    }
    EXPECT_EQ(archives().size(), 4);
}

TEST_F(SafeImportTest, ADroppedFileIsFiledUnderTheTargetPath) {
    writeFile(drop + "/b.pdf", "pdf");
    struct Case {
        std::optional<QString> path;
        std::optional<QString> expected;
    };
    for (const auto& c : {Case{std::nullopt, std::nullopt}, Case{QString("Work"), QString("Work/b.pdf")},
                          Case{QString("/Work/"), QString("Work/b.pdf")}, Case{QString("/"), std::nullopt},
                          Case{QString(""), std::nullopt}}) {
        auto items = SafeItemFiles::archiveFile(drop + "/b.pdf", {c.path, std::nullopt}, key, safe);
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ(items->front()->folderPath(), c.expected);
        EXPECT_EQ(items->front()->name(), "b.pdf");
    }
}

TEST_F(SafeImportTest, FailuresGiveTheirErrorAndLeaveNoArchiveBehind) {
    EXPECT_EQ(SafeItemFiles::archiveFile(drop + "/missing", {}, key, safe).error(), SecureFolderError::fileNotFound);
    writeFile(drop + "/a.txt", "a");
    EXPECT_EQ(SafeItemFiles::archiveFile(drop + "/a.txt", {}, key, std::nullopt).error(),
              SecureFolderError::unableToGetDocumentDirectory);
    // The second file of the folder cannot be read: the first one's archive is removed again.
    writeFile(drop + "/Docs/a.txt", "a");
    QFile::link(root.filePath("nowhere"), drop + "/Docs/b.txt");
    EXPECT_FALSE(SafeItemFiles::archiveFile(drop + "/Docs", {}, key, safe));
    EXPECT_TRUE(archives().isEmpty());
}

TEST_F(SafeImportTest, PipesAreNeverReadSoAnImportCannotHang) {
    writeFile(drop + "/Docs/a.txt", "alpha");
    const QString pipe = drop + "/Docs/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    struct Case {
        const char* name;
        QString dropped;
        bool imported;  // false: refused with an error
    };
    for (const Case& c : {Case{"pipe inside a folder", drop + "/Docs", true}, Case{"dropped pipe", pipe, false}}) {
        SCOPED_TRACE(c.name);
        auto running = QtConcurrent::run([&] { return SafeItemFiles::archiveFile(c.dropped, {}, key, safe); });
        const bool finished = testsupport::waitUntil([&] { return running.isFinished(); }, std::chrono::seconds(10));
        if (!finished) {
            // Let a reader stuck on the pipe see its end, so the test ends either way.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            running.waitForFinished();
        }
        EXPECT_TRUE(finished) << "the import waited on the pipe";
        const auto items = running.result();
        ASSERT_EQ(items.has_value(), c.imported);
        if (!c.imported) continue;
        QStringList paths;
        for (const auto& item : *items) paths << item->folderPath().value_or("-");
        EXPECT_EQ(paths, (QStringList{"Docs/", "Docs/a.txt"}));
    }
    EXPECT_EQ(archives().size(), 1);
}

TEST(SafeOpenedFileNames, CollisionsGetNumberedNames) {
    QTemporaryDir dir;
    struct Case {
        QString name;
        QStringList taken;
        QString expected;
    };
    for (const auto& c : {Case{"report.final.pdf", {"report.final.pdf"}, "report(1).pdf"},
                          Case{"report.final.pdf", {"report.final.pdf", "report(1).pdf"}, "report(2).pdf"},
                          Case{"notes", {"notes"}, "notes (1)"},
                          Case{"notes", {"notes", "notes (1)"}, "notes (2)"},
                          Case{"free.txt", {}, "free.txt"}}) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        for (const auto& name : c.taken) writeFile(dir.filePath(name), "x");
        EXPECT_EQ(SafeItemFiles::uniqueFileURL(dir.filePath(c.name)), dir.filePath(c.expected));
    }
    for (const QString& bad : {QString(".."), QString("."), QString(), QString("a/b")})
        EXPECT_FALSE(SafeItemFiles::temporaryOpenURL(bad, dir.filePath("opened")));
}

}  // namespace

}  // namespace safe_item_files_test
}  // namespace controllertest
