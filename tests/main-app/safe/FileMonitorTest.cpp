// The monitor of an opened file, against real files and the system's file notifications.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "main-app/safe/Checksum.h"
#include "main-app/safe/FileMonitor.h"
#include "tests/support/TestSupport.h"

namespace file_monitor_test {  // this file's own names, apart from its unity batch's

using cindral::FileMonitor;
using testsupport::waitUntil;

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Several writes, as an editor that saves in place does.
    for (qsizetype at = 0; at < content.size(); at += 7) file.write(content.mid(at, 7));
    file.close();
}

// Writes a new file beside the original and renames it over the original, as many editors save.
void saveByRename(const QString& path, const QByteArray& content) {
    const QString temporary = path + QStringLiteral(".swp");
    writeFile(temporary, content);
    ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

class FileMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("notes.txt"));
        writeFile(path, "first version");
        monitor = std::make_unique<FileMonitor>(path);
        monitor->setFileDidChangeCallback([this](const QString& url) { reported.push_back(url); });
        monitor->start();
    }

    // Waits until every notice caused so far has been examined: at least `examinations` in all,
    // and nothing left waiting.
    bool settled(int examinations) {
        return waitUntil([&] { return monitor->examinationCount() >= examinations && !monitor->hasPendingExamination(); });
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<FileMonitor> monitor;
    std::vector<QString> reported;
};

TEST_F(FileMonitorTest, ReadsTheChecksumAtCreation) {
    EXPECT_EQ(monitor->fileURL(), QDir(dir.path()).absoluteFilePath("notes.txt"));
    EXPECT_EQ(monitor->crc(), std::optional<std::uint64_t>(0xD9E03C03u) /* CRC-32 of "first version" */);
}

TEST_F(FileMonitorTest, ReportsEachSaveOnceWhetherInPlaceOrByRename) {
    writeFile(path, "second version, saved in place");
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 1; }));
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], monitor->fileURL());

    int examined = monitor->examinationCount();
    saveByRename(path, "third version, saved by rename");
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 2; }));
    ASSERT_TRUE(settled(examined + 1));
    EXPECT_EQ(reported.size(), 2u);

    // After a rename the watch follows the new file: a later in-place save is still seen.
    examined = monitor->examinationCount();
    writeFile(path, "fourth version, in place again");
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 3; }));
    ASSERT_TRUE(settled(examined + 1));
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_EQ(monitor->crc(), std::optional<std::uint64_t>(cindral::crc32OfFile(path)));
}

TEST_F(FileMonitorTest, ASaveThatKeepsTheContentIsExaminedButNotReported) {
    writeFile(path, "first version");
    ASSERT_TRUE(settled(1));
    saveByRename(path, "first version");
    ASSERT_TRUE(settled(2));
    EXPECT_TRUE(reported.empty());
}

TEST_F(FileMonitorTest, ABackToBackSecondSaveIsNotLost) {
    // Two saves in quick succession: the second one's content must be what is compared last.
    writeFile(path, "edit one");
    writeFile(path, "edit two");
    ASSERT_TRUE(waitUntil([&] { return !reported.empty(); }));
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(monitor->crc(), cindral::crc32OfFile(path));

    const int examined = monitor->examinationCount();
    const auto reportsSoFar = reported.size();
    writeFile(path, "edit three");
    ASSERT_TRUE(waitUntil([&] { return reported.size() == reportsSoFar + 1; }));
    ASSERT_TRUE(settled(examined + 1));
    EXPECT_EQ(monitor->crc(), cindral::crc32OfFile(path));
}

TEST_F(FileMonitorTest, AFileThatIsGoneForAMomentIsComparedWhenItIsBack) {
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(settled(1));
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(monitor->crc()) << "the last value is kept while the file is away";

    writeFile(path, "written after the old one was removed");
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 1; }));
}

TEST_F(FileMonitorTest, AStoppedMonitorReactsToNothing) {
    monitor->stop();
    EXPECT_FALSE(monitor->isWatching());
    writeFile(path, "changed while stopped");
    testsupport::spin(FileMonitor::settleDelay * 3);
    EXPECT_EQ(monitor->examinationCount(), 0);
    EXPECT_TRUE(reported.empty());
}

TEST(FileMonitorLifetime, TheCallbackMayDropTheMonitor) {
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.txt");
    writeFile(path, "a");
    auto monitor = std::make_unique<FileMonitor>(path);
    bool called = false;
    monitor->setFileDidChangeCallback([&](const QString&) {
        called = true;
        monitor.reset();  // the controller replaces its monitor when the user opens another file
    });
    monitor->start();
    writeFile(path, "b");
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_FALSE(monitor);
}

}  // namespace

}  // namespace file_monitor_test
